/*
 * Turns a key file opened with a password into text a front end can show. describeKeyFile decodes
 * the container, looks in a folder for the non-CA certificate holding the second key's public key,
 * and clears the second key before the first is used. It converts the first key to its working
 * form to read the algorithm, the curve and the compressed x-coordinate of -d*G. A signature the
 * first key makes over zeros then picks out the certificate it verifies against. Each step catches
 * its own failures, so one missing part leaves the others filled.
 */
#include "app/core/keyinfo.h"

#include <functional>

#include <array>
#include <optional>

#include "app/core/certchain.h"
#include "app/core/certfiles.h"
#include "app/core/keycontainer.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "platform/zebtext.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

// The algorithm OID of an AlgorithmIdentifier (its first element).
std::u16string algorithmOid(std::span<const uint8_t> algorithmIdentifier)
{
    DerHeader h;
    std::u16string oid;
    // Empty unless the identifier starts with a SEQUENCE (tag 0x30). The OID is read just after
    // that header, and a failed decode also gives empty.
    if (readHeader(algorithmIdentifier, 0, h) != derresult::Ok || h.tag != 0x30) return oid;
    if (decodeOID(algorithmIdentifier, static_cast<std::size_t>(h.headerLength), oid) != derresult::Ok) oid.clear();
    return oid;
}

// DER INTEGER content of a working-form private key -> d.
bool privateScalar(std::span<const uint8_t> keyOctets, TBigInt& d)
{
    DerHeader h;
    // Only a DER INTEGER (tag 0x02) at offset 0 is accepted; anything else leaves d untouched and
    // returns false.
    if (readHeader(keyOctets, 0, h) != derresult::Ok || h.tag != 0x02) return false;
    return decodeBigInteger(keyOctets, 0, d) == derresult::Ok;
}

// The x-coordinate octets of the compressed public point Q = -d*G, most significant first, without
// their OCTET STRING header.
std::vector<uint8_t> compressedPublicKey(const TECurvebin& curve, const TBigInt& d)
{
    const TECpointbin Q = ecNegate(curve, ecMul(curve, curve.BasePoint, d));
    // ecCompress reduces Q to one field element, and gfToOctets serialises that element.
    std::vector<uint8_t> x = gfToOctets(curve.ecgf, ecCompress(curve, Q));
    DerHeader h;
    // The header is stripped only when the tag is 0x04 and header plus content span the whole
    // vector exactly, so raw octets that merely begin with 0x04 stay whole. Example: 04 15
    // followed by 21 bytes (23 bytes in all) loses its first two bytes.
    if (readHeader(x, 0, h) == derresult::Ok && h.tag == 0x04 && static_cast<size_t>(h.headerLength + h.contentLength) == x.size())
        x.erase(x.begin(), x.begin() + h.headerLength);
    return x;
}

// Algorithm, curve and public key of the first key, from its PrivateKeyInfo in the clear.
void describeFirstKey(std::span<const uint8_t> privateKeyInfo, TKeyFileDescription& out)
{
    TSecureBytes working;
    {
        std::vector<uint8_t> converted;
        const int rc = dstuKeyToWorkingForm(privateKeyInfo, converted);
        // The converted bytes move into the secure buffer before rc is checked, so they end up
        // there even when conversion fails.
        working = std::move(converted);
        if (rc != 0) return;
    }
    std::vector<uint8_t> algorithm;
    TSecureBytes octets;
    // A working form that does not parse returns with out untouched and keyRead still false.
    if (parsePrivateKeyInfo(working, algorithm, octets) != 0) return;
    Tdstu4145Signature signer(Tdstu4145Signature::TPlainKey{}, privateKeyInfo, 0);
    const TECurvebin curve = signer.getCurve();
    out.algorithmOid = algorithmOid(algorithm);
    // Family 0 gets the fixed DSTU 4145-2002 name; every other family takes algorithmDisplayName.
    out.algorithmName = publicKeyFamily(out.algorithmOid) == 0 ? u"ДСТУ 4145-2002" : algorithmDisplayName(out.algorithmOid);
    out.curve = curveDescription(algorithm, curve.ecgf.Fdegree);
    // keyRead is set before the public key is derived. A scalar that is not a DER INTEGER leaves
    // compressedPublicKey empty while keyRead stays true.
    out.keyRead = true;
    TBigInt d;
    if (privateScalar(octets, d)) out.compressedPublicKey = compressedPublicKey(curve, d);
}

// The file name of the first candidate certificate of `folder` that `accept` takes (empty: none).
std::u16string matchingCertificate(const fs::path& folder, const std::function<bool(const TX509Certificate&)>& accept)
{
    // Candidates are tried in the order certificateCandidates returns them, and the first accepted
    // certificate wins.
    for (const auto& candidate : certificateCandidates(folder)) {
        TCertificateElements elements;
        try {
            const auto candidateBytes = readCertificateFile(candidate);
            // A file that cannot be read, or that holds no certificates of its kind, is skipped. A
            // file of unknown kind is read as any kind.
            if (!candidateBytes ||
                !certificatesInFile(*candidateBytes, certificateFileKind(candidate).value_or(TCertificateFileKind::any),
                                    elements))
                continue;
        } catch (const zebexception&) {
            // A zebexception while reading skips only this file.
            continue;
        }
        for (const auto& element : elements) {
            try {
                TX509Certificate c(element, 0);
                // A certificate that fails to parse, or whose test throws, skips only that
                // certificate.
                if (accept(c)) return zebtext::fromUtf8(candidate.filename().string());
            } catch (const zebexception&) {
            }
        }
    }
    return {};
}

} // namespace

std::u16string curveDescription(std::span<const uint8_t> algorithmIdentifier, int fieldDegree)
{
    const int code = getCurveIndex(algorithmIdentifier);
    const std::array<int, 5> binaryDegrees{163, 233, 283, 409, 571};
    std::u16string text;
    auto number = [](int n) { return zebtext::fromUtf8(std::to_string(n)); };
    // getCurveIndex's code picks the text. 0..10 are DSTU curve numbers; 20..24 and 30..34 index
    // the five binary degrees as B- and K- curves; 40..44 are the P- curves; 50 and up is a SEC 2
    // code. Any other code means explicit parameters. Example: code 32 gives binaryDegrees[2],
    // "K-283".
    if (code >= 0 && code <= 10) text = u"ДСТУ 4145, крива № " + number(code);
    else if (code >= 20 && code <= 24) text = u"B-" + number(binaryDegrees[static_cast<size_t>(code - 20)]);
    else if (code >= 30 && code <= 34) text = u"K-" + number(binaryDegrees[static_cast<size_t>(code - 30)]);
    else if (code >= 40 && code <= 44) text = std::array{u"P-192", u"P-224", u"P-256", u"P-384", u"P-521"}[static_cast<size_t>(code - 40)];
    else if (code >= 50) text = u"SEC 2, код " + number(code);
    else text = u"задана явно";
    // Example: code 22 with fieldDegree 283 gives "B-283 (m = 283)". A zero or negative degree
    // adds nothing.
    if (fieldDegree > 0) text += u" (m = " + number(fieldDegree) + u")";
    return text;
}

TPublicKeyDescription describePublicKey(const TX509Certificate& certificate)
{
    TPublicKeyDescription d;
    std::vector<uint8_t> algorithm;
    parsePublicKeyInfo(certificate.getPublicKeyInfo(), algorithm, d.key);
    d.oid = algorithmOid(algorithm);
    const int family = publicKeyFamily(d.oid);
    // Families 3, 4 and 5 get fixed names. Others take algorithmDisplayName, then the foreign name
    // when that returns its unknown marker, then a fixed fallback.
    switch (family) {
    case 3: d.name = u"DSA"; break;
    case 4: d.name = u"RSA"; break;
    case 5: d.name = u"EC (ECDSA)"; break;
    default:
        d.name = algorithmDisplayName(d.oid);
        if (d.name == u"UNKNOWN ALGORITHM") {
            const std::u16string foreign = foreignAlgorithmName(d.oid);
            d.name = foreign.empty() ? u"невідомий алгоритм" : foreign;
        }
        break;
    }
    // Only families 0 and 5 get curve text, with degree 0, so no "(m = …)" part is added.
    if (family == 0 || family == 5) d.curve = curveDescription(algorithm, 0);
    return d;
}

TKeyFileDescription describeKeyFile(std::span<const uint8_t> bytes, std::u16string_view password,
                                    const fs::path& certificateFolder)
{
    TKeyFileDescription out;
    TContainerKeys keys;
    // The one password is passed for both password parameters. A failed result returns with only
    // decoded set.
    out.decoded = DecodeKeyFile(password, password, bytes, keys);
    if (zebkey::failed(out.decoded)) return out;
    out.secondKey = !keys.key2.empty();
    out.secondKeyDamaged = keys.secondKeyDamaged;
    if (out.secondKey) {
        // the second key's certificate: not a CA certificate, holding the second key's public key
        try {
            // A zebexception while deriving or searching leaves secondKeyCertificate empty and
            // does not stop the first key's description.
            const TDstuPublicKey key = dstuPublicKeyOf(keys.privateKey2);
            out.secondKeyCertificate = matchingCertificate(
                certificateFolder, [&](const TX509Certificate& c) { return !c.CA() && holdsPublicKey(c, key); });
        } catch (const zebexception&) {
        }
    }
    // The second key's material is cleared before the first key is worked on.
    keys.key2.clear();
    keys.privateKey2.clear();

    // the key the reader holds in the clear: its algorithm, curve and public key, and its signature
    // over the proof-of-possession message
    std::optional<std::vector<uint8_t>> signature;
    try {
        if (!keys.privateKey1.empty()) describeFirstKey(keys.privateKey1, out);
    } catch (const zebexception& e) {
        // The exception text is kept for display instead of failing the whole description.
        out.keyError = e.what();
    }
    try {
        // Signing runs even when describing threw. A zebexception leaves signature unset, which
        // skips the certificate search.
        signature = signZeros(keys.privateKey1);
    } catch (const zebexception&) {
    }
    if (signature) {
        try {
            // A certificate matches when its public key verifies this signature over zeros.
            out.matchingCertificate = matchingCertificate(
                certificateFolder, [&](const TX509Certificate& c) { return verifiesZeros(c, *signature); });
        } catch (const zebexception&) {
        }
    }
    return out;
}
