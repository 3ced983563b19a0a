#pragma once
// Overwrites secret material with a wipe the compiler cannot remove.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void secureWipe(void* data, std::size_t size);

inline void secureWipe(std::vector<uint8_t>& bytes)
{
    if (!bytes.empty()) secureWipe(bytes.data(), bytes.size());
}

inline void secureWipe(std::u16string& text)
{
    if (!text.empty()) secureWipe(text.data(), text.size() * sizeof(char16_t));
}

// A byte vector that wipes its contents when it goes out of scope.
class TSecureBytes {
public:
    TSecureBytes() = default;
    explicit TSecureBytes(std::size_t size) : fdata(size) {}
    explicit TSecureBytes(std::vector<uint8_t> bytes) : fdata(std::move(bytes)) {}
    TSecureBytes(const TSecureBytes&) = default;
    TSecureBytes& operator=(const TSecureBytes& other)
    {
        if (this != &other) { secureWipe(fdata); fdata = other.fdata; }
        return *this;
    }
    ~TSecureBytes() { secureWipe(fdata); }
    std::vector<uint8_t>& bytes() { return fdata; }
    const std::vector<uint8_t>& bytes() const { return fdata; }
    uint8_t* data() { return fdata.data(); }
    const uint8_t* data() const { return fdata.data(); }
    std::size_t size() const { return fdata.size(); }
    void resize(std::size_t n) { fdata.resize(n); }
private:
    std::vector<uint8_t> fdata;
};
