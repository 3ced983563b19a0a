/*
 * Builds DSTU 4145 signing and verifying objects from DER keys and runs them through the routines
 * of dstu4145routinesv3. loadKeyParams reads the AlgorithmIdentifier into the object's curve,
 * S-box and flags. Private keys then pass through loadPrivateKeyParts, which adds d in [1, n-1],
 * and finishSigningKey, which fixes the hash and the signature length. Public keys pass through
 * loadPoint, which decompresses and checks Q. fOutputDataLen acts as the role flag: it is set by
 * finishSigningKey for a signing object and zeroed by loadPoint, and sign and verify each refuse
 * the other role before finishing the hash.
 */
#include "pubkey/dstu4145v3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "pubkey/pbes2v3.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/NULLHASHv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

// The constructors' keys: privateKeyMessage for the signing constructors, publicKeyMessage for the
// verifying ones.
constexpr TPKsignatureFamily keysOf(int keyFamily)
{
    // The throwing lambda lets the shared TPKsignature loaders raise this class's exception with
    // the message of the failing role.
    return {[](const char* message) { throw Dstu4145exception(message); }, Dstu4145exception::privateKeyMessage,
            Dstu4145exception::publicKeyMessage, keyFamily, dstuMaxPrivateKeyInfo};
}

bool elementAt(std::span<const uint8_t> area, std::size_t pos, int tag, DerHeader& h, std::span<const uint8_t>& content)
{
    if (readElement(area, pos, h, content) != derresult::Ok) return false;
    // A negative tag accepts any element, which loadKeyParams uses to tell a named curve from an
    // explicit one.
    return tag < 0 || h.tag == tag;
}

std::size_t elementSize(const DerHeader& h, std::span<const uint8_t> content)
{
    // Length of the whole element, header included, used to step to the element after it.
    return static_cast<std::size_t>(h.headerLength) + content.size();
}

// A curve the signature arithmetic can work with: polynomial basis, a base point that is not the
// point at infinity and an order of at least two bits.
bool usableCurve(const TECurvebin& ec)
{
    return ec.ecgf.Fk > 0 && !ecIsInfinity(ec, ec.BasePoint) && ec.EcOrder.bitLength() >= 2;
}

// True when the explicit curve element starts with the description of a polynomial-basis field
// (normal-basis curves are not decoded at all).
bool polynomialBasisField(std::span<const uint8_t> curveElement)
{
    DerHeader h;
    std::span<const uint8_t> body;
    // Only the field description is decoded here, so a normal-basis curve is refused before the
    // full curve decoder sees it.
    if (!elementAt(curveElement, 0, dertag::Sequence, h, body)) return false;
    Tfield field;
    return decodeBinaryField(body, 0, field) == 0 && field.Fk > 0;
}

// The S-box element after the curve, when there is one. Result 0, or 1.
int readSbox(std::span<const uint8_t> params, std::size_t pos, std::vector<uint8_t>& sbox)
{
    // Nothing after the curve leaves sbox empty, and createHash then uses the default GOST hash.
    if (pos >= params.size()) return 0;
    DerHeader h;
    std::span<const uint8_t> content;
    // An element of another tag, or an OCTET STRING not exactly 64 octets long, is a malformed
    // parameter set.
    if (!elementAt(params, pos, dertag::OctetString, h, content) || content.size() != 64) return 1;
    sbox.assign(content.begin(), content.end());
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Key parameters and private keys
// ---------------------------------------------------------------------------------------------

int loadKeyParams(Tdstu4145Signature& object, std::span<const uint8_t> algorithmIdentifier)
{
    DerHeader h, oidH;
    std::span<const uint8_t> body, oid;
    if (algorithmIdentifier.empty() || algorithmIdentifier[0] != dertag::Sequence) return 1;
    if (!elementAt(algorithmIdentifier, 0, dertag::Sequence, h, body)) return 1;
    // The OID is read twice: once decoded into fkeyalg, and once as a raw element for its size.
    if (decodeOID(body, 0, object.fkeyalg) != derresult::Ok ||
        !elementAt(body, 0, dertag::ObjectIdentifier, oidH, oid))
        return 7;
    const std::size_t pos = elementSize(oidH, oid);
    // From here on, a failure leaves the object with no curve and no S-box, even if an earlier
    // load had set them.
    object.fhascurve = false;
    object.fstandardcurve = false;
    secureWipe(object.sbox);
    object.sbox.clear();
    // NULL or absent parameters are accepted here (result 0, no curve); the constructors refuse
    // them through fhascurve.
    if (pos >= body.size() || body[pos] == dertag::Null) return 0;

    DerHeader paramH;
    std::span<const uint8_t> params;
    if (!elementAt(body, pos, dertag::Sequence, paramH, params) || params.empty()) return 1;

    DerHeader curveH;
    std::span<const uint8_t> curveContent;
    if (!elementAt(params, 0, -1, curveH, curveContent)) return 1;
    const std::size_t curveLen = elementSize(curveH, curveContent);
    TECurvebin curve;
    if (curveH.tag == dertag::ObjectIdentifier) {
        std::u16string name;
        if (decodeOID(params, 0, name) != derresult::Ok) return 7;
        const int code = dstuCurveCode(name);
        // Only named-curve codes 0 to 10 are accepted.
        if (code < 0 || code > 10 || !getDstuCurve(code, curve)) return 7;
    } else if (curveH.tag == dertag::Sequence) {
        const auto element = params.subspan(0, curveLen);
        if (!polynomialBasisField(element)) return 7;
        // The BE key OID selects the big-endian curve decoder; every other OID uses the
        // little-endian one.
        const int rc = object.fkeyalg == OID_DSTU4145_BE ? decodeCurveParams(element, 0, curve)
                                                         : decodeCurveParamsLE(element, 0, curve);
        if (rc != 0 || !usableCurve(curve) || !dstuCurveParamsValid(curve)) return 7;
    } else {
        return 1;
    }
    std::vector<uint8_t> sbox;
    // ec, sbox and the flags are written only after the S-box reads, so a late failure stores no
    // half-loaded curve.
    if (readSbox(params, curveLen, sbox) != 0) return 1;
    object.ec = std::move(curve);
    object.sbox = std::move(sbox);
    object.fhascurve = true;
    // This flag chooses which subgroup check publicPointValid applies.
    object.fstandardcurve = curveH.tag == dertag::ObjectIdentifier;
    return 0;
}

int loadPrivateKey(Tdstu4145Signature& object, std::span<const uint8_t> privateKeyInfo)
{
    std::vector<uint8_t> algorithm;
    TSecureBytes key;
    // Any failure to split the PrivateKeyInfo is reported as -1, whatever the parser returned.
    if (parsePrivateKeyInfo(privateKeyInfo, algorithm, key.bytes()) != 0) return -1;
    return object.loadPrivateKeyParts(algorithm, key.bytes());
}

// ---------------------------------------------------------------------------------------------
// Tdstu4145Signature
// ---------------------------------------------------------------------------------------------

Tdstu4145Signature::Tdstu4145Signature(std::u16string_view password, std::span<const uint8_t> data, int Ld)
{
    loadSigningKey(keysOf(KEY_FAMILY_ANY), password, data,
                   [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
                       // The loader throws privateKeyMessage when this returns false, for bad
                       // parameters, a bad d or a missing curve alike.
                       return loadPrivateKeyParts(algorithmIdentifier, key) == 0 && fhascurve;
                   });
    // Runs after loading because it needs the curve's order and the S-box.
    finishSigningKey(Ld);
}

Tdstu4145Signature::Tdstu4145Signature(TPlainKey, std::span<const uint8_t> privateKeyInfo, int Ld)
{
    // The size limit is checked before any conversion work is done.
    if (privateKeyInfo.size() > dstuMaxPrivateKeyInfo) throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    std::vector<uint8_t> converted;
    // rc and the load are checked together, so every fault gives the same message.
    const int rc = dstuKeyToWorkingForm(privateKeyInfo, converted);
    const TSecureBytes working(std::move(converted));
    if (rc != 0 || loadPrivateKey(*this, working) != 0 || !fhascurve)
        throw Dstu4145exception(Dstu4145exception::privateKeyMessage);
    finishSigningKey(Ld);
}

int Tdstu4145Signature::loadPrivateKeyParts(std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key)
{
    if (loadKeyParams(*this, algorithmIdentifier) != 0) return -2;
    TBigInt d;
    // d is the DER INTEGER at the start of the key octets.
    if (decodeBigInteger(key, 0, d) != derresult::Ok) return 7;
    // A key outside [1, n-1] is refused rather than used as it stands.
    if (fhascurve && (d.isNegative() || d.isZero() || d >= ec.EcOrder)) return 7;
    sk = std::make_unique<TBigInt>(std::move(d));
    return 0;
}

void Tdstu4145Signature::finishSigningKey(int Ld)
{
    // The signature OID is the LE one whatever the key's OID was.
    falgorithmOID = OID_DSTU4145_LE;
    createHash();
    fbtLen = ec.EcOrder.bitLength();
    // Example: n of 163 bits with Ld 0 gives 336 bits, so sign returns 336 and writes 42 octets.
    fOutputDataLen = dstuSignatureLength(Ld, fbtLen);
}

Tdstu4145Signature::Tdstu4145Signature(std::span<const uint8_t> subjectPublicKeyInfo)
{
    // Any key algorithm whose parameters load; parameters that do not have a message of their own.
    loadPublicKey(keysOf(KEY_FAMILY_ANY), subjectPublicKeyInfo,
                  [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
                      // Parameters that fail to load get publicParamsMessage; a bad point gets
                      // publicKeyMessage from loadPoint.
                      if (loadKeyParams(*this, algorithmIdentifier) != 0 || !fhascurve)
                          throw Dstu4145exception(Dstu4145exception::publicParamsMessage);
                      loadPoint(key);
                      return true;
                  });
    // Runs after the parameters because the S-box read from them picks the hash.
    createHash();
}

Tdstu4145Signature::Tdstu4145Signature(const TX509Certificate& C)
{
    // Only a DSTU 4145 key (polynomial basis) of a certificate; every fault has the one message.
    const TPKsignatureFamily keys = keysOf(KEY_FAMILY_DSTU4145);
    loadPublicKey(keys, certificateKeyInfo(keys, C),
                  [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
                      if (loadKeyParams(*this, algorithmIdentifier) != 0 || !fhascurve) return false;
                      loadPoint(key);
                      return true;
                  });
    createHash();
}

Tdstu4145Signature::~Tdstu4145Signature() = default;

void Tdstu4145Signature::createHash()
{
    // A 64-octet S-box from the key's parameters keys the GOST 34.311 hash; otherwise the default
    // S-box is used.
    if (sbox.size() == 64)
        md = std::make_unique<Tgosthash>(sbox);
    else
        md = std::make_unique<Tgosthash>();
}

void Tdstu4145Signature::loadPoint(std::span<const uint8_t> bitStringContent)
{
    DerHeader h;
    std::span<const uint8_t> content;
    if (!elementAt(bitStringContent, 0, dertag::OctetString, h, content))
        throw Dstu4145exception(Dstu4145exception::publicKeyMessage);
    // The copy keeps the OCTET STRING header so gfFromOctets can read the element from position 0.
    std::vector<uint8_t> element(bitStringContent.begin(), bitStringContent.begin() + static_cast<std::ptrdiff_t>(elementSize(h, content)));
    if (fkeyalg == OID_DSTU4145_LE)
        std::reverse(element.begin() + h.headerLength, element.end());
    TGF2element c;
    if (gfFromOctets(ec.ecgf, element, 0, c) != 0) throw Dstu4145exception(Dstu4145exception::publicKeyMessage);
    fbtLen = ec.EcOrder.bitLength();
    // Decompression fails for an even degree, an unreduced value, an unsolvable equation or a
    // point off the curve.
    if (!ecDecompress(ec, c, pk) || !publicPointValid())
        throw Dstu4145exception(Dstu4145exception::publicKeyMessage);
    falgorithmOID = OID_DSTU4145_LE;
    // A zero length marks the object as a verifier for sign and verify.
    fOutputDataLen = 0;
}

bool Tdstu4145Signature::publicPointValid() const
{
    if (ecIsInfinity(ec, pk)) return false;
    if (fstandardcurve) {
        // The named curves have cofactor 2 or 4: a point of small order vanishes after two doublings
        // (the compressed value 0, for one, gives the point of order 2).
        return !ecIsInfinity(ec, ecDouble(ec, ecDouble(ec, pk)));
    }
    // Explicit curves: the point must lie in the subgroup of prime order n.
    return ecIsInfinity(ec, ecMul(ec, pk, ec.EcOrder));
}

int Tdstu4145Signature::sign(std::vector<uint8_t>& signature)
{
    // A verifying object, or one with no private key, writes nothing.
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    const std::vector<uint8_t> digest = md->doFinal();
    // The S-box is passed on so the hedged nonce uses the same GOST hash as the digest.
    return dstuSign(ec, digest, fOutputDataLen, *sk, signature, sbox);
}

int Tdstu4145Signature::verify(std::span<const uint8_t> signature)
{
    // Refused before doFinal, so the signing object's hash state is left as it was.
    if (fOutputDataLen > 0) return verifyNotVerifier;
    const std::vector<uint8_t> digest = md->doFinal();
    // Every dstuVerify failure, decoding included, maps to verifyInvalid.
    return dstuVerify(ec, digest, pk, signature) ? verifyValid : verifyInvalid;
}

int Tdstu4145Signature::sign(std::vector<uint8_t>& signature, const std::u16string& fileName)
{
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    // The role is checked before the base class reads the file, as it is for verify below.
    return TPKsignature::sign(signature, fileName);
}

int Tdstu4145Signature::verify(std::span<const uint8_t> signature, const std::u16string& fileName)
{
    if (fOutputDataLen > 0) return verifyNotVerifier;
    return TPKsignature::verify(signature, fileName);
}
