// DSTU 4145-2002 verification with GOST 34.311-95 (default S-box).
// Columns: curve_code public_key_compressed_hex message_hex signature_hex valid|invalid note.
// Each case goes through a verifying object built from a SubjectPublicKeyInfo with the key in the
// reversed (keyalg 1.2.804.2.1.1.1.1.3.1.1) and in the direct (keyalg ...1.1.1.1) octet order.
#include "asn1/dercodecunitv3.h"
#include "kat/kat.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145v3.h"

namespace {

// Builds DER SEQUENCE { SEQUENCE { algorithm OID, SEQUENCE { curve OID } }, BIT STRING { 00, OCTET
// STRING q } }. q arrives as a copy, so reversing it for the little-endian form leaves the
// caller's key untouched.
std::vector<uint8_t> spkiFor(int code, std::vector<uint8_t> q, bool littleEndian)
{
    std::vector<uint8_t> params, alg, key, body;
    int written = 0;
    encodeOID(dstuCurveOID(code), params, 0, written);
    encodeOID(std::u16string(littleEndian ? OID_DSTU4145_LE : OID_DSTU4145_BE), alg, 0, written);
    appendElement(alg, dertag::Sequence, params);
    // The reversed form pairs OID_DSTU4145_LE with q's octets reversed, so both encodings carry
    // the same point.
    if (littleEndian) std::reverse(q.begin(), q.end());
    // This is the unused-bits octet of the BIT STRING, zero because its content is whole octets.
    key.push_back(0);
    appendElement(key, dertag::OctetString, q);
    appendElement(body, dertag::Sequence, alg);
    appendElement(body, dertag::BitString, key);
    return derElement(dertag::Sequence, body);
}

bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 6) {
        why = "expected 6 columns";
        return false;
    }
    const int code = std::stoi(cols[0]);
    const std::vector<uint8_t> q = katHex(cols[1]);
    const std::vector<uint8_t> message = katHex(cols[2]);
    const std::vector<uint8_t> signature = katHex(cols[3]);
    if (cols[4] != "valid" && cols[4] != "invalid") {
        why = "fifth column must be valid or invalid";
        return false;
    }
    // 0 means accepted. A row marked invalid passes only on -1, so any other return code fails it.
    const int expected = cols[4] == "valid" ? 0 : -1;
    // Both key orders must give the same result. A fresh verifier for each order keeps no hashed
    // data from the other.
    for (bool le : {true, false}) {
        Tdstu4145Signature verifier(spkiFor(code, q, le));
        verifier.update(message, message.size());
        const int rc = verifier.verify(signature);
        if (rc != expected) {
            why = std::string(le ? "reversed" : "direct") + " key order: verify gave " + std::to_string(rc) +
                  ", expected " + std::to_string(expected) + " (" + cols[5] + ")";
            return false;
        }
    }
    return true;
}

KatRegistration reg("dstu4145-verify", handler);

} // namespace
