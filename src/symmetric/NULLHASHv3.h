#pragma once
// The null hash: passes a digest computed elsewhere through the Thash interface. The output is the
// first 32 octets of the first update since the last reset, zero-filled when that gave fewer.
#include "symmetric/HASHALGv3.h"

class Tnullhash : public Thash {
public:
    Tnullhash();
    ~Tnullhash() override;

    void reset() override;
    // Copies the 32 octets of HashBuffer to digest, then resets.
    void doFinal(std::span<uint8_t> digest) override;
    using Thash::doFinal;

protected:
    // Keeps the first 32 octets of the first call since reset.
    void absorb(const uint8_t* p, std::size_t len) override;

private:
    bool fflag = false;
};
