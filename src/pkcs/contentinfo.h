#pragma once
// Content info of type data and the error class shared by the PKCS#12 and CMS units.
//
// Conventions of the PKCS#12 and CMS units:
// - Encoders write at buffer[position], growing the vector when it is too short (never shrinking
//   it), and return the number of bytes written.
// - Decoders take the data and the position of the element's tag. Every length is checked against
//   the data; a malformed or truncated input raises cmsexception and never reads outside the data.
// - Object identifiers are dotted decimal UTF-16 text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/zebexception.h"

// Object identifiers of PKCS#12 and PKCS#7 used here (PBES2 and the GOST 28147-89 CFB identifier
// come from pkcs/pkcs8v3.h).
namespace pkcs12oid {
inline constexpr char16_t keyBag[] = u"1.2.840.113549.1.12.10.1.1";
inline constexpr char16_t shroudedKeyBag[] = u"1.2.840.113549.1.12.10.1.2";
inline constexpr char16_t certBag[] = u"1.2.840.113549.1.12.10.1.3";
inline constexpr char16_t x509Certificate[] = u"1.2.840.113549.1.9.22.1";
inline constexpr char16_t friendlyName[] = u"1.2.840.113549.1.9.20";
inline constexpr char16_t localKeyId[] = u"1.2.840.113549.1.9.21";
inline constexpr char16_t data[] = u"1.2.840.113549.1.7.1";
inline constexpr char16_t signedData[] = u"1.2.840.113549.1.7.2";
inline constexpr char16_t encryptedData[] = u"1.2.840.113549.1.7.6";
inline constexpr char16_t pbes2[] = u"1.2.840.113549.1.5.13";
inline constexpr char16_t gost28147cfb[] = u"1.2.804.2.1.1.1.1.1.1.3";
inline constexpr char16_t gost34311[] = u"1.2.804.2.1.1.1.1.2.1";
} // namespace pkcs12oid

// Error class of the PKCS#12 and CMS units: one class, several fixed messages.
class cmsexception : public zebexception {
public:
    explicit cmsexception(const std::string& message) : zebexception(message) {}

    static constexpr const char* invalidCoding = "Invalid coding";
    static constexpr const char* invalidOidCoding = "Invalid OID coding";
    static constexpr const char* invalidOid = "Invalid OID";
    static constexpr const char* inadmissibleData = "Inadmissible data encoding";
    // Raised when an authenticated safe or decrypted safe contents exceeds 16000 bytes.
    static constexpr const char* dataTooLong = "Data exceeds the container capacity";
    // Raised when encrypted data uses a scheme other than PBES2 and is to be decrypted.
    static constexpr const char* unsupportedEncryption = "Unsupported content encryption algorithm";
    // Raised by getters when the MAC data, a content info or a bag asked for is missing.
    static constexpr const char* missingPart = "Missing container part";
    // Raised before any derivation when the MAC data or PBKDF2 parameters ask for more iterations
    // (or a longer key) than maxIterationCount / maxDerivedKeyLength of pkcs/pkcs8v3.h allow.
    static constexpr const char* iterationLimit = "Iteration count above the limit of 200000";
    static constexpr const char* keyLengthLimit = "Derived key length above the limit of 32 bytes";
};

// ---------------------------------------------------------------------------------------------
// Content info of type data (also the base of the CMS signed data)

class tplaindata {
public:
    // contentlength: -1 no content, 0 streamed content of unknown length, >0 that many bytes.
    tplaindata();                       // data, streamed (contentlength 0)
    explicit tplaindata(int cntlen);    // data, given content length
    tplaindata(std::u16string cntoid, int cntlen);
    // Decodes a content info header at data[position]: contenttype, contentlen and encodinglen
    // (the offset of the content from position). cmsexception "Invalid coding", "Invalid OID
    // coding" or "Invalid OID" on malformed input.
    tplaindata(std::span<const uint8_t> data, std::size_t position);
    virtual ~tplaindata();

    // Writes everything up to the content (the whole element when there is none);
    // encodinglen := bytes written. Returns that length.
    virtual int encode(std::vector<uint8_t>& buffer, std::size_t position);
    // Copies contentlen bytes of content to buffer[position] (directly after what encode wrote);
    // encodinglen grows by them. Returns the number of bytes written.
    virtual int setdata(std::span<const uint8_t> content, std::vector<uint8_t>& buffer, std::size_t position);
    // Streamed form: appends chunk to the pending content and writes every complete 1024-byte
    // OCTET STRING to the end of out. Returns the number of bytes appended to out.
    virtual int filternext(std::span<const uint8_t> chunk, std::vector<uint8_t>& out);
    // Writes the remaining content as a last, shorter OCTET STRING and the four closing zero bytes.
    virtual int filterdone(std::vector<uint8_t>& out);
    // Streams the whole of infile as the content of a streamed content info into outfile.
    // Throws std::runtime_error on an input/output failure.
    virtual void filterfile(const std::filesystem::path& infile, const std::filesystem::path& outfile);

    // For a decoded content info with a definite content: copies the contentlen content bytes
    // into out. data is the buffer given to the decoding constructor (the content lies encodinglen
    // bytes behind the element's position). cmsexception "Inadmissible data encoding" when
    // contentlen is 0 or -1, "Invalid coding" when the content does not lie inside data.
    int getdata(std::span<const uint8_t> data, std::vector<uint8_t>& out) const;

    // Reverse direction: resets the reader (init), then feeds encoded bytes piecewise. Content
    // bytes found so far are appended to out. Returns 1 once the whole element has been read,
    // 0 while more is needed. With last = true a still incomplete element raises cmsexception.
    void init();
    int extractdatanext(std::span<const uint8_t> chunk, std::vector<uint8_t>& out, bool last = false);
    // Writes the content of the content info (definite or streamed) held in infile to outfile.
    void extracttofile(const std::filesystem::path& infile, const std::filesystem::path& outfile);
    // Once extractdatanext answered 1: the number of encoded bytes the element took.
    long long extractedlength() const { return xconsumed; }

    const std::u16string& contenttype() const { return contentoid; }
    int contentlen() const { return contentlength; }
    int encodinglen() const { return encodinglength; }

protected:
    std::u16string contentoid;
    int contentlength = 0;
    int encodinglength = 0;
    int currentpos = 0;              // bytes pending in buffer (streamed writing)
    std::vector<uint8_t> buffer;     // pending streamed content, at most 1024 bytes

private:
    std::size_t fstart = 0;          // position of the decoded element in its data

    // State of the streamed reader.
    std::vector<uint8_t> xpending;
    long long xfed = 0;
    long long xconsumed = 0;
    int xstage = 0;
    long long xremaining = 0;
    bool xindefinite = false;
    int xdepth = 0;
};
