#pragma once
// X.509 certificates of version 1 and 3: the tbsCertificate fields in decoded form and, beside
// them, the exact bytes a signature check needs (tbsCertificate as found, issuer Name, subject
// public key info, signature value). Verification picks the signature class from the signature
// algorithm identifier.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "x509/X509extensionsv3.h"
#include "x509/distinguishednameunitv3.h"

class x509exception : public zebexception {
public:
    static constexpr const char* decodingMessage = "Error decoding certificate";
    static constexpr const char* generalMessage = "X509 exception";
    static constexpr const char* tbsDecodingMessage = "X509 decoding error";
    explicit x509exception(const std::string& message) : zebexception(message) {}
};

class TX509tbsCertificate {
public:
    // Decodes the tbsCertificate whose tag is at data[pos]; x509exception "X509 decoding error" on
    // failure, extensionexception for a malformed extensions element.
    TX509tbsCertificate(std::span<const uint8_t> data, std::size_t pos);
    // Deep copy.
    TX509tbsCertificate(const TX509tbsCertificate& tbs);
    TX509tbsCertificate& operator=(const TX509tbsCertificate& tbs);
    // From parts; the serial number and the extension container are copied. The validity is in
    // local time unless validityBase says Utc (a local time inside the repeated hour at the end of
    // summer time is taken as its first occurrence). x509exception "X509 exception" when the
    // version is neither 1 nor 3, version 1 comes with a container, version 3 without one, a
    // validity value is not a finite number, or notBefore is not earlier than notAfter.
    TX509tbsCertificate(const TBigInt& serialNumber, const std::u16string& signatureOid,
                        const TDistinguishedName& issuer, const Tvalidity& validity,
                        const TDistinguishedName& subject, std::span<const uint8_t> subjectPublicKeyInfo,
                        const TX509Extensions* extensions, int version, TimeBase validityBase = TimeBase::Local);
    virtual ~TX509tbsCertificate();

    // Writes the DER tbsCertificate from the model (not from the bytes read) at buffer[offset];
    // the buffer grows as needed. length := bytes written.
    virtual void getEncoded(std::vector<uint8_t>& buffer, int offset, int& length) const;
    // getEncoded into a new array (the whole certificate for a TX509Certificate).
    std::vector<uint8_t> getEncoded() const;
    // The tbsCertificate written from the model, also for a TX509Certificate.
    std::vector<uint8_t> getEncodedTbs() const;

    int version() const { return fVersion; }
    const TBigInt& serialNumber() const { return *fSerialNumber; }
    const std::u16string& signatureoid() const { return fSignatureOid; }
    const TDistinguishedName& issuer() const { return fIssuer; }
    int issuerbinary() const { return static_cast<int>(fissuerbinary.size()); }
    const TDistinguishedName& subject() const { return fSubject; }
    int SubjectPublickeyInfolength() const { return static_cast<int>(fSubjectPublicKeyInfo.size()); }
    // Upper-case hexadecimal of the serial number, no leading zeros, "0" for zero.
    std::u16string serialHex() const;
    // The container itself, still owned by the certificate; nullptr when there is none.
    const TX509Extensions* extensions() const { return fExtensions.get(); }
    // The validity is kept in UTC, exactly as the certificate carries it; the local values are
    // converted from it for display.
    const Tvalidity& validityUTC() const { return fValidityUTC; }
    double notBeforeUTC() const { return fValidityUTC.notBefore; }
    double notAfterUTC() const { return fValidityUTC.notAfter; }
    Tvalidity validity() const;  // in local time
    double notBefore() const;    // local time
    double notAfter() const;     // local time

    // Status
    bool rootCA() const;   // subject and issuer equal (all 22 attribute fields)
    bool CA() const;       // basicConstraints cA; false without it (extensionexception when malformed)
    bool isValid() const;  // the current time lies in the validity period (compared in UTC)
    // notBefore <= d <= notAfter, compared in UTC; d is a local date-time (one inside the repeated
    // hour at the end of summer time is taken as its first occurrence).
    bool checkValidity(double d) const;
    // notBefore <= d <= notAfter for a UTC date-time d.
    bool checkValidityUTC(double d) const;
    // Name of the tbsCertificate's signature algorithm: lng 0 Ukrainian, 1 Russian, else empty.
    std::u16string getAlgorithmName(int lng) const;

    // The SubjectPublicKeyInfo element as found (tag, length, content).
    void getPublicKeyInfo(std::vector<uint8_t>& buffer) const;
    std::vector<uint8_t> getPublicKeyInfo() const { return fSubjectPublicKeyInfo; }
    // The issuer Name element as found, copied to buffer[offset] (the buffer grows as needed).
    void getIssuerBinary(std::vector<uint8_t>& buffer, int offset) const;
    std::vector<uint8_t> getIssuerBinary() const { return fissuerbinary; }

protected:
    TX509tbsCertificate();
    // The tbsCertificate steps over the element at tbs[0]; false on a failed step.
    // extensionexception from the extensions element passes through.
    bool decodeTbs(std::span<const uint8_t> tbs);

    int fVersion = 1;
    std::unique_ptr<TBigInt> fSerialNumber;
    std::u16string fSignatureOid;
    TDistinguishedName fIssuer;
    std::vector<uint8_t> fissuerbinary;
    Tvalidity fValidityUTC;
    TDistinguishedName fSubject;
    std::vector<uint8_t> fSubjectPublicKeyInfo;
    std::unique_ptr<TX509Extensions> fExtensions;
};

class TX509Certificate : public TX509tbsCertificate {
public:
    // Decodes the certificate whose first byte is data[pos]; bytes after it are ignored.
    // x509exception ("Error decoding certificate" or "X509 exception") or extensionexception.
    explicit TX509Certificate(std::span<const uint8_t> data, std::size_t pos = 0);
    // Deep copy.
    TX509Certificate(const TX509Certificate& C);
    TX509Certificate& operator=(const TX509Certificate& C);
    // From parts, as TX509tbsCertificate; unsigned until sign().
    TX509Certificate(const TBigInt& serialNumber, const std::u16string& signatureOid,
                     const TDistinguishedName& issuer, const Tvalidity& validity, const TDistinguishedName& subject,
                     std::span<const uint8_t> subjectPublicKeyInfo, const TX509Extensions* extensions, int version,
                     TimeBase validityBase = TimeBase::Local);
    ~TX509Certificate() override;

    // The whole certificate from the model: tbsCertificate re-encoded, signature algorithm without
    // parameters, signature value as stored.
    using TX509tbsCertificate::getEncoded;
    void getEncoded(std::vector<uint8_t>& buffer, int offset, int& length) const override;

    const std::u16string& signaturealgorithm() const { return fsignaturealgorithm; }
    int rawsignaturelength() const { return static_cast<int>(fsignaturevalue.size()); }
    // Number of bytes getSignaturevalue yields.
    int signaturelength() const;
    // The signature bytes: BIT STRING content behind the unused-bits byte, and for non-RSA
    // algorithms whose content is an OCTET STRING, that OCTET STRING's content.
    void getSignaturevalue(std::vector<uint8_t>& buffer) const;
    std::vector<uint8_t> getSignaturevalue() const;
    // The tbsCertificate element exactly as read (or as written by sign) and the signatureValue element.
    const std::vector<uint8_t>& tbs() const { return ftbs; }
    const std::vector<uint8_t>& rawSignatureValue() const { return fsignaturevalue; }

    // Verifies this certificate's signature with the public key of issuerCert (the certificate
    // itself for a self-signed one): 0 valid, 1 invalid (also when the signatureAlgorithm element
    // differs from the signature algorithm inside the tbsCertificate), -1 no signature object could be made,
    // -2 the signature algorithm is not supported. Exceptions raised while the signature object
    // is made from issuerCert pass through.
    int verify(const TX509Certificate& issuerCert) const;
    // Signs a certificate built from parts with the signer's encrypted private key (the form the
    // signature classes take for signing) and its password: 0 signed, -1 no signature object,
    // -2 unsupported algorithm or no signature produced.
    int sign(const std::u16string& password, std::span<const uint8_t> key);

protected:
    std::vector<uint8_t> ftbs;
    std::vector<uint8_t> fsignaturevalue;
    std::u16string fsignaturealgorithm;
    // The signatureAlgorithm element as read (or as written by sign).
    std::vector<uint8_t> fsignaturealgorithmid;
};

// Display name of a signature or key algorithm of other writers that this library does not verify
// (RSA-PSS, Ed25519, ML-DSA, SLH-DSA, ...); empty for any other identifier. getAlgorithmName falls
// back to it before calling an algorithm unknown.
std::u16string foreignAlgorithmName(const std::u16string& oid);

// Whether `element` is exactly one certificate in distinguished encoding, as RFC 5280 requires of a
// certificate (the constructor above is more lenient, to read back what the model writes): definite
// lengths in their shortest form, SEQUENCE and SET constructed and every other universal type
// primitive, BOOLEAN 00/FF, INTEGER in its fewest octets, BIT STRING with zero padding, NULL empty,
// OBJECT IDENTIFIER without padded arcs, UTCTime "YYMMDDhhmmssZ", GeneralizedTime
// "YYYYMMDDhhmmssZ", PrintableString, IA5String, BMPString, UniversalString and UTF8String holding
// what their type allows; no value equal to its DEFAULT written out (version v1, critical FALSE).
// The content of OCTET STRINGs (extension values) is not looked into.
bool isDerCertificate(std::span<const uint8_t> element);
