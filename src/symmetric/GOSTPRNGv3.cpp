/*
 * Keeps one generator per process behind a mutex and seeds it lazily: collectEntropy builds a
 * 64-octet pool from two GOST digests of system data and kernel randomness, and
 * TgostRandomGenerator::seed turns that pool into a key, a state V and a block I. Each public draw
 * takes the lock and calls seedLocked, which reseeds after a fork, a wipe or a change of process
 * id, and then asks the instance for octets. seedWithSelfTest reseeds while the poker test of the
 * first 1024 output octets fails. Each block step chains V through two encryptions, and draw keeps
 * one bit or several octets of each block, depending on the pool's nibble entropy.
 */
#include "symmetric/GOSTPRNGv3.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/securewipe.h"
#include "symmetric/gost28147v3.h"

extern char** environ;

const std::array<uint8_t, 64> PoolMask = {
    // PasswordSalt
    0x13, 0x01, 0x9b, 0x85, 0x8a, 0xd6, 0xab, 0x16, 0x15, 0xc0, 0x50, 0xbc, 0xbe, 0x67, 0xda, 0xe7,
    0xdf, 0xfe, 0x4d, 0x86, 0x29, 0xe4, 0x5d, 0x17, 0x74, 0x1f, 0xae, 0x66, 0x81, 0xda, 0x9c, 0x84,
    // second half
    0x8a, 0x35, 0x27, 0xc3, 0x17, 0x79, 0xd1, 0x11, 0xd6, 0x19, 0x3c, 0x94, 0xde, 0x89, 0x63, 0x96,
    0x3f, 0x01, 0x8f, 0xe7, 0xef, 0xfc, 0x94, 0xfb, 0x06, 0x42, 0x10, 0x88, 0x12, 0x13, 0x3d, 0x64};

const std::array<uint8_t, 8> StateMask = {0x9a, 0x74, 0xd8, 0x2c, 0xf3, 0x28, 0x82, 0x9c};

namespace {

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counts years from March, so that February is the last month and the leap day falls at the
    // end of the counting year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080;
    // 4*146097+135080-719468 is 0, so the result is 25569.
    return era * 146097 + static_cast<long long>(doe) - 719468 + 25569; // 1970-01-01 is day 25569
}

// The current local date and time, millisecond resolution.
double localDateTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    const long long days = daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                         static_cast<unsigned>(local.tm_mday));
    // The nanoseconds are truncated to whole milliseconds; for example, 12:00:00.5 local time adds
    // 43200500/86400000 ≈ 0.50000579 to the day number.
    const long long ms = (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1000LL + ts.tv_nsec / 1000000;
    return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

// Kernel randomness; false if none could be had.
bool kernelRandom(uint8_t* out, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        // getrandom can return fewer octets than asked for, so the loop keeps filling from the
        // first unfilled octet.
        const ssize_t n = getrandom(out + done, len - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero return or any error other than EINTR stops the loop, and the octets still
            // missing are read from /dev/urandom.
            break;
        }
    }
    if (done == len) return true;
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (f == nullptr) return false;
    // A single fread serves the remainder; a short read makes the result false.
    const std::size_t n = std::fread(out + done, 1, len - done, f);
    std::fclose(f);
    return done + n == len;
}

// Without the kernel's octets the pool would hold only guessable values: no seed at all.
[[noreturn]] void noKernelEntropy(uint8_t (&fresh)[32], std::array<uint8_t, 64>& pool)
{
    // fresh may already hold octets from an earlier call, and pool may hold the first digest, so
    // both are wiped before the throw.
    secureWipe(fresh, sizeof fresh);
    secureWipe(pool.data(), pool.size());
    throw gostprngexception(gostprngexception::noKernelEntropyMessage);
}

void feedFile(Tgosthash& h, const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return;
    uint8_t buf[4096];
    std::size_t total = 0;
    std::size_t n = 0;
    // Reading stops once 1 << 20 octets have been fed, so the last read can pass that mark by less
    // than one buffer; a file that cannot be opened adds nothing.
    while (total < (1u << 20) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        h.update(buf, n);
        total += n;
    }
    std::fclose(f);
}

template <class T>
void feedValue(Tgosthash& h, const T& v)
{
    // Hashes the object representation of v, all sizeof v octets of it.
    h.update(&v, sizeof v);
}

void putDouble(uint8_t out[8], double v)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof v);
    // Stores the bit pattern least significant octet first, so D does not depend on the host's
    // byte order.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The process-wide generator and its lock: created on first use and never destroyed, so that
// nothing depends on the order of static destruction; the state is wiped at exit instead.
//
// A child made by fork() starts with a copy of the parent's state: drawing from it would repeat
// the parent's octets. The child therefore seeds afresh before its first draw. Two guards see to
// that: a fork handler marks the state as inherited (and keeps the lock consistent across the
// fork), and the process id recorded at seeding is compared on every draw, which also covers
// children made without the fork handlers (a raw clone).
struct ProcessGenerator {
    std::mutex lock;
    TgostRandomGenerator generator;
    // 0 until the first seeding; seedLocked compares it with getpid() on every draw.
    pid_t seededBy = 0;
    bool inherited = false;
    // Keeps the atexit handler to a single registration even when the generator is wiped and
    // seeded again.
    bool wipeRegistered = false;
};

ProcessGenerator* createProcessGenerator();

ProcessGenerator& processGenerator()
{
    // The function-local static is initialized once, even when several threads race here, so the
    // fork handlers are registered once.
    static ProcessGenerator* g = createProcessGenerator();
    return *g;
}

// Fork handlers: the lock is held across fork() so that the child never inherits it locked by a
// thread that does not exist there.
void beforeFork()
{
    processGenerator().lock.lock();
}

void afterForkInParent()
{
    processGenerator().lock.unlock();
}

void afterForkInChild()
{
    ProcessGenerator& g = processGenerator();
    // Set while the lock taken in beforeFork is still held, so no thread of the child can draw
    // before the flag is visible.
    g.inherited = true;
    g.lock.unlock();
}

ProcessGenerator* createProcessGenerator()
{
    auto* g = new ProcessGenerator;
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return g;
}

void wipeAtExit()
{
    // Takes the lock through wipeGenerator, so a draw running in another thread finishes before
    // the state is zeroed.
    wipeGenerator();
}

// Called with the lock held. State copied from a parent process is wiped and replaced.
void seedLocked(ProcessGenerator& g)
{
    const pid_t self = getpid();
    // Returns early only when all three hold; a wipe clears seeded(), and fork sets inherited.
    if (g.generator.seeded() && !g.inherited && g.seededBy == self) return;
    // Runs with the lock held, so a concurrent draw waits for the new seed instead of reading
    // half-built state.
    seedWithSelfTest(g.generator, collectEntropy, localDateTimeNow);
    g.seededBy = self;
    g.inherited = false;
    if (!g.wipeRegistered) {
        g.wipeRegistered = true;
        std::atexit(wipeAtExit);
    }
}

} // namespace

std::array<uint8_t, 64> collectEntropy()
{
    std::array<uint8_t, 64> pool{};
    uint8_t fresh[32];

    Tgosthash h1;
    {
        utsname u;
        std::memset(&u, 0, sizeof u);
        if (uname(&u) == 0) feedValue(h1, u);
        struct sysinfo si;
        std::memset(&si, 0, sizeof si);
        if (sysinfo(&si) == 0) feedValue(h1, si);
        // Only the first environment string is hashed.
        if (environ != nullptr && environ[0] != nullptr) h1.update(environ[0], std::strlen(environ[0]));
        feedFile(h1, "/proc/meminfo");
        feedFile(h1, "/proc/stat");
        feedFile(h1, "/proc/self/stat");
        feedFile(h1, "/proc/loadavg");
        feedFile(h1, "/proc/sys/kernel/random/boot_id");
        // The kernel octets are demanded before the digest is finished, so a pool without them is
        // never returned.
        if (!kernelRandom(fresh, sizeof fresh)) noKernelEntropy(fresh, pool);
        h1.update(fresh, sizeof fresh);
        h1.doFinal(std::span<uint8_t>(pool.data(), 32));
    }

    Tgosthash h2;
    {
        feedValue(h2, getpid());
        feedValue(h2, getppid());
        feedValue(h2, getuid());
        tms t;
        std::memset(&t, 0, sizeof t);
        const clock_t ticks = times(&t);
        feedValue(h2, t);
        feedValue(h2, ticks);
        const clockid_t clocks[] = {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID};
        for (clockid_t c : clocks) {
            timespec ts{};
            clock_gettime(c, &ts);
            feedValue(h2, ts);
        }
        const void* stackAddress = &t;
        feedValue(h2, stackAddress);
        // A second, separate read of the kernel gives the second half of the pool its own 32
        // octets.
        if (!kernelRandom(fresh, sizeof fresh)) noKernelEntropy(fresh, pool);
        h2.update(fresh, sizeof fresh);
        h2.doFinal(std::span<uint8_t>(pool.data() + 32, 32));
    }
    secureWipe(fresh, sizeof fresh);
    return pool;
}

void seedWithSelfTest(TgostRandomGenerator& g, const std::function<std::array<uint8_t, 64>()>& collect,
                      const std::function<double()>& now)
{
    // Wiping first ensures that an exception or failed attempt never leaves the previous state
    // usable.
    g.wipe();
    for (int attempt = 0; attempt < seedAttempts; ++attempt) {
        std::array<uint8_t, 64> pool{};
        try {
            pool = collect();
            g.seed(pool, now());
        } catch (...) {
            secureWipe(pool.data(), pool.size());
            g.wipe();
            throw;
        }
        secureWipe(pool.data(), pool.size());
        // A seeding whose poker statistic stays within pokerLimit ends the loop; otherwise the
        // state is wiped and a fresh pool is collected.
        if (!g.selfTestFailed()) return;
        g.wipe();
    }
    throw gostprngexception(gostprngexception::selfTestMessage);
}

void seedGenerator()
{
    ProcessGenerator& g = processGenerator();
    std::lock_guard<std::mutex> guard(g.lock);
    seedLocked(g);
}

void getRandomBytes(std::span<uint8_t> buffer, std::size_t len)
{
    // The length is checked before the lock is taken, so a bad request neither seeds nor draws.
    if (len > buffer.size()) throw std::out_of_range("random output longer than the buffer");
    ProcessGenerator& g = processGenerator();
    std::lock_guard<std::mutex> guard(g.lock);
    // Seeding on every draw makes the first draw seed, and makes a forked child reseed before it
    // takes any octet.
    seedLocked(g);
    g.generator.getRandomBytes(buffer, len);
}

std::vector<uint8_t> getRandomBytes(std::size_t len)
{
    std::vector<uint8_t> out(len);
    // For len 0 nothing is drawn and the generator is not seeded, because len 0 would otherwise
    // mean the whole buffer.
    if (len != 0) getRandomBytes(std::span<uint8_t>(out), len);
    return out;
}

void wipeGenerator()
{
    ProcessGenerator& g = processGenerator();
    std::lock_guard<std::mutex> guard(g.lock);
    // seeded() becomes false, so the next draw goes through seedLocked and seeds afresh.
    g.generator.wipe();
}

// ---------------------------------------------------------------------------------------------

TgostRandomGenerator::~TgostRandomGenerator()
{
    wipe();
}

void TgostRandomGenerator::wipe()
{
    ftables.wipe();
    secureWipe(fkeys.data(), sizeof fkeys);
    secureWipe(fV, sizeof fV);
    secureWipe(fD, sizeof fD);
    secureWipe(fI, sizeof fI);
    // Restores bit mode and clears the counters, so a wiped instance matches a default-constructed
    // one.
    fbytesPerStep = bitModeStep;
    fselfTestFailed = false;
    fseeded = false;
    fsteps = 0;
}

void TgostRandomGenerator::seed(std::span<const uint8_t> pool, double dateTime)
{
    if (pool.size() != 64) throw std::invalid_argument("generator pool must have 64 octets");
    uint8_t masked[64];
    // i % 64 equals i here, so each pool octet is xored with the mask octet at the same position.
    for (std::size_t i = 0; i < 64; ++i) masked[i] = static_cast<uint8_t>(pool[i] ^ PoolMask[i % 64]);

    uint8_t key[32];
    {
        Tgosthash h;
        h.update(masked, sizeof masked);
        h.doFinal(key);
    }
    gostEncryptionKeys(key, fkeys);
    secureWipe(key, sizeof key);

    std::memset(fV, 0, sizeof fV);
    // Folds the 64 masked octets into 8: V[k] is the xor of masked[k], masked[k+8], ...,
    // masked[k+56].
    for (std::size_t i = 0; i < 64; ++i) fV[i % 8] ^= masked[i];
    for (std::size_t i = 0; i < 8; ++i) fV[i] ^= StateMask[i];

    putDouble(fD, dateTime);
    ftables.build(gostTestSbox);
    gostTransformBlock(ftables, fkeys, fD, fI);
    fbytesPerStep = bitModeStep;
    fselfTestFailed = false;
    // The flags are set before the sample is drawn, because blockStep throws unless the generator
    // is seeded.
    fseeded = true;
    fsteps = 0;

    // The step size is set before the sample, so the self-test covers the mode that later output
    // uses.
    fbytesPerStep = bytesPerStepFor(entropyEstimate(std::span<const uint8_t>(masked, 64)));
    secureWipe(masked, sizeof masked);

    uint8_t sample[1024];
    draw(sample, sizeof sample);
    fselfTestFailed = pokerStatistic(sample) > pokerLimit;
    secureWipe(sample, sizeof sample);
}

void TgostRandomGenerator::blockStep(uint8_t X[8])
{
    if (!fseeded) throw std::logic_error("random generator not seeded");
    uint8_t t[8];
    // X = E_K(V xor I); V is then replaced by E_K(X xor I), so the next step differs even when X
    // repeats.
    for (int i = 0; i < 8; ++i) t[i] = static_cast<uint8_t>(fV[i] ^ fI[i]);
    gostTransformBlock(ftables, fkeys, t, X);
    for (int i = 0; i < 8; ++i) t[i] = static_cast<uint8_t>(X[i] ^ fI[i]);
    gostTransformBlock(ftables, fkeys, t, fV);
    secureWipe(t, sizeof t);
    ++fsteps;
}

void TgostRandomGenerator::getRandomBytes(std::span<uint8_t> buffer, std::size_t len)
{
    if (len > buffer.size()) throw std::out_of_range("random output longer than the buffer");
    if (!fseeded) throw std::logic_error("random generator not seeded");
    if (fselfTestFailed) throw gostprngexception(gostprngexception::selfTestMessage);
    draw(buffer, len == 0 ? buffer.size() : len);
}

void TgostRandomGenerator::draw(std::span<uint8_t> buffer, std::size_t len)
{
    uint8_t X[8];
    // bytesPerStepFor returns 1 both for bit mode and when trunc(64*e)/12 is 1, so both cases take
    // one bit per step.
    if (fbytesPerStep == bitModeStep) {
        for (std::size_t i = 0; i < len; ++i) {
            uint8_t octet = 0;
            for (unsigned j = 0; j < 8; ++j) {
                blockStep(X);
                // Takes the low bit of X[0]; bit j of the octet comes from the j-th of eight block
                // steps.
                octet = static_cast<uint8_t>(octet | (X[0] & 1u) << j);
            }
            buffer[i] = octet;
        }
    } else {
        const std::size_t per = static_cast<std::size_t>(fbytesPerStep);
        for (std::size_t done = 0; done < len;) {
            blockStep(X);
            // For example, with per 5 and len 12 the steps give 5, 5 and 2 octets, and the unused
            // rest of the last block is discarded.
            const std::size_t n = std::min(per, len - done);
            std::memcpy(buffer.data() + done, X, n);
            done += n;
        }
    }
    secureWipe(X, sizeof X);
}

double TgostRandomGenerator::entropyEstimate(std::span<const uint8_t> maskedPool)
{
    unsigned c[16] = {};
    for (uint8_t b : maskedPool) {
        // Each octet adds two nibbles to the counts, so a 64-octet pool gives 128 samples.
        ++c[b & 15];
        ++c[b >> 4];
    }
    const double n = 2.0 * static_cast<double>(maskedPool.size());
    if (n == 0) return 0;
    double sum = 0;
    for (unsigned cj : c) {
        if (cj == 0) continue;
        const double p = cj / n;
        sum += p * std::log2(p);
    }
    // Nibble entropy is at most 4 bits, so e ranges from 0 to 1: eight of each of the 16 nibbles
    // gives 1, and a pool of one repeated nibble gives 0.
    return -sum / 4;
}

int TgostRandomGenerator::bytesPerStepFor(double e)
{
    // For example, e 1 gives 64/12 = 5 octets per step, e 0.9 gives 57/12 = 4, and e 0.18 gives
    // 11/12 = 0, which becomes bit mode.
    const int b = static_cast<int>(std::trunc(64 * e)) / 12;
    return b == 0 ? bitModeStep : b;
}

double TgostRandomGenerator::pokerStatistic(std::span<const uint8_t> sample)
{
    double c[16] = {};
    for (uint8_t b : sample) {
        c[b & 15] += 1;
        c[b >> 4] += 1;
    }
    const double n = 2.0 * static_cast<double>(sample.size());
    if (n == 0) return 0;
    double sq = 0;
    for (double cj : c) sq += cj * cj;
    // For 1024 octets n is 2048: equal counts of 128 give 16*262144/2048 - 2048 = 0, while a
    // single repeated nibble gives 30720, far above pokerLimit.
    return 16 * sq / n - n;
}
