// Random generator: seeding against a model built from the description, the entropy estimate and
// the octets taken per block step, the poker test, determinism, and the process-wide generator
// (whole-buffer fills, reseeding after a wipe, several threads at once, a fresh stream after fork).
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "support/testsupport.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/gost28147v3.h"

using zebtest::toHex;

namespace {

// A pool whose masked form is `masked` (the generator xors PoolMask in).
std::vector<uint8_t> poolFor(const std::vector<uint8_t>& masked)
{
    std::vector<uint8_t> pool(64);
    for (int i = 0; i < 64; ++i) pool[i] = masked[i] ^ PoolMask[i];
    return pool;
}

// Masked pools with known nibble statistics.
std::vector<uint8_t> maskedAllZero()
{
    return std::vector<uint8_t>(64, 0);
}
std::vector<uint8_t> maskedUniform() // every nibble value 8 times: e = 1
{
    std::vector<uint8_t> m(64);
    for (int i = 0; i < 64; ++i) m[i] = static_cast<uint8_t>((i % 16) | ((i / 4) % 16) << 4);
    return m;
}
std::vector<uint8_t> maskedEightValues() // nibble values 0..7, 16 times each: e = 3/4
{
    std::vector<uint8_t> m(64);
    for (int i = 0; i < 64; ++i) m[i] = static_cast<uint8_t>((i % 8) | ((i / 8) % 8) << 4);
    return m;
}

// The generator as described: K = hash(masked pool), V = folded pool xor StateMask,
// I = E_K(date-time octets), X = E_K(V xor I), V = E_K(X xor I).
class ModelGenerator {
public:
    ModelGenerator(const std::vector<uint8_t>& masked, double dateTime, int bytesPerStep) : per(bytesPerStep)
    {
        Tgosthash h;
        h.update(masked);
        const std::vector<uint8_t> key = h.doFinal();
        gostEncryptionKeys(key.data(), K);
        tables.build(gostTestSbox);
        for (int i = 0; i < 64; ++i) V[i % 8] ^= masked[i];
        for (int i = 0; i < 8; ++i) V[i] ^= StateMask[i];
        uint8_t D[8];
        std::memcpy(D, &dateTime, 8); // little-endian host: the double's octets in memory order
        gostTransformBlock(tables, K, D, I);
    }
    void step(uint8_t X[8])
    {
        uint8_t t[8];
        for (int i = 0; i < 8; ++i) t[i] = V[i] ^ I[i];
        gostTransformBlock(tables, K, t, X);
        for (int i = 0; i < 8; ++i) t[i] = X[i] ^ I[i];
        gostTransformBlock(tables, K, t, V);
    }
    std::vector<uint8_t> draw(std::size_t n)
    {
        std::vector<uint8_t> out;
        uint8_t X[8];
        while (out.size() < n) {
            if (per == 1) {
                uint8_t o = 0;
                for (int j = 0; j < 8; ++j) {
                    step(X);
                    o |= static_cast<uint8_t>((X[0] & 1) << j);
                }
                out.push_back(o);
            } else {
                step(X);
                for (int j = 0; j < per && out.size() < n; ++j) out.push_back(X[j]);
            }
        }
        return out;
    }

private:
    int per;
    TgostSboxTables tables;
    TgostRoundKeys K{};
    uint8_t V[8] = {}, I[8] = {};
};

constexpr double kDate = 46368.5123456; // a date-time value in days since 1899-12-30

// The poker statistic of the self-test, counted here from its definition: 16/n * sum(c_j^2) - n over
// the n nibbles of the sample.
double pokerOf(const std::vector<uint8_t>& sample)
{
    long long count[16] = {};
    for (uint8_t b : sample) {
        ++count[b & 15];
        ++count[b >> 4];
    }
    const long long n = 2 * static_cast<long long>(sample.size());
    long long squares = 0;
    for (long long c : count) squares += c * c;
    return 16.0 * static_cast<double>(squares) / static_cast<double>(n) - static_cast<double>(n);
}

// A seeding whose first 1024 octets fail the poker test: the uniform pool at this date-time (found
// by trying date-times a millisecond apart; about one in 200 fails).
const double kFailingDate = 46368.5 + 26 / 86400000.0;

} // namespace

TEST(GostPrng, PoolMaskStartsWithPasswordSalt)
{
    EXPECT_EQ(toHex(std::span(PoolMask).first(32)), toHex(PasswordSalt));
}

// Entropy estimate of the masked pool and the octets used per block (1 = bit mode).
TEST(GostPrng, EntropyEstimateAndBytesPerStep)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> masked;
        double e;
        int bytesPerStep;
    };
    const Case cases[] = {
        {"all nibbles equal", maskedAllZero(), 0.0, 1},
        {"each value 8 times", maskedUniform(), 1.0, 5},
        {"eight values 16 times", maskedEightValues(), 0.75, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(TgostRandomGenerator::entropyEstimate(c.masked), c.e);
        TgostRandomGenerator g;
        g.seed(poolFor(c.masked), kDate);
        EXPECT_EQ(g.bytesPerStep(), c.bytesPerStep);
    }
    // Bit mode exactly below e = 24/64.
    struct Step {
        double e;
        int bytes;
    };
    const Step steps[] = {{0.0, 1}, {11.9 / 64, 1}, {12.0 / 64, 1}, {23.99 / 64, 1}, {24.0 / 64, 2},
                          {35.9 / 64, 2}, {36.0 / 64, 3}, {59.9 / 64, 4}, {60.0 / 64, 5}, {1.0, 5}};
    for (const Step& s : steps) EXPECT_EQ(TgostRandomGenerator::bytesPerStepFor(s.e), s.bytes) << s.e;
}

// The seeded state and the block step follow the description: after the 1024 octets of the self
// test the generator continues exactly as the model does, in bit mode and with whole octets.
TEST(GostPrng, SeedingAndStepsFollowModel)
{
    for (const auto& masked : {maskedAllZero(), maskedUniform(), maskedEightValues()}) {
        TgostRandomGenerator g;
        g.seed(poolFor(masked), kDate);
        ModelGenerator model(masked, kDate, g.bytesPerStep());
        const std::vector<uint8_t> selfTestSample = model.draw(1024);
        ASSERT_LE(pokerOf(selfTestSample), 32.801);
        EXPECT_FALSE(g.selfTestFailed());
        std::vector<uint8_t> out(37);
        g.getRandomBytes(out);
        EXPECT_EQ(toHex(out), toHex(model.draw(37))) << "bytes per step " << g.bytesPerStep();
    }
}

// Octets taken from each block: with 4 per step, 5 octets take 4 of the first block and 1 of the
// second, and the next call starts a fresh block; in bit mode each octet costs 8 steps and takes
// bit 0 of octet 0 of each block; len 0 fills the whole buffer.
TEST(GostPrng, OctetsPerBlockStep)
{
    TgostRandomGenerator g, twin;
    g.seed(poolFor(maskedEightValues()), kDate);
    twin.seed(poolFor(maskedEightValues()), kDate);
    ASSERT_EQ(g.bytesPerStep(), 4);
    uint8_t X1[8], X2[8], X3[8];
    twin.blockStep(X1);
    twin.blockStep(X2);
    twin.blockStep(X3);
    std::vector<uint8_t> five(5), four(4);
    const uint64_t before = g.steps();
    g.getRandomBytes(five);
    EXPECT_EQ(g.steps() - before, 2u);
    EXPECT_EQ(toHex(five), toHex(std::span(X1, 4)) + toHex(std::span(X2, 1)));
    g.getRandomBytes(four);
    EXPECT_EQ(toHex(four), toHex(std::span(X3, 4)));

    TgostRandomGenerator bits, bitsTwin;
    bits.seed(poolFor(maskedAllZero()), kDate);
    bitsTwin.seed(poolFor(maskedAllZero()), kDate);
    ASSERT_EQ(bits.bytesPerStep(), 1);
    std::vector<uint8_t> three(3);
    const uint64_t bitsBefore = bits.steps();
    bits.getRandomBytes(three);
    EXPECT_EQ(bits.steps() - bitsBefore, 24u);
    for (int i = 0; i < 3; ++i) {
        uint8_t expected = 0;
        for (int j = 0; j < 8; ++j) {
            uint8_t X[8];
            bitsTwin.blockStep(X);
            expected = static_cast<uint8_t>(expected | (X[0] & 1) << j);
        }
        EXPECT_EQ(three[i], expected) << i;
    }

    // len 0: the whole buffer; len 5 of 8: only the first five octets are written.
    TgostRandomGenerator whole;
    whole.seed(poolFor(maskedUniform()), kDate);
    std::vector<uint8_t> buf(12, 0xAA);
    whole.getRandomBytes(buf, 5);
    EXPECT_EQ(toHex(std::span(buf).subspan(5)), "aaaaaaaaaaaaaa");
    const uint64_t s = whole.steps();
    whole.getRandomBytes(buf, 0);
    EXPECT_EQ(whole.steps() - s, 3u); // 12 octets at 5 per block
    EXPECT_THROW(whole.getRandomBytes(buf, 13), std::out_of_range);
}

// Same pool and date-time give the same sequence; another date-time or pool another one.
TEST(GostPrng, DeterministicForSameSeed)
{
    auto sequence = [](const std::vector<uint8_t>& pool, double dt) {
        TgostRandomGenerator g;
        g.seed(pool, dt);
        std::vector<uint8_t> out(64);
        g.getRandomBytes(out);
        return out;
    };
    const std::vector<uint8_t> pool = poolFor(maskedUniform());
    std::vector<uint8_t> other = pool;
    other[63] ^= 1;
    const std::vector<uint8_t> a = sequence(pool, kDate);
    EXPECT_EQ(a, sequence(pool, kDate));
    EXPECT_NE(a, sequence(pool, kDate + 1.0 / 86400000));
    EXPECT_NE(a, sequence(other, kDate));
}

// A seeding that fails the self-test gives no output: every draw throws gostprngexception and
// leaves the buffer as it was. The failure is the model's own poker count, not the code's.
TEST(GostPrng, FailedSelfTestGivesNoOutput)
{
    const std::vector<uint8_t> masked = maskedUniform();
    ModelGenerator model(masked, kFailingDate, 5);
    EXPECT_GT(pokerOf(model.draw(1024)), 32.801);

    TgostRandomGenerator g;
    g.seed(poolFor(masked), kFailingDate);
    EXPECT_TRUE(g.seeded());
    EXPECT_TRUE(g.selfTestFailed());
    std::vector<uint8_t> out(16, 0xAA);
    try {
        g.getRandomBytes(out);
        ADD_FAILURE() << "a generator that failed its self-test gave octets";
    } catch (const gostprngexception& e) {
        EXPECT_STREQ(e.what(), gostprngexception::selfTestMessage);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAA));

    // the same pool a millisecond earlier passes and draws
    TgostRandomGenerator passing;
    passing.seed(poolFor(masked), kFailingDate - 1 / 86400000.0);
    EXPECT_FALSE(passing.selfTestFailed());
    passing.getRandomBytes(out);
    EXPECT_NE(out, std::vector<uint8_t>(16, 0xAA));
}

// Seeding with the self-test: a failed seeding is replaced by one from a fresh pool; when every one
// of seedAttempts fails, the generator is left unseeded and gostprngexception says why; an
// exception of the entropy source (no kernel octets) passes on with the generator unseeded.
TEST(GostPrng, SeedingRetriesAFailedSelfTestAndThenFailsClosed)
{
    const std::vector<uint8_t> failing = poolFor(maskedUniform());
    const std::vector<uint8_t> passing = poolFor(maskedEightValues());
    auto poolOf = [](const std::vector<uint8_t>& v) {
        std::array<uint8_t, 64> a{};
        std::copy(v.begin(), v.end(), a.begin());
        return a;
    };
    struct Case {
        const char* name;
        int failingPools;  // pools that fail before a passing one
        bool seeded;
        int collected;
    };
    const Case cases[] = {
        {"first seeding passes", 0, true, 1},
        {"one failure, then a fresh pool", 1, true, 2},
        {"two failures, then a fresh pool", seedAttempts - 1, true, seedAttempts},
        {"every attempt fails", seedAttempts, false, seedAttempts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int collected = 0;
        auto collect = [&] { return poolOf(collected++ < c.failingPools ? failing : passing); };
        TgostRandomGenerator g;
        g.seed(passing, kDate);  // a previous state must not survive a failure
        std::string message;
        try {
            seedWithSelfTest(g, collect, [] { return kFailingDate; });
        } catch (const gostprngexception& e) {
            message = e.what();
        }
        EXPECT_EQ(collected, c.collected);
        EXPECT_EQ(g.seeded(), c.seeded);
        EXPECT_EQ(message, c.seeded ? "" : gostprngexception::selfTestMessage);
        if (c.seeded) {
            EXPECT_FALSE(g.selfTestFailed());
        }
    }

    TgostRandomGenerator g;
    g.seed(passing, kDate);
    EXPECT_THROW(seedWithSelfTest(
                     g, []() -> std::array<uint8_t, 64> { throw gostprngexception(gostprngexception::noKernelEntropyMessage); },
                     [] { return kDate; }),
                 gostprngexception);
    EXPECT_FALSE(g.seeded());
}

TEST(GostPrng, PokerStatistic)
{
    EXPECT_DOUBLE_EQ(TgostRandomGenerator::pokerStatistic(std::vector<uint8_t>(1024, 0)), 30720.0);
    std::vector<uint8_t> even(1024); // every nibble value exactly 128 times
    for (int i = 0; i < 1024; ++i) even[i] = static_cast<uint8_t>(i);
    EXPECT_DOUBLE_EQ(TgostRandomGenerator::pokerStatistic(even), 0.0);
    EXPECT_DOUBLE_EQ(TgostRandomGenerator::pokerLimit, 32.801);
}

TEST(GostPrng, UnseededAndBadPool)
{
    TgostRandomGenerator g;
    std::vector<uint8_t> out(4);
    EXPECT_THROW(g.getRandomBytes(out), std::logic_error);
    EXPECT_THROW(g.seed(std::vector<uint8_t>(63), kDate), std::invalid_argument);
    g.seed(poolFor(maskedUniform()), kDate);
    EXPECT_TRUE(g.seeded());
    g.wipe();
    EXPECT_FALSE(g.seeded());
    EXPECT_THROW(g.getRandomBytes(out), std::logic_error);
}

// Two collections differ (kernel randomness goes into both digests) and neither half is zero.
TEST(GostPrng, CollectEntropyDiffers)
{
    const auto a = collectEntropy(), b = collectEntropy();
    EXPECT_NE(a, b);
    EXPECT_NE(toHex(std::span(a).first(32)), toHex(std::span(b).first(32)));
    EXPECT_NE(toHex(std::span(a).subspan(32)), toHex(std::span(b).subspan(32)));
    EXPECT_NE(toHex(std::span(a).first(32)), std::string(64, '0'));
    EXPECT_NE(toHex(std::span(a).subspan(32)), std::string(64, '0'));
}

// The process-wide generator: len 0 fills the buffer, a shorter len leaves the rest alone, a too
// long len is refused; after a wipe it seeds afresh instead of running from a zero state.
TEST(GostPrng, ProcessGenerator)
{
    seedGenerator();
    std::vector<uint8_t> buf(64, 0xAA);
    getRandomBytes(buf, 5);
    EXPECT_EQ(toHex(std::span(buf).subspan(5)), std::string(118, 'a'));
    getRandomBytes(buf);
    EXPECT_NE(toHex(std::span(buf).subspan(56)), "aaaaaaaaaaaaaaaa");
    EXPECT_THROW(getRandomBytes(buf, 65), std::out_of_range);

    const std::vector<uint8_t> a = getRandomBytes(32), b = getRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(getRandomBytes(0).empty());

    wipeGenerator();
    const std::vector<uint8_t> c = getRandomBytes(32);
    wipeGenerator();
    const std::vector<uint8_t> d = getRandomBytes(32);
    EXPECT_NE(c, d);
    EXPECT_NE(c, std::vector<uint8_t>(32, 0));
}

// Several threads drawing at once: no block is handed out twice.
TEST(GostPrng, ThreadsGetDistinctOutput)
{
    constexpr int kThreads = 4, kDraws = 20000;
    std::vector<std::vector<std::vector<uint8_t>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kDraws; ++i) results[t].push_back(getRandomBytes(8));
        });
    for (auto& th : threads) th.join();
    std::set<std::string> seen;
    for (const auto& r : results)
        for (const auto& v : r) seen.insert(toHex(v));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kDraws));
}

namespace {

pid_t libcFork()
{
    return fork();
}

// A child made by the kernel directly: the C library's fork handlers do not run in it.
pid_t rawFork()
{
#ifdef SYS_clone
    return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#else
    errno = ENOSYS;  // no processes (WebAssembly): the test is left out there
    return -1;
#endif
}

} // namespace

// After a fork the parent and the child draw different octets: the child does not continue the
// stream it inherited, whether or not the fork handlers ran.
TEST(GostPrng, ParentAndChildDrawDifferentOctetsAfterFork)
{
    const struct { const char* name; pid_t (*spawn)(); } cases[] = {{"fork", libcFork}, {"raw clone", rawFork}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)getRandomBytes(16);  // the parent's state is seeded and in use before the fork
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = c.spawn();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            const std::vector<uint8_t> drawn = getRandomBytes(32);
            const bool sent = write(fds[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        const std::vector<uint8_t> parent = getRandomBytes(32);
        std::vector<uint8_t> child(32);
        std::size_t got = 0;
        while (got < child.size()) {
            const ssize_t n = read(fds[0], child.data() + got, child.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(got, child.size());
        EXPECT_NE(toHex(parent), toHex(child));
    }
}

// The seam is a preloaded library: built natively only (a program under node has no preloading).
#ifdef ZEB_NO_KERNEL_RANDOM
// Without the kernel's random sources (getrandom and /dev/urandom fail: the test runs itself again
// with a preloaded library that takes them away) nothing is seeded, drawn or signed: each attempt
// throws gostprngexception with its reason and writes nothing.
TEST(GostPrng, FailsClosedWithoutKernelRandomness)
{
    if (std::getenv("ZEB_NO_KERNEL_RANDOM_CHILD") != nullptr) {
        uint8_t probe[4];
        ASSERT_LT(getrandom(probe, sizeof probe, 0), 0) << "the kernel source is still there";
        ASSERT_EQ(std::fopen("/dev/urandom", "rb"), nullptr);
        try {
            (void)collectEntropy();
            ADD_FAILURE() << "a pool without kernel octets";
        } catch (const gostprngexception& e) {
            EXPECT_STREQ(e.what(), gostprngexception::noKernelEntropyMessage);
        }
        EXPECT_THROW(seedGenerator(), gostprngexception);
        std::vector<uint8_t> buf(16, 0xAA);
        EXPECT_THROW(getRandomBytes(buf), gostprngexception);
        EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xAA));
        // a signature needs fresh octets for its nonce: none is made
        TECurvebin ec;
        ASSERT_TRUE(getDstuCurve(0, ec));
        std::vector<uint8_t> sig{7};
        EXPECT_THROW(dstuSign(ec, std::vector<uint8_t>(32, 1), 0, TBigInt(5), sig), gostprngexception);
        EXPECT_EQ(sig, std::vector<uint8_t>{7});
        return;
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=GostPrng.FailsClosedWithoutKernelRandomness";
    std::string preload = std::string("LD_PRELOAD=") + ZEB_NO_KERNEL_RANDOM;
    std::string child = "ZEB_NO_KERNEL_RANDOM_CHILD=1";
    // an instrumented build: the preloaded library comes before the sanitizer runtime
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp{preload.data(), child.data(), asanOptions.data()};
    for (const char* v : {"UBSAN_OPTIONS", "TZ", "PATH", "HOME"}) {
        static std::deque<std::string> kept;  // a deque: growing it never moves the strings envp points into
        if (const char* value = std::getenv(v)) {
            kept.push_back(std::string(v) + "=" + value);
            envp.push_back(kept.back().data());
        }
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(rc, 0);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
#endif

