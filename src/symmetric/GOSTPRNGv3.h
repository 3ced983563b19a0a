#pragma once
// The process-wide random generator: GOST 28147-89 in the manner of ANSI X9.17, keyed from an
// entropy pool of two GOST 34.311-95 digests of system information and kernel randomness.
// getRandomBytes is safe to call from several threads; the first call seeds the generator if
// seedGenerator has not run yet, and the state is wiped at process exit. A process made by fork()
// does not continue its parent's stream: it seeds afresh (new entropy, its own process id) before
// its first draw.
//
// The generator fails closed: without 32 octets from the kernel (getrandom, then /dev/urandom) it
// is not seeded, and a seeding whose self-test fails gives no output; either way the draw throws
// gostprngexception, so that nothing is signed and nothing encrypted with guessable octets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/zebexception.h"
#include "symmetric/Gosthashv3.h"

class gostprngexception : public zebexception {
public:
    static constexpr const char* noKernelEntropyMessage =
        "The random generator is not seeded: the kernel gave fewer than 32 random octets "
        "(getrandom and /dev/urandom failed); nothing is signed or written";
    static constexpr const char* selfTestMessage =
        "The random generator failed its self-test (poker test of its output); nothing is signed or written";
    explicit gostprngexception(const char* message) : zebexception(message) {}
};

// Xored into the pool before the key is derived; its first 32 octets are PasswordSalt.
extern const std::array<uint8_t, 64> PoolMask;
// Xored into the initial state V.
extern const std::array<uint8_t, 8> StateMask;

// Seeds the process-wide generator (once per process; later calls do nothing until wipeGenerator).
// Throws gostprngexception when no seed can be had (see seedWithSelfTest); a later call tries again.
void seedGenerator();
// Writes len random octets to the start of buffer; len 0 means the whole buffer.
// len > buffer.size() throws std::out_of_range; a generator that cannot be seeded throws
// gostprngexception and writes nothing.
void getRandomBytes(std::span<uint8_t> buffer, std::size_t len = 0);
// Convenience: a new vector of len random octets.
std::vector<uint8_t> getRandomBytes(std::size_t len);
// Overwrites the process-wide state with zeros; a later getRandomBytes seeds afresh.
void wipeGenerator();

// One generator instance with an explicit pool and date-time (the process-wide generator is one of
// these, seeded from collected entropy). Deterministic: the same pool and date-time give the same
// sequence. Not thread-safe by itself.
class TgostRandomGenerator {
public:
    TgostRandomGenerator() = default;
    ~TgostRandomGenerator();
    TgostRandomGenerator(const TgostRandomGenerator&) = delete;
    TgostRandomGenerator& operator=(const TgostRandomGenerator&) = delete;

    // pool: the unmasked 64-octet pool (std::invalid_argument for another size); dateTime: days
    // since 1899-12-30. Derives K, V, D, I, bytesPerStep and runs the poker test over the first
    // 1024 octets of output (selfTestFailed()).
    void seed(std::span<const uint8_t> pool, double dateTime);
    // Writes len octets (0: the whole buffer); std::out_of_range when len > buffer.size(),
    // std::logic_error when not seeded, gostprngexception (selfTestMessage) when the self-test of
    // the seeding failed: then nothing is written.
    void getRandomBytes(std::span<uint8_t> buffer, std::size_t len = 0);
    void wipe();

    bool seeded() const { return fseeded; }
    int bytesPerStep() const { return fbytesPerStep; }
    bool selfTestFailed() const { return fselfTestFailed; }
    // Number of block steps made so far (each gives one 8-octet block X).
    uint64_t steps() const { return fsteps; }

    // e of a masked pool: nibble entropy / 4, from 0 to 1.
    static double entropyEstimate(std::span<const uint8_t> maskedPool);
    // The bytesPerStep value that selects bit mode: one bit of each block step.
    static constexpr int bitModeStep = 1;
    // trunc(64*e) div 12, at least bitModeStep.
    static int bytesPerStepFor(double e);
    // Poker statistic over the nibbles of sample: 16*sum(c_j^2)/n - n, n = number of nibbles.
    static double pokerStatistic(std::span<const uint8_t> sample);
    // Critical value of the poker test (chi-square, 15 degrees of freedom, 0.5 %).
    static constexpr double pokerLimit = 32.801;

    // One block step: X := E_K(V xor I), V := E_K(X xor I). std::logic_error when not seeded.
    void blockStep(uint8_t X[8]);

private:
    void draw(std::span<uint8_t> buffer, std::size_t len);

    TgostSboxTables ftables;
    TgostRoundKeys fkeys{};
    uint8_t fV[8] = {};
    uint8_t fD[8] = {};
    uint8_t fI[8] = {};
    int fbytesPerStep = bitModeStep;
    bool fselfTestFailed = false;
    bool fseeded = false;
    uint64_t fsteps = 0;
};

// Fills a 64-octet pool from system information and the kernel's random source (two digests, each
// with 32 octets of the kernel). Throws gostprngexception (noKernelEntropyMessage) when the kernel
// gives fewer octets.
std::array<uint8_t, 64> collectEntropy();

// Seeds g from a pool of collect() and the date-time of now(). The self-test of a sound generator
// fails by chance once in about 200 seedings, so a failed one is replaced by a seeding from a fresh
// pool, seedAttempts in all; when every one fails, g is wiped and gostprngexception
// (selfTestMessage) thrown. An exception of collect leaves g wiped and passes on.
inline constexpr int seedAttempts = 3;
void seedWithSelfTest(TgostRandomGenerator& g, const std::function<std::array<uint8_t, 64>()>& collect,
                      const std::function<double()>& now);
