// Binary-field and binary-curve arithmetic: field multiplication and inversion (both multiplier
// back ends; the variable-time kernels and those for secret operands), scalar multiplication and twin multiplication on DSTU curves 0 (m = 163), 6 (257)
// and 9 (431). Peers measured in the same run through libcrypto: EC_POINT_mul with one and with
// two scalars, and ECDSA verification, on sect163r2, sect283r1 and sect409r1.
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <random>
#include <vector>

#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"

namespace {

// The DSTU curve codes measured: 0, 6 and 9, with fields of degree 163, 257 and 431.
const int kCurveCodes[] = {0, 6, 9};

TECurvebin dstuCurve(int code)
{
    TECurvebin ec;
    getDstuCurve(code, ec);
    return ec;
}

// Fills words 0 through Fdegree/32 with random bits and clears every bit at or above Fdegree. For
// m = 163, words 0 to 5 are filled, top = 3, and w[5] keeps its low 3 bits, giving 5*32+3 = 163
// bits.
TGF2element randomElement(const Tfield& f, std::mt19937_64& g)
{
    TGF2element a;
    for (int i = 0; i <= f.Fdegree / 32; ++i) a.w[i] = static_cast<uint32_t>(g());
    const int top = f.Fdegree % 32;
    // When Fdegree is a multiple of 32, the top word lies wholly above the element and is cleared.
    a.w[f.Fdegree / 32] &= top ? ((uint32_t(1) << top) - 1) : 0;
    return a;
}

TBigInt randomScalar(const TBigInt& n, std::mt19937_64& g)
{
    // Uses one word more than n has and then reduces mod n, so the result lies in [0, n-1] with
    // little bias toward small values.
    std::vector<uint32_t> w(static_cast<std::size_t>(n.digitCount()) + 1);
    for (auto& x : w) x = static_cast<uint32_t>(g());
    return TBigInt::fromWords(w) % n;
}

// range(0): curve code (its field), range(1): 1 clmul, 0 portable comb.
void BM_gfMul(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    // A clmul run on hardware without carry-less multiply is skipped rather than silently timing
    // the comb.
    if (state.range(1) && !gf2kernel::clmulAvailable()) {
        state.SkipWithError("no carry-less multiply");
        return;
    }
    // useClmul switches a process-wide back end and returns the previous setting. That setting is
    // restored after the loop so later benchmarks keep it.
    const bool before = gf2kernel::useClmul(state.range(1) != 0);
    std::mt19937_64 g(1);
    TGF2element a = randomElement(ec.ecgf, g);
    const TGF2element b = randomElement(ec.ecgf, g);
    for (auto _ : state) {
        // Feeding the product back into a makes each multiply depend on the last, so iterations
        // cannot overlap or be dropped.
        a = gfMul(ec.ecgf, a, b);
        benchmark::DoNotOptimize(a);
    }
    gf2kernel::useClmul(before);
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree) + (state.range(1) ? " clmul" : " comb"));
}

// The word-level kernel the point arithmetic uses (no record conversion).
void BM_gfMulKernel(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    if (state.range(1) && !gf2kernel::clmulAvailable()) {
        state.SkipWithError("no carry-less multiply");
        return;
    }
    const bool before = gf2kernel::useClmul(state.range(1) != 0);
    std::mt19937_64 g(2);
    // The context and the load into Felem form happen once, so the loop times only the in-place
    // mul, whose output aliases its first input.
    const gf2kernel::Context c = gf2kernel::makeContext(ec.ecgf);
    gf2kernel::Felem a, b;
    gf2kernel::load(c, randomElement(ec.ecgf, g), a);
    gf2kernel::load(c, randomElement(ec.ecgf, g), b);
    for (auto _ : state) {
        gf2kernel::mul(c, a, a, b);
        benchmark::DoNotOptimize(a);
    }
    gf2kernel::useClmul(before);
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree) + (state.range(1) ? " clmul" : " comb"));
}

// The kernel for secret operands: the clmul path is the same, the portable one a masked 1-bit comb.
void BM_gfMulKernelConstTime(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    if (state.range(1) && !gf2kernel::clmulAvailable()) {
        state.SkipWithError("no carry-less multiply");
        return;
    }
    const bool before = gf2kernel::useClmul(state.range(1) != 0);
    std::mt19937_64 g(2);
    // The true flag selects the kernel for secret operands. Seed and operands match
    // BM_gfMulKernel, so the two results compare directly.
    const gf2kernel::Context c = gf2kernel::makeContext(ec.ecgf, true);
    gf2kernel::Felem a, b;
    gf2kernel::load(c, randomElement(ec.ecgf, g), a);
    gf2kernel::load(c, randomElement(ec.ecgf, g), b);
    for (auto _ : state) {
        gf2kernel::mul(c, a, a, b);
        benchmark::DoNotOptimize(a);
    }
    gf2kernel::useClmul(before);
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree) + (state.range(1) ? " clmul" : " comb"));
}

void BM_gfSquareKernel(benchmark::State& state)
{
    // No back-end argument here: the square runs on whatever multiplier setting is current.
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    std::mt19937_64 g(3);
    const gf2kernel::Context c = gf2kernel::makeContext(ec.ecgf);
    gf2kernel::Felem a;
    gf2kernel::load(c, randomElement(ec.ecgf, g), a);
    for (auto _ : state) {
        gf2kernel::sqr(c, a, a);
        benchmark::DoNotOptimize(a);
    }
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree));
}

void BM_gfInverse(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    std::mt19937_64 g(4);
    TGF2element a = randomElement(ec.ecgf, g);
    for (auto _ : state) {
        // Inverting the result again alternates between a and its inverse, so every call sees one
        // of two values.
        a = gfInverse(ec.ecgf, a);
        benchmark::DoNotOptimize(a);
    }
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree));
}

// Itoh–Tsujii inversion, the one used on secret values (its peer: BM_gfInverse, extended Euclid).
void BM_gfInverseConstTime(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    std::mt19937_64 g(4);
    TGF2element a = randomElement(ec.ecgf, g);
    for (auto _ : state) {
        // Same seed as BM_gfInverse, so both inversions start from the same element.
        a = gfInverseConstTime(ec.ecgf, a);
        benchmark::DoNotOptimize(a);
    }
    state.SetLabel("m=" + std::to_string(ec.ecgf.Fdegree));
}

void BM_ecMul(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    std::mt19937_64 g(5);
    // The scalar is drawn once, and every iteration multiplies the base point by the same k.
    const TBigInt k = randomScalar(ec.EcOrder, g);
    for (auto _ : state) benchmark::DoNotOptimize(ecMul(ec, ec.BasePoint, k));
    state.SetLabel("DSTU curve " + std::to_string(state.range(0)));
}

void BM_ecMulTwin(benchmark::State& state)
{
    const TECurvebin ec = dstuCurve(static_cast<int>(state.range(0)));
    std::mt19937_64 g(6);
    // Q is a random multiple of the base point, a curve point in the role of a public key,
    // matching the peer's k1*G + k2*Q.
    const TECpointbin Q = ecMul(ec, ec.BasePoint, randomScalar(ec.EcOrder, g));
    const TBigInt s = randomScalar(ec.EcOrder, g);
    const TBigInt r = randomScalar(ec.EcOrder, g);
    for (auto _ : state) benchmark::DoNotOptimize(ecMulTwin(ec, s, r, ec.BasePoint, Q));
    state.SetLabel("DSTU curve " + std::to_string(state.range(0)));
}

// ---- libcrypto peers ------------------------------------------------------------------------------

int peerNid(int64_t index)
{
    // Parallel to peerName. The index comes from DenseRange(0, 2) and must stay in 0 to 2.
    static const int nids[] = {NID_sect163r2, NID_sect283r1, NID_sect409r1};
    return nids[index];
}

const char* peerName(int64_t index)
{
    static const char* names[] = {"sect163r2", "sect283r1", "sect409r1"};
    return names[index];
}

// Per-run setup: a group, two random scalars below the order, and a random point Q = q*G, with R
// receiving each result. Freeing a null handle does nothing in libcrypto, so after an early
// constructor return the destructor frees only what was made.
struct PeerGroup {
    EC_GROUP* group = nullptr;
    BN_CTX* ctx = nullptr;
    BIGNUM* k1 = nullptr;
    BIGNUM* k2 = nullptr;
    EC_POINT* Q = nullptr;
    EC_POINT* R = nullptr;
    explicit PeerGroup(int nid)
    {
        group = EC_GROUP_new_by_curve_name(nid);
        ctx = BN_CTX_new();
        // Without a group the other members stay null, and each benchmark checks group and skips.
        if (!group) return;
        const BIGNUM* order = EC_GROUP_get0_order(group);
        k1 = BN_new();
        k2 = BN_new();
        BIGNUM* q = BN_new();
        BN_rand_range(k1, order);
        BN_rand_range(k2, order);
        BN_rand_range(q, order);
        Q = EC_POINT_new(group);
        R = EC_POINT_new(group);
        EC_POINT_mul(group, Q, q, nullptr, nullptr, ctx);
        BN_free(q);
    }
    ~PeerGroup()
    {
        EC_POINT_free(Q);
        EC_POINT_free(R);
        BN_free(k1);
        BN_free(k2);
        BN_CTX_free(ctx);
        EC_GROUP_free(group);
    }
};

// k*Q for a point that is not the generator (no precomputed generator table).
void BM_peerPointMul(benchmark::State& state)
{
    PeerGroup p(peerNid(state.range(0)));
    if (!p.group) {
        state.SkipWithError("curve not available in libcrypto");
        return;
    }
    for (auto _ : state) {
        // A null generator scalar leaves only k1*Q.
        EC_POINT_mul(p.group, p.R, nullptr, p.Q, p.k1, p.ctx);
        benchmark::DoNotOptimize(p.R);
    }
    state.SetLabel(peerName(state.range(0)));
}

// k1*G + k2*Q, the combination a verification computes.
void BM_peerPointMulTwin(benchmark::State& state)
{
    PeerGroup p(peerNid(state.range(0)));
    if (!p.group) {
        state.SkipWithError("curve not available in libcrypto");
        return;
    }
    for (auto _ : state) {
        EC_POINT_mul(p.group, p.R, p.k1, p.Q, p.k2, p.ctx);
        benchmark::DoNotOptimize(p.R);
    }
    state.SetLabel(peerName(state.range(0)));
}

void BM_peerEcdsaVerify(benchmark::State& state)
{
    // A fresh key per run. The digest is signed once before timing, and that one signature is
    // checked in each iteration.
    EVP_PKEY* key = EVP_EC_gen(peerName(state.range(0)));
    if (!key) {
        state.SkipWithError("curve not available in libcrypto");
        return;
    }
    unsigned char digest[32];
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 7 + 1);
    // 256 octets exceed any signature on these curves; the sign call cuts siglen down to the
    // written length.
    std::vector<unsigned char> sig(256);
    size_t siglen = sig.size();
    EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(sctx);
    EVP_PKEY_sign(sctx, sig.data(), &siglen, digest, sizeof digest);
    EVP_PKEY_CTX_free(sctx);
    EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(key, nullptr);
    // One verify context is reused across all iterations.
    EVP_PKEY_verify_init(vctx);
    for (auto _ : state) {
        const int ok = EVP_PKEY_verify(vctx, sig.data(), siglen, digest, sizeof digest);
        if (ok != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_PKEY_CTX_free(vctx);
    EVP_PKEY_free(key);
    state.SetLabel(peerName(state.range(0)));
}

void curveArgs(benchmark::internal::Benchmark* b)
{
    // One argument per curve code.
    for (int code : kCurveCodes) b->Arg(code);
}

void curveBackEndArgs(benchmark::internal::Benchmark* b)
{
    // Pairs every curve with both back ends, giving six runs: (0,0), (0,1), (6,0), (6,1), (9,0),
    // (9,1).
    for (int code : kCurveCodes)
        for (int clmul : {0, 1}) b->Args({code, clmul});
}

}  // namespace

BENCHMARK(BM_gfMul)->Apply(curveBackEndArgs);
BENCHMARK(BM_gfMulKernel)->Apply(curveBackEndArgs);
BENCHMARK(BM_gfMulKernelConstTime)->Apply(curveBackEndArgs);
BENCHMARK(BM_gfSquareKernel)->Apply(curveArgs);
BENCHMARK(BM_gfInverse)->Apply(curveArgs);
BENCHMARK(BM_gfInverseConstTime)->Apply(curveArgs);
BENCHMARK(BM_ecMul)->Apply(curveArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ecMulTwin)->Apply(curveArgs)->Unit(benchmark::kMicrosecond);
// Indices 0 to 2 select sect163r2, sect283r1 and sect409r1 through peerNid and peerName.
BENCHMARK(BM_peerPointMul)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peerPointMulTwin)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peerEcdsaVerify)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
