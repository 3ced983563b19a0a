// DSTU 4145-2002 signing and verification on curves 0 (m = 163), 6 (m = 257) and 9 (m = 431), and
// PBKDF2-HMAC-GOST34.311 at 10000 iterations. Peers measured in the same run: OpenSSL's ECDSA over
// sect163r2, sect283r1 and sect409r1 (signing and verifying a 32-octet digest), and PBKDF2 with the
// GOST provider's md_gost94 (skipped when the provider is not installed).
//
// The DSTU objects use the null-hash variant so that, like the ECDSA peer, only the signature
// operation on a given 32-octet digest is timed.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145v3.h"
#include "symmetric/gost28147v3.h"

namespace {

// Fixed 32-octet input shared by every signer and verifier. Byte i is i*29+3 mod 256, e.g. d[0]=3,
// d[1]=32, d[9]=264 mod 256=8.
const std::vector<uint8_t> kDigest = [] {
    std::vector<uint8_t> d(32);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 29 + 3);
    return d;
}();

// Builds the DER AlgorithmIdentifier SEQUENCE { key algorithm OID, SEQUENCE { curve OID } } for
// the DSTU curve with the given code.
std::vector<uint8_t> algorithm(const char16_t* keyalg, int code)
{
    std::vector<uint8_t> params, alg;
    int written = 0;
    encodeOID(dstuCurveOID(code), params, 0, written);
    encodeOID(std::u16string(keyalg), alg, 0, written);
    appendElement(alg, dertag::Sequence, params);
    return derElement(dertag::Sequence, alg);
}

struct DstuPair {
    std::unique_ptr<Tdstu4145SignaturewithNullmd> signer;
    std::unique_ptr<Tdstu4145SignaturewithNullmd> verifier;
    std::vector<uint8_t> signature;

    // Builds one signer and one verifier over the same fixed private scalar d. It then signs
    // kDigest once, so the verify benchmark has a matching signature to check.
    explicit DstuPair(int code)
    {
        TECurvebin ec;
        getDstuCurve(code, ec);
        TBigInt d = TBigInt::fromHex("3a5b7c9d1e2f30415263748596a7b8c9dae0f1");
        std::vector<uint8_t> integer;
        int written = 0;
        encodeBigInteger(d, integer, 0, written);
        const auto pki = buildPrivateKeyInfo(algorithm(OID_DSTU4145_BE, code), integer);
        // The PrivateKeyInfo is run through the cipher under the password bench, and the signer is
        // then opened from the result with that same password.
        TgostcipherCFB cipher(u"bench", 0);
        cipher.update(std::span<const uint8_t>(pki));
        signer = std::make_unique<Tdstu4145SignaturewithNullmd>(u"bench", cipher.DoFinal(), 0);

        // The public point is the negated multiple -d*G, the form DSTU 4145 uses for Q.
        const auto Q = ecNegate(ec, ecMul(ec, ec.BasePoint, d));
        std::vector<uint8_t> q = gfToOctets(ec.ecgf, ecCompress(ec, Q));  // OCTET STRING, big-endian
        // The leading 0 is the BIT STRING's count of unused bits.
        std::vector<uint8_t> bits{0};
        bits.insert(bits.end(), q.begin(), q.end());
        std::vector<uint8_t> body = algorithm(OID_DSTU4145_BE, code);
        appendElement(body, dertag::BitString, bits);
        verifier = std::make_unique<Tdstu4145SignaturewithNullmd>(derElement(dertag::Sequence, body));

        signer->update(kDigest, kDigest.size());
        signer->sign(signature);
    }
};

DstuPair& dstu(int code)
{
    // Built lazily per curve code, so the costly setup stays outside the timed loops and is shared
    // by sign and verify. The code must be below 11.
    static std::unique_ptr<DstuPair> pairs[11];
    if (!pairs[code]) pairs[code] = std::make_unique<DstuPair>(code);
    return *pairs[code];
}

void BM_DstuSign(benchmark::State& state)
{
    DstuPair& p = dstu(static_cast<int>(state.range(0)));
    std::vector<uint8_t> sig;
    for (auto _ : state) {
        // Each sign call is preceded by update, which feeds the digest again as that call's input.
        p.signer->update(kDigest, kDigest.size());
        benchmark::DoNotOptimize(p.signer->sign(sig));
    }
}
BENCHMARK(BM_DstuSign)->Arg(0)->Arg(6)->Arg(9)->ArgName("curve");

void BM_DstuVerify(benchmark::State& state)
{
    DstuPair& p = dstu(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.verifier->update(kDigest, kDigest.size());
        // A non-zero result means the stored signature did not verify; the run is then marked
        // failed instead of timed.
        if (p.verifier->verify(p.signature) != 0) {
            state.SkipWithError("signature did not verify");
            break;
        }
    }
}
BENCHMARK(BM_DstuVerify)->Arg(0)->Arg(6)->Arg(9)->ArgName("curve");

// --- OpenSSL ECDSA over binary curves ------------------------------------------------------------

const char* const kCurves[] = {"sect163r2", "sect283r1", "sect409r1"};

struct EcdsaPeer {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* signCtx = nullptr;
    EVP_PKEY_CTX* verifyCtx = nullptr;
    std::vector<uint8_t> signature;
    explicit EcdsaPeer(const char* curve)
    {
        // On any setup failure the signature is left empty, which both ECDSA benchmarks treat as a
        // missing curve.
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
        if (key == nullptr) return;
        signCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        verifyCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        if (EVP_PKEY_sign_init(signCtx) != 1 || EVP_PKEY_verify_init(verifyCtx) != 1) return;
        // EVP_PKEY_get_size gives the largest possible signature; after signing, the buffer is cut
        // to the length actually written.
        std::size_t len = static_cast<std::size_t>(EVP_PKEY_get_size(key));
        signature.resize(len);
        if (EVP_PKEY_sign(signCtx, signature.data(), &len, kDigest.data(), kDigest.size()) != 1) {
            signature.clear();
            return;
        }
        signature.resize(len);
    }
};

EcdsaPeer& ecdsa(int index)
{
    static std::unique_ptr<EcdsaPeer> peers[3];
    // index must be 0 to 2, matching the entries of kCurves.
    if (!peers[index]) peers[index] = std::make_unique<EcdsaPeer>(kCurves[index]);
    return *peers[index];
}

void BM_PeerEcdsaSign(benchmark::State& state)
{
    EcdsaPeer& p = ecdsa(static_cast<int>(state.range(0)));
    state.SetLabel(kCurves[state.range(0)]);
    if (p.signature.empty()) {
        state.SkipWithError("curve not available in this OpenSSL");
        return;
    }
    // DER ECDSA signatures vary in length, so the buffer has room beyond the one sample. len is
    // reset each iteration because the call overwrites it with the written length.
    std::vector<uint8_t> sig(p.signature.size() + 16);
    for (auto _ : state) {
        std::size_t len = sig.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(p.signCtx, sig.data(), &len, kDigest.data(), kDigest.size()));
    }
}
BENCHMARK(BM_PeerEcdsaSign)->Arg(0)->Arg(1)->Arg(2);

void BM_PeerEcdsaVerify(benchmark::State& state)
{
    EcdsaPeer& p = ecdsa(static_cast<int>(state.range(0)));
    state.SetLabel(kCurves[state.range(0)]);
    if (p.signature.empty()) {
        state.SkipWithError("curve not available in this OpenSSL");
        return;
    }
    for (auto _ : state) {
        if (EVP_PKEY_verify(p.verifyCtx, p.signature.data(), p.signature.size(), kDigest.data(), kDigest.size()) != 1) {
            state.SkipWithError("peer signature did not verify");
            break;
        }
    }
}
BENCHMARK(BM_PeerEcdsaVerify)->Arg(0)->Arg(1)->Arg(2);

// --- PBKDF2 ---------------------------------------------------------------------------------------------

const std::vector<uint8_t> kSalt(32, 0x5C);
// Password octets shared by both PBKDF2 implementations, so the GOST 34.311 and md_gost94 runs
// derive from identical inputs.
const std::vector<uint8_t> kPassword = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};

void BM_Pbkdf2Gost34311(benchmark::State& state)
{
    // Iteration count from range(0), the shared salt, and a 32-octet output.
    Pbkdfua kdf(static_cast<int>(state.range(0)), kSalt, 32);
    std::vector<uint8_t> key;
    for (auto _ : state) {
        kdf.derivekeydata(kPassword, key);
        benchmark::DoNotOptimize(key.data());
    }
}
// 10000: what this system writes; maxIterationCount: the most a file read from input may ask for.
BENCHMARK(BM_Pbkdf2Gost34311)->Arg(10000)->Arg(maxIterationCount)->Unit(benchmark::kMillisecond);

void BM_MacKeyGost34311(benchmark::State& state)
{
    Pbkdfua kdf(static_cast<int>(state.range(0)), kSalt, 32);
    std::vector<uint8_t> key;
    for (auto _ : state) {
        kdf.derivemackey(kPassword, key);
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(BM_MacKeyGost34311)->Arg(10000)->Arg(maxIterationCount)->Unit(benchmark::kMillisecond);

EVP_MD* peerGost94()
{
    static EVP_MD* md = [] {
        // Loading any provider explicitly stops the default one from loading on its own, so it is
        // loaded here first.
        OSSL_PROVIDER_load(nullptr, "default");
        // The result, a digest or null when gostprov cannot be loaded, is cached in a static so
        // the loading runs once per process.
        if (OSSL_PROVIDER_load(nullptr, "gostprov") == nullptr) return static_cast<EVP_MD*>(nullptr);
        return EVP_MD_fetch(nullptr, "md_gost94", nullptr);
    }();
    return md;
}

void BM_PeerPbkdf2Gost94(benchmark::State& state)
{
    EVP_MD* md = peerGost94();
    if (md == nullptr) {
        state.SkipWithError("GOST provider not installed");
        return;
    }
    uint8_t key[32];
    for (auto _ : state) {
        // Same password, salt, iteration count and 32-octet length as BM_Pbkdf2Gost34311, with
        // md_gost94 as the HMAC digest.
        if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kPassword.data()), static_cast<int>(kPassword.size()),
                              kSalt.data(), static_cast<int>(kSalt.size()), static_cast<int>(state.range(0)), md,
                              32, key) != 1) {
            state.SkipWithError("PKCS5_PBKDF2_HMAC failed");
            break;
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PeerPbkdf2Gost94)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
