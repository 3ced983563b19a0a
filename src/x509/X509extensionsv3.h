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
#include "x509/generalnamesunitv3.h"
#include "x509/policiesunitv3.h"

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
// Further extensions. Display lines of the classes below: a label that ends with ": " is followed
// by its value on the same line; a label without a value of its own (a section) stands on its own
// line and the entries follow one per line.
// ---------------------------------------------------------------------------------------------

// Certificate policies: OCTET STRING { SEQUENCE OF PolicyInformation }. Critical.
class TX509certificatePolicies : public TX509basicExtension {
public:
    TX509certificatePolicies();
    explicit TX509certificatePolicies(const std::vector<TpolicyInformation>& policies);
    TX509certificatePolicies(std::span<const uint8_t> value, std::size_t pos);
    TX509certificatePolicies(const TX509certificatePolicies& other) = default;

    std::u16string toString() const override;

    int size() const { return fsize; }
    // The identifier of the policy at index, empty when out of range.
    std::u16string getPolicyat(int index) const;
    // A copy of the policy at index, nullptr when out of range.
    std::unique_ptr<TpolicyInformation> getPolicyInfoat(int index) const;
    // Append a policy and rebuild the value.
    void setPolicy(const TpolicyInformation& policyinfo);
    void setPolicy(const std::u16string& policyoid);
    // Index of the first policy with that identifier, -1 when none.
    int containsPolicy(const std::u16string& oid) const;

private:
    void build();
    int fsize = 0;
    std::vector<TpolicyInformation> fpolicies;
};

// Policy mappings: SEQUENCE OF SEQUENCE { issuerDomainPolicy, subjectDomainPolicy }, held as the
// texts "issuer=subject". Critical.
class TX509PolicyMapping : public TX509basicExtension {
public:
    TX509PolicyMapping();
    TX509PolicyMapping(std::span<const uint8_t> value, std::size_t pos);
    TX509PolicyMapping(const TX509PolicyMapping& other) = default;

    std::u16string toString() const override;

    int count() const { return fCount; }
    // "issuer=subject", empty when out of range.
    std::u16string getMappingAt(int index) const;
    void setMapping(const std::u16string& issuerDomainPolicy, const std::u16string& subjectDomainPolicy);

private:
    void build();
    int fCount = 0;
    std::vector<std::u16string> fMappings;
};

// Subject alternative names: OCTET STRING { GeneralNames }. Not critical.
class TX509SubjectAltName : public TX509basicExtension {
public:
    TX509SubjectAltName();
    explicit TX509SubjectAltName(const Tgeneralnames& names);
    TX509SubjectAltName(std::span<const uint8_t> value, std::size_t pos);
    TX509SubjectAltName(const TX509SubjectAltName& other) = default;

    std::u16string toString() const override;

    // The first directory name (empty when there is none).
    TDistinguishedName DirectoryName() const;
    // The first personal / enterprise identifier among the other names, nullptr when none.
    const TpersonalID* PersonalId() const;
    const TenterprizeID* EnterprizeID() const;
    int emailcount() const;
    int uricount() const;
    int ipcount() const;
    int dnscount() const;
    // The texts of all names of that kind joined with ",".
    std::u16string emails() const { return fGeneralNames.getemails(); }
    std::u16string dns() const { return fGeneralNames.getdnss(); }
    std::u16string ip() const { return fGeneralNames.getips(); }
    std::u16string uri() const { return fGeneralNames.geturis(); }
    const Tgeneralnames& generalnames() const { return fGeneralNames; }
    // The e-mail address at index among the e-mail names, empty when out of range.
    std::u16string getEmailAt(int index) const;

    // Each setter appends one name (or replaces the list) and rebuilds the value.
    void setEmail(const std::u16string& email);
    void setDNS(const std::u16string& dnsname);
    void setURI(const std::u16string& uri);
    void setIP(const std::u16string& ip);
    void setDN(const TDistinguishedName& dn);
    void setOthername(const TpersonalID& perso);
    void setOthername(const TenterprizeID& enterprize);
    void setgeneralnames(const Tgeneralnames& names);

protected:
    TX509SubjectAltName(const char16_t* oid, const Tgeneralnames& names);
    TX509SubjectAltName(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos);
    virtual std::u16string title() const;
    virtual std::u16string namesLabel() const;
    void build();
    template <class F> void change(F f);
    int countOf(int code) const;

    Tgeneralnames fGeneralNames;
};

// Issuer alternative names: as the subject's, identifier "2.5.29.18".
class TX509IssuerAltName : public TX509SubjectAltName {
public:
    TX509IssuerAltName();
    explicit TX509IssuerAltName(const Tgeneralnames& names);
    TX509IssuerAltName(std::span<const uint8_t> value, std::size_t pos);
    TX509IssuerAltName(const TX509IssuerAltName& other) = default;

protected:
    std::u16string title() const override;
    std::u16string namesLabel() const override;
};

// Personal data of the subject (dates in local time, 0 when absent; empty texts are absent).
struct TpersonalData {
    double dataofBirth = 0;
    std::u16string placeofBirth;
    std::u16string gender;
    std::u16string countryOfCitizenship;
    std::u16string countryOfResidence;
    std::u16string drfo;
    std::u16string edrpou;
    std::u16string eddr;
};

// Subject directory attributes: SEQUENCE OF Attribute { type, SET { value } } carrying the
// personal data. Not critical.
class TX509SubjectDirectoryAttributes : public TX509basicExtension {
public:
    // The personal data; a non-empty edrpou replaces the one of apd.
    TX509SubjectDirectoryAttributes(const TpersonalData& apd, const std::u16string& edrpou);
    TX509SubjectDirectoryAttributes(const std::u16string& drfo, const std::u16string& edrpou,
                                    const std::u16string& eddr);
    explicit TX509SubjectDirectoryAttributes(const std::u16string& edrpou);
    TX509SubjectDirectoryAttributes(std::span<const uint8_t> value, std::size_t pos);
    TX509SubjectDirectoryAttributes(const TX509SubjectDirectoryAttributes& other) = default;

    std::u16string toString() const override;

    const TpersonalData& PersonalData() const { return fPersonalData; }
    const std::u16string& edrpou() const { return fedrpou; }
    const std::u16string& eddr() const { return feddr; }

private:
    void build();
    TpersonalData fPersonalData;
    std::u16string fedrpou;
    std::u16string feddr;
};

// Name constraints: SEQUENCE { [0] permitted GeneralSubtrees OPTIONAL, [1] excluded OPTIONAL }.
// Critical.
class TX509NameConstraints : public TX509basicExtension {
public:
    // Either list may be nullptr (absent).
    TX509NameConstraints(const TgeneralSubtrees* permitted, const TgeneralSubtrees* excluded);
    TX509NameConstraints(std::span<const uint8_t> value, std::size_t pos);
    TX509NameConstraints(const TX509NameConstraints& other);

    std::u16string toString() const override;

    const TgeneralSubtrees* permitted() const { return fpermitted.get(); }
    const TgeneralSubtrees* excluded() const { return fexcluded.get(); }

    // True when there are no permitted subtrees, or when at least one of the names matches every
    // permitted subtree (matchNameConstraint).
    bool ispermitted(const Tgeneralnames& names) const;
    // True when there are no permitted subtrees, or the name matches every permitted subtree.
    bool ispermitted(const TDistinguishedName& dn) const;
    // True when some name matches some excluded subtree (matchNameConstraint).
    bool isprohibitted(const Tgeneralnames& names) const;
    // True when prohibittedConstraint(dn) of some excluded subtree is true.
    bool isprohibitted(const TDistinguishedName& dn) const;

private:
    void build();
    std::unique_ptr<TgeneralSubtrees> fpermitted;
    std::unique_ptr<TgeneralSubtrees> fexcluded;
};

// Policy constraints: SEQUENCE { [0] requireExplicitPolicy, [1] inhibitPolicyMapping }, each
// optional (-1 when absent). Critical.
class TX509PolicyConstraints : public TX509basicExtension {
public:
    TX509PolicyConstraints(int requiredExplicitPolicy, int inhibitPolicymapping);
    TX509PolicyConstraints(std::span<const uint8_t> value, std::size_t pos);
    TX509PolicyConstraints(const TX509PolicyConstraints& other) = default;

    std::u16string toString() const override;

    int requiredExplicitPolicy() const { return frequiredExplicitPolicy; }
    int inhibitPolicymapping() const { return finhibitPolicymapping; }

private:
    int frequiredExplicitPolicy = -1;
    int finhibitPolicymapping = -1;
};

// Extended key usage: SEQUENCE OF KeyPurposeId. The flag is the one given (the certificate's).
class TX509Extendedkeyusage : public TX509basicExtension {
public:
    explicit TX509Extendedkeyusage(bool critical);
    TX509Extendedkeyusage(const std::vector<std::u16string>& keyusageoids, bool critical);
    TX509Extendedkeyusage(std::span<const uint8_t> value, std::size_t pos, bool critical);
    TX509Extendedkeyusage(const TX509Extendedkeyusage& other) = default;

    std::u16string toString() const override;

    int count() const { return fcount; }
    void setKeyUsage(const std::u16string& oid);
    // The identifier at index, empty when out of range.
    std::u16string getkeyusageat(int index) const;
    bool containsUsage(const std::u16string& oid) const;

private:
    void build();
    int fcount = 0;
    std::vector<std::u16string> fkeyusageoids;
};

// CRL distribution points: SEQUENCE OF DistributionPoint; the items are the URIs of the
// distributionPoint fullName forms (other name forms, reasons and cRLIssuer are passed over).
// Each item is written as DistributionPoint { [0] { [0] { [6] uri } } }. Not critical.
class TX509crlDistributionPoints : public TX509basicExtension {
public:
    TX509crlDistributionPoints();
    explicit TX509crlDistributionPoints(const std::vector<std::u16string>& items);
    TX509crlDistributionPoints(std::span<const uint8_t> value, std::size_t pos);
    TX509crlDistributionPoints(const TX509crlDistributionPoints& other) = default;

    std::u16string toString() const override;

    int count() const { return fcount; }
    // The URI at index, empty when out of range.
    std::u16string getDistributionPoint(int index) const;
    void setDistributionPoint(const std::u16string& uri);

protected:
    TX509crlDistributionPoints(const char16_t* oid, const std::vector<std::u16string>& items);
    TX509crlDistributionPoints(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos);
    virtual std::u16string title() const;
    void build();

    int fcount = 0;
    std::vector<std::u16string> fitems;
};

// Freshest CRL: as the distribution points, identifier "2.5.29.46".
class TX509FreshestCRL : public TX509crlDistributionPoints {
public:
    TX509FreshestCRL();
    explicit TX509FreshestCRL(const std::vector<std::u16string>& items);
    TX509FreshestCRL(std::span<const uint8_t> value, std::size_t pos);
    TX509FreshestCRL(const TX509FreshestCRL& other) = default;

protected:
    std::u16string title() const override;
};

// Inhibit any policy: INTEGER skipCerts. Not critical.
class TX509inhibitanypolicy : public TX509basicExtension {
public:
    explicit TX509inhibitanypolicy(int skipcerts);
    TX509inhibitanypolicy(std::span<const uint8_t> value, std::size_t pos);
    TX509inhibitanypolicy(const TX509inhibitanypolicy& other) = default;

    std::u16string toString() const override;
    int skipcerts() const { return fskipcerts; }

private:
    int fskipcerts = 0;
};

struct TaccessDescription {
    std::u16string faccessmethod;    // identifier
    std::u16string faccesslocation;  // URI
};

// Authority information access: SEQUENCE OF AccessDescription { method, [6] URI }; locations in
// other forms are passed over. Not critical.
class TX509AuthorityInfoAccess : public TX509basicExtension {
public:
    TX509AuthorityInfoAccess();
    TX509AuthorityInfoAccess(std::span<const uint8_t> value, std::size_t pos);
    TX509AuthorityInfoAccess(const TX509AuthorityInfoAccess& other) = default;
    ~TX509AuthorityInfoAccess() override = default;

    std::u16string toString() const override;

    int size() const { return fsize; }
    // The description at index; empty texts when out of range.
    TaccessDescription getInfo(int index) const;
    // Appends an OCSP server (authority) or a time-stamping server (subject).
    virtual void setInfo(const std::u16string& uri);
    void setCAIssuers(const std::u16string& uri);
    void setRepository(const std::u16string& uri);
    // Appends any access description.
    void setAccessDescription(const std::u16string& method, const std::u16string& uri);

protected:
    TX509AuthorityInfoAccess(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos);
    explicit TX509AuthorityInfoAccess(const char16_t* oid);
    virtual std::u16string title() const;
    void build();

    int fsize = 0;
    std::vector<TaccessDescription> faccessdescriptions;
};

// Subject information access: identifier "1.3.6.1.5.5.7.1.11".
class TX509SubjectInfoAccess : public TX509AuthorityInfoAccess {
public:
    TX509SubjectInfoAccess();
    TX509SubjectInfoAccess(std::span<const uint8_t> value, std::size_t pos);
    TX509SubjectInfoAccess(const TX509SubjectInfoAccess& other) = default;

    void setInfo(const std::u16string& uri) override;

protected:
    std::u16string title() const override;
};

// Qualified-certificate statements. Critical.
class TX509qsStatements : public TX509basicExtension {
public:
    // Empty texts and values <= 0 are left out. The limit is written with an amount below 1000
    // (divided by 10 while the exponent grows); acurrency is a three-letter code.
    TX509qsStatements(const std::u16string& aqcs, int aretention, int64_t moneyamount, const std::u16string& acurrency,
                      const std::u16string& aqcsdevice);
    TX509qsStatements(std::span<const uint8_t> value, std::size_t pos);
    TX509qsStatements(const TX509qsStatements& other) = default;

    std::u16string toString() const override;

    const std::u16string& ua_qcs_compliance() const { return fuaqcs; }
    const std::u16string& ua_qcs_device_compliance() const { return fuaqcsdevice; }
    int retention_period() const { return fretention; }
    // famount * 10^fexponent
    double moneylimitvalue() const;
    const std::u16string& currencyunit() const { return fcurrency; }
    int amount() const { return famount; }
    int exponent() const { return fexponent; }

private:
    std::u16string fuaqcs;
    std::u16string fuaqcsdevice;
    std::u16string fcurrency;
    int famount = 0;
    int fexponent = 0;
    int fretention = 0;
};

struct TBiometricData {
    int predifinedBiometricType = -1;       // 0 picture, 1 handwritten signature; -1: identifier used
    std::u16string biometricDataID;         // identifier when predifinedBiometricType is -1
    std::u16string hashAlgorithmOID;
    std::vector<uint8_t> sbox;              // 64 octets, or empty when none
    std::vector<uint8_t> biometricdataHash;
    std::u16string sourceDataUri;           // empty when none
};

// Biometric information: SEQUENCE OF BiometricData. Not critical.
class TX509BiometricInfo : public TX509basicExtension {
public:
    TX509BiometricInfo();
    TX509BiometricInfo(std::span<const uint8_t> value, std::size_t pos);
    TX509BiometricInfo(const TX509BiometricInfo& other) = default;

    std::u16string toString() const override;
    // Appends one entry and rebuilds the value.
    virtual void setData(const TBiometricData& data);

    int size() const { return fsize; }
    // The entry at index, nothing when out of range.
    std::optional<TBiometricData> getBiometricData(int index) const;

private:
    void build();
    int fsize = 0;
    std::vector<TBiometricData> fBiometricSyntax;
};

// CRL reason code: ENUMERATED. Not critical.
class TX509reasoncode : public TX509basicExtension {
public:
    explicit TX509reasoncode(int reasonCode);
    TX509reasoncode(std::span<const uint8_t> value, std::size_t pos);
    TX509reasoncode(const TX509reasoncode& other) = default;

    std::u16string toString() const override;
    int reasonCode() const { return freasonCode; }

private:
    int freasonCode = 0;
};

// Invalidity date: GeneralizedTime (local time held). Not critical.
class TX509invaliditydate : public TX509basicExtension {
public:
    explicit TX509invaliditydate(double invaliditydate);
    TX509invaliditydate(std::span<const uint8_t> value, std::size_t pos);
    TX509invaliditydate(const TX509invaliditydate& other) = default;

    std::u16string toString() const override;
    double invaliditydate() const { return finvaliditydate; }

private:
    double finvaliditydate = 0;
};

inline constexpr const char16_t* holdInstructionNoneOid = u"1.2.840.10040.2.1";
inline constexpr const char16_t* holdInstructionCallIssuerOid = u"1.2.840.10040.2.2";
inline constexpr const char16_t* holdInstructionRejectOid = u"1.2.840.10040.2.3";

// Hold instruction: OBJECT IDENTIFIER. Not critical.
class TX509HoldInstruction : public TX509basicExtension {
public:
    TX509HoldInstruction();  // none
    explicit TX509HoldInstruction(const std::u16string& holdinstruction);
    TX509HoldInstruction(std::span<const uint8_t> value, std::size_t pos);
    TX509HoldInstruction(const TX509HoldInstruction& other) = default;

    std::u16string toString() const override;

    const std::u16string& holdinstruction() const { return fHoldIntsruction; }
    bool reject() const { return fHoldIntsruction == holdInstructionRejectOid; }
    bool callIssuer() const { return fHoldIntsruction == holdInstructionCallIssuerOid; }
    bool none() const { return fHoldIntsruction == holdInstructionNoneOid; }
    void setReject();
    void setCallIssuer();

private:
    void build();
    std::u16string fHoldIntsruction;
};

// CRL number: INTEGER. Not critical.
class TX509CRLnumber : public TX509basicExtension {
public:
    explicit TX509CRLnumber(const TBigInt& crlnumber);
    TX509CRLnumber(std::span<const uint8_t> value, std::size_t pos);
    TX509CRLnumber(const TX509CRLnumber& other) = default;

    std::u16string toString() const override;
    const TBigInt& Crlnumber() const { return fcrlnumber; }

private:
    TBigInt fcrlnumber;
};

// Delta CRL indicator: INTEGER. Not critical.
class TX509deltaCRLIndicator : public TX509basicExtension {
public:
    explicit TX509deltaCRLIndicator(const TBigInt& deltacrlindicator);
    TX509deltaCRLIndicator(std::span<const uint8_t> value, std::size_t pos);
    TX509deltaCRLIndicator(const TX509deltaCRLIndicator& other) = default;

    std::u16string toString() const override;
    const TBigInt& deltaCRLIndicator() const { return fdeltacrlindicator; }

private:
    TBigInt fdeltacrlindicator;
};

// OCSP nonce: OCTET STRING of the nonce octets, held as a number (an INTEGER is read too).
// Not critical.
class TX509OCSPNonce : public TX509basicExtension {
public:
    explicit TX509OCSPNonce(const TBigInt& nonce);
    TX509OCSPNonce(std::span<const uint8_t> value, std::size_t pos);
    TX509OCSPNonce(const TX509OCSPNonce& other) = default;

    std::u16string toString() const override;
    TBigInt getNonce() const { return fnonce; }
    std::u16string hexnonce() const;

private:
    TBigInt fnonce;
};

// Netscape certificate type: BIT STRING of one octet. Not critical.
class TX509NetscapeCertType : public TX509basicExtension {
public:
    explicit TX509NetscapeCertType(uint8_t certType = 0);
    TX509NetscapeCertType(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeCertType(const TX509NetscapeCertType& other) = default;

    std::u16string toString() const override;

    uint8_t certType() const { return fCertType; }
    bool isSSLClient() const { return (fCertType & 0x80) != 0; }
    bool isSSLServer() const { return (fCertType & 0x40) != 0; }
    bool isSMIME() const { return (fCertType & 0x20) != 0; }
    bool isObjectSigner() const { return (fCertType & 0x10) != 0; }
    bool isSSLCA() const { return (fCertType & 0x04) != 0; }
    bool isSMIMECA() const { return (fCertType & 0x02) != 0; }
    bool isCAObjectSigner() const { return (fCertType & 0x01) != 0; }
    void setSSLClient() { setFlag(0x80); }
    void setSSLServer() { setFlag(0x40); }
    void setSMIME() { setFlag(0x20); }
    void setObjectSigner() { setFlag(0x10); }
    void setSSLCA() { setFlag(0x04); }
    void setSMIMECA() { setFlag(0x02); }
    void setCAObjectSigner() { setFlag(0x01); }

private:
    void setFlag(uint8_t bit);
    void build();
    uint8_t fCertType = 0;
};

// Common part of the extensions whose value is one character string (the Netscape texts as
// IA5String, the state registry codes as PrintableString; one octet per character).
class TX509stringExtension : public TX509basicExtension {
public:
    TX509stringExtension(const TX509stringExtension& other) = default;
    std::u16string toString() const override;

protected:
    TX509stringExtension(const char16_t* oid, uint8_t stringTag, const std::u16string& text);
    TX509stringExtension(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos);
    virtual std::u16string title() const = 0;

    std::u16string fText;
};

class TX509NetscapeBaseUrl : public TX509stringExtension {
public:
    explicit TX509NetscapeBaseUrl(const std::u16string& baseUrl);
    TX509NetscapeBaseUrl(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeBaseUrl(const TX509NetscapeBaseUrl& other) = default;
    const std::u16string& baseUrl() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeRevocationURL : public TX509stringExtension {
public:
    explicit TX509NetscapeRevocationURL(const std::u16string& revocationurl);
    TX509NetscapeRevocationURL(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeRevocationURL(const TX509NetscapeRevocationURL& other) = default;
    const std::u16string& revocationurl() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeCARevocationURL : public TX509stringExtension {
public:
    explicit TX509NetscapeCARevocationURL(const std::u16string& revocationurl);
    TX509NetscapeCARevocationURL(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeCARevocationURL(const TX509NetscapeCARevocationURL& other) = default;
    const std::u16string& CArevocationurl() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeCertRenewalURL : public TX509stringExtension {
public:
    explicit TX509NetscapeCertRenewalURL(const std::u16string& certrenewalurl);
    TX509NetscapeCertRenewalURL(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeCertRenewalURL(const TX509NetscapeCertRenewalURL& other) = default;
    const std::u16string& certrenewalurl() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeCAPolicyURL : public TX509stringExtension {
public:
    explicit TX509NetscapeCAPolicyURL(const std::u16string& capolicyUrl);
    TX509NetscapeCAPolicyURL(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeCAPolicyURL(const TX509NetscapeCAPolicyURL& other) = default;
    const std::u16string& capolicyUrl() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeSSLServerName : public TX509stringExtension {
public:
    explicit TX509NetscapeSSLServerName(const std::u16string& sslservername);
    TX509NetscapeSSLServerName(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeSSLServerName(const TX509NetscapeSSLServerName& other) = default;
    const std::u16string& netscapesslservername() const { return fText; }

protected:
    std::u16string title() const override;
};

class TX509NetscapeComment : public TX509stringExtension {
public:
    explicit TX509NetscapeComment(const std::u16string& comment);
    TX509NetscapeComment(std::span<const uint8_t> value, std::size_t pos);
    TX509NetscapeComment(const TX509NetscapeComment& other) = default;
    const std::u16string& netscapecomment() const { return fText; }

protected:
    std::u16string title() const override;
};

// ЄДРПОУ code of an enterprise: PrintableString. Not critical.
class TX509Edrpu : public TX509stringExtension {
public:
    explicit TX509Edrpu(const std::u16string& edrpu);
    TX509Edrpu(std::span<const uint8_t> value, std::size_t pos);
    TX509Edrpu(const TX509Edrpu& other) = default;
    const std::u16string& edrpu() const { return fText; }

protected:
    std::u16string title() const override;
};

// ДРФО code of a taxpayer: PrintableString. Not critical.
class TX509drfo : public TX509stringExtension {
public:
    explicit TX509drfo(const std::u16string& drfo);
    TX509drfo(std::span<const uint8_t> value, std::size_t pos);
    TX509drfo(const TX509drfo& other) = default;
    const std::u16string& drfo() const { return fText; }

protected:
    std::u16string title() const override;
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
    std::unique_ptr<TX509SubjectAltName> subjectAltname() const;
    std::unique_ptr<TX509IssuerAltName> issuerAltname() const;
    // built with the entry's own critical flag
    std::unique_ptr<TX509Extendedkeyusage> extendedkeyusage() const;
    std::unique_ptr<TX509qsStatements> qsStatements() const;
    std::unique_ptr<TX509SubjectDirectoryAttributes> subjectDirectoryAttributes() const;
    std::unique_ptr<TX509reasoncode> reasonCode() const;
    std::unique_ptr<TX509BiometricInfo> biometricInfo() const;
    std::unique_ptr<TX509invaliditydate> invaliditydate() const;
    std::unique_ptr<TX509CRLnumber> crlNumber() const;
    std::unique_ptr<TX509deltaCRLIndicator> deltaCRLNumber() const;
    std::unique_ptr<TX509certificatePolicies> CertificatePolicies() const;
    std::unique_ptr<TX509crlDistributionPoints> CRLDistributionpoints() const;
    std::unique_ptr<TX509FreshestCRL> freshestcrl() const;
    std::unique_ptr<TX509inhibitanypolicy> inhibitanypolicy() const;
    std::unique_ptr<TX509PolicyConstraints> policyconstraints() const;
    std::unique_ptr<TX509NameConstraints> nameConstraints() const;
    std::unique_ptr<TX509PolicyMapping> policymappings() const;
    std::unique_ptr<TX509HoldInstruction> holdinstruction() const;
    std::unique_ptr<TX509OCSPNonce> nonce() const;
    std::unique_ptr<TX509AuthorityInfoAccess> authorityinfoaccess() const;
    std::unique_ptr<TX509SubjectInfoAccess> Subjectinfoaccess() const;
    std::unique_ptr<TX509NetscapeCertType> netscapecerttype() const;
    std::unique_ptr<TX509NetscapeBaseUrl> netscapeBaseURL() const;
    std::unique_ptr<TX509NetscapeRevocationURL> netscapeRevocationURL() const;
    std::unique_ptr<TX509NetscapeCARevocationURL> netscapeCARevocationURL() const;
    std::unique_ptr<TX509NetscapeCertRenewalURL> netscapeCertRenewalurl() const;
    std::unique_ptr<TX509NetscapeCAPolicyURL> netscapecapolicyurl() const;
    std::unique_ptr<TX509NetscapeSSLServerName> netscapeSSLServerName() const;
    std::unique_ptr<TX509NetscapeComment> netscapeComment() const;
    std::unique_ptr<TX509Edrpu> edrpou() const;
    std::unique_ptr<TX509drfo> drfo() const;

private:
    const TX509basicExtension* find(const char16_t* oid) const;

    std::vector<TX509basicExtension> fext;
    std::vector<std::u16string> funknowncritical;
    std::vector<std::u16string> funknownnoncritical;
};
