// RFC 6979 deterministic ECDSA (rfc6979-ecdsa: prime and binary curves) and DSA (rfc6979-dsa): the
// nonce generator with no additional data and the library's signing arithmetic must reproduce the
// RFC's published signatures. Each case hashes the message with the named hash, derives the nonce
// with HMAC over that hash (the library's hash objects through nonceHashLike, SHA-224 through an
// engine hash of the test's own, as the library has no SHA-224 signer) and signs the digest through
// the test seams with that nonce source; r and s must equal the row's.
#include <openssl/evp.h>

#include <map>

#include "kat/kat.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/signingseams.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

namespace {

using zebtest::integer;
using zebtest::octets;
using zebtest::oidElement;
using zebtest::seq;

const std::u16string kPassword = u"vector";

class Sha224 : public Tenginehash {
public:
    Sha224() : Tenginehash(EVP_sha224(), 28, u"SHA224") {}
};

// The hash of the row's name: a fresh object, and the HMAC hash of the nonce generator.
std::unique_ptr<Thash> hashNamed(const std::string& name)
{
    if (name == "SHA1") return std::make_unique<Tsha1md>();
    if (name == "SHA224") return std::make_unique<Sha224>();
    if (name == "SHA256") return std::make_unique<Tsha256md>();
    if (name == "SHA384") return std::make_unique<Tsha384md>();
    if (name == "SHA512") return std::make_unique<Tsha512md>();
    throw std::runtime_error("unknown hash " + name);
}

TNonceHash nonceHashNamed(const std::string& name)
{
    if (name == "SHA224") return {[] { return std::unique_ptr<Thash>(std::make_unique<Sha224>()); }, 64};
    return nonceHashLike(*hashNamed(name));
}

std::vector<uint8_t> digestOf(const std::string& hash, const std::string& message)
{
    const std::unique_ptr<Thash> h = hashNamed(hash);
    h->update(message.data(), message.size());
    return h->doFinal();
}

bool compare(const std::vector<uint8_t>& produced, int rc, const std::string& rHex, const std::string& sHex,
             std::string& why)
{
    TBigInt r, s;
    if (rc <= 0 || !decodeEcdsaSignature(produced, r, s)) {
        why = "no signature (" + std::to_string(rc) + ")";
        return false;
    }
    if (r != TBigInt::fromHex(rHex) || s != TBigInt::fromHex(sHex)) {
        why = "got r=" + r.toHex() + " s=" + s.toHex();
        return false;
    }
    return true;
}

std::vector<uint8_t> ecKeyOf(const char16_t* curveOid, const TBigInt& d)
{
    const auto alg = seq({oidElement(u"1.2.840.10045.2.1"), oidElement(curveOid)});
    return sigtest::protectKey(kPassword, seq({integer(0), alg, octets(integer(d))}));
}

// Columns: curve hash message private_key r s.
bool ecdsa(const std::vector<std::string>& c, std::string& why)
{
    if (c.size() != 6) {
        why = "expected 6 columns";
        return false;
    }
    static const std::map<std::string, const char16_t*> prime = {
        {"P-192", u"1.2.840.10045.3.1.1"}, {"P-224", u"1.3.132.0.33"}, {"P-256", u"1.2.840.10045.3.1.7"},
        {"P-384", u"1.3.132.0.34"}, {"P-521", u"1.3.132.0.35"}};
    static const std::map<std::string, const char16_t*> binary = {
        {"B-163", u"1.3.132.0.15"}, {"B-233", u"1.3.132.0.27"}, {"B-283", u"1.3.132.0.17"},
        {"B-409", u"1.3.132.0.37"}, {"B-571", u"1.3.132.0.39"}};
    const TBigInt d = TBigInt::fromHex(c[3]);
    const std::vector<uint8_t> digest = digestOf(c[1], c[2]);
    std::vector<uint8_t> produced;
    int rc = 0;
    if (const auto p = prime.find(c[0]); p != prime.end()) {
        TECDSAPrimesignature signer(kPassword, ecKeyOf(p->second, d));
        THedgedNonce nonces(nonceHashNamed(c[1]), signer.getCurve().n, d, digest, {});
        rc = TSigningSeams::signDigestWith(signer, digest, nonces, produced);
    } else if (const auto b = binary.find(c[0]); b != binary.end()) {
        TECDSAsignature signer(kPassword, ecKeyOf(b->second, d));
        THedgedNonce nonces(nonceHashNamed(c[1]), signer.getCurve().EcOrder, d, digest, {});
        rc = TSigningSeams::signDigestWith(signer, digest, nonces, produced);
    } else {
        why = "unknown curve " + c[0];
        return false;
    }
    return compare(produced, rc, c[4], c[5], why);
}

// Columns: p q g private_key hash message r s.
bool dsa(const std::vector<std::string>& c, std::string& why)
{
    if (c.size() != 8) {
        why = "expected 8 columns";
        return false;
    }
    const auto num = [&](std::size_t i) { return TBigInt::fromHex(c[i]); };
    const auto alg = seq({oidElement(u"1.2.840.10040.4.1"), seq({integer(num(0)), integer(num(1)), integer(num(2))})});
    std::u16string oid;
    TGaloisfield gf;
    if (loadDsaParams(alg, oid, gf) != 0) {
        why = "parameters do not load";
        return false;
    }
    const TBigInt x = num(3);
    const std::vector<uint8_t> digest = digestOf(c[4], c[5]);
    THedgedNonce nonces(nonceHashNamed(c[4]), gf.Gforder, x, digest, {});
    std::vector<uint8_t> produced;
    const int rc = TSigningSeams::dsaSignDigestWith(gf, x, digest, nonces, produced);
    return compare(produced, rc, c[6], c[7], why);
}

KatRegistration regEcdsa("rfc6979-ecdsa", ecdsa);
KatRegistration regDsa("rfc6979-dsa", dsa);

} // namespace
