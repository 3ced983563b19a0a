// Key folders made here with the library itself (three DSTU 4145 certificates and a key-6.dat) on
// every standard curve, with explicit curves in both byte orders, with and without an S-box in the
// key parameters, Cyrillic passwords and a second key, taken through the whole conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appsupport.h"
#include "app/core/certchain.h"
#include "app/core/keycontainer.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/cmsunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/zebtime.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"
#include "x509/X509extensionsv3.h"
#include "x509/x509certificateunitv3.h"
#include "support/derbuilder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using zebtest::readFile;
using zebtest::toHex;

namespace {

using zebtest::cat;
using zebtest::oidElement;
using zebtest::tlv;

const char16_t kSignatureOid[] = u"1.2.804.2.1.1.1.1.3.1.1";
// Password of the issuers' signing keys while the folder is made (never seen by the conversion).
const std::u16string kIssuerPassword = u"ключ-видавця";

Bytes sboxBytes(const TPackedSbox& s) { return Bytes(s.begin(), s.end()); }

enum class TSbox { none, standard, test };

Bytes sboxOf(TSbox s)
{
    switch (s) {
    case TSbox::standard: return sboxBytes(gostDefaultSbox);
    case TSbox::test: return sboxBytes(gostTestSbox);
    default: return {};
    }
}

// A DSTU 4145 key pair on a standard curve, written in the DER forms keys and certificates use.
struct TGenKey {
    int code = 0;
    bool explicitCurve = false;
    Bytes sbox;  // empty: no S-box in the parameters
    TECurvebin ec;
    TBigInt d;
    TECpointbin Q;

    // d is drawn below 2^bits with its top bit set (bits <= Ln - 1, so d < n); Q = -d*P.
    TGenKey(int curve, bool explicitParams, Bytes table, int maxBits)
        : code(curve), explicitCurve(explicitParams), sbox(std::move(table))
    {
        EXPECT_TRUE(getDstuCurve(code, ec)) << code;
        const int bits = std::min(ec.EcOrder.bitLength() - 1, maxBits);
        getRandomScalar(d, bits);
        d.setBit(bits - 1);
        Q = ecNegate(ec, ecMul(ec, ec.BasePoint, d));
        EXPECT_TRUE(ecIsOnCurve(ec, Q)) << code;
    }

    int orderBytes() const { return ec.EcOrder.byteLength(); }

    // The curve element: the curve's OID, or the explicit curve in the byte order of the form.
    Bytes curveElement(bool littleEndian) const
    {
        if (!explicitCurve) return oidElement(dstuCurveOID(code));
        return littleEndian ? encodeCurveParamsLE(ec) : encodeCurveParams(ec);
    }
    Bytes algorithm(bool littleEndian) const
    {
        Bytes params = curveElement(littleEndian);
        if (!sbox.empty()) params = cat({params, tlv(dertag::OctetString, sbox)});
        return tlv(dertag::Sequence, cat({oidElement(littleEndian ? OID_DSTU4145_LE : OID_DSTU4145_BE),
                                          tlv(dertag::Sequence, params)}));
    }
    // Compressed Q, most significant octet first.
    Bytes compressedQ() const
    {
        const Bytes element = gfToOctets(ec.ecgf, ecCompress(ec, Q));
        DerHeader h;
        std::span<const uint8_t> content;
        EXPECT_EQ(readElement(element, 0, h, content), 0);
        return {content.begin(), content.end()};
    }
    // SubjectPublicKeyInfo: little-endian form (stored-form OID, LE curve, key octets reversed) or
    // big-endian form (working-form OID, BE curve, key octets as they are).
    Bytes spki(bool littleEndian) const
    {
        Bytes q = compressedQ();
        if (littleEndian) std::reverse(q.begin(), q.end());
        return tlv(dertag::Sequence,
                   cat({algorithm(littleEndian), tlv(dertag::BitString, cat({{0x00}, tlv(dertag::OctetString, q)}))}));
    }
    // Stored form: key octets least significant first, zero padded to `width`.
    Bytes storedKey(size_t width) const
    {
        return buildPrivateKeyInfo(algorithm(true), d.toLittleEndian(width));
    }
    // Working form: DER INTEGER d.
    Bytes workingKey() const
    {
        Bytes integer;
        int written = 0;
        encodeBigInteger(d, integer, 0, written);
        integer.resize(static_cast<size_t>(written));
        return buildPrivateKeyInfo(algorithm(false), integer);
    }
    // The working form encrypted (converted to the stored form on the way) with a cheap derivation:
    // what certificate signing takes.
    Bytes signingKey() const
    {
        Tpkcs8encryption enc(Pbkdfua(2, getRandomBytes(32), 32));
        Bytes out;
        int length = 0;
        EXPECT_EQ(enc.encrypt(kIssuerPassword, workingKey(), out, length), 0);
        out.resize(static_cast<size_t>(length));
        return out;
    }
};

TDistinguishedName rootName()
{
    TDistinguishedName n;
    n.organization = u"Тестовий кореневий центр";
    n.commonname = u"Кореневий ЦСК «Ґрунт» — тест";
    n.serialNo = u"UA-00000001";
    n.country = u"UA";
    n.locality = u"Київ";
    return n;
}

TDistinguishedName caName()
{
    TDistinguishedName n;
    n.organization = u"Тестовий ЦСК";
    n.organizationalUnit = u"Відділ сертифікації";
    n.commonname = u"ЦСК ключів «Їжак»";
    n.serialNo = u"UA-00000002";
    n.country = u"UA";
    n.locality = u"Львів";
    return n;
}

TDistinguishedName ownerName()
{
    TDistinguishedName n;
    n.organization = u"Фізична особа";
    n.commonname = u"Ґудзь Євгенія Їжаківна";
    n.surname = u"Ґудзь";
    n.givenName = u"Євгенія Їжаківна";
    n.serialNo = u"3456789012";
    n.country = u"UA";
    n.locality = u"Запоріжжя";
    return n;
}

Bytes randomSerial()
{
    Bytes s = getRandomBytes(16);
    s[0] = static_cast<uint8_t>((s[0] & 0x3F) | 0x10);
    return s;
}

Bytes ia5(uint8_t tag, const char* text) { return tlv(tag, Bytes(text, text + std::char_traits<char>::length(text))); }

TX509basicExtension rawExtension(const char16_t* extOid, bool critical, const Bytes& content)
{
    const Bytes value = tlv(dertag::OctetString, content);
    return TX509basicExtension(extOid, critical, value, static_cast<int>(value.size()), 0);
}

// The further extensions a qualified certificate of a key certification centre carries: policies,
// qualified statements, directory attributes, alternative names, CRL and access points, and one
// extension nobody knows.
void addFurtherExtensions(TX509Extensions& ext, bool owner)
{
    ext.setExtension(rawExtension(x509extoid::CertificatePolicies, true,
                                  tlv(dertag::Sequence, tlv(dertag::Sequence, oidElement(u"1.2.804.2.1.1.1.2.2")))));
    ext.setExtension(rawExtension(
        x509extoid::CrlDistributionPoints, false,
        tlv(dertag::Sequence, tlv(dertag::Sequence, tlv(0xA0, tlv(0xA0, ia5(0x86, "http://czo.example.ua/crl/full.crl")))))));
    ext.setExtension(rawExtension(
        x509extoid::AuthorityInfoAccess, false,
        tlv(dertag::Sequence, tlv(dertag::Sequence, cat({oidElement(u"1.3.6.1.5.5.7.48.1"), ia5(0x86, "http://czo.example.ua/ocsp")})))));
    ext.setExtension(rawExtension(u"1.3.6.1.4.1.99999.7.1", false, tlv(dertag::Utf8String, {0xD0, 0x84, 0xD0, 0x87})));
    if (!owner) return;
    ext.setExtension(rawExtension(x509extoid::QcStatements, false,
                                  tlv(dertag::Sequence, cat({tlv(dertag::Sequence, oidElement(u"0.4.0.1862.1.1")),
                                                             tlv(dertag::Sequence, oidElement(u"1.2.804.2.1.1.1.2.1"))}))));
    ext.setExtension(rawExtension(
        x509extoid::SubjectDirectoryAttributes, false,
        tlv(dertag::Sequence, tlv(dertag::Sequence, cat({oidElement(u"1.2.804.2.1.1.1.11.1.4.1.1"),
                                                         tlv(0x31, ia5(dertag::PrintableString, "3456789012"))})))));
    ext.setExtension(rawExtension(x509extoid::SubjectAltName, false,
                                  tlv(dertag::Sequence, cat({ia5(0x81, "gudz@example.ua"), ia5(0x82, "example.ua")}))));
    ext.setExtension(rawExtension(x509extoid::ExtendedKeyUsage, false,
                                  tlv(dertag::Sequence, oidElement(u"1.2.804.2.1.1.1.3.9"))));
}

struct TCertSpec {
    TDistinguishedName issuer, subject;
    Bytes spki, ski;
    Bytes akid;               // empty: no authority key identifier
    bool ca = false;
    int pathLen = 255;
    double fromDays = -1, toDays = 365;  // validity around now
    bool further = false;     // addFurtherExtensions
    // authority key identifier with the issuer's issuer name and serial number as well
    const TDistinguishedName* akidIssuer = nullptr;
    const TBigInt* akidSerial = nullptr;
    bool keyAgreement = false; // an end-entity key for key agreement as well (the encryption key's certificate)
};

// One certificate of the chain, signed with the issuer's key; serial := its serial number.
Bytes issue(const TCertSpec& spec, const Bytes& issuerSigningKey, TBigInt& serial)
{
    TX509Extensions ext;
    if (!spec.akid.empty()) {
        const int n = static_cast<int>(spec.akid.size());
        if (spec.akidIssuer != nullptr)
            ext.setExtension(TX509authorityKeyIdentifier(n, spec.akid, *spec.akidIssuer, *spec.akidSerial));
        else
            ext.setExtension(TX509authorityKeyIdentifier(n, spec.akid));
    }
    ext.setExtension(TX509subjectKeyIdentifier(static_cast<int>(spec.ski.size()), spec.ski));
    if (spec.ca) {
        ext.setExtension(TX509keyusage(false, false, false, false, false, true, true, false, false));
        ext.setExtension(TX509basicConstraints(true, spec.pathLen));
    } else {
        ext.setExtension(TX509keyusage(true, !spec.keyAgreement, false, false, spec.keyAgreement, false, false, false, false));
        ext.setExtension(TX509basicConstraints(false, 255));
    }
    if (spec.further) addFurtherExtensions(ext, !spec.ca);
    const double now = zebtime::nowLocal();
    const Tvalidity validity{now + spec.fromDays, now + spec.toDays};
    serial = TBigInt::fromBigEndian(randomSerial());
    TX509Certificate cert(serial, kSignatureOid, spec.issuer, validity, spec.subject, spec.spki, &ext, 3);
    EXPECT_EQ(cert.sign(kIssuerPassword, issuerSigningKey), 0);
    return cert.getEncoded();
}

// ZEB key container around the plaintext D: D padded with `pad` (8 bytes, as many as needed) to
// whole blocks and ECB-encrypted under the password's container key; the first |D| ciphertext
// bytes are the body, the rest the tail block kept in the protection element.
Bytes makeContainer(const std::u16string& zebPassword, Bytes D, const Bytes& pad)
{
    const size_t bodyLength = D.size();
    for (size_t i = 0; D.size() % 8; ++i) D.push_back(pad.at(i));
    Bytes key = containerKey(zebPassword);
    Tgostcipher enc(key, 0);
    enc.update(D);
    const Bytes ct = enc.getInnerBuffer();
    const Bytes body(ct.begin(), ct.begin() + static_cast<long>(bodyLength));
    const Bytes tail(ct.begin() + static_cast<long>(bodyLength), ct.end());
    const Bytes protection =
        tlv(dertag::Sequence,
            cat({oidElement(u"1.2.3.4.10.1"),
                 tlv(dertag::Sequence, cat({tlv(dertag::OctetString, tail), tlv(dertag::OctetString, getRandomBytes(4))}))}));
    return tlv(dertag::Sequence, cat({protection, tlv(dertag::OctetString, body)}));
}

Bytes attribute(int number, const Bytes& value)
{
    return tlv(dertag::Sequence, cat({oidElement(u"1.2.3.4.20." + zebtest::u16(std::to_string(number))), tlv(0x31, value)}));
}

// The second key's certificate in a generated folder.
enum class TSecondCertificate {
    sound,          // issued by the owner's intermediate, valid now
    expired,        // as sound, but its validity ended a month ago
    otherCaAbsent,  // issued by another intermediate that is not in the folder
    otherCaNoRoot,  // issued by another intermediate that is in the folder, under a root that is not
    caHoldsItFirst, // sound, and listed before it a CA certificate that carries the second key too
};

struct TCase {
    const char* name;
    int ownerCurve;
    int intermediateCurve;
    int rootCurve;
    bool ownerExplicit;    // explicit curve in the owner key's parameters (certificate and container)
    bool caExplicit;       // explicit curves in the keys of the intermediate and the root
    bool bigEndianSpki;    // certificates carry keys in the working-form OID (BE curve and key)
    TSbox sbox;            // S-box in every key's parameters
    int secondCurve;       // -1: no second key
    TSbox secondSbox;      // S of the second key (it always has one)
    bool secondExplicit;
    size_t skiLength;      // 20 or 32
    std::u16string zebPassword;
    std::u16string pkcs12Password;  // empty: the ZEB password serves
    int containerVersion;
    bool furtherExtensions = false;  // policies, qualified statements and the like in every certificate
    TSecondCertificate secondCertificate = TSecondCertificate::sound;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

// A generated key folder in a temporary directory, with everything a check needs.
struct TGeneratedFolder {
    fs::path dir;
    Bytes firstKeyPlain;   // the first PrivateKeyInfo as the reader must rebuild it
    Bytes secondKeyPlain;  // empty without a second key
    Bytes secondSpki;
    Bytes secondSki;
    Bytes secondCertificate;
    fs::path secondFile = fs::path(u8"a-шифрування.cer");
    Bytes ownerSki;
    fs::path ownerFile = fs::path(u8"ґудзь.cer");
    std::vector<Bytes> chain;  // owner, intermediate, root file bytes

    explicit TGeneratedFolder(const TCase& c)
    {
        dir = zebtest::makeTempDir("zebgen");
        const bool le = !c.bigEndianSpki;
        const TGenKey root(c.rootCurve, c.caExplicit, sboxOf(c.sbox), 1 << 20);
        const TGenKey ca(c.intermediateCurve, c.caExplicit, sboxOf(c.sbox), 1 << 20);
        // the container keeps 32 key octets: larger curves get a key below 2^256
        const TGenKey owner(c.ownerCurve, c.ownerExplicit, sboxOf(c.sbox), 256);

        const Bytes rootSki = getRandomBytes(c.skiLength), caSki = getRandomBytes(c.skiLength);
        ownerSki = getRandomBytes(c.skiLength);
        const Bytes rootKey = root.signingKey(), caKey = ca.signingKey();
        const TDistinguishedName rootDn = rootName(), caDn = caName();
        TBigInt rootSerial, caSerial, ownerSerial;
        const Bytes rootCert = issue({rootDn, rootDn, root.spki(le), rootSki, {}, true, 255, -60, 3650, c.furtherExtensions},
                                     rootKey, rootSerial);
        const Bytes caCert = issue({rootDn, caDn, ca.spki(le), caSki, rootSki, true, 0, -30, 1825, c.furtherExtensions,
                                    c.furtherExtensions ? &rootDn : nullptr, &rootSerial},
                                   rootKey, caSerial);
        const Bytes ownerCert = issue({caDn, ownerName(), owner.spki(le), ownerSki, caSki, false, 255, -1, 365,
                                       c.furtherExtensions, c.furtherExtensions ? &rootDn : nullptr, &caSerial},
                                      caKey, ownerSerial);
        chain = {ownerCert, caCert, rootCert};

        // The owner key in the stored form, as the container holds it.
        const Bytes A = owner.algorithm(true);
        const Bytes keyElement = tlv(dertag::OctetString, owner.d.toLittleEndian(32));
        firstKeyPlain = cat({{0x02, 0x01, 0x00}, A, keyElement});
        firstKeyPlain = tlv(dertag::Sequence, firstKeyPlain);
        Bytes D = cat({{0x02, 0x01, static_cast<uint8_t>(c.containerVersion)}, A, keyElement});
        if (c.secondCurve >= 0) {
            const TGenKey second(c.secondCurve, c.secondExplicit, sboxOf(c.secondSbox), 1 << 20);
            const Bytes K2 = second.d.toLittleEndian(static_cast<size_t>(second.orderBytes()));
            const Bytes Z = second.curveElement(true);
            const Bytes S = second.sbox;
            const Bytes attributes =
                tlv(0xA0, cat({attribute(1, tlv(dertag::OctetString, getRandomBytes(9))),
                               attribute(2, tlv(dertag::Utf8String, {0xD0, 0x9A, 0xD0, 0xBB, 0xD1, 0x8E, 0xD1, 0x87})),
                               attribute(3, tlv(dertag::BitString, cat({{0x00}, K2}))),
                               attribute(4, tlv(dertag::Sequence, cat({Z, tlv(dertag::OctetString, S)})))}));
            D = cat({D, attributes});
            secondKeyPlain = buildPrivateKeyInfo(second.algorithm(true), K2);
            secondSpki = second.spki(true);
            // The second key's certificate lies in the folder too, listed before the owner's; it
            // allows signatures, so only the proof of possession tells it from the owner's.
            secondSki = getRandomBytes(c.skiLength);
            TCertSpec spec{caDn, ownerName(), second.spki(le), secondSki, caSki};
            spec.keyAgreement = true;
            Bytes issuerKey = caKey;
            if (c.secondCertificate == TSecondCertificate::expired) {
                spec.fromDays = -400;
                spec.toDays = -30;
            } else if (c.secondCertificate == TSecondCertificate::otherCaAbsent ||
                       c.secondCertificate == TSecondCertificate::otherCaNoRoot) {
                // another authority: its own intermediate under its own root
                const TGenKey otherRoot(c.intermediateCurve, false, sboxOf(c.sbox), 1 << 20);
                const TGenKey otherCa(c.intermediateCurve, false, sboxOf(c.sbox), 1 << 20);
                TDistinguishedName otherCaDn = caDn;
                otherCaDn.commonname = u"Інший ЦСК";
                const Bytes otherRootSki = getRandomBytes(c.skiLength), otherCaSki = getRandomBytes(c.skiLength);
                TBigInt otherSerial;
                const Bytes otherCaCert = issue({rootDn, otherCaDn, otherCa.spki(le), otherCaSki, otherRootSki, true, 0,
                                                 -30, 1825},
                                                otherRoot.signingKey(), otherSerial);
                if (c.secondCertificate == TSecondCertificate::otherCaNoRoot)
                    zebtest::writeFile(dir / "b-інший-цск.cer", otherCaCert);
                spec.issuer = otherCaDn;
                spec.akid = otherCaSki;
                issuerKey = otherCa.signingKey();
            }
            if (c.secondCertificate == TSecondCertificate::caHoldsItFirst) {
                TBigInt caLikeSerial;
                zebtest::writeFile(dir / "0-цск.cer", issue({caDn, ownerName(), second.spki(le), getRandomBytes(c.skiLength),
                                                             caSki, true, 0, -1, 365},
                                                            caKey, caLikeSerial));
            }
            TBigInt serial;
            secondCertificate = issue(spec, issuerKey, serial);
            zebtest::writeFile(dir / secondFile, secondCertificate);
        }
        D = tlv(dertag::Sequence, D);

        // random padding up to whole blocks, as a real container has
        const Bytes pad = getRandomBytes(8);
        zebtest::writeFile(dir / "key-6.dat", makeContainer(c.zebPassword, D, pad));
        zebtest::writeFile(dir / ownerFile, chain[0]);
        zebtest::writeFile(dir / "ca.cer", chain[1]);
        zebtest::writeFile(dir / "root.crt", chain[2]);
    }
    ~TGeneratedFolder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    TGeneratedFolder(const TGeneratedFolder&) = delete;
    TGeneratedFolder& operator=(const TGeneratedFolder&) = delete;
};

const Bytes kZeros(popMessageLength, 0);

// The key (encrypted under password) signs 1024 zero bytes and the verifier accepts the signature.
void expectSignsFor(const std::u16string& password, std::span<const uint8_t> encryptedKey, Tdstu4145Signature& verifier)
{
    Tdstu4145Signature signer(password, encryptedKey, 0);
    signer.update(kZeros.data(), kZeros.size());
    Bytes signature;
    ASSERT_GT(signer.sign(signature), 0);
    ASSERT_EQ(static_cast<int>(signature.size()), signer.outputDataLen());
    verifier.update(kZeros.data(), kZeros.size());
    EXPECT_EQ(verifier.verify(signature), 0);
}

// Walks the element at pos by the strict DER rules a separate reader of the files may apply:
// definite lengths in their shortest form, constructed contents made of whole elements, INTEGERs
// without redundant leading octets, BOOLEANs 00 or FF. end := the position after the element.
bool strictDer(std::span<const uint8_t> data, size_t pos, size_t& end, std::string& why)
{
    DerHeader h;
    if (readHeader(data, pos, h) != 0 || h.contentLength < 0) {
        why = "unreadable or indefinite header at " + std::to_string(pos);
        return false;
    }
    const size_t n = static_cast<size_t>(h.contentLength);
    const int shortest = n < 0x80 ? 2 : n < 0x100 ? 3 : n < 0x10000 ? 4 : n < 0x1000000 ? 5 : 6;
    if (h.headerLength != shortest) {
        why = "length not in its shortest form at " + std::to_string(pos);
        return false;
    }
    const size_t content = pos + static_cast<size_t>(h.headerLength);
    end = content + n;
    if (h.tag & 0x20) {
        size_t at = content;
        while (at < end) {
            size_t next = 0;
            if (!strictDer(data.first(end), at, next, why)) return false;
            at = next;
        }
        return true;
    }
    if (h.tag == dertag::Integer) {
        const bool redundant = n >= 2 && ((data[content] == 0x00 && data[content + 1] < 0x80) ||
                                          (data[content] == 0xFF && data[content + 1] >= 0x80));
        if (n == 0 || redundant) {
            why = "INTEGER not in its shortest form at " + std::to_string(pos);
            return false;
        }
    }
    if (h.tag == 0x01 && (n != 1 || (data[content] != 0x00 && data[content] != 0xFF))) {
        why = "BOOLEAN not DER at " + std::to_string(pos);
        return false;
    }
    return true;
}

// The whole of data is one strict DER element.
void expectStrictDer(std::span<const uint8_t> data, const std::string& what)
{
    size_t end = 0;
    std::string why;
    if (!strictDer(data, 0, end, why)) {
        ADD_FAILURE() << what << ": " << why;
    } else {
        EXPECT_EQ(end, data.size()) << what << ": bytes after the element";
    }
}

std::u16string firstText(const TFakeUi& ui)
{
    if (!ui.errors.empty()) return u"error box: " + ui.errors[0];
    if (!ui.messages.empty()) return ui.messages[0];
    return u"(nothing shown)";
}

// Without the option the second key is not written, so the reader is asked directly: it comes back as the
// PrivateKeyInfo of its own curve and S-box and signs for its public key.
void expectBothKeysRebuilt(const TCase& c, const TGeneratedFolder& folder)
{
    SCOPED_TRACE("second key");
    Bytes k1, k2;
    int l1 = 0, l2 = 0;
    ASSERT_EQ(DecodeKeyContainer(c.zebPassword, u"ще-один-пароль", readFile(folder.dir / "key-6.dat"), k1, l1, k2, l2),
              0);
    EXPECT_EQ(toHex(decryptAsIs(u"ще-один-пароль", std::span<const uint8_t>(k1.data(), static_cast<size_t>(l1)))),
              toHex(folder.firstKeyPlain));
    ASSERT_GT(l2, 0);
    const std::span<const uint8_t> second(k2.data(), static_cast<size_t>(l2));
    EXPECT_EQ(toHex(decryptAsIs(u"ще-один-пароль", second)), toHex(folder.secondKeyPlain));
    Tdstu4145Signature verifier(folder.secondSpki);
    expectSignsFor(u"ще-один-пароль", second, verifier);
}

class GeneratedFolder : public ::testing::TestWithParam<TCase> {};

TEST_P(GeneratedFolder, ConvertsAndTheOutputsHoldTheKeyAndTheChain)
{
    const TCase& c = GetParam();
    TGeneratedFolder folder(c);
    if (HasFailure()) return;
    const std::u16string p12 = c.pkcs12Password.empty() ? c.zebPassword : c.pkcs12Password;

    // The folder is sound before the program sees it: each certificate verifies with its issuer.
    {
        const TX509Certificate owner(folder.chain[0]), ca(folder.chain[1]), root(folder.chain[2]);
        ASSERT_EQ(root.verify(root), 0);
        ASSERT_EQ(ca.verify(root), 0);
        ASSERT_EQ(owner.verify(ca), 0);
    }

    TFakeUi ui;
    ui.folder = folder.dir;
    TConversionInputs in;
    in.zebPassword = TSecurePassword(c.zebPassword);
    in.pkcs12Password = TSecurePassword(c.pkcs12Password);
    const TConversionResult result = runConversion(in, folder.dir / "no-cacerts", ui);
    ASSERT_EQ(result.outcome, TConversionOutcome::written) << zebtest::u8(firstText(ui));
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(result.pfxPath.stem().u8string().rfind(u8"ґудзь-", 0), 0u) << result.pfxPath;

    // Every written file, and every certificate, is one DER element.
    expectStrictDer(readFile(result.pfxPath), ".pfx");
    expectStrictDer(readFile(result.p8cPath), ".p8c");
    expectStrictDer(readFile(result.p7bPath), ".p7b");
    for (const auto& cert : folder.chain) expectStrictDer(cert, "certificate");

    // .p8c: the first key only, exactly as rebuilt from the container.
    const Bytes p8c = readFile(result.p8cPath);
    EXPECT_EQ(toHex(decryptAsIs(p12, p8c)), toHex(folder.firstKeyPlain));

    // .pfx: integrity under the PKCS#12 password; the key bag is the .p8c and signs for the owner.
    const Bytes pfx = readFile(result.pfxPath);
    tpkcs12envelope env(pfx, 0);
    EXPECT_TRUE(env.verifyintegrity(p12));
    tpkcs12envdata key;
    ASSERT_TRUE(env.getKey(key));
    const Bytes keyBag(key.pkcs8.begin(), key.pkcs8.begin() + key.pkcs8len);
    EXPECT_EQ(keyBag, p8c);
    EXPECT_EQ(key.friendlyname, u"ґудзь");
    Bytes localKeyId = folder.ownerSki;
    localKeyId.resize(32, 0);
    EXPECT_EQ(toHex(Bytes(key.localkeyid.begin(), key.localkeyid.begin() + key.localkeyidlen)), toHex(localKeyId));
    {
        const TX509Certificate owner(folder.chain[0]);
        Tdstu4145Signature verifier(owner);
        expectSignsFor(p12, keyBag, verifier);
    }

    // The three certificates come back byte for byte, in the .pfx and in the .p7b.
    ASSERT_EQ(env.getbagsnumber(p12), 3);
    for (int i = 0; i < 3; ++i) {
        tpkcs12envdata cert;
        ASSERT_TRUE(env.getcertandattrat(p12, cert, i));
        EXPECT_EQ(Bytes(cert.pkcs8.begin(), cert.pkcs8.begin() + cert.pkcs8len), folder.chain[static_cast<size_t>(i)])
            << i;
    }
    const Bytes p7b = readFile(result.p7bPath);
    TsignedData bundle(p7b, 0);
    ASSERT_EQ(bundle.getCertificateSize(), 3);
    for (int i = 0; i < 3; ++i) {
        Bytes cert;
        cert.resize(static_cast<size_t>(bundle.getbinarycert(cert, i)));
        EXPECT_EQ(cert, folder.chain[static_cast<size_t>(i)]) << i;
    }

    if (c.secondCurve >= 0) expectBothKeysRebuilt(c, folder);
}

// The conversion with the second key asked for: both sets, each read back as its key and chain.
void expectSecondSet(const TCase& c, const TGeneratedFolder& folder, const TConversionResult& result)
{
    SCOPED_TRACE("second set");
    const std::u16string p12 = c.pkcs12Password.empty() ? c.zebPassword : c.pkcs12Password;
    EXPECT_EQ(result.secondPfxPath.stem().u8string().rfind(u8"a-шифрування-", 0), 0u) << result.secondPfxPath;
    expectStrictDer(readFile(result.secondPfxPath), "second .pfx");
    expectStrictDer(readFile(result.secondP8cPath), "second .p8c");

    // .p8c: the second key exactly as the reader rebuilds it, and its point is its certificate's
    const Bytes p8c = readFile(result.secondP8cPath);
    EXPECT_EQ(toHex(decryptAsIs(p12, p8c)), toHex(folder.secondKeyPlain));
    const TDstuPublicKey pub = dstuPublicKeyOf(p12, p8c);
    Tdstu4145Signature certificateKey(folder.secondSpki);
    EXPECT_TRUE(certificateKey.getPublickey() == pub.point);
    EXPECT_TRUE(holdsPublicKey(TX509Certificate(folder.secondCertificate), pub));

    // .pfx: the same key bag, named after the certificate file, its SKI as local key id; its chain
    const Bytes pfx = readFile(result.secondPfxPath);
    tpkcs12envelope env(pfx, 0);
    EXPECT_TRUE(env.verifyintegrity(p12));
    tpkcs12envdata key;
    ASSERT_TRUE(env.getKey(key));
    const Bytes keyBag(key.pkcs8.begin(), key.pkcs8.begin() + key.pkcs8len);
    EXPECT_EQ(keyBag, p8c);
    EXPECT_EQ(key.friendlyname, u"a-шифрування");
    Bytes localKeyId = folder.secondSki;
    localKeyId.resize(32, 0);
    EXPECT_EQ(toHex(Bytes(key.localkeyid.begin(), key.localkeyid.begin() + key.localkeyidlen)), toHex(localKeyId));
    {
        const TX509Certificate cert(folder.secondCertificate);
        Tdstu4145Signature verifier(cert);
        expectSignsFor(p12, keyBag, verifier);
    }
    const Bytes chain[3] = {folder.secondCertificate, folder.chain[1], folder.chain[2]};
    ASSERT_EQ(env.getbagsnumber(p12), 3);
    const Bytes p7b = readFile(result.secondP7bPath);
    TsignedData bundle(p7b, 0);
    ASSERT_EQ(bundle.getCertificateSize(), 3);
    for (int i = 0; i < 3; ++i) {
        tpkcs12envdata cert;
        ASSERT_TRUE(env.getcertandattrat(p12, cert, i));
        EXPECT_EQ(Bytes(cert.pkcs8.begin(), cert.pkcs8.begin() + cert.pkcs8len), chain[i]) << i;
        Bytes bundled;
        bundled.resize(static_cast<size_t>(bundle.getbinarycert(bundled, i)));
        EXPECT_EQ(bundled, chain[i]) << i;
    }
}

class GeneratedSecondKey : public ::testing::TestWithParam<TCase> {};

TEST_P(GeneratedSecondKey, BothSetsAreWrittenAndReadBack)
{
    const TCase& c = GetParam();
    TGeneratedFolder folder(c);
    if (HasFailure()) return;
    TFakeUi ui;
    ui.folder = folder.dir;
    TConversionInputs in;
    in.zebPassword = TSecurePassword(c.zebPassword);
    in.pkcs12Password = TSecurePassword(c.pkcs12Password);
    in.saveSecondKey = true;
    const TConversionResult result = runConversion(in, folder.dir / "no-cacerts", ui);
    ASSERT_EQ(result.outcome, TConversionOutcome::written) << zebtest::u8(firstText(ui));
    ASSERT_EQ(result.secondKey, TSecondKeyOutcome::written) << zebtest::u8(firstText(ui));
    EXPECT_EQ(ui.messages.size(), 1u);

    // the first set is the owner's, as without the second key
    const std::u16string p12 = c.pkcs12Password.empty() ? c.zebPassword : c.pkcs12Password;
    EXPECT_EQ(toHex(decryptAsIs(p12, readFile(result.p8cPath))), toHex(folder.firstKeyPlain));
    expectSecondSet(c, folder, result);
}

// The strict walk above is what makes the DER checks of the files mean something.
TEST(GeneratedFolderChecks, StrictDerRefusesWhatAStrictReaderWould)
{
    struct Case {
        const char* hex;
        bool strict;
    } cases[] = {
        {"3006020101 0101ff", true},
        {"30810302 0101", false},     // long form for a short length
        {"020200 01", false},         // INTEGER with a redundant leading 00
        {"0202ff 80", false},         // INTEGER with a redundant leading ff
        {"0200", false},              // empty INTEGER
        {"010101", false},            // BOOLEAN neither 00 nor ff
        {"3080020101 0000", false},   // indefinite length
        {"3004020101 00", false},     // a constructed content that is not whole elements
        {"3005020201", false},        // runs past the data
    };
    for (const auto& c : cases) {
        const Bytes data = zebtest::fromHex(c.hex);
        size_t end = 0;
        std::string why;
        EXPECT_EQ(strictDer(data, 0, end, why), c.strict) << c.hex << " " << why;
    }
}

const std::u16string kZeb = u"Пароль-їЇєЄ";
const std::u16string kP12 = u"Ключ-ґҐ-Іі-№7-довший-за-блок";

// The decrypted body of a container without attributes: version 1, A, the key element.
Bytes plainBody(const TGenKey& key, uint8_t version)
{
    const Bytes keyElement = tlv(dertag::OctetString, key.d.toLittleEndian(32));
    return tlv(dertag::Sequence, cat({{0x02, 0x01, version}, key.algorithm(true), keyElement}));
}

// A container without attributes: the random bytes that fill its last block follow the key element
// in the decrypted body. They are not part of the body's SEQUENCE and must not be read as attributes.
void expectPaddingIgnored(const TGenKey& key, std::initializer_list<const char*> pads)
{
    const Bytes D = plainBody(key, 1);
    const Bytes expected = plainBody(key, 0);
    for (const char* pad : pads) {
        ASSERT_GE(std::string(pad).size() / 2, (8 - D.size() % 8) % 8);
        Bytes k1, k2;
        int l1 = 0, l2 = -1;
        EXPECT_EQ(DecodeKeyContainer(kZeb, kP12, makeContainer(kZeb, D, zebtest::fromHex(pad)), k1, l1, k2, l2), 0)
            << pad;
        EXPECT_EQ(l2, 0) << pad;
        ASSERT_GT(l1, 0) << pad;
        EXPECT_EQ(toHex(decryptAsIs(kP12, std::span<const uint8_t>(k1.data(), static_cast<size_t>(l1)))), toHex(expected))
            << pad;
    }
}

TEST(GeneratedContainer, PaddingAfterTheKeyIsIgnored)
{
    const TGenKey key(0, false, sboxOf(TSbox::standard), 256);
    ASSERT_GE(8 - plainBody(key, 1).size() % 8, 2u);  // room for two bytes of padding at least
    expectPaddingIgnored(key, {"5aa0010203040506", "a000ffffffffffff"});
}

TEST(GeneratedContainer, ABodyOfWholeBlocksLeavesAnEmptyTailBlock)
{
    // the first key form whose body fills whole blocks
    for (int curve = 0; curve < DSTU_CURVE_COUNT; ++curve)
        for (bool explicitCurve : {false, true})
            for (TSbox sbox : {TSbox::none, TSbox::standard}) {
                const TGenKey key(curve, explicitCurve, sboxOf(sbox), 256);
                if (plainBody(key, 1).size() % 8 != 0) continue;
                expectPaddingIgnored(key, {""});
                return;
            }
    FAIL() << "no key form gives a body of whole blocks";
}

// Padding that starts with A0 and a non-zero byte is not an attributes element: it lies outside the
// body's SEQUENCE (about one container in 260 without a second key has such padding).
TEST(GeneratedContainer, PaddingThatLooksLikeAttributesIsIgnored)
{
    const TGenKey key(0, false, sboxOf(TSbox::standard), 256);
    expectPaddingIgnored(key, {"a001000000000000", "a0ff3082ffff0000"});
}

// name, owner / intermediate / root curve, owner / CA keys explicit, BE SPKI, S-box, second key curve / S / explicit,
// SKI length, ZEB password, PKCS#12 password, container version, further extensions
const TCase kCases[] = {
    {"curve0_second431explicit", 0, 0, 0, false, false, false, TSbox::standard, 9, TSbox::test, true, 20, kZeb, kP12, 1},
    {"curve1_noSbox", 1, 1, 1, false, false, false, TSbox::none, -1, TSbox::none, false, 20, kZeb, kP12, 0},
    {"curve2_testSbox_onePassword", 2, 2, 2, false, false, false, TSbox::test, -1, TSbox::none, false, 20, kZeb, u"", 1},
    {"curve3_bigEndianSpki", 3, 3, 3, false, false, true, TSbox::standard, -1, TSbox::none, false, 32, kZeb, kP12, 1},
    {"curve4_second163named", 4, 4, 4, false, false, false, TSbox::standard, 0, TSbox::standard, false, 20, kZeb, kP12,
     1},
    {"curve5_furtherExtensions", 5, 5, 5, false, false, false, TSbox::standard, -1, TSbox::none, false, 20, kZeb, kP12,
     1, true},
    {"curve6", 6, 6, 6, false, false, false, TSbox::standard, -1, TSbox::none, false, 32, kZeb, kP12, 1},
    {"curve7_caOn1", 7, 1, 7, false, false, false, TSbox::standard, -1, TSbox::none, false, 20, kZeb, kP12, 1},
    {"curve8_caOn0", 8, 0, 0, false, false, false, TSbox::standard, -1, TSbox::none, false, 20, kZeb, kP12, 1},
    {"curve9_second571", 9, 1, 0, false, false, false, TSbox::standard, 10, TSbox::test, false, 20, kZeb, kP12, 1},
    {"curve10_caOn0", 10, 0, 1, false, false, false, TSbox::none, -1, TSbox::none, false, 20, kZeb, kP12, 1},
    {"explicitBigEndian233_furtherExtensions", 5, 5, 5, true, true, true, TSbox::standard, -1, TSbox::none, false, 20,
     kZeb, kP12, 1, true},
    {"explicitLittleEndian571_ownerOnly", 10, 6, 9, true, false, false, TSbox::standard, -1, TSbox::none, false, 20,
     kZeb, kP12, 1},
    {"explicitBigEndian431_second167explicit", 9, 1, 1, true, true, true, TSbox::test, 1, TSbox::standard, true, 32,
     kZeb, kP12, 0},
};

std::string caseName(const ::testing::TestParamInfo<TCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Curves, GeneratedFolder, ::testing::ValuesIn(kCases), caseName);

std::vector<TCase> secondKeyCases()
{
    std::vector<TCase> cases;
    for (const TCase& c : kCases)
        if (c.secondCurve >= 0) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Curves, GeneratedSecondKey, ::testing::ValuesIn(secondKeyCases()), caseName);

// A CA certificate is never the second key's, even when it carries that key.
TEST(GeneratedSecondKeyFaults, ACaCertificateWithTheSecondKeyIsPassedOver)
{
    TCase c = kCases[0];
    c.secondCertificate = TSecondCertificate::caHoldsItFirst;
    TGeneratedFolder folder(c);
    if (HasFailure()) return;
    TFakeUi ui;
    ui.folder = folder.dir;
    TConversionInputs in;
    in.zebPassword = TSecurePassword(c.zebPassword);
    in.pkcs12Password = TSecurePassword(c.pkcs12Password);
    in.saveSecondKey = true;
    const TConversionResult result = runConversion(in, folder.dir / "no-cacerts", ui);
    ASSERT_EQ(result.secondKey, TSecondKeyOutcome::written) << zebtest::u8(firstText(ui));
    expectSecondSet(c, folder, result);
}

// The first case with the second key's certificate changed; the first set is written all the same.
TEST(GeneratedSecondKeyFaults, AnUnsoundSecondChainIsReportedAndOnlyTheFirstSetWritten)
{
    struct Fault {
        TSecondCertificate certificate;
        TSecondKeyOutcome outcome;
        std::u16string reason;
    };
    const Fault faults[] = {
        {TSecondCertificate::expired, TSecondKeyOutcome::chainInvalid, zebmsg::chainExpired},
        {TSecondCertificate::otherCaAbsent, TSecondKeyOutcome::chainNotFound, zebmsg::noIntermediate},
        {TSecondCertificate::otherCaNoRoot, TSecondKeyOutcome::chainNotFound, zebmsg::noRoot},
    };
    for (const auto& f : faults) {
        TCase c = kCases[0];
        c.secondCertificate = f.certificate;
        SCOPED_TRACE(zebtest::u8(f.reason));
        TGeneratedFolder folder(c);
        if (HasFailure()) return;
        TFakeUi ui;
        ui.folder = folder.dir;
        TConversionInputs in;
        in.zebPassword = TSecurePassword(c.zebPassword);
        in.pkcs12Password = TSecurePassword(c.pkcs12Password);
        in.saveSecondKey = true;
        const TConversionResult result = runConversion(in, folder.dir / "no-cacerts", ui);
        ASSERT_EQ(result.outcome, TConversionOutcome::written) << zebtest::u8(firstText(ui));
        EXPECT_EQ(result.secondKey, f.outcome);
        ASSERT_EQ(ui.messages.size(), 1u);
        const std::u16string tail = u"\r\n\r\n" + zebmsg::secondKeyNotWritten + f.reason;
        ASSERT_GE(ui.messages[0].size(), tail.size());
        EXPECT_EQ(ui.messages[0].substr(ui.messages[0].size() - tail.size()), tail);
        size_t files = 0;
        for (auto& e : fs::directory_iterator(folder.dir / "mykeys")) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 3u);
        EXPECT_EQ(toHex(decryptAsIs(c.pkcs12Password, readFile(result.p8cPath))), toHex(folder.firstKeyPlain));
    }
}


} // namespace
