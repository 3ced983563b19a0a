#pragma once
// CMS (PKCS#7) signed data. The program writes it as a certificate bundle: no content, no signers,
// the certificates owner, intermediate and root. The signer info and its attribute classes carry
// their fields through encoding and decoding.
//
// Conventions are those of pkcs/contentinfo.h: encoders write at buffer[position] (growing the
// vector) and return the length; decoders take the data and the position of the element's tag and
// raise cmsexception on malformed or truncated input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pkcs/contentinfo.h"

class TX509Certificate; // x509/x509certificateunitv3.h

// Signed attributes, unsigned attributes and policy qualifiers known to TsignerInfo.
namespace cmsoid {
inline constexpr char16_t contentType[] = u"1.2.840.113549.1.9.3";
inline constexpr char16_t messageDigest[] = u"1.2.840.113549.1.9.4";
inline constexpr char16_t signingTime[] = u"1.2.840.113549.1.9.5";
inline constexpr char16_t counterSignature[] = u"1.2.840.113549.1.9.6";
inline constexpr char16_t signingCertificateV2[] = u"1.2.840.113549.1.9.16.2.47";
inline constexpr char16_t signaturePolicy[] = u"1.2.840.113549.1.9.16.2.15";
inline constexpr char16_t contentTimeStamp[] = u"1.2.840.113549.1.9.16.2.20";
inline constexpr char16_t signatureTimeStamp[] = u"1.2.840.113549.1.9.16.2.14";
inline constexpr char16_t spqCps[] = u"1.2.840.113549.1.9.16.5.1";
inline constexpr char16_t spqUserNotice[] = u"1.2.840.113549.1.9.16.5.2";
} // namespace cmsoid

// Decoding messages of the signed data (all raised as cmsexception).
namespace cmsmessages {
inline constexpr const char* invalidInitialTag = "Invalid initial tag";
inline constexpr const char* invalidOidTag = "Invalid OID tag";
inline constexpr const char* invalidOid = "Invalid OID";
inline constexpr const char* invalidDataType = "Invalid data type";
inline constexpr const char* invalidDataTag = "Invalid data tag";
inline constexpr const char* invalidVersionTag = "Invalid version tag";
inline constexpr const char* invalidVersionLength = "Invalid version length";
inline constexpr const char* invalidVersion = "Invalid version";
inline constexpr const char* invalidMessageDigestTag = "Invalid message digest tag";
inline constexpr const char* invalidMessageDigestOid = "Invalid message digest OID";
inline constexpr const char* invalidEncoding = "Invalid encoding";
inline constexpr const char* invalidCertificateTag = "Invalid certificate tag";
inline constexpr const char* invalidSignerInfoTag = "Invalid signer info tag";
} // namespace cmsmessages

// Policy qualifier: a CPS address or a user notice text.
class TSigPolicyQualifierInfo {
public:
    // oid cmsoid::spqCps (text: the URI, IA5String) or cmsoid::spqUserNotice (text: explicit text).
    TSigPolicyQualifierInfo(std::u16string oid, std::u16string text);
    TSigPolicyQualifierInfo(std::span<const uint8_t> data, std::size_t position);

    int getEncoded(std::vector<uint8_t>& buffer, std::size_t position) const;
    std::u16string toString() const;
    const std::u16string& oid() const { return foid; }
    const std::u16string& text() const { return ftext; }

private:
    std::u16string foid;
    std::u16string ftext;
};

// SignaturePolicyId: policy identifier, hash of the policy and qualifiers.
class TSignaturePolicyID {
public:
    TSignaturePolicyID(std::u16string policyoid, std::u16string hashoid, std::span<const uint8_t> policyhash);
    TSignaturePolicyID(std::span<const uint8_t> data, std::size_t position);

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;
    const std::u16string& policyoid() const { return fpolicyoid; }
    const std::u16string& hashoid() const { return fhashoid; }
    int getpolicyhash(std::vector<uint8_t>& out) const;   // returns its length
    int getpolicyinformationsize() const { return static_cast<int>(fqualifiers.size()); }
    const TSigPolicyQualifierInfo* getpolicyinformationat(int ind) const;
    void setpolicyinformation(const TSigPolicyQualifierInfo& info);

private:
    std::u16string fpolicyoid;
    std::u16string fhashoid;
    std::vector<uint8_t> fpolicyhash;
    std::vector<TSigPolicyQualifierInfo> fqualifiers;
};

// ESSCertIDv2 of a signing certificate: hash algorithm, certificate hash, issuer and serial.
class TPKCS7ESSCertIDv2 {
public:
    // issuerName: DER Name of the certificate's issuer (may be empty: no issuerSerial written);
    // serial: content octets of the serial number INTEGER.
    TPKCS7ESSCertIDv2(std::u16string hashoid, std::span<const uint8_t> certhash,
                      std::span<const uint8_t> issuerName, std::span<const uint8_t> serial);
    TPKCS7ESSCertIDv2(std::span<const uint8_t> data, std::size_t position);

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;
    const std::u16string& hashoid() const { return fhashoid; }
    const std::vector<uint8_t>& certhash() const { return fcerthash; }
    const std::vector<uint8_t>& issuer() const { return fissuer; }
    const std::vector<uint8_t>& serial() const { return fserial; }

private:
    std::u16string fhashoid;
    std::vector<uint8_t> fcerthash;
    std::vector<uint8_t> fissuer;
    std::vector<uint8_t> fserial;
};

// One signer: identifier, digest algorithm, signed attributes, signature, unsigned attributes.
class TsignerInfo {
public:
    // Signer identifier by issuer and serial number (version 1), or by subject key identifier
    // (version 3) when usekeyid is true. issuerName is a DER Name, serial the INTEGER content octets.
    TsignerInfo(std::span<const uint8_t> issuerName, std::span<const uint8_t> serial,
                std::u16string digestoid, std::u16string signatureoid);
    TsignerInfo(std::span<const uint8_t> subjectkeyid, std::u16string digestoid, std::u16string signatureoid);
    // From a signer certificate (its issuer and serial, or its subject key identifier).
    static std::unique_ptr<TsignerInfo> fromCertificate(const TX509Certificate& cert, std::u16string digestoid,
                                                        std::u16string signatureoid, bool usekeyid);
    TsignerInfo(std::span<const uint8_t> data, std::size_t position);
    TsignerInfo(const TsignerInfo& other);
    TsignerInfo& operator=(const TsignerInfo& other);
    ~TsignerInfo();

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

    int version() const { return fversion; }
    bool usesKeyId() const { return fversion == 3; }
    const std::vector<uint8_t>& issuer() const { return fissuer; }
    const std::vector<uint8_t>& serial() const { return fserial; }
    const std::vector<uint8_t>& subjectkeyid() const { return fskid; }
    const std::u16string& digestoid() const { return fdigestoid; }
    const std::u16string& signatureoid() const { return fsignatureoid; }

    // Signed attributes (each setter replaces an attribute of the same type).
    void setContentType(const std::u16string& oid);
    void setMessageDigest(std::span<const uint8_t> digest);
    void setSigningTime(double localtime);
    void setSigningCertificateV2(const TPKCS7ESSCertIDv2& certid);
    void setSignaturePolicy(const TSignaturePolicyID& policy);
    void setContentTimeStamp(std::span<const uint8_t> token);   // a DER ContentInfo
    std::u16string getContentType() const;                       // empty when absent
    std::vector<uint8_t> getMessageDigest() const;               // empty when absent
    bool getSigningTime(double& localtime) const;
    std::unique_ptr<TPKCS7ESSCertIDv2> getSigningCertificateV2() const;
    std::unique_ptr<TSignaturePolicyID> getSignaturePolicy() const;
    std::vector<uint8_t> getContentTimeStamp() const;
    // The DER SET OF the signed attributes (tag 0x31), the bytes a signature covers; rebuilt by
    // refreshSignedAttr after attribute changes (the setters call it).
    void refreshSignedAttr();
    const std::vector<uint8_t>& signedAttrEncoding() const { return fsignedattrenc; }
    int signedAttrCount() const { return static_cast<int>(fsigned.size()); }

    void setSignature(std::span<const uint8_t> signature);
    const std::vector<uint8_t>& signature() const { return fsignature; }

    // Unsigned attributes.
    void setSignatureTimeStamp(std::span<const uint8_t> token);
    std::vector<uint8_t> getSignatureTimeStamp() const;
    void addCounterSigner(const TsignerInfo& signer);
    void removeCounterSigner(int ind);
    void replaceCounterSigner(int ind, const TsignerInfo& signer);
    int getCounterSignerSize() const { return static_cast<int>(fcounters.size()); }
    const TsignerInfo* getCounterSignerAt(int ind) const;

    // An attribute as held: identifier and the encoded values (each a complete DER element).
    struct Tattribute {
        std::u16string oid;
        std::vector<std::vector<uint8_t>> values;
    };

private:
    TsignerInfo();
    // Counter-signatures nest; depth bounds the nesting a decoded input may have.
    void decode(std::span<const uint8_t> data, std::size_t position, int depth);
    void setsigned(const std::u16string& oid, std::vector<uint8_t> value);
    const Tattribute* findsigned(const std::u16string& oid) const;

    int fversion = 1;
    std::vector<uint8_t> fissuer;
    std::vector<uint8_t> fserial;
    std::vector<uint8_t> fskid;
    std::u16string fdigestoid;
    std::vector<Tattribute> fsigned;
    std::vector<uint8_t> fsignedattrenc;
    std::u16string fsignatureoid;
    std::vector<uint8_t> fsignature;
    std::vector<Tattribute> funsigned;     // other than counter-signatures
    std::vector<TsignerInfo> fcounters;
};

class TsignedData : public tplaindata {
public:
    TsignedData();                                     // content type data, streamed (0)
    explicit TsignedData(int datalen);                 // -1: no content
    TsignedData(int datalen, std::u16string contenttype);
    // Decodes a signed-data content info at data[position]; cmsexception with the messages above.
    // Each certificate is also decoded as a TX509Certificate: an undecodable one raises the
    // certificate unit's exception (x509exception, extensionexception).
    TsignedData(std::span<const uint8_t> data, std::size_t position);
    ~TsignedData() override;
    TsignedData(const TsignedData&) = delete;
    TsignedData& operator=(const TsignedData&) = delete;

    void adddata(std::span<const uint8_t> data);
    // Certificates added either way are kept in one list, in the order added, and all are
    // written, raw ones byte for byte, objects by their encoding (getEncoded).
    void addBinaryCertificate(std::span<const uint8_t> bytes);
    // Appends a copy unless a certificate with the same encoding is already held.
    void addCertificate(const TX509Certificate& C);
    void addSigner(std::unique_ptr<TsignerInfo> signer);
    void setMdOid(const std::u16string& oid);
    void setfixed();

    int getDataLen() const { return static_cast<int>(fdata.size()); }
    int getdata(std::vector<uint8_t>& out) const;
    int getCertificateSize() const { return fcertsize; }
    // Copy of the certificate object at ind (for a certificate added raw: decoded from its bytes);
    // nullptr when ind is out of range.
    std::unique_ptr<TX509Certificate> getCertificateAt(int ind) const;
    // Length and bytes of the certificate at ind as written (0 when out of range).
    int getbinarycertlen(int ind) const;
    int getbinarycert(std::vector<uint8_t>& out, int ind) const;     // returns the length
    int getSignerSize() const { return static_cast<int>(fsigners.size()); }
    const TsignerInfo* getSignerAt(int ind) const;
    int getMdOidSize() const { return static_cast<int>(fmdoids.size()); }
    std::u16string getMdOidAt(int ind) const;                        // empty when out of range
    int datatype() const { return fdatatype; }

    // Writes the whole signed-data content info; returns its length.
    int encode(std::vector<uint8_t>& buffer, std::size_t position) override;

private:
    std::vector<uint8_t> fdata;
    std::vector<std::unique_ptr<TsignerInfo>> fsigners;
    // Parallel lists: the object (nullptr for a certificate added raw) and the encoding.
    std::vector<std::unique_ptr<TX509Certificate>> fcerts;
    int fcertsize = 0;
    std::vector<std::vector<uint8_t>> fbinarycert;
    std::vector<std::u16string> fmdoids;
    int fdatatype = 0;
};
