/*
 * The null hash keeps the first piece of data it is fed and hands it back as the digest. fflag
 * marks that the piece has been taken, and later pieces of the same message are ignored. doFinal
 * always writes all 32 octets of HashBuffer, which reset had zeroed.
 */
#include "symmetric/NULLHASHv3.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/securewipe.h"

Tnullhash::Tnullhash()
{
    fhashlength = 32;
    falgorithmname = u"NULLHASH";
    Tnullhash::reset();
}

Tnullhash::~Tnullhash() = default;

void Tnullhash::reset()
{
    Thash::reset();
    fflag = false;
}

void Tnullhash::absorb(const uint8_t* p, std::size_t len)
{
    // Only the first call after reset counts, even when it held fewer than 32 octets.
    if (fflag) return;
    const std::size_t n = std::min<std::size_t>(len, sizeof HashBuffer);
    if (n != 0) std::memcpy(HashBuffer, p, n);
    fflag = true;
}

void Tnullhash::doFinal(std::span<uint8_t> digest)
{
    if (digest.size() < sizeof HashBuffer) throw std::out_of_range("digest buffer too small");
    std::memcpy(digest.data(), HashBuffer, sizeof HashBuffer);
    // The reset clears fflag, so the next message can supply its own digest.
    reset();
}
