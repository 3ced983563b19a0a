// Signing and verification by each signature family, the object made once outside the loop:
// DSA-1024 (SHA-1), GOST 34.310-95 over a 1024-bit group (GOST 34.311-95), RSA-2048 with SHA-256,
// ECDSA on B-233 and P-256 with SHA-256 (the hash variants), GOST R 34.10-2001 on the P-256 curve.
// Each iteration hashes a 64-octet message and signs or verifies it; BM_VerifyFile_* hash the same
// message from a file through the file overload. Keys come from OpenSSL's key generation; the
// signatures are checked once before the loops. Compare against another build of the library
// (the same source), not against a peer: the figures are for ratios between builds.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/rsasignaturev3.h"
#include "../tests/pubkey/signature_test_keys.h"
#include "bench_keys.h"

namespace {

using namespace sigtest;
using Bytes = std::vector<uint8_t>;

// verify() answers 0 for a valid signature in every class (and in builds without the result names).
constexpr int kVerifies = 0;
const Bytes kMessage(64, 0x5C);

using benchkeys::KeyPair;
using benchkeys::kPassword;

// The class with a way to restart its hash: a finished SHA engine hash takes no data until reset.
class Restart {
public:
    virtual ~Restart() = default;
    virtual void restart() = 0;
};

template <class T>
class Restartable : public T, public Restart {
public:
    using T::T;
    void restart() override { this->md->reset(); }
};

// A signing and a verifying object of one family and a signature of kMessage.
struct Family {
    std::unique_ptr<TPKsignature> signer;
    std::unique_ptr<TPKsignature> verifier;
    Bytes signature;

    Family(std::unique_ptr<TPKsignature> s, std::unique_ptr<TPKsignature> v) : signer(std::move(s)), verifier(std::move(v))
    {
        if (!dynamic_cast<Restart*>(signer.get()) || !dynamic_cast<Restart*>(verifier.get()))
            throw std::logic_error("objects must be Restartable");
        signer->update(kMessage.data(), kMessage.size());
        if (signer->sign(signature) <= 0) throw std::runtime_error("no signature");
        verifier->update(kMessage.data(), kMessage.size());
        if (verifier->verify(signature) != kVerifies) throw std::runtime_error("does not verify");
    }
    static void restart(TPKsignature& object) { dynamic_cast<Restart&>(object).restart(); }
};

template <class T>
Family familyOf(const KeyPair& key)
{
    return Family(std::make_unique<Restartable<T>>(kPassword, key.protectedKey),
                  std::make_unique<Restartable<T>>(key.spki));
}

template <class T>
Family openSslKeyFamily(Pkey key)
{
    return familyOf<T>(benchkeys::openSslKey(std::move(key)));
}

const Family& dsa()
{
    static const Family f = openSslKeyFamily<Tdsasignature>(dsaKey(1024, 160));
    return f;
}

const Family& rsa()
{
    static const Family f = openSslKeyFamily<Trsasignaturesha256>(rsaKey(2048));
    return f;
}

const Family& b233()
{
    static const Family f = openSslKeyFamily<TECDSAsignatureSha256>(ecKey("sect233r1"));
    return f;
}

const Family& p256()
{
    static const Family f = openSslKeyFamily<TECDSAPrimesignaturesha256>(ecKey("P-256"));
    return f;
}

const Family& gost34310()
{
    static const Family f = familyOf<Tgost34310signature>(benchkeys::gost34310Key());
    return f;
}

const Family& gost2001()
{
    static const Family f = familyOf<TGost2001Signature>(benchkeys::gost2001Key());
    return f;
}

void sign(benchmark::State& state, const Family& f)
{
    Bytes sig;
    for (auto _ : state) {
        Family::restart(*f.signer);
        f.signer->update(kMessage.data(), kMessage.size());
        benchmark::DoNotOptimize(f.signer->sign(sig));
    }
}

void verify(benchmark::State& state, const Family& f)
{
    for (auto _ : state) {
        Family::restart(*f.verifier);
        f.verifier->update(kMessage.data(), kMessage.size());
        if (f.verifier->verify(f.signature) != kVerifies) {
            state.SkipWithError("signature did not verify");
            break;
        }
    }
}

// The message in a temporary file, verified through the file overload.
void verifyFile(benchmark::State& state, const Family& f)
{
    char path[] = "/tmp/bench_signature_familiesXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, kMessage.data(), kMessage.size()) != static_cast<ssize_t>(kMessage.size())) {
        state.SkipWithError("cannot write the message file");
        return;
    }
    ::close(fd);
    const std::u16string name(path, path + sizeof(path) - 1);
    for (auto _ : state) {
        Family::restart(*f.verifier);
        if (f.verifier->verify(f.signature, name) != kVerifies) {
            state.SkipWithError("signature did not verify");
            break;
        }
    }
    ::unlink(path);
}

void BM_Sign_DSA1024(benchmark::State& s) { sign(s, dsa()); }
void BM_Verify_DSA1024(benchmark::State& s) { verify(s, dsa()); }
void BM_Sign_GOST34310(benchmark::State& s) { sign(s, gost34310()); }
void BM_Verify_GOST34310(benchmark::State& s) { verify(s, gost34310()); }
void BM_Sign_RSA2048(benchmark::State& s) { sign(s, rsa()); }
void BM_Verify_RSA2048(benchmark::State& s) { verify(s, rsa()); }
void BM_Sign_B233(benchmark::State& s) { sign(s, b233()); }
void BM_Verify_B233(benchmark::State& s) { verify(s, b233()); }
void BM_Sign_P256(benchmark::State& s) { sign(s, p256()); }
void BM_Verify_P256(benchmark::State& s) { verify(s, p256()); }
void BM_Sign_GOST2001(benchmark::State& s) { sign(s, gost2001()); }
void BM_Verify_GOST2001(benchmark::State& s) { verify(s, gost2001()); }
void BM_VerifyFile_P256(benchmark::State& s) { verifyFile(s, p256()); }
void BM_VerifyFile_RSA2048(benchmark::State& s) { verifyFile(s, rsa()); }

} // namespace

BENCHMARK(BM_Sign_DSA1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_DSA1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign_GOST34310)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_GOST34310)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign_RSA2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_RSA2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign_B233)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_B233)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign_P256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_P256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign_GOST2001)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify_GOST2001)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyFile_P256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyFile_RSA2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
