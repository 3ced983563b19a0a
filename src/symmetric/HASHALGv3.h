#pragma once
// The hash interface every digest of the library goes through, and the common base of the
// adapters over the platform's standard hash engines (SHA-1, SHA-2, MD5).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/zebexception.h"

// Thrown by the engine adapters when they are fed or finished after doFinal without reset.
class hashengineexception : public zebexception {
public:
    static constexpr const char* message = "Hash not initialized";
    hashengineexception() : zebexception(message) {}
};

class Thash {
public:
    Thash();
    virtual ~Thash();
    Thash(const Thash&) = delete;
    Thash& operator=(const Thash&) = delete;

    // Slot 0: start a new message (bit count and Index zero, CurrentHash := _initHash, HashBuffer zero).
    virtual void reset();
    // The ways of feeding data; all of them go through absorb().
    // Octets offset .. offset+len-1 of data. A range outside data throws std::out_of_range.
    void update(std::span<const uint8_t> data, std::size_t offset, std::size_t len);
    // The first len octets of data (std::out_of_range when len > data.size()).
    void update(std::span<const uint8_t> data, std::size_t len);
    // All of data.
    void update(std::span<const uint8_t> data);
    // len octets starting at px.
    void update(const void* px, std::size_t len);
    // Slot 5: finish the message and write hashlength() octets to digest
    // (std::out_of_range when digest is shorter).
    virtual void doFinal(std::span<uint8_t> digest) = 0;

    // Convenience: doFinal into a new vector of hashlength() octets.
    std::vector<uint8_t> doFinal();

    int hashlength() const { return fhashlength; }
    const std::u16string& algorithmname() const { return falgorithmname; }

protected:
    // Feeds len octets at p into the message (p is only read when len > 0).
    virtual void absorb(const uint8_t* p, std::size_t len) = 0;
    // Adds 8*len to the 64-bit bit count LenHi:LenLo.
    void addLength(uint64_t len);
    // Checks that offset..offset+len lies inside a buffer of size octets; throws std::out_of_range.
    static void checkRange(std::size_t size, std::size_t offset, std::size_t len);
    // Wipes the common state (start vector, chaining value, buffer, counters).
    void wipeBase();

    uint8_t _initHash[32] = {};
    uint32_t LenHi = 0;
    uint32_t LenLo = 0;
    uint32_t Index = 0;
    uint8_t CurrentHash[32] = {};
    uint8_t HashBuffer[32] = {};
    int32_t fhashlength = 0;
    std::u16string falgorithmname;
};

// Adapter over one of OpenSSL's message digests. After doFinal the engine is finished: update or
// doFinal without reset throws hashengineexception.
struct evp_md_ctx_st;
struct evp_md_st;
class Tenginehash : public Thash {
public:
    ~Tenginehash() override;
    void reset() override;
    void doFinal(std::span<uint8_t> digest) override;
    using Thash::doFinal;

protected:
    Tenginehash(const evp_md_st* md, int hashlength, const char16_t* name);

    void absorb(const uint8_t* p, std::size_t len) override;

private:
    evp_md_ctx_st* engine = nullptr;
    const evp_md_st* fmd = nullptr;
    bool fstarted = false;
};
