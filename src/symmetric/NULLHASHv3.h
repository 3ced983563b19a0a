#pragma once
// The null hash: passes a digest computed elsewhere through the Thash interface. The output is the
// first 32 octets of the first update since the last reset, zero-filled when that gave fewer.
#include "symmetric/HASHALGv3.h"

class Tnullhash : public Thash {
public:
    Tnullhash();
    ~Tnullhash() override;

    void reset() override;
    void update(std::span<const uint8_t> data, std::size_t offset, std::size_t len) override;
    void update(std::span<const uint8_t> data, std::size_t len) override;
    void update(std::span<const uint8_t> data) override;
    void update(const void* px, std::size_t len) override;
    // Copies the 32 octets of HashBuffer to digest, then resets.
    void doFinal(std::span<uint8_t> digest) override;
    using Thash::doFinal;

private:
    void take(const uint8_t* p, std::size_t len);
    bool fflag = false;
};
