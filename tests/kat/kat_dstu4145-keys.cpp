// DSTU 4145-2002 key pairs: Q = -d*P. Columns: curve_code d_hex public_key_compressed_hex.
// For each pair: the public key computed from d and compressed equals the column, decompressing
// the column gives that point back, and a signing object built from d (working-form key,
// encrypted and decrypted through PKCS#8) signs a message that a verifying object built from the
// column's public key accepts, and rejects when the message changes.
#include "asn1/dercodecunitv3.h"
#include "kat/kat.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145v3.h"

namespace {

std::vector<uint8_t> curveAlgorithm(int code, const char16_t* keyalg)
{
    std::vector<uint8_t> params, alg;
    int written = 0;
    encodeOID(dstuCurveOID(code), params, 0, written);
    encodeOID(std::u16string(keyalg), alg, 0, written);
    appendElement(alg, dertag::Sequence, params);
    return derElement(dertag::Sequence, alg);
}

std::vector<uint8_t> spkiFor(int code, std::vector<uint8_t> q)
{
    std::vector<uint8_t> key, body;
    std::reverse(q.begin(), q.end());
    key.push_back(0);
    appendElement(key, dertag::OctetString, q);
    const std::vector<uint8_t> alg = curveAlgorithm(code, OID_DSTU4145_LE);
    body = alg;
    appendElement(body, dertag::BitString, key);
    return derElement(dertag::Sequence, body);
}

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 3) {
        why = "expected 3 columns";
        return false;
    }
    const int code = std::stoi(cols[0]);
    const TBigInt d = TBigInt::fromHex(cols[1]);
    const std::vector<uint8_t> expectedQ = katHex(cols[2]);
    TECurvebin ec;
    if (!getDstuCurve(code, ec)) {
        why = "unknown curve code";
        return false;
    }

    const TECpointbin Q = ecNegate(ec, ecMul(ec, ec.BasePoint, d));
    const std::vector<uint8_t> element = gfToOctets(ec.ecgf, ecCompress(ec, Q));
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(element, 0, h, content) != 0) {
        why = "gfToOctets gave no element";
        return false;
    }
    const std::vector<uint8_t> q(content.begin(), content.end());
    if (q != expectedQ) {
        why = "public key from d: " + katMismatch(expectedQ, q);
        return false;
    }
    TGF2element c;
    TECpointbin back;
    if (gfFromOctets(ec.ecgf, element, 0, c) != 0 || !ecDecompress(ec, c, back) || !(back == Q)) {
        why = "decompressing the public key does not give the point back";
        return false;
    }

    // Working-form PrivateKeyInfo, through PKCS#8 (stored form inside) into a signing object.
    std::vector<uint8_t> integer;
    int written = 0;
    encodeBigInteger(d, integer, 0, written);
    const std::vector<uint8_t> pki = buildPrivateKeyInfo(curveAlgorithm(code, OID_DSTU4145_BE), integer);
    const std::vector<uint8_t> salt(32, 0x5A);
    Tpkcs8encryption enc(Pbkdfua(1, salt, 32));
    std::vector<uint8_t> encrypted;
    int len = 0;
    if (enc.encrypt(u"kat", pki, encrypted, len) != 0) {
        why = "encrypt failed";
        return false;
    }
    Tdstu4145Signature signer(u"kat", encrypted, 0);
    const std::vector<uint8_t> message = katHex(cols[1]);
    signer.update(message, message.size());
    std::vector<uint8_t> signature;
    if (signer.sign(signature) != 16 * ((ec.EcOrder.bitLength() + 7) / 8)) {
        why = "sign did not return the default signature length";
        return false;
    }
    Tdstu4145Signature verifier(spkiFor(code, expectedQ));
    verifier.update(message, message.size());
    if (verifier.verify(signature) != 0) {
        why = "signature by the key does not verify with its public key";
        return false;
    }
    std::vector<uint8_t> changed(message);
    changed.back() ^= 1;
    verifier.update(changed, changed.size());
    if (verifier.verify(signature) != -1) {
        why = "signature verifies over a changed message";
        return false;
    }
    return true;
}

KatRegistration reg("dstu4145-keys", handler);

} // namespace
