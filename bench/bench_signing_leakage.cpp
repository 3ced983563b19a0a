// Statistical timing check of signing in every family (fixed-versus-random, Welch's t-test).
//
// Every iteration signs a fresh random 32-octet digest with a nonce taken from one of two classes,
// chosen at random per iteration: class 0 a fixed nonce, class 1 a fresh uniform nonce in [1, n-1].
// Nonces enter through the test seams (tests/support/signingseams.h); both classes hand over a value
// prepared (in batches) before the clock starts, so the only difference between them is the nonce's
// value. The digest changes in both classes so that the public values r and s vary in both (with a
// fixed digest the fixed class would sign the same r and s every time, and the integer arithmetic on
// those public values would run warm in one class only). The wall time of each call is recorded,
// and Welch's t of the two classes is reported:
//   t_all   over all samples,
//   t_p50   over the samples below the pooled median (drops the machine's noise in the upper tail),
//   t_p90   over the samples below the pooled 90th percentile.
// |t| below 4.5 gives no evidence of a dependence of the signing time on the nonce.
//
// Families: DSTU 4145-2002 (curves 0 and 9), GOST R 34.10-2001 (P-256 curve), GOST 34.310-95
// (1024-bit group, 256-bit q), ECDSA on P-256 and on sect233r1, DSA-1024. The *Key runs put the
// private key in the two classes instead (fixed low-weight key against a fresh random key per
// signature, random nonces in both): DSTU and DSA, whose signing arithmetic takes the key as an
// argument.
//
// Positive controls in the same run, which must show a large |t|:
//   BM_LeakageControlTwinMul       ecMulTwin(e, 0, P, P) on DSTU curve 0, the variable-time
//                                  multiplication that verification keeps for public scalars;
//   BM_LeakageControlPlainInverse  k^-1 * t mod n on the P-256 order with BIGNUM's variable-time
//                                  inverse and product, the kind of s computation the signers no
//                                  longer use.
//
// The fixed nonces: "low weight" is 2^(Ln-2) + 1 (as long as a typical nonce, two bits set), "one"
// is 1 (the shortest nonce, all leading bits zero). For the families whose r follows from the nonce
// alone, the low-weight class draws the nonce's low 32 bits afresh (see runLeakage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench_keys.h"
#include "platform/tbigint.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/primeellipticav3.h"
#include "support/signingseams.h"

namespace {

struct Welch {
    double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
    void add(int cls, double x)
    {
        n[cls] += 1;
        const double d = x - mean[cls];
        mean[cls] += d / n[cls];
        m2[cls] += d * (x - mean[cls]);
    }
    double t() const
    {
        if (n[0] < 2 || n[1] < 2) return 0;
        const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
        return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
    }
};

double welchBelow(const std::vector<double>& times, const std::vector<int>& classes, double limit)
{
    Welch w;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i] < limit) w.add(classes[i], times[i]);
    return w.t();
}

// One timed call: the secret of the sample's class and the sample's digest.
using TimedCall = std::function<int(const TBigInt& secret, const std::vector<uint8_t>& digest)>;

// Samples with the secret `fixed` (class 0) or uniform in [1, n-1] (class 1). With varyLow, class 0
// takes `fixed` with its low 32 bits drawn afresh: where r follows from the nonce alone (ECDSA, DSA,
// GOST), a wholly fixed nonce would sign the same public r every time and the arithmetic on r would
// run warm in one class only; the special form (length, weight of the upper bits) stays.
void runLeakage(benchmark::State& state, const TBigInt& n, const TBigInt& fixed, const TimedCall& call,
                bool varyLow = false)
{
    std::mt19937_64 gen(0x7E57);
    std::uniform_int_distribution<int> coin(0, 1);
    std::vector<double> times;
    std::vector<int> classes;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    classes.reserve(static_cast<std::size_t>(state.max_iterations));
    // Inputs are prepared in batches before they are timed, so that drawing a random value (which
    // touches the generator's memory) does not happen just before the calls of one class only.
    constexpr std::size_t kBatch = 1000;
    std::vector<int> batchClass(kBatch);
    std::vector<TBigInt> batchSecret(kBatch);
    std::vector<std::vector<uint8_t>> batchDigest(kBatch, std::vector<uint8_t>(32));
    std::size_t next = kBatch;
    for (auto _ : state) {
        if (next == kBatch) {
            state.PauseTiming();
            for (std::size_t i = 0; i < kBatch; ++i) {
                batchClass[i] = coin(gen);
                for (auto& o : batchDigest[i]) o = static_cast<uint8_t>(gen());
                if (batchClass[i] == 1) {
                    batchSecret[i] = TBigInt::randomBelow(n - TBigInt(1)) + TBigInt(1);
                } else {
                    batchSecret[i] = fixed;
                    if (varyLow) batchSecret[i] += TBigInt(1 + (gen() & 0x7FFFFFFF));
                }
            }
            next = 0;
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const int result = call(batchSecret[next], batchDigest[next]);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        classes.push_back(batchClass[next]);
        ++next;
    }
    std::vector<double> sorted(times);
    std::sort(sorted.begin(), sorted.end());
    const double p50 = sorted[sorted.size() / 2];
    const double p90 = sorted[sorted.size() * 9 / 10];
    state.counters["t_all"] = welchBelow(times, classes, sorted.back() + 1);
    state.counters["t_p50"] = welchBelow(times, classes, p50);
    state.counters["t_p90"] = welchBelow(times, classes, p90);
    state.counters["samples"] = static_cast<double>(times.size());
    state.counters["median_us"] = p50 / 1000;
}

// 2^(bits(n)-2) + 1: as long as a typical value below n, two bits set.
TBigInt lowWeight(const TBigInt& n)
{
    TBigInt v;
    v.setBit(n.bitLength() - 2);
    v.addSmall(1);
    return v;
}

// ---- DSTU 4145-2002 ---------------------------------------------------------------------------

const TBigInt kDstuKey = TBigInt::fromHex("3a5b7c9d1e2f30415263748596a7b8c9dae0f1");

TECurvebin dstuCurve(const benchmark::State& state)
{
    TECurvebin ec;
    getDstuCurve(static_cast<int>(state.range(0)), ec);
    return ec;
}

void dstuNonce(benchmark::State& state, bool shortNonce)
{
    const TECurvebin ec = dstuCurve(state);
    std::vector<uint8_t> signature;
    runLeakage(state, ec.EcOrder, shortNonce ? TBigInt(1) : lowWeight(ec.EcOrder),
               [&](const TBigInt& e, const std::vector<uint8_t>& digest) {
                   TGivenNonces nonces(e);
                   return TSigningSeams::dstuSignWith(ec, digest, 0, kDstuKey, nonces, signature);
               });
}

void BM_DstuSignLeakageLowWeight(benchmark::State& state) { dstuNonce(state, false); }
void BM_DstuSignLeakageOne(benchmark::State& state) { dstuNonce(state, true); }

void BM_DstuSignLeakageKey(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(state);
    std::vector<uint8_t> signature;
    std::mt19937_64 gen(99);
    runLeakage(state, ec.EcOrder, lowWeight(ec.EcOrder), [&](const TBigInt& d, const std::vector<uint8_t>& digest) {
        TGivenNonces nonces(TBigInt::fromHex("1f2e3d4c5b6a79880102030405060708") + TBigInt(gen() >> 1));
        return TSigningSeams::dstuSignWith(ec, digest, 0, d, nonces, signature);
    });
}

void BM_LeakageControlTwinMul(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(state);
    runLeakage(state, ec.EcOrder, lowWeight(ec.EcOrder), [&](const TBigInt& e, const std::vector<uint8_t>&) {
        return static_cast<int>(ecMulTwin(ec, e, TBigInt(), ec.BasePoint, ec.BasePoint).x.w[0]);
    });
}

// ---- the other families: objects from generated keys ------------------------------------------

// The signing object of a key made once, on first use.
template <class T, class MakeKey>
T& signerOf(MakeKey makeKey)
{
    static T object(benchkeys::kPassword, makeKey().protectedKey);
    return object;
}

TGost2001Signature& gost2001() { return signerOf<TGost2001Signature>(benchkeys::gost2001Key); }
Tgost34310signature& gost34310() { return signerOf<Tgost34310signature>(benchkeys::gost34310Key); }
TECDSAPrimesignature& p256()
{
    return signerOf<TECDSAPrimesignature>([] { return benchkeys::openSslKey(sigtest::ecKey("P-256")); });
}
TECDSAsignature& b233()
{
    return signerOf<TECDSAsignature>([] { return benchkeys::openSslKey(sigtest::ecKey("sect233r1")); });
}
Tdsasignature& dsa1024()
{
    return signerOf<Tdsasignature>([] { return benchkeys::openSslKey(sigtest::dsaKey(1024, 160)); });
}

// The nonce classes for an object whose digest signing the seams reach.
template <class T>
void objectNonce(benchmark::State& state, T& signer, const TBigInt& n)
{
    std::vector<uint8_t> signature;
    runLeakage(
        state, n, lowWeight(n),
        [&](const TBigInt& k, const std::vector<uint8_t>& digest) {
            TGivenNonces nonces(k);
            return TSigningSeams::signDigestWith(signer, digest, nonces, signature);
        },
        true);
}

void BM_Gost2001SignLeakage(benchmark::State& state) { objectNonce(state, gost2001(), gost2001().getCurve().n); }
void BM_Gost34310SignLeakage(benchmark::State& state) { objectNonce(state, gost34310(), gost34310().getGF().Gforder); }
void BM_EcdsaP256SignLeakage(benchmark::State& state) { objectNonce(state, p256(), p256().getCurve().n); }
void BM_EcdsaB233SignLeakage(benchmark::State& state) { objectNonce(state, b233(), b233().getCurve().EcOrder); }

void BM_DsaSignLeakage(benchmark::State& state)
{
    const TGaloisfield gf = dsa1024().getGF();
    std::vector<uint8_t> signature;
    const TBigInt x = TBigInt::fromHex("0123456789ABCDEF0123456789ABCDEF01234567").mod(gf.Gforder);
    runLeakage(
        state, gf.Gforder, lowWeight(gf.Gforder),
        [&](const TBigInt& k, const std::vector<uint8_t>& digest) {
            TGivenNonces nonces(k);
            return TSigningSeams::dsaSignDigestWith(gf, x, digest, nonces, signature);
        },
        true);
}

void BM_DsaSignLeakageKey(benchmark::State& state)
{
    const TGaloisfield gf = dsa1024().getGF();
    std::vector<uint8_t> signature;
    std::mt19937_64 gen(98);
    runLeakage(state, gf.Gforder, lowWeight(gf.Gforder), [&](const TBigInt& x, const std::vector<uint8_t>& digest) {
        TGivenNonces nonces(TBigInt::fromHex("1f2e3d4c5b6a79880102030405060708") + TBigInt(gen() >> 1));
        return TSigningSeams::dsaSignDigestWith(gf, x, digest, nonces, signature);
    });
}

void BM_LeakageControlPlainInverse(benchmark::State& state)
{
    const TBigInt n = p256().getCurve().n;
    const TBigInt t = TBigInt::fromHex("5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C5C").mod(n);
    runLeakage(state, n, lowWeight(n), [&](const TBigInt& k, const std::vector<uint8_t>&) {
        return static_cast<int>(k.modInverse(n).modMul(t, n).lowDigit());
    });
}

BENCHMARK(BM_DstuSignLeakageLowWeight)->Arg(0)->ArgName("curve")->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DstuSignLeakageOne)->Arg(0)->ArgName("curve")->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DstuSignLeakageLowWeight)->Arg(9)->ArgName("curve")->Iterations(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DstuSignLeakageKey)->Arg(0)->ArgName("curve")->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gost2001SignLeakage)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gost34310SignLeakage)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaP256SignLeakage)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaB233SignLeakage)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsaSignLeakage)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsaSignLeakageKey)->Iterations(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeakageControlTwinMul)->Arg(0)->ArgName("curve")->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeakageControlPlainInverse)->Iterations(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
