#pragma once
// Certificate, CRL and OCSP extensions.
//
// TX509Extensions keeps the extensions of a certificate as raw entries (identifier, critical flag,
// the extnValue element as found). Nothing is interpreted while a certificate is decoded: a typed
// object is built only when one of the container's typed properties is read; it finds the first
// entry with its identifier and builds a new object of its class from that entry's value (the
// caller owns the answer; nullptr when the certificate has no such extension).
//
// Every extension class derives from TX509basicExtension and keeps fOid, fCriticalty, fExtSize and
// fValue (the extnValue element: tag 0x04, length, content) in step with its own fields. Each class
// has three constructions: from field values (building fValue), copy, and from an extnValue element
// at a position (the one the typed properties use). Every failure raises extensionexception
// "Extension exception"; readers never read outside the bytes they are given.
//
// Display texts (toString) are lines ended by CR LF: a header line, the identifier line, the
// critical flag line, then the lines of the class.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "x509/distinguishednameunitv3.h"

class extensionexception : public zebexception {
public:
    static constexpr const char* defaultMessage = "Extension exception";
    extensionexception() : zebexception(defaultMessage) {}
};

// Identifiers of the extensions this unit knows, in the order of the known-extension table.
namespace x509extoid {
inline constexpr const char16_t* AuthorityKeyIdentifier = u"2.5.29.35";
inline constexpr const char16_t* SubjectKeyIdentifier = u"2.5.29.14";
inline constexpr const char16_t* KeyUsage = u"2.5.29.15";
inline constexpr const char16_t* SubjectAltName = u"2.5.29.17";
inline constexpr const char16_t* IssuerAltName = u"2.5.29.18";
inline constexpr const char16_t* BasicConstraints = u"2.5.29.19";
inline constexpr const char16_t* ExtendedKeyUsage = u"2.5.29.37";
inline constexpr const char16_t* QcStatements = u"1.3.6.1.5.5.7.1.3";
inline constexpr const char16_t* SubjectDirectoryAttributes = u"2.5.29.9";
inline constexpr const char16_t* ReasonCode = u"2.5.29.21";
inline constexpr const char16_t* BiometricInfo = u"1.3.6.1.5.5.7.1.2";
inline constexpr const char16_t* InvalidityDate = u"2.5.29.24";
inline constexpr const char16_t* CrlNumber = u"2.5.29.20";
inline constexpr const char16_t* DeltaCrlIndicator = u"2.5.29.27";
inline constexpr const char16_t* CertificatePolicies = u"2.5.29.32";
inline constexpr const char16_t* CrlDistributionPoints = u"2.5.29.31";
inline constexpr const char16_t* FreshestCrl = u"2.5.29.46";
inline constexpr const char16_t* InhibitAnyPolicy = u"2.5.29.54";
inline constexpr const char16_t* PolicyConstraints = u"2.5.29.36";
inline constexpr const char16_t* NameConstraints = u"2.5.29.30";
inline constexpr const char16_t* PolicyMappings = u"2.5.29.33";
inline constexpr const char16_t* HoldInstruction = u"2.5.29.23";
inline constexpr const char16_t* OcspNonce = u"1.3.6.1.5.5.7.48.1.2";
inline constexpr const char16_t* AuthorityInfoAccess = u"1.3.6.1.5.5.7.1.1";
inline constexpr const char16_t* SubjectInfoAccess = u"1.3.6.1.5.5.7.1.11";
inline constexpr const char16_t* NetscapeCertType = u"2.16.840.1.113730.1.1";
inline constexpr const char16_t* NetscapeBaseUrl = u"2.16.840.1.113730.1.2";
inline constexpr const char16_t* NetscapeRevocationUrl = u"2.16.840.1.113730.1.3";
inline constexpr const char16_t* NetscapeCARevocationUrl = u"2.16.840.1.113730.1.4";
inline constexpr const char16_t* NetscapeCertRenewalUrl = u"2.16.840.1.113730.1.7";
inline constexpr const char16_t* NetscapeCAPolicyUrl = u"2.16.840.1.113730.1.8";
inline constexpr const char16_t* NetscapeSSLServerName = u"2.16.840.1.113730.1.12";
inline constexpr const char16_t* NetscapeComment = u"2.16.840.1.113730.1.13";
inline constexpr const char16_t* Edrpou = u"1.2.804.2.1.1.1.11.1.4.2.1";
inline constexpr const char16_t* Drfo = u"1.2.804.2.1.1.1.11.1.4.1.1";
inline constexpr const char16_t* UaReserved = u"1.2.804.2.1.1.1.11.1.4.11.1";
} // namespace x509extoid

// Number of entries of the known-extension table and the identifier at an index (empty text
// outside 0 .. knownExtensionCount - 1).
inline constexpr int knownExtensionCount = 36;
std::u16string knownExtensionOid(int index);
// True when the identifier is in the known-extension table.
bool isKnownExtension(const std::u16string& oid);

// ---------------------------------------------------------------------------------------------
// One raw extension
// ---------------------------------------------------------------------------------------------
class TX509basicExtension {
public:
    // fValue := length bytes of value from offset (a complete extnValue element).
    // Raises extensionexception when that range is not inside value.
    TX509basicExtension(const std::u16string& oid, bool critical, std::span<const uint8_t> value, int length,
                        int offset);
    // Reads one Extension element (SEQUENCE { OID, BOOLEAN TRUE?, OCTET STRING }) at data[pos].
    // An explicit BOOLEAN FALSE is not accepted.
    TX509basicExtension(std::span<const uint8_t> data, std::size_t pos);
    TX509basicExtension(const TX509basicExtension& fext) = default;
    TX509basicExtension& operator=(const TX509basicExtension& fext) = default;
    virtual ~TX509basicExtension() = default;

    virtual std::u16string toString() const;

    // Writes the Extension element at buffer[pos] (the buffer grows as needed); length := its size.
    void encode(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> encode() const;
    // Copies fValue to buffer[offset] (growing the buffer) and answers fExtSize; 0 when no value.
    int getValue(std::vector<uint8_t>& buffer, int offset) const;

    const std::u16string& oid() const { return fOid; }
    bool criticalty() const { return fCriticalty; }
    int extsize() const { return fExtSize; }
    // The extnValue element (tag 0x04, length, content).
    const std::vector<uint8_t>& value() const { return fValue; }

protected:
    TX509basicExtension() = default;
    // Sets the identifier and flag and fValue := OCTET STRING { content }.
    void setValueContent(const std::u16string& oid, bool critical, std::span<const uint8_t> content);
    // Takes the extnValue element at data[pos] (any tag; checked by the caller) into fValue and
    // answers its content. Raises when the element does not fit in data.
    std::span<const uint8_t> takeValueElement(std::span<const uint8_t> data, std::size_t pos);
    // "<title>", identifier line (two spellings exist), critical flag line, each with CR LF.
    std::u16string headerLines(const std::u16string& title, bool altIdSpelling = false) const;

    std::u16string fOid;
    bool fCriticalty = false;
    int fExtSize = 0;
    std::vector<uint8_t> fValue;
};

// ---------------------------------------------------------------------------------------------
// Key identifiers, basic constraints, key usage
// ---------------------------------------------------------------------------------------------
class TX509subjectKeyIdentifier : public TX509basicExtension {
public:
    // Key identifier from the first length raw octets of keyId (length 0 .. 125); "2.5.29.14",
    // not critical; fValue = 04 n+2 04 n <octets>.
    TX509subjectKeyIdentifier(int length, std::span<const uint8_t> keyId);
    // From the extnValue element at value[pos]: 04 L 04 n <n octets>. Always not critical.
    TX509subjectKeyIdentifier(std::span<const uint8_t> value, std::size_t pos);
    TX509subjectKeyIdentifier(const TX509subjectKeyIdentifier& aSubjectKeyId) = default;

    std::u16string toString() const override;

    // Copies the keyidlen key identifier octets to the start of buffer (grown as needed).
    void getKeyId(std::vector<uint8_t>& buffer) const;
    const std::vector<uint8_t>& keyId() const { return fKeyID; }
    int keyidlen() const { return fkeyidlen; }
    // True when subid is present and holds the same key identifier octets.
    bool equals(const TX509subjectKeyIdentifier* subid) const;

private:
    std::vector<uint8_t> fKeyID;
    int fkeyidlen = 0;
};

class TX509authorityKeyIdentifier : public TX509basicExtension {
public:
    // From key identifier octets alone (length 0 .. 127).
    TX509authorityKeyIdentifier(int length, std::span<const uint8_t> keyId);
    // From key identifier octets, issuer name and serial number (issuer and serial are written only
    // when the name is not empty).
    TX509authorityKeyIdentifier(int length, std::span<const uint8_t> keyId, const TDistinguishedName& dn,
                                const TBigInt& aserialnum);
    // Taking the key identifier of a subject key identifier.
    explicit TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid);
    TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid, const TDistinguishedName& dn,
                                const TBigInt& aserialnum);
    // From the extnValue element at value[pos].
    TX509authorityKeyIdentifier(std::span<const uint8_t> value, std::size_t pos);
    TX509authorityKeyIdentifier(const TX509authorityKeyIdentifier& anAuthoritykeyId) = default;

    std::u16string toString() const override;

    // Copies the authoritykeyidlen keyIdentifier octets to the start of buffer (grown as needed).
    void getAuthorityKeyID(std::vector<uint8_t>& buffer) const;
    const std::vector<uint8_t>& keyIdentifier() const { return fkeyidentifier; }
    int authoritykeyidlen() const { return fkeyIDlen; }
    // The authorityCertIssuer directory name; empty when absent.
    const TDistinguishedName& dn() const { return fCertIssuer; }
    // Upper-case hexadecimal of authorityCertSerialNumber; empty text when absent.
    std::u16string serial() const;
    const std::optional<TBigInt>& serialNumber() const { return fCertSerialNum; }

private:
    void build();

    std::vector<uint8_t> fkeyidentifier;
    TDistinguishedName fCertIssuer;
    std::optional<TBigInt> fCertSerialNum;
    int fkeyIDlen = 0;
};

class TX509basicConstraints : public TX509basicExtension {
public:
    // "2.5.29.19", critical. apathLenconstraint 0 .. 254, or 255 for no constraint.
    TX509basicConstraints(bool aca, int apathLenconstraint);
    // From the extnValue element at value[pos]. Always critical.
    TX509basicConstraints(std::span<const uint8_t> value, std::size_t pos);
    TX509basicConstraints(const TX509basicConstraints& bc) = default;

    std::u16string toString() const override;

    bool isCA() const { return fca; }
    // 0 .. 254, or 255 when there is no path length constraint.
    int pathlenConstraint() const { return fpathLenconstraint; }

private:
    bool fca = false;
    uint8_t fpathLenconstraint = 255;
};

class TX509keyusage : public TX509basicExtension {
public:
    // "2.5.29.15", critical.
    TX509keyusage(bool ds, bool nonrep, bool keyEnc, bool dataenc, bool keyAgree, bool keycertsgn, bool crlsgn,
                  bool encOnly, bool decOnly);
    // From the extnValue element at value[pos]. Always critical.
    TX509keyusage(std::span<const uint8_t> value, std::size_t pos);
    TX509keyusage(const TX509keyusage& aku) = default;

    std::u16string toString() const override;

    bool isdigitalsignature() const { return fdigitalsignature; }
    bool IsnonRepudiation() const { return fnonRepudiation; }
    bool IskeyEncipherment() const { return fkeyEncipherment; }
    bool IsdataEncipherment() const { return fdataEncipherment; }
    bool IskeyAgreement() const { return fkeyAgreement; }
    bool IskeyCertSign() const { return fkeyCertSign; }
    bool IscrlSign() const { return fcrlSign; }
    bool isencipheronly() const { return fencipherOnly; }
    bool isdecipheronly() const { return fdecipherOnly; }

private:
    bool fdigitalsignature = false;
    bool fnonRepudiation = false;
    bool fkeyEncipherment = false;
    bool fdataEncipherment = false;
    bool fkeyAgreement = false;
    bool fkeyCertSign = false;
    bool fcrlSign = false;
    bool fencipherOnly = false;
    bool fdecipherOnly = false;
};

// ---------------------------------------------------------------------------------------------
// The container
// ---------------------------------------------------------------------------------------------
class TX509Extensions {
public:
    TX509Extensions() = default;
    // Reads the Extensions SEQUENCE whose tag is at data[pos]; any malformed extension fails the
    // whole construction with extensionexception.
    TX509Extensions(std::span<const uint8_t> data, std::size_t pos);
    TX509Extensions(const TX509Extensions& extensions) = default;
    TX509Extensions& operator=(const TX509Extensions& extensions) = default;

    int size() const { return static_cast<int>(fext.size()); }
    int unknowncriticalsize() const { return static_cast<int>(funknowncritical.size()); }
    // Number of non-critical extensions whose identifier is not in the known table.
    int unknownnoncritical() const { return static_cast<int>(funknownnoncritical.size()); }

    // Appends a copy of the raw part of ext (identifier, flag, value); the unknown lists stay as they are.
    void setExtension(const TX509basicExtension& ext);
    // Removes the entry; later entries move up. An index outside 0 .. size-1 does nothing.
    void deleteExtension(int index);
    // Writes the Extensions SEQUENCE at buffer[pos]; an empty container writes nothing (length 0).
    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;

    // A new copy of the entry, nullptr when index is out of range.
    std::unique_ptr<TX509basicExtension> getExtensionAt(int index) const;
    // Index of the first entry with that identifier, -1 when none.
    int getExtPos(const std::u16string& oid) const;
    // Copies the first such entry's fValue to the start of buffer and answers its length; 0 when none.
    int getExtensionValue(const std::u16string& oid, std::vector<uint8_t>& buffer) const;
    int getExtensionValueLen(const std::u16string& oid) const;
    int getExtensionValueAt(int index, std::vector<uint8_t>& buffer) const;
    int getExtensionValueLenAt(int index) const;
    // The first such entry's critical flag; false when none.
    bool getExtensionCriticaltyat(const std::u16string& oid) const;
    // Identifiers of unknown extensions; empty text when index is out of range.
    std::u16string getUnknownCriticalOID(int index) const;
    std::u16string getUnknownNonCriticalOID(int index) const;

    // Typed properties: a new object built from the first entry with the identifier, nullptr when
    // there is none; a malformed value raises extensionexception.
    std::unique_ptr<TX509authorityKeyIdentifier> AuthorityKeyIdentifier() const;
    std::unique_ptr<TX509subjectKeyIdentifier> SubjectKeyIdentifier() const;
    std::unique_ptr<TX509keyusage> KeyUsage() const;
    std::unique_ptr<TX509basicConstraints> basicConstraints() const;

private:
    const TX509basicExtension* find(const char16_t* oid) const;

    std::vector<TX509basicExtension> fext;
    std::vector<std::u16string> funknowncritical;
    std::vector<std::u16string> funknownnoncritical;
};
