// Signature verification from the SubjectPublicKeyInfo bytes to the verdict: ECDSA P-256 with
// SHA-256, ECDSA B-163 (sect163r2) with SHA-1 and RSA-2048 PKCS#1 v1.5 with SHA-256, by the
// library's classes and, in the same run, by OpenSSL's libcrypto (d2i_PUBKEY + EVP_DigestVerify).
// Each iteration parses the key and verifies one signature of a 64-octet message; the
// *_keyParsedOnce peers parse the key once outside the loop.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pubkey/ecdsabinv3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/rsasignaturev3.h"

namespace {

// One key's DER SubjectPublicKeyInfo, an OpenSSL signature of kMessage made with that key, and the
// digest name that signed it. Only the OpenSSL peers read md; the library's classes take their
// digest from their own type.
struct Fixture {
    std::vector<uint8_t> spki;
    std::vector<uint8_t> sig;
    const char* md;
};

const std::vector<uint8_t> kMessage(64, 0x5C);

// Consumes key: the private half is used only here to sign, then freed, so only the public
// encoding and the signature remain.
Fixture makeFixture(EVP_PKEY* key, const char* md)
{
    Fixture f;
    f.md = md;
    // Called with a null output, i2d_PUBKEY returns only the encoded length; the second call
    // writes into the buffer and advances p.
    const int len = i2d_PUBKEY(key, nullptr);
    f.spki.resize(static_cast<std::size_t>(len));
    unsigned char* p = f.spki.data();
    i2d_PUBKEY(key, &p);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t sigLen = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_get_digestbyname(md), nullptr, key);
    // A null buffer asks for the largest possible signature length. A DER ECDSA signature can come
    // out shorter, so the resize after signing trims f.sig to the length actually written.
    EVP_DigestSign(ctx, nullptr, &sigLen, kMessage.data(), kMessage.size());
    f.sig.resize(sigLen);
    if (EVP_DigestSign(ctx, f.sig.data(), &sigLen, kMessage.data(), kMessage.size()) != 1)
        throw std::runtime_error("cannot sign");
    f.sig.resize(sigLen);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return f;
}

// A function-local static generates the key on first use, when the wrapper evaluates its argument
// before the timed loop. Both peers of a curve then verify the same signature.
const Fixture& p256()
{
    static const Fixture f = makeFixture(EVP_EC_gen("P-256"), "SHA256");
    return f;
}

const Fixture& b163()
{
    static const Fixture f = makeFixture(EVP_EC_gen("sect163r2"), "SHA1");
    return f;
}

const Fixture& rsa2048()
{
    static const Fixture f = makeFixture(EVP_RSA_gen(2048), "SHA256");
    return f;
}

template <class T>
void ours(benchmark::State& state, const Fixture& f)
{
    // The key is parsed inside the loop, so its parsing counts in every iteration. verify()
    // answers 0 for a valid signature; any other answer ends the benchmark.
    for (auto _ : state) {
        T v(f.spki);
        v.update(kMessage.data(), kMessage.size());
        const int rc = v.verify(f.sig);
        if (rc != 0) {
            state.SkipWithError("verification failed");
            return;
        }
        benchmark::DoNotOptimize(rc);
    }
}

void openssl(benchmark::State& state, const Fixture& f)
{
    for (auto _ : state) {
        // A fresh pointer each iteration, because d2i_PUBKEY moves it past the bytes it parsed.
        const unsigned char* p = f.spki.data();
        EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(f.spki.size()));
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // rc is true only when both calls return 1. && skips verification when initialisation
        // fails.
        const int rc = EVP_DigestVerifyInit(ctx, nullptr, EVP_get_digestbyname(f.md), nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, f.sig.data(), f.sig.size(), kMessage.data(), kMessage.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        if (!rc) {
            state.SkipWithError("verification failed");
            return;
        }
    }
}

// The peer with its key parsed once, outside the loop: a lower bound for verification alone.
void opensslParsed(benchmark::State& state, const Fixture& f)
{
    // Parsed once; every iteration still builds a new context and looks up the digest by name.
    const unsigned char* p = f.spki.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(f.spki.size()));
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const int rc = EVP_DigestVerifyInit(ctx, nullptr, EVP_get_digestbyname(f.md), nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, f.sig.data(), f.sig.size(), kMessage.data(), kMessage.size()) == 1;
        EVP_MD_CTX_free(ctx);
        if (!rc) {
            state.SkipWithError("verification failed");
            // break rather than return, so the key parsed before the loop is still freed below.
            break;
        }
    }
    EVP_PKEY_free(key);
}

void BM_Verify_P256_ours(benchmark::State& s) { ours<TECDSAPrimesignaturesha256>(s, p256()); }
void BM_Verify_P256_openssl(benchmark::State& s) { openssl(s, p256()); }
// B-163 goes through TECDSAsignature, which verifies the SHA-1 signature that b163() made.
void BM_Verify_B163_ours(benchmark::State& s) { ours<TECDSAsignature>(s, b163()); }
void BM_Verify_B163_openssl(benchmark::State& s) { openssl(s, b163()); }
void BM_Verify_RSA2048_ours(benchmark::State& s) { ours<Trsasignaturesha256>(s, rsa2048()); }
void BM_Verify_RSA2048_openssl(benchmark::State& s) { openssl(s, rsa2048()); }
void BM_Verify_P256_openssl_keyParsedOnce(benchmark::State& s) { opensslParsed(s, p256()); }
void BM_Verify_B163_openssl_keyParsedOnce(benchmark::State& s) { opensslParsed(s, b163()); }
void BM_Verify_RSA2048_openssl_keyParsedOnce(benchmark::State& s) { opensslParsed(s, rsa2048()); }

} // namespace

// Each benchmark is registered once and reports microseconds per iteration, so the library's
// figures and OpenSSL's compare directly in one run.
BENCHMARK(BM_Verify_P256_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_P256_openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_B163_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_B163_openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_RSA2048_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_RSA2048_openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_P256_openssl_keyParsedOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_B163_openssl_keyParsedOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_RSA2048_openssl_keyParsedOnce)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
