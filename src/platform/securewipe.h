#pragma once
// Overwrites secret material with a wipe the compiler cannot remove, and containers that do so
// for every buffer they release (also the old buffer of a reallocation).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

void secureWipe(void* data, std::size_t size);

// An allocator that wipes each block before handing it back to the heap.
template<class T>
struct TWipingAllocator {
    using value_type = T;

    TWipingAllocator() noexcept = default;
    template<class U>
    TWipingAllocator(const TWipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template<class U>
    bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

template<class T>
using TSecureVector = std::vector<T, TWipingAllocator<T>>;

inline void secureWipe(std::vector<uint8_t>& bytes)
{
    if (!bytes.empty()) secureWipe(bytes.data(), bytes.size());
}

template<class T>
void secureWipe(TSecureVector<T>& values)
{
    if (!values.empty()) secureWipe(values.data(), values.size() * sizeof(T));
}

inline void secureWipe(std::u16string& text)
{
    if (!text.empty()) secureWipe(text.data(), text.size() * sizeof(char16_t));
}

// Bytes of a key, a derived key or a password: every buffer the vector lets go of is wiped, also
// the old one when it grows. A plain vector handed over by value is copied in and wiped.
class TSecureBytes : public TSecureVector<uint8_t> {
public:
    using Base = TSecureVector<uint8_t>;
    using Base::Base;
    using Base::operator=;

    TSecureBytes() = default;
    explicit TSecureBytes(std::span<const uint8_t> bytes) : Base(bytes.begin(), bytes.end()) {}
    explicit TSecureBytes(std::vector<uint8_t>&& bytes) : Base(bytes.begin(), bytes.end()) { secureWipe(bytes); }
    TSecureBytes& operator=(std::vector<uint8_t>&& bytes)
    {
        assign(bytes.begin(), bytes.end());
        secureWipe(bytes);
        return *this;
    }

    // The vector itself, for code written against the earlier wrapper.
    TSecureBytes& bytes() { return *this; }
    const TSecureBytes& bytes() const { return *this; }
    std::span<const uint8_t> span() const { return {data(), size()}; }
};

// Password text (UTF-16). Its heap buffers are wiped through the allocator; short texts kept
// inside the object are wiped by the destructor and after a move.
class TSecurePassword {
public:
    using Text = std::basic_string<char16_t, std::char_traits<char16_t>, TWipingAllocator<char16_t>>;

    TSecurePassword() = default;
    explicit TSecurePassword(std::u16string_view text) : ftext(text) {}
    // Takes over a plain string and wipes it.
    explicit TSecurePassword(std::u16string&& text) : ftext(text) { secureWipe(text); }
    TSecurePassword(const TSecurePassword&) = default;
    TSecurePassword(TSecurePassword&& other) noexcept : ftext(std::move(other.ftext)) { other.clear(); }
    TSecurePassword& operator=(const TSecurePassword& other)
    {
        if (this != &other) { clear(); ftext = other.ftext; }
        return *this;
    }
    TSecurePassword& operator=(TSecurePassword&& other) noexcept
    {
        if (this != &other) { clear(); ftext = std::move(other.ftext); other.clear(); }
        return *this;
    }
    ~TSecurePassword() { clear(); }

    std::u16string_view view() const { return ftext; }
    operator std::u16string_view() const { return ftext; }
    const char16_t* data() const { return ftext.data(); }
    std::size_t size() const { return ftext.size(); }
    bool empty() const { return ftext.empty(); }
    void push_back(char16_t c) { ftext.push_back(c); }
    void append(std::u16string_view text) { ftext.append(text); }

    // Wipes the whole buffer (also characters beyond the current length) and empties the text.
    void clear()
    {
        secureWipe(ftext.data(), ftext.capacity() * sizeof(char16_t));
        ftext.clear();
    }

    friend bool operator==(const TSecurePassword& a, const TSecurePassword& b) { return a.ftext == b.ftext; }

private:
    Text ftext;
};
