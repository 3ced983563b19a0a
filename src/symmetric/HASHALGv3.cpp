/*
 * Implements the shared plumbing of Thash and the OpenSSL-backed Tenginehash. Every update
 * overload ends in the subclass's absorb, the ranged ones after checkRange. reset restores the
 * counters and chaining value from _initHash, and wipeBase clears them when the object is
 * destroyed. Tenginehash keeps one EVP_MD_CTX for its whole lifetime and initialises it in reset.
 * Its fstarted flag says whether that context may take data, so each message after a doFinal needs
 * a reset first.
 */
#include "symmetric/HASHALGv3.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/securewipe.h"

Thash::Thash() = default;

Thash::~Thash()
{
    wipeBase();
}

void Thash::reset()
{
    LenHi = 0;
    LenLo = 0;
    Index = 0;
    // The chaining value starts from the start vector held in _initHash, so a reset begins every
    // message from the same point.
    std::copy(std::begin(_initHash), std::end(_initHash), std::begin(CurrentHash));
    secureWipe(HashBuffer, sizeof HashBuffer);
}

void Thash::update(std::span<const uint8_t> data, std::size_t offset, std::size_t len)
{
    checkRange(data.size(), offset, len);
    absorb(data.data() + offset, len);
}

void Thash::update(std::span<const uint8_t> data, std::size_t len)
{
    update(data, 0, len);
}

void Thash::update(std::span<const uint8_t> data)
{
    absorb(data.data(), data.size());
}

void Thash::update(const void* px, std::size_t len)
{
    absorb(static_cast<const uint8_t*>(px), len);
}

std::vector<uint8_t> Thash::doFinal()
{
    // Sized from fhashlength, so the span overload's size check always passes for the subclasses
    // shown here.
    std::vector<uint8_t> digest(static_cast<std::size_t>(fhashlength));
    doFinal(std::span<uint8_t>(digest));
    return digest;
}

void Thash::addLength(uint64_t len)
{
    // The count is kept in bits and wraps modulo 2^64. With LenHi:LenLo = 0:0xFFFFFFF8 and len =
    // 1, the sum 0x1_00000000 gives LenHi = 1 and LenLo = 0.
    const uint64_t bits = (static_cast<uint64_t>(LenHi) << 32 | LenLo) + 8 * len;
    LenHi = static_cast<uint32_t>(bits >> 32);
    LenLo = static_cast<uint32_t>(bits);
}

void Thash::checkRange(std::size_t size, std::size_t offset, std::size_t len)
{
    // The check is written as len > size - offset, so offset + len is never formed and cannot
    // wrap. With size 10 and offset 4, len 6 passes and len 7 throws.
    if (offset > size || len > size - offset) throw std::out_of_range("hash input range outside the data");
}

void Thash::wipeBase()
{
    secureWipe(_initHash, sizeof _initHash);
    secureWipe(CurrentHash, sizeof CurrentHash);
    secureWipe(HashBuffer, sizeof HashBuffer);
    LenHi = LenLo = Index = 0;
}

Tenginehash::Tenginehash(const evp_md_st* md, int hashlength, const char16_t* name) : fmd(md)
{
    fhashlength = hashlength;
    falgorithmname = name;
    engine = EVP_MD_CTX_new();
    if (engine == nullptr) throw std::bad_alloc();
    Tenginehash::reset();
}

Tenginehash::~Tenginehash()
{
    EVP_MD_CTX_free(engine); // clears the context before freeing it
}

void Tenginehash::reset()
{
    // The flag is set only after a successful init, so a failed reset leaves the engine refusing
    // data.
    if (EVP_DigestInit_ex(engine, fmd, nullptr) != 1) throw std::runtime_error("cannot start hash engine");
    fstarted = true;
}

void Tenginehash::absorb(const uint8_t* p, std::size_t len)
{
    if (!fstarted) throw hashengineexception();
    // A zero length skips the engine call, so p may be null then.
    if (len != 0 && EVP_DigestUpdate(engine, p, len) != 1) throw std::runtime_error("hash engine update failed");
}

void Tenginehash::doFinal(std::span<uint8_t> digest)
{
    if (!fstarted) throw hashengineexception();
    if (digest.size() < static_cast<std::size_t>(fhashlength)) throw std::out_of_range("digest buffer too small");
    unsigned int written = 0;
    // Cleared before the engine call, so the engine counts as finished even when the final step
    // throws, and it needs a reset either way.
    fstarted = false;
    if (EVP_DigestFinal_ex(engine, digest.data(), &written) != 1 || written != static_cast<unsigned>(fhashlength))
        throw std::runtime_error("hash engine final failed");
}
