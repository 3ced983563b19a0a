// Throughput of GOST 34.311-95 and GOST 28147-89 (ECB, CFB), the 10000-fold password hash of the
// key container, and the same operations of the OpenSSL GOST provider measured in the same run
// (md_gost94, gost89 in CFB mode) as the peer for ratios. The process-wide random generator (lock
// and the check for a forked process on every draw) against one generator instance seeded from the
// same kind of pool, drawing the same lengths.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <vector>

#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

namespace {

// Deterministic fill: octet i is the low eight bits of i*131+7. So i=0 gives 7, i=1 gives 138, and
// i=2 gives 269-256=13. Each benchmark and its peer therefore read identical input for a given
// length.
std::vector<uint8_t> pattern(std::size_t n)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// The peer: loaded once; null members when the provider is not installed.
struct Peer {
    EVP_MD* md = nullptr;
    EVP_CIPHER* cfb = nullptr;
    Peer()
    {
        // Once any provider is loaded explicitly, OpenSSL no longer loads the default one by
        // itself, so it is loaded here first; its result is not checked.
        OSSL_PROVIDER_load(nullptr, "default");
        // The digest and cipher are fetched only when the GOST provider loads; otherwise both
        // members stay null and the peer benchmarks skip with an error.
        if (OSSL_PROVIDER_load(nullptr, "gostprov") != nullptr) {
            md = EVP_MD_fetch(nullptr, "md_gost94", nullptr);
            cfb = EVP_CIPHER_fetch(nullptr, "gost89", nullptr);
        }
    }
};

const Peer& peer()
{
    // This function-local static is built on the first call, so the providers are loaded at most
    // once per process, and only when a peer benchmark runs.
    static const Peer p;
    return p;
}

// The 32-octet key and 8-octet IV come from pattern and are shared by both the own cipher and the
// peer, so both sides work with the same key material.
const std::vector<uint8_t> kKey = pattern(32);
const std::vector<uint8_t> kIV = pattern(8);

void BM_Gosthash(benchmark::State& state)
{
    const std::vector<uint8_t> msg = pattern(static_cast<std::size_t>(state.range(0)));
    // One hasher serves all iterations, which keeps construction outside the timed loop; each
    // iteration calls update and then doFinal on it.
    Tgosthash h;
    uint8_t digest[32];
    for (auto _ : state) {
        h.update(msg);
        h.doFinal(digest);
        benchmark::DoNotOptimize(digest);
    }
    // Throughput is iterations times message length; for example, 2000 iterations at 8192 octets
    // report 16384000 octets.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Gosthash)->Arg(32)->Arg(1024)->Arg(8192)->Arg(65536);

void BM_PeerGost94(benchmark::State& state)
{
    if (peer().md == nullptr) {
        state.SkipWithError("OpenSSL GOST provider not available");
        return;
    }
    const std::vector<uint8_t> msg = pattern(static_cast<std::size_t>(state.range(0)));
    // The context is allocated once, and EVP_DigestInit_ex in the loop resets it before each
    // message, so every iteration also pays the init.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t digest[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, peer().md, nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PeerGost94)->Arg(32)->Arg(1024)->Arg(8192)->Arg(65536);

// The key container's key: H = hash(password), then 9999 times H = hash(H).
void BM_PasswordHash10000(benchmark::State& state)
{
    const std::vector<uint8_t> password = pattern(10);
    Tgosthash h;
    uint8_t H[32];
    for (auto _ : state) {
        h.update(password);
        h.doFinal(H);
        // The loop starts at 1 because the password hash above is the first of the 10000, leaving
        // 9999 re-hashes of the 32-octet H.
        for (int i = 1; i < 10000; ++i) {
            // H is both input and output: update is given the previous digest before doFinal
            // writes the next one into the same array.
            h.update(H, sizeof H);
            h.doFinal(H);
        }
        benchmark::DoNotOptimize(H);
    }
}
// No byte count is set, so the result is the time per 10000-hash chain, shown in milliseconds.
BENCHMARK(BM_PasswordHash10000)->Unit(benchmark::kMillisecond);

// The peer doing the same chain: 10000 hashes of 32 octets.
void BM_PeerPasswordHash10000(benchmark::State& state)
{
    if (peer().md == nullptr) {
        state.SkipWithError("OpenSSL GOST provider not available");
        return;
    }
    const std::vector<uint8_t> password = pattern(10);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t H[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, peer().md, nullptr);
        EVP_DigestUpdate(ctx, password.data(), password.size());
        EVP_DigestFinal_ex(ctx, H, &len);
        for (int i = 1; i < 10000; ++i) {
            EVP_DigestInit_ex(ctx, peer().md, nullptr);
            EVP_DigestUpdate(ctx, H, sizeof H);
            EVP_DigestFinal_ex(ctx, H, &len);
        }
        benchmark::DoNotOptimize(H);
    }
    EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_PeerPasswordHash10000)->Unit(benchmark::kMillisecond);

void BM_GostcipherECB(benchmark::State& state)
{
    const std::vector<uint8_t> msg = pattern(static_cast<std::size_t>(state.range(0)));
    // The output buffer holds eight octets more than the message, one 64-bit block of slack beyond
    // the input length.
    std::vector<uint8_t> out(msg.size() + 8);
    Tgostcipher c(kKey, 0);
    for (auto _ : state) {
        c.update(msg);
        benchmark::DoNotOptimize(c.DoFinal(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GostcipherECB)->Arg(1024)->Arg(8192);

void BM_GostcipherCFB(benchmark::State& state)
{
    const std::vector<uint8_t> msg = pattern(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> out(msg.size());
    // The second benchmark argument goes to the constructor as is. The peer benchmark reads that
    // same value as 0 for encrypt and anything else for decrypt, so the {8192, 1} run measures the
    // other direction there.
    TgostcipherCFB c(kKey, static_cast<int>(state.range(1)), kIV);
    for (auto _ : state) {
        c.update(msg);
        benchmark::DoNotOptimize(c.DoFinal(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GostcipherCFB)->Args({1024, 0})->Args({8192, 0})->Args({8192, 1});

void BM_PeerGost89CFB(benchmark::State& state)
{
    if (peer().cfb == nullptr) {
        state.SkipWithError("OpenSSL GOST provider not available");
        return;
    }
    const std::vector<uint8_t> msg = pattern(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> out(msg.size() + 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const int enc = state.range(1) == 0 ? 1 : 0;
    for (auto _ : state) {
        int n = 0, m = 0;
        // The cipher is re-keyed with the same key and IV on every iteration, so each pass starts
        // from the same state and includes the setup cost.
        EVP_CipherInit_ex(ctx, peer().cfb, nullptr, kKey.data(), kIV.data(), enc);
        EVP_CipherUpdate(ctx, out.data(), &n, msg.data(), static_cast<int>(msg.size()));
        // Final writes after the n octets that Update produced, which is why out has eight octets
        // beyond the message.
        EVP_CipherFinal_ex(ctx, out.data() + n, &m);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PeerGost89CFB)->Args({1024, 0})->Args({8192, 0})->Args({8192, 1});

} // namespace

void BM_RandomBytesProcess(benchmark::State& state)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(state.range(0)));
    // Seeding happens once, before timing, so only the draws are measured.
    seedGenerator();
    for (auto _ : state) {
        getRandomBytes(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RandomBytesProcess)->Arg(8)->Arg(32);

void BM_RandomBytesInstance(benchmark::State& state)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(state.range(0)));
    TgostRandomGenerator g;
    // A fresh entropy pool seeds this one instance; collecting and seeding both happen before the
    // timed loop.
    const auto pool = collectEntropy();
    g.seed(pool, 46000.5);
    for (auto _ : state) {
        g.getRandomBytes(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // The instance's bytesPerStep value is reported as an extra counter beside the timing.
    state.counters["bytesPerStep"] = g.bytesPerStep();
}
BENCHMARK(BM_RandomBytesInstance)->Arg(8)->Arg(32);

BENCHMARK_MAIN();
