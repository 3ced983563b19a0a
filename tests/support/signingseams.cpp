/*
 * Lets tests sign with a nonce source they supply, by reaching the private state of each signing
 * class. Each form that takes an object returns signNothingWritten when fOutputDataLen is 0 or
 * there is no private key. Otherwise it finishes the object's running digest and passes it, with
 * the nonce source, to that class's own signing routine. The signDigestWith forms take a ready
 * digest and leave the object's hash untouched. dstuSignPresigned repeats the DSTU signing steps
 * from a given e and Fe, so a test can fix the nonce outright.
 */
#include "support/signingseams.h"

#include "pubkey/ordermodarith.h"

int TSigningSeams::dstuSignWith(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd,
                                const TBigInt& d, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    return TDstuSigningCore::signWith(ec, digest, requestedLd, d, nonces, signature);
}

// The library keeps no entry for a signature with a given nonce: the same steps from its parts.
int TSigningSeams::dstuSignPresigned(const TECurvebin& ec, std::span<const uint8_t> digest, int requestedLd,
                                     const TBigInt& e, const TGF2element& Fe, const TBigInt& d,
                                     std::vector<uint8_t>& signature)
{
    // Ld is worked out from the requested length and the bit length of the base point order.
    const int Ln = ec.EcOrder.bitLength();
    const int Ld = dstuSignatureLength(requestedLd, Ln);
    // r is the field product of the hashed digest and Fe, turned into an integer by
    // elementToInteger with Ln.
    const TBigInt r = elementToInteger(ec.ecgf, gfMul(ec.ecgf, hashToElement(ec.ecgf, digest), Fe), Ln);
    // Zero r and zero s each return their own code, and signature is left as it was.
    if (r.isZero()) return DSTU_PRESIGNED_R_ZERO;
    const TBigInt s = orderLinear(e, d, r, ec.EcOrder);
    if (s.isZero()) return DSTU_PRESIGNED_S_ZERO;
    // An empty encoding returns 0 and leaves signature unchanged; on success the result is Ld.
    std::vector<uint8_t> out = encodeDstuSignature(Ld, r, s);
    if (out.empty()) return 0;
    signature = std::move(out);
    return Ld;
}

int TSigningSeams::signPresigned(Tdstu4145Signature& object, std::vector<uint8_t>& signature, const TBigInt& e,
                                 const TGF2element& Fe)
{
    // The check comes before doFinal, so a refused call never finishes the object's digest.
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    const std::vector<uint8_t> digest = object.md->doFinal();
    // fOutputDataLen is passed as the requested signature length.
    return dstuSignPresigned(object.ec, digest, object.fOutputDataLen, e, Fe, *object.sk, signature);
}

int TSigningSeams::signWith(Tdstu4145Signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    const std::vector<uint8_t> digest = object.md->doFinal();
    return TDstuSigningCore::signWith(object.ec, digest, object.fOutputDataLen, *object.sk, nonces, signature);
}

int TSigningSeams::signWith(TECDSAPrimesignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    // The ECDSA-prime and GOST 2001 classes finish their digests through finishDigest, not
    // md->doFinal as the other classes do.
    return object.ecdsaSignWith(object.finishDigest(), nonces, signature);
}

int TSigningSeams::signWith(TGost2001Signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.gostSignWith(object.finishDigest(), nonces, signature);
}

int TSigningSeams::signWith(TECDSAsignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.signWith(object.md->doFinal(), nonces, signature);
}

int TSigningSeams::signWith(Tdsasignature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    // The static DSA routine takes the field and the key explicitly, the same call
    // dsaSignDigestWith makes without an object.
    return Tdsasignature::signWith(object.gf, *object.sk, object.md->doFinal(), nonces, signature);
}

int TSigningSeams::signWith(Tgost34310signature& object, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.signWith(object.md->doFinal(), nonces, signature);
}

// The digest is used as given; the object's md is not touched.
int TSigningSeams::signDigestWith(TECDSAPrimesignature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                                  std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.ecdsaSignWith(digest, nonces, signature);
}

int TSigningSeams::signDigestWith(TECDSAsignature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                                  std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.signWith(digest, nonces, signature);
}

// No object is involved, so there is no key or length check; gf and x go straight to the DSA
// routine.
int TSigningSeams::dsaSignDigestWith(const TGaloisfield& gf, const TBigInt& x, std::span<const uint8_t> digest,
                                     TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    return Tdsasignature::signWith(gf, x, digest, nonces, signature);
}

int TSigningSeams::signDigestWith(TGost2001Signature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                                  std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.gostSignWith(digest, nonces, signature);
}

int TSigningSeams::signDigestWith(Tgost34310signature& object, std::span<const uint8_t> digest, TNonceSource& nonces,
                                  std::vector<uint8_t>& signature)
{
    if (object.fOutputDataLen == 0 || !object.sk) return TPKsignature::signNothingWritten;
    return object.signWith(digest, nonces, signature);
}
