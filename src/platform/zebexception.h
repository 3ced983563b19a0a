#pragma once
// Base of every exception class of the library: each unit derives one class with its fixed message.
#include <stdexcept>
#include <string>

class zebexception : public std::runtime_error {
public:
    explicit zebexception(const std::string& message) : std::runtime_error(message) {}
};
