#pragma once
// PKCS#12 in the Ukrainian algorithm profile: safe bags with their two attributes, safe contents,
// the data and encrypted-data content infos, the authenticated safe, the MAC data and the PFX
// envelope. Certificate bags are encrypted with PBES2 (PBKDF2 over HMAC-GOST 34.311, GOST 28147-89
// CFB); the MAC is HMAC-GOST 34.311 under a key from the PKCS#12 key derivation.
//
// Conventions of this unit:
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
#include <string_view>
#include <vector>

#include "platform/zebexception.h"
#include "pkcs/contentinfo.h"

class Pbkdfua;                 // pkcs/pkcs8v3.h
class TContentEncryptionAlgID; // pkcs/pkcs8v3.h

// Capacity of an authenticated safe and of decrypted safe contents inside the envelope.
inline constexpr std::size_t PKCS12_WORK_CAPACITY = 16000;

// ---------------------------------------------------------------------------------------------
// Bag attributes

// friendlyName: SEQUENCE { OID 1.2.840.113549.1.9.20, SET { BMPString } }.
class tfriendlynameattr {
public:
    explicit tfriendlynameattr(std::u16string name);
    // Decodes the attribute whose SEQUENCE tag is at data[position].
    tfriendlynameattr(std::span<const uint8_t> data, std::size_t position);

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;
    const std::u16string& friendlyname() const { return _friendlyname; }

private:
    std::u16string _friendlyname;
};

// localKeyId: SEQUENCE { OID 1.2.840.113549.1.9.21, SET { OCTET STRING } }.
class tlocalkeyidattr {
public:
    tlocalkeyidattr() = default;
    tlocalkeyidattr(std::span<const uint8_t> data, std::size_t position);

    void setlocalkeyid(std::span<const uint8_t> bytes);
    // Copies the identifier into out (resized to it); returns its length.
    int getlocalkeyid(std::vector<uint8_t>& out) const;
    const std::vector<uint8_t>& localkeyid() const { return _localkeyid; }
    int localkeyidlen() const { return static_cast<int>(_localkeyid.size()); }

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

private:
    std::vector<uint8_t> _localkeyid;
};

// ---------------------------------------------------------------------------------------------
// Safe bags and safe contents

class tpkcs12safebag {
public:
    // A bag of type bagId whose value is the given bytes (a complete PrivateKeyInfo,
    // EncryptedPrivateKeyInfo or certificate); no attributes.
    tpkcs12safebag(std::u16string bagId, std::span<const uint8_t> value);
    // Decodes the bag whose SEQUENCE tag is at data[position].
    tpkcs12safebag(std::span<const uint8_t> data, std::size_t position);
    tpkcs12safebag(const tpkcs12safebag& bag);
    tpkcs12safebag& operator=(const tpkcs12safebag& bag);
    tpkcs12safebag(tpkcs12safebag&&) noexcept;
    tpkcs12safebag& operator=(tpkcs12safebag&&) noexcept;
    ~tpkcs12safebag(); // wipes the value (a key bag holds a plain private key)

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

    void setfriendlynameattr(const tfriendlynameattr& fattr);
    void setlocalkeyidattr(const tlocalkeyidattr& localkeyid);
    std::optional<tfriendlynameattr> getfriendlynameattr() const;
    std::optional<tlocalkeyidattr> getlocalkeyidattr() const;
    std::u16string getfriendlyname() const;   // empty when the bag has none
    int getlocalkeyidattrlen() const;         // 0 when the bag has none
    // Copies the value into out (resized to it); returns its length.
    int getsafebagvalue(std::vector<uint8_t>& out) const;

    const std::u16string& safebagid() const { return _safebagid; }
    int safebagvaluelen() const { return static_cast<int>(_safebagvalue.size()); }
    const std::vector<uint8_t>& safebagvalue() const { return _safebagvalue; }

private:
    std::u16string _safebagid;
    std::vector<uint8_t> _safebagvalue;
    std::optional<tfriendlynameattr> _fattr;
    std::optional<tlocalkeyidattr> _localkeyid;
};

class tpkcs12safecontents {
public:
    tpkcs12safecontents() = default;
    // Decodes the SEQUENCE of bags whose tag is at data[position].
    tpkcs12safecontents(std::span<const uint8_t> data, std::size_t position);

    void addsafebag(const tpkcs12safebag& bag);
    // Copy of the bag at ind (from 0); none when ind is outside 0 .. size-1.
    std::optional<tpkcs12safebag> getsafebagat(int ind) const;
    int size() const { return static_cast<int>(_safebags.size()); }

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

private:
    std::vector<tpkcs12safebag> _safebags;
};

// A data content info whose content is an encoded safe contents.
class tpkcs12contentinfodata {
public:
    tpkcs12contentinfodata() = default;
    tpkcs12contentinfodata(std::span<const uint8_t> data, std::size_t position);
    tpkcs12contentinfodata(const tpkcs12contentinfodata&) = default;
    tpkcs12contentinfodata(tpkcs12contentinfodata&&) noexcept = default;
    tpkcs12contentinfodata& operator=(const tpkcs12contentinfodata& other);
    tpkcs12contentinfodata& operator=(tpkcs12contentinfodata&& other) noexcept;
    ~tpkcs12contentinfodata(); // wipes the content (a safe contents may hold a plain key bag)

    void setdata(std::span<const uint8_t> bytes);
    int getContent(std::vector<uint8_t>& out) const;   // returns its length
    const std::vector<uint8_t>& content() const { return _content; }
    int datasize() const { return static_cast<int>(_content.size()); }

    // SEQUENCE { OID data, [0] { OCTET STRING content } }; returns the length written.
    int encode(std::vector<uint8_t>& buffer, std::size_t position = 0) const;

private:
    std::vector<uint8_t> _content;
};

// PKCS#7 encrypted data with PBES2 (the whole content info: OID encrypted data, [0] { ... }).
class tpkcs7encrypteddata {
public:
    // Version 0, content type data, a copy of pbkdf, cipher GOST 28147-89 CFB, no own S-box table.
    explicit tpkcs7encrypteddata(const Pbkdfua& pbkdf);
    // Decodes the encrypted-data content info at data[position]. A scheme other than PBES2 is
    // kept as read (encode writes it back) but cannot be decrypted.
    tpkcs7encrypteddata(std::span<const uint8_t> data, std::size_t position);
    tpkcs7encrypteddata(const tpkcs7encrypteddata& cr);
    tpkcs7encrypteddata& operator=(const tpkcs7encrypteddata& cr);
    ~tpkcs7encrypteddata();

    void setdke(std::span<const uint8_t> table);  // 64-byte packed S-box table
    void setcontentid(std::u16string contentid);

    // PBKDF2 key from password, fresh random IV, GOST 28147-89 CFB.
    void encryptdata(std::u16string_view password, std::span<const uint8_t> content);
    // Decrypts into out (resized); returns the content length. A wrong password yields noise.
    // cmsexception "Unsupported content encryption algorithm" for a scheme other than PBES2.
    int decryptdata(std::u16string_view password, std::vector<uint8_t>& out) const;

    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

    int version() const { return _version; }
    const std::u16string& contentid() const { return _contentid; }
    const std::vector<uint8_t>& encryptedcontent() const { return _encryptedcontent; }
    bool isPBES2() const { return _pbkdf != nullptr; }
    const Pbkdfua* pbkdf() const { return _pbkdf.get(); }
    const TContentEncryptionAlgID* contentencalgid() const { return _contentencalgid.get(); }

private:
    int _version = 0;
    std::vector<uint8_t> _encryptedcontent;
    std::u16string _contentid;
    std::vector<uint8_t> _dke;
    std::unique_ptr<Pbkdfua> _pbkdf;
    std::unique_ptr<TContentEncryptionAlgID> _contentencalgid;
    std::u16string _cntcipherid;
    std::vector<uint8_t> _rawalgid; // algorithm identifier of a scheme other than PBES2, as read
};

class tpkcs12contentinfoencrypteddata {
public:
    explicit tpkcs12contentinfoencrypteddata(const tpkcs7encrypteddata& content);
    tpkcs12contentinfoencrypteddata(std::span<const uint8_t> data, std::size_t position);
    tpkcs12contentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& crcnt);
    tpkcs12contentinfoencrypteddata& operator=(const tpkcs12contentinfoencrypteddata& crcnt);
    ~tpkcs12contentinfoencrypteddata();

    int encode(std::vector<uint8_t>& buffer, std::size_t position = 0) const;
    tpkcs7encrypteddata getContent() const;          // copy
    const tpkcs7encrypteddata& content() const { return *_content; }

private:
    std::unique_ptr<tpkcs7encrypteddata> _content;
};

class tpkcs12authenticatedsafe {
public:
    tpkcs12authenticatedsafe() = default;
    // Decodes the SEQUENCE of content infos at data[position]: type data gives the data content
    // info, any other type the encrypted-data content info; a later one of a kind replaces an earlier.
    tpkcs12authenticatedsafe(std::span<const uint8_t> data, std::size_t position);

    void addContentinfodata(const tpkcs12contentinfodata& info);
    void addContentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& info);
    std::optional<tpkcs12contentinfodata> getContentinfodata() const;
    std::optional<tpkcs12contentinfoencrypteddata> getContentinfoencrypteddata() const;
    const tpkcs12contentinfodata* contentinfodata() const { return _contentinfodata ? &*_contentinfodata : nullptr; }
    const tpkcs12contentinfoencrypteddata* contentinfoencrypteddata() const
    {
        return _contentinfoencrypteddata ? &*_contentinfoencrypteddata : nullptr;
    }

    // Content type of the content info whose SEQUENCE tag is at data[position].
    static std::u16string getdatatype(std::span<const uint8_t> data, std::size_t position);

    // The data content info first, then the encrypted-data one, each when present.
    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

private:
    std::optional<tpkcs12contentinfodata> _contentinfodata;
    std::optional<tpkcs12contentinfoencrypteddata> _contentinfoencrypteddata;
};

class tmacdata {
public:
    explicit tmacdata(const Pbkdfua& kdf);   // copy of kdf, no MAC yet
    // Decodes MAC data; an iteration count above maxIterationCount raises cmsexception
    // "Iteration count above the limit of 200000" before any derivation.
    tmacdata(std::span<const uint8_t> data, std::size_t position);
    tmacdata(const tmacdata& mac);
    tmacdata& operator=(const tmacdata& mac);
    ~tmacdata();

    // PKCS#12 password form: UTF-16 big-endian plus two zero bytes; any length.
    void generatemac(std::u16string_view password, std::span<const uint8_t> data);
    // One byte per UTF-16 code unit (its low 8 bits).
    void generatemacPKCS8(std::u16string_view password, std::span<const uint8_t> data);
    // Recompute and compare all 32 bytes in constant time; false when no MAC is held.
    bool verifymac(std::u16string_view password, std::span<const uint8_t> data) const;
    bool verifymacPKCS8(std::u16string_view password, std::span<const uint8_t> data) const;

    int getmac(std::vector<uint8_t>& out) const;   // returns its length
    int macdatalen() const { return static_cast<int>(_macdata.size()); }
    const Pbkdfua& pbkdf() const { return *_pbkdf; }

    // SEQUENCE { SEQUENCE { SEQUENCE { OID GOST 34.311, NULL }, OCTET STRING mac }, OCTET STRING salt, INTEGER count }
    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;

private:
    std::unique_ptr<Pbkdfua> _pbkdf;
    std::vector<uint8_t> _macdata;
};

// A bag handed out by the envelope.
struct tpkcs12envdata {
    std::vector<uint8_t> pkcs8;      // bag value (key or certificate)
    int pkcs8len = 0;
    std::u16string friendlyname;     // empty when none
    std::vector<uint8_t> localkeyid; // empty when none
    int localkeyidlen = 0;
};

class tpkcs12envelope {
public:
    // Version 3, a copy of the authenticated safe, no MAC.
    explicit tpkcs12envelope(const tpkcs12authenticatedsafe& authosafe);
    // Decodes a PFX at data[position]. MAC data or PBKDF2 parameters above the work limits raise
    // cmsexception with iterationLimit / keyLengthLimit while decoding, before any derivation.
    tpkcs12envelope(std::span<const uint8_t> data, std::size_t position);
    tpkcs12envelope(const tpkcs12envelope& other);
    tpkcs12envelope& operator=(const tpkcs12envelope& other);
    ~tpkcs12envelope();

    void setmac(const tmacdata& mac);
    const tmacdata* macdata() const { return _macdata.get(); }

    // Writes the PFX; the encoded authenticated safe becomes the authenticated area.
    // cmsexception "Data exceeds the container capacity" above 16000 bytes of authenticated safe.
    int encode(std::vector<uint8_t>& buffer, std::size_t position);

    // MAC over the authenticated area; false when there is no MAC data or it does not match.
    bool verifyintegrity(std::u16string_view password) const;
    bool verifyintegrityPKCS8(std::u16string_view password) const;

    // Fills idata from the first bag of the data content info. False (idata unchanged) when the
    // container has no data content info or its safe contents holds no bag.
    [[nodiscard]] bool getKey(tpkcs12envdata& idata) const;
    // Decrypts the encrypted-data content info and fills idata from the bag at ind. False (idata
    // unchanged) when ind is outside 0 .. count-1 or there is no encrypted-data content info.
    [[nodiscard]] bool getcertandattrat(std::u16string_view password, tpkcs12envdata& idata, int ind) const;
    // The same, value only: out is resized to the value, outLength its length.
    [[nodiscard]] bool getCertAt(std::u16string_view password, std::vector<uint8_t>& out, int ind, int& outLength) const;
    // Number of bags in the encrypted-data content info (0 when there is none).
    int getbagsnumber(std::u16string_view password) const;

    tpkcs12authenticatedsafe getAuthenticatedsafe() const { return _authosave; }   // a copy
    const tpkcs12authenticatedsafe& authenticatedsafe() const { return _authosave; }
    const std::vector<uint8_t>& authenticatedarea() const { return _authenticatedarea; }
    int areasize() const { return static_cast<int>(_authenticatedarea.size()); }
    int version() const { return _version; }

private:
    tpkcs12safecontents decryptedcontents(std::u16string_view password) const;

    int _version = 3;
    tpkcs12authenticatedsafe _authosave;
    std::vector<uint8_t> _authenticatedarea;
    std::unique_ptr<tmacdata> _macdata;
};
