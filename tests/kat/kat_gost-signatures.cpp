// GOST R 34.10-2001 (gost2001-sign) and GOST 34.310-95 (gost34310-sign) signatures with a given
// nonce and a given digest. Each case signs through the library's class with the vector's k (the
// nonce given through the test seams) and must give the vector's r and s, then verifies the vector's
// signature through a verifying object of the class (0), and the same signature with s changed (1).
// The digest reaches the classes through a pass-through hash: the vectors give it, not a message.
#include <memory>

#include "kat/kat.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/signingseams.h"
#include "symmetric/NULLHASHv3.h"

namespace {

using zebtest::cat;
using zebtest::integer;
using zebtest::octets;
using zebtest::oidElement;
using zebtest::seq;
using zebtest::tlv;

const std::u16string kPassword = u"vector";

std::vector<uint8_t> spki(const std::vector<uint8_t>& algorithmIdentifier, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> bits{0x00};
    bits.insert(bits.end(), key.begin(), key.end());
    return seq({algorithmIdentifier, tlv(0x03, bits)});
}

std::vector<uint8_t> protectedKey(const std::vector<uint8_t>& algorithmIdentifier, const std::vector<uint8_t>& key)
{
    const auto info = seq({integer(0), algorithmIdentifier, octets(key)});
    return sigtest::protectKey(kPassword, info);
}

// The class with its digest given; for signing, the nonce comes through the test seams.
template <class Base>
class GivenDigest : public Base {
public:
    template <class... A>
    explicit GivenDigest(A&&... a) : Base(std::forward<A>(a)...)
    {
        this->md = std::make_unique<Tnullhash>();
    }
    using Signer = Base;
};

template <class C>
bool check(C& signer, C& verifier, const std::vector<uint8_t>& digest, const TBigInt& k, const TBigInt& r,
           const TBigInt& s, const TBigInt& q, std::string& why)
{
    signer.update(digest, digest.size());
    std::vector<uint8_t> produced(static_cast<std::size_t>(signer.outputDataLen()));
    TGivenNonces nonces(k);
    if (TSigningSeams::signWith(static_cast<typename C::Signer&>(signer), nonces, produced) <= 0) {
        why = "sign gave no signature";
        return false;
    }
    TBigInt gotR;
    TBigInt gotS;
    if (!decodeEcdsaSignature(produced, gotR, gotS) || gotR != r || gotS != s) {
        why = "signature with the given k: " + katHexOf(produced);
        return false;
    }
    verifier.update(digest, digest.size());
    int rc = verifier.verify(encodeEcdsaSignature(r, s));
    if (rc != 0) {
        why = "verify of the vector's signature gave " + std::to_string(rc);
        return false;
    }
    verifier.update(digest, digest.size());
    rc = verifier.verify(encodeEcdsaSignature(r, s.modAdd(TBigInt(1), q)));
    if (rc != 1) {
        why = "verify with s + 1 gave " + std::to_string(rc);
        return false;
    }
    return true;
}

// 32 digest octets holding e, least significant first.
std::vector<uint8_t> digestOf(const TBigInt& e) { return e.toLittleEndian(32); }

// Columns: p a b q xG yG d xQ yQ e k r s note.
bool gost2001(const std::vector<std::string>& c, std::string& why)
{
    if (c.size() != 14) {
        why = "expected 14 columns";
        return false;
    }
    const auto num = [&](std::size_t i) { return TBigInt::fromHex(c[i]); };
    const TBigInt p = num(0), a = num(1), b = num(2), q = num(3);
    const std::size_t len = static_cast<std::size_t>(p.byteLength());
    const auto point = [&](const TBigInt& x, const TBigInt& y) {
        return cat({{0x04}, x.toBigEndian(len), y.toBigEndian(len)});
    };
    const auto curve = seq({integer(1),
                            seq({oidElement(u"1.2.840.10045.1.1"), integer(p)}),
                            seq({octets(a.toBigEndian(len)), octets(b.toBigEndian(len))}),
                            octets(point(num(4), num(5))), integer(q), integer(1)});
    const auto alg = seq({oidElement(u"1.2.804.2.1.1.1.1.3.7"), curve});
    GivenDigest<TGost2001Signature> signer(kPassword, protectedKey(alg, integer(num(6))));
    GivenDigest<TGost2001Signature> verifier(spki(alg, point(num(7), num(8))));
    return check(signer, verifier, digestOf(num(9)), num(10), num(11), num(12), q, why);
}

// Columns: p q a x y digest k r s note.
bool gost34310(const std::vector<std::string>& c, std::string& why)
{
    if (c.size() != 10) {
        why = "expected 10 columns";
        return false;
    }
    const auto num = [&](std::size_t i) { return TBigInt::fromHex(c[i]); };
    const TBigInt q = num(1);
    const auto domain = seq({integer(num(0)), integer(q), integer(num(2))});
    const auto alg = seq({oidElement(u"1.2.804.2.1.1.1.1.3.2"), seq(domain)});
    GivenDigest<Tgost34310signature> signer(kPassword, protectedKey(alg, integer(num(3))));
    GivenDigest<Tgost34310signature> verifier(spki(alg, integer(num(4))));
    return check(signer, verifier, katHex(c[5]), num(6), num(7), num(8), q, why);
}

KatRegistration reg2001("gost2001-sign", gost2001);
KatRegistration reg34310("gost34310-sign", gost34310);

} // namespace
