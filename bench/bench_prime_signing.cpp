// Prime-curve signing: speed and a statistical constant-time check.
//
// Speed (same run, same key and message, ECDSA P-256 with SHA-256):
//   BM_PrimeSign_ConstantTime   the library's signer (hedged nonce, ladder, fixed-width s)
//   BM_PrimeSign_VariableTime   the previous signing path rebuilt from public pieces: the variable-time
//                               h = 3k multiplication (primeMulPublic) and the variable-time inverse
//   BM_PrimeVerify              verification (public data, fast paths kept)
//
// Constant-time check (dudect style): signing with a fixed low-weight nonce (k = 1) against signing
// with fresh random nonces, the two classes interleaved at random; Welch's t over the timings of
// the whole signing call. BM_PrimeSignLeakage_ConstantTime runs ZEB_DUDECT_SAMPLES measurements
// (default 100000) and reports t in the counter "t" (|t| < 4.5: no leakage detected);
// BM_PrimeSignLeakage_VariableTime does the same for the previous path with a tenth of the samples,
// to show that the check finds a leak where there is one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <openssl/ec.h>

#include "../tests/pubkey/signature_test_keys.h"
#include "pubkey/pkalgorithmv3.h"
#include "pubkey/primeellipticav3.h"
#include "support/signingseams.h"
#include "symmetric/sha256mdunitv3.h"

namespace {

const std::u16string kPassword = u"bench";
const std::vector<uint8_t> kMessage(64, 0x5C);

struct Key {
    std::vector<uint8_t> protectedKey;
    std::vector<uint8_t> spki;
};

const Key& p256()
{
    static const Key k = [] {
        sigtest::Pkey key = sigtest::ecKey("P-256");
        Key out;
        out.protectedKey = sigtest::protectKey(kPassword, sigtest::privateKeyInfo(key.get()));
        out.spki = sigtest::spki(key.get());
        return out;
    }();
    return k;
}

// The library's signer; the leakage check gives it its nonces through the test seams.
class NonceSigner : public TECDSAPrimesignaturesha256 {
public:
    NonceSigner() : TECDSAPrimesignaturesha256(kPassword, p256().protectedKey) {}
    // The nonce of the next signature made through signWithNext().
    TGivenNonces nextNonce{TBigInt(1)};
    int signWithNext(std::vector<uint8_t>& sig) { return TSigningSeams::signWith(*this, nextNonce, sig); }

    // The pieces of the previous signing path, for the variable-time peer.
    const TGostcurve& curve() const { return ec; }
    const TBigInt& key() const { return *sk; }
    void resetHash() { md = std::make_unique<Tsha256md>(); }
};

// The previous signing path: e, k G by the variable-time multiplication, s with BN_mod_inverse.
std::vector<uint8_t> variableTimeSign(const NonceSigner& signer, const TBigInt& k)
{
    Tsha256md md;
    md.update(kMessage);
    const std::vector<uint8_t> digest = md.doFinal();
    const TGostcurve& ec = signer.curve();
    const TBigInt& n = ec.n;
    const TBigInt e = ecdsaDigestInteger(digest, n.bitLength()).mod(n);
    const Tgostpoint R = primeMulPublic(ec, ec.bp, k);
    const TBigInt r = R.X.mod(n);
    TBigInt t = e;
    t.addMul(signer.key(), r);
    const TBigInt s = k.modInverse(n).modMul(t.mod(n), n);
    return encodeEcdsaSignature(r, s);
}

void BM_PrimeSign_ConstantTime(benchmark::State& state)
{
    NonceSigner signer;
    std::vector<uint8_t> sig;
    for (auto _ : state) {
        signer.resetHash();
        signer.update(kMessage.data(), kMessage.size());
        benchmark::DoNotOptimize(signer.sign(sig));
    }
}

void BM_PrimeSign_VariableTime(benchmark::State& state)
{
    NonceSigner signer;
    for (auto _ : state) {
        const TBigInt k = randomNonceBelow(signer.curve().n);
        benchmark::DoNotOptimize(variableTimeSign(signer, k));
    }
}

void BM_PrimeVerify(benchmark::State& state)
{
    NonceSigner signer;
    signer.update(kMessage.data(), kMessage.size());
    std::vector<uint8_t> sig;
    signer.sign(sig);
    for (auto _ : state) {
        TECDSAPrimesignaturesha256 v(p256().spki);
        v.update(kMessage.data(), kMessage.size());
        if (v.verify(sig) != 0) {
            state.SkipWithError("verification failed");
            return;
        }
    }
}

// Welch's t of the two classes' timings.
struct Welch {
    double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
    void add(int c, double x)
    {
        n[c] += 1;
        const double d = x - mean[c];
        mean[c] += d / n[c];
        m2[c] += d * (x - mean[c]);
    }
    double t() const
    {
        const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
        return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
    }
};

long samples(long divisor)
{
    const char* env = std::getenv("ZEB_DUDECT_SAMPLES");
    const long total = env ? std::atol(env) : 100000;
    return std::max(100L, total / divisor);
}

// prepare(fixed) sets up one measurement outside the timer (the nonce of either class is drawn
// there); signOnce() is the timed signing call.
template <class Prepare, class Sign>
void leakage(benchmark::State& state, long count, Prepare&& prepare, Sign&& signOnce)
{
    std::mt19937_64 coin(0x5EED);
    for (auto _ : state) {
        Welch w;
        for (long i = 0; i < count; ++i) {
            const int cls = static_cast<int>(coin() & 1);
            prepare(cls == 0);
            const auto start = std::chrono::steady_clock::now();
            signOnce();
            const auto stop = std::chrono::steady_clock::now();
            w.add(cls, std::chrono::duration<double, std::nano>(stop - start).count());
        }
        state.counters["t"] = w.t();
        state.counters["samples"] = static_cast<double>(count);
        state.counters["fixed_mean_us"] = w.mean[0] / 1000.0;
        state.counters["random_mean_us"] = w.mean[1] / 1000.0;
    }
}

void BM_PrimeSignLeakage_ConstantTime(benchmark::State& state)
{
    NonceSigner signer;
    std::vector<uint8_t> sig;
    const TBigInt one(1);
    leakage(
        state, samples(1),
        [&](bool fixed) {
            signer.nextNonce.set(fixed ? one : randomNonceBelow(signer.curve().n));
            signer.resetHash();
            signer.update(kMessage.data(), kMessage.size());
        },
        [&] { benchmark::DoNotOptimize(signer.signWithNext(sig)); });
}

void BM_PrimeSignLeakage_VariableTime(benchmark::State& state)
{
    NonceSigner signer;
    const TBigInt one(1);
    TBigInt k;
    leakage(
        state, samples(10), [&](bool fixed) { k = fixed ? one : randomNonceBelow(signer.curve().n); },
        [&] { benchmark::DoNotOptimize(variableTimeSign(signer, k)); });
}

} // namespace

BENCHMARK(BM_PrimeSign_ConstantTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrimeSign_VariableTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrimeVerify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrimeSignLeakage_ConstantTime)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimeSignLeakage_VariableTime)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
