#include "app/core/keycontainer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/dstu4145v3.h"
#include "platform/bytecursor.h"
#include "platform/securewipe.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

namespace {

// 1.2.804.2.1.1.1.1.3.1.1, the algorithm of the rebuilt second key
const uint8_t kDstuOid[] = {0x06, 0x0B, 0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01};

// Fixed parts of the decrypted body: the version INTEGER 02 01 00 and the first private key
// element, OCTET STRING 04 20 with its 32 key bytes.
constexpr size_t kVersionLength = 3;
constexpr size_t kFirstKeyElementLength = 34;
// The S-box table of the second key's parameters: OCTET STRING 04 40 with its 64 bytes.
constexpr size_t kSboxLength = 64;

// An element header as this container writes it.
struct Header {
    size_t headerLength = 0;
    size_t contentLength = 0;
    size_t total() const { return headerLength + contentLength; }
};

// Any length form: 0x82 + two bytes, 0x81 + one byte, otherwise the byte itself (this container's
// own rule: 0x80 and 0x83 and above are lengths, not length forms).
std::optional<Header> anyForm(std::span<const uint8_t> d, size_t pos)
{
    TByteCursor cur(d);
    uint8_t tag = 0;
    uint8_t first = 0;
    if (!cur.seek(pos) || !cur.readByte(tag) || !cur.readByte(first)) return std::nullopt;
    Header h;
    if (first == 0x82 || first == 0x81) {
        const size_t lengthOctets = first & 0x7Fu;
        uint32_t length = 0;
        if (!cur.readUint(lengthOctets, length)) return std::nullopt;
        h.headerLength = 2 + lengthOctets;
        h.contentLength = length;
    } else {
        h.headerLength = 2;
        h.contentLength = first;
    }
    return h;
}

// Short form: the byte after the tag is the length.
std::optional<Header> shortForm(std::span<const uint8_t> d, size_t pos)
{
    TByteCursor cur(d);
    uint8_t tag = 0;
    uint8_t length = 0;
    if (!cur.seek(pos) || !cur.readByte(tag) || !cur.readByte(length)) return std::nullopt;
    return Header{2, length};
}

// Does the whole element (header + content) lie inside the data?
bool inside(std::span<const uint8_t> d, size_t pos, const Header& h)
{
    return bytesAvailable(d.size(), static_cast<long long>(pos), static_cast<long long>(h.total()));
}

// An element at pos of `area` with the given tag, read with the given length form and lying wholly
// inside `area`: its content and its total size.
struct Entered {
    std::span<const uint8_t> content;
    size_t total = 0;
};

std::optional<Entered> enter(std::span<const uint8_t> area, size_t pos, bool shortOnly, uint8_t tag)
{
    auto h = shortOnly ? shortForm(area, pos) : anyForm(area, pos);
    if (!h || area[pos] != tag || !inside(area, pos, *h)) return std::nullopt;
    return Entered{area.subspan(pos + h->headerLength, h->contentLength), h->total()};
}

struct SecondKeyParts {
    std::span<const uint8_t> k2;  // the B - 1 key bytes
    std::span<const uint8_t> z;   // the curve element, whole
    std::span<const uint8_t> s;   // the 64-byte S-box table
};

// The content of the attributes element, when it holds the four-attribute second-key layout:
// two attributes skipped, a third whose value set holds the key as a BIT STRING, a fourth whose
// value set holds the parameters SEQUENCE { curve, OCTET STRING of 64 bytes }. The attribute types
// are not checked; every part must carry its tag and lie inside its parent.
std::optional<SecondKeyParts> secondKeyParts(std::span<const uint8_t> attrs)
{
    size_t q = 0;
    for (int i = 0; i < 2; ++i) {
        auto skipped = enter(attrs, q, true, 0x30);
        if (!skipped) return std::nullopt;
        q += skipped->total;
    }
    auto third = enter(attrs, q, true, 0x30);
    if (!third) return std::nullopt;
    q += third->total;
    auto type3 = enter(third->content, 0, true, 0x06);
    if (!type3) return std::nullopt;
    auto set3 = enter(third->content, type3->total, true, 0x31);
    if (!set3) return std::nullopt;
    auto bits = enter(set3->content, 0, true, 0x03);  // unused-bits byte, then B - 1 key bytes
    if (!bits || bits->content.size() < 2) return std::nullopt;

    auto fourth = enter(attrs, q, false, 0x30);
    if (!fourth) return std::nullopt;
    auto type4 = enter(fourth->content, 0, true, 0x06);
    if (!type4) return std::nullopt;
    auto set4 = enter(fourth->content, type4->total, false, 0x31);
    if (!set4) return std::nullopt;
    auto params = enter(set4->content, 0, false, 0x30);
    if (!params) return std::nullopt;
    const auto p = params->content;
    auto curve = anyForm(p, 0);
    if (!curve || !inside(p, 0, *curve)) return std::nullopt;
    const size_t c = curve->total();
    TByteCursor sbox(p, c);
    uint8_t sboxTag = 0;
    uint8_t sboxLength = 0;
    std::span<const uint8_t> table;
    if (!sbox.readByte(sboxTag) || !sbox.readByte(sboxLength) || sboxTag != 0x04 || sboxLength != kSboxLength ||
        !sbox.readBytes(kSboxLength, table))
        return std::nullopt;
    return SecondKeyParts{bits->content.subspan(1), p.first(c), table};
}

int decodePkcs12(std::u16string_view zebPassword, std::span<const uint8_t> container, TSecureBytes& key1,
                 TSecureBytes& plainKey1)
{
    tpkcs12envelope envelope(container, 0);
    if (!envelope.verifyintegrity(zebPassword)) return zebkey::pfxWrongPassword;
    tpkcs12envdata data;
    if (!envelope.getKey(data)) return zebkey::pfxUnusable;
    if (data.pkcs8len < 0 || data.pkcs8len > keyBlobCapacity || static_cast<size_t>(data.pkcs8len) > data.pkcs8.size())
        return zebkey::keyTooLarge;
    key1.assign(data.pkcs8.begin(), data.pkcs8.begin() + data.pkcs8len);
    // the key bag in the clear, as it is stored (a bag that does not open leaves it empty)
    Tpkcs8encryption dec;
    dec.setCZOmode(1);
    int plainLength = 0;
    bool opened = false;
    try {
        opened = dec.decrypt(zebPassword, key1, plainLength, plainKey1) == pkcs8result::Ok && plainLength >= 0 &&
                 static_cast<size_t>(plainLength) <= plainKey1.size();
    } catch (const pkcs8exception& e) {
        if (e.workLimit()) throw;  // a bag that asks for too much work is refused here, not taken as unopened
    } catch (const zebexception&) {
    }
    if (opened)
        plainKey1.resize(static_cast<size_t>(plainLength));
    else
        plainKey1.clear();
    return zebkey::pfxInput;
}

// Whether a PrivateKeyInfo in the clear loads as a DSTU 4145 signing key (curve and scalar usable).
bool loadsAsDstuKey(std::span<const uint8_t> privateKeyInfo)
{
    try {
        const Tdstu4145Signature signer(Tdstu4145Signature::TPlainKey{}, privateKeyInfo, 0);
        return true;
    } catch (const zebexception&) {
        return false;
    }
}

int encryptInto(Tpkcs8encryption& enc, std::u16string_view password, std::span<const uint8_t> plain,
                TSecureBytes& blob)
{
    std::vector<uint8_t> out;
    int len = 0;
    if (enc.encrypt(password, plain, out, len) != pkcs8result::Ok) return zebkey::encryptFailed;
    if (len < 0 || len > keyBlobCapacity || static_cast<size_t>(len) > out.size()) return zebkey::keyTooLarge;
    out.resize(static_cast<size_t>(len));
    blob = std::move(out);
    return zebkey::decoded;
}

// The parts of a container before anything is decrypted.
struct TContainerParts {
    bool pkcs12 = false;                  // a PKCS#12 file (an INTEGER follows the outer header)
    std::span<const uint8_t> tail;        // the tail block
    std::span<const uint8_t> ciphertext;  // the encrypted body
    bool usualTags = false;               // SEQUENCE { OID, SEQUENCE { OCTET STRING, OCTET STRING } }, OCTET STRING
};

// Walks the container's outer layers: zebkey::decoded, zebkey::notAContainer (no SEQUENCE) or
// zebkey::truncated.
int containerParts(std::span<const uint8_t> c, TContainerParts& parts)
{
    if (c.empty() || c[0] != 0x30) return zebkey::notAContainer;
    auto outer = anyForm(c, 0);
    if (!outer) return zebkey::truncated;
    size_t p = outer->headerLength;
    if (p >= c.size()) return zebkey::truncated;
    if (c[p] == 0x02) {
        parts.pkcs12 = true;
        return zebkey::decoded;
    }
    // the container: protection element, then the encrypted body
    // (the reader takes the tags as they come; usualTags records whether they are this container's)
    std::array<uint8_t, 6> tags{};
    auto protection = anyForm(c, p);  // entered
    if (!protection) return zebkey::truncated;
    tags[0] = c[p];
    p += protection->headerLength;
    auto first = shortForm(c, p);  // skipped whole
    if (!first || !inside(c, p, *first)) return zebkey::truncated;
    tags[1] = c[p];
    p += first->total();
    auto second = shortForm(c, p);  // entered
    if (!second) return zebkey::truncated;
    tags[2] = c[p];
    p += second->headerLength;
    auto tailElement = shortForm(c, p);  // its content is the tail block
    if (!tailElement || !inside(c, p, *tailElement)) return zebkey::truncated;
    tags[3] = c[p];
    parts.tail = c.subspan(p + tailElement->headerLength, tailElement->contentLength);
    p += tailElement->total();
    auto unused = shortForm(c, p);  // read, not used
    if (!unused || !inside(c, p, *unused)) return zebkey::truncated;
    tags[4] = c[p];
    p += unused->total();
    auto body = anyForm(c, p);
    if (!body || !inside(c, p, *body)) return zebkey::truncated;
    tags[5] = c[p];
    parts.ciphertext = c.subspan(p + body->headerLength, body->contentLength);
    parts.usualTags = tags == std::array<uint8_t, 6>{0x30, 0x06, 0x30, 0x04, 0x04, 0x04};
    return zebkey::decoded;
}

// ---------------------------------------------------------------------------------------------
// PKCS#12 files of other writers

using cspan = std::span<const uint8_t>;

// The elements of a definite-length element's content; empty on any fault.
std::vector<std::pair<int, cspan>> elementsOf(cspan content)
{
    std::vector<std::pair<int, cspan>> out;
    for (size_t pos = 0; pos < content.size();) {
        DerHeader h;
        cspan c;
        if (readElement(content, pos, h, c) != derresult::Ok) return {};
        out.emplace_back(h.tag, c);
        pos += static_cast<size_t>(h.headerLength) + c.size();
    }
    return out;
}

// The content of the single element that `element` is (its tag checked), or nullopt.
std::optional<cspan> contentOf(cspan element, int tag)
{
    DerHeader h;
    cspan c;
    if (readElement(element, 0, h, c) != derresult::Ok || h.tag != tag) return std::nullopt;
    return c;
}

std::u16string oidAt(cspan content, size_t pos = 0)
{
    std::u16string oid;
    if (decodeOID(content, pos, oid) != derresult::Ok) oid.clear();
    return oid;
}

struct TOidName {
    const char16_t* oid;
    const char16_t* name;
};

std::u16string nameOf(const std::u16string& oid, std::initializer_list<TOidName> names)
{
    for (const auto& n : names)
        if (oid == n.oid) return n.name;
    return oid;
}

const char16_t* const kGostHashOid = u"1.2.804.2.1.1.1.1.2.1";
const char16_t* const kGostCipherOid = u"1.2.804.2.1.1.1.1.1.1.3";
const char16_t* const kPbes2Oid = u"1.2.840.113549.1.5.13";

// Name of an encryption AlgorithmIdentifier (its content); empty when it is PBES2 over GOST 28147-89.
std::u16string foreignEncryption(cspan algorithm)
{
    const auto parts = elementsOf(algorithm);
    if (parts.empty() || parts[0].first != dertag::ObjectIdentifier) return u"?";
    const std::u16string oid = oidAt(algorithm);
    if (oid == kPbes2Oid) {
        // PBES2-params: SEQUENCE { keyDerivationFunc, encryptionScheme }
        if (parts.size() < 2 || parts[1].first != dertag::Sequence) return u"PBES2";
        const auto params = elementsOf(parts[1].second);
        if (params.size() != 2 || params[1].first != dertag::Sequence) return u"PBES2";
        const std::u16string cipher = oidAt(params[1].second);
        if (cipher == kGostCipherOid) return {};
        return nameOf(cipher, {{u"2.16.840.1.101.3.4.1.2", u"AES-128-CBC"},
                               {u"2.16.840.1.101.3.4.1.22", u"AES-192-CBC"},
                               {u"2.16.840.1.101.3.4.1.42", u"AES-256-CBC"},
                               {u"1.2.840.113549.3.7", u"DES-EDE3-CBC"},
                               {u"1.3.14.3.2.7", u"DES-CBC"}});
    }
    return nameOf(oid, {{u"1.2.840.113549.1.12.1.1", u"PBE-SHA1-RC4-128"},
                        {u"1.2.840.113549.1.12.1.2", u"PBE-SHA1-RC4-40"},
                        {u"1.2.840.113549.1.12.1.3", u"PBE-SHA1-3DES"},
                        {u"1.2.840.113549.1.12.1.4", u"PBE-SHA1-2DES"},
                        {u"1.2.840.113549.1.12.1.5", u"PBE-SHA1-RC2-128"},
                        {u"1.2.840.113549.1.12.1.6", u"PBE-SHA1-RC2-40"},
                        {u"1.2.840.113549.1.5.3", u"PBE-MD5-DES"},
                        {u"1.2.840.113549.1.5.10", u"PBE-SHA1-DES"}});
}

void addOnce(std::vector<std::u16string>& parts, const std::u16string& part)
{
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
}

// The bags of a SafeContents: shrouded keys by their encryption, keys in the clear by their algorithm.
void foreignBags(cspan safeContents, std::vector<std::u16string>& parts)
{
    const auto contents = contentOf(safeContents, dertag::Sequence);
    if (!contents) return;
    for (const auto& [tag, bag] : elementsOf(*contents)) {
        if (tag != dertag::Sequence) continue;
        const auto items = elementsOf(bag);
        if (items.size() < 2 || items[0].first != dertag::ObjectIdentifier || items[1].first != 0xA0) continue;
        const std::u16string bagId = oidAt(bag);
        const auto value = elementsOf(items[1].second);
        if (value.size() != 1 || value[0].first != dertag::Sequence) continue;
        const auto fields = elementsOf(value[0].second);
        if (bagId == u"1.2.840.113549.1.12.10.1.2" && !fields.empty() && fields[0].first == dertag::Sequence) {
            if (const std::u16string e = foreignEncryption(fields[0].second); !e.empty())
                addOnce(parts, zebmsg::pfxForeignKeyEncryption + e);
        } else if (bagId == u"1.2.840.113549.1.12.10.1.1" && fields.size() >= 2 && fields[1].first == dertag::Sequence) {
            const std::u16string algorithm = oidAt(fields[1].second);
            if (algorithm != u"1.2.804.2.1.1.1.1.3.1.1" && algorithm != u"1.2.804.2.1.1.1.1.3.1.2")
                addOnce(parts, zebmsg::pfxForeignKeyAlgorithm +
                                   nameOf(algorithm, {{u"1.2.840.10045.2.1", u"EC (ECDSA)"},
                                                      {u"1.2.840.113549.1.1.1", u"RSA"},
                                                      {u"1.2.840.113549.1.1.10", u"RSA-PSS"},
                                                      {u"1.2.840.10040.4.1", u"DSA"},
                                                      {u"1.3.101.112", u"Ed25519"},
                                                      {u"1.3.101.113", u"Ed448"}}) +
                                   zebmsg::pfxForeignKeyAlgorithmSuffix);
        }
    }
}

} // namespace

std::u16string pkcs12ForeignForm(std::span<const uint8_t> pfx)
{
    std::vector<std::u16string> parts;
    const auto outer = contentOf(pfx, dertag::Sequence);
    if (!outer) return {};
    const auto top = elementsOf(*outer);
    if (top.size() < 2 || top[0].first != dertag::Integer || top[1].first != dertag::Sequence) return {};
    // the MAC: its hash, its iteration count (DEFAULT 1)
    if (top.size() < 3) {
        parts.push_back(zebmsg::pfxForeignNoMac);
    } else if (top[2].first == dertag::Sequence) {
        const auto mac = elementsOf(top[2].second);
        if (!mac.empty() && mac[0].first == dertag::Sequence) {
            const auto digestInfo = elementsOf(mac[0].second);
            if (!digestInfo.empty() && digestInfo[0].first == dertag::Sequence) {
                const std::u16string hash = oidAt(digestInfo[0].second);
                if (hash != kGostHashOid)
                    parts.push_back(zebmsg::pfxForeignMac + nameOf(hash, {{u"1.3.14.3.2.26", u"SHA-1"},
                                                                          {u"2.16.840.1.101.3.4.2.1", u"SHA-256"},
                                                                          {u"2.16.840.1.101.3.4.2.2", u"SHA-384"},
                                                                          {u"2.16.840.1.101.3.4.2.3", u"SHA-512"},
                                                                          {u"2.16.840.1.101.3.4.2.4", u"SHA-224"},
                                                                          {u"1.2.840.113549.2.5", u"MD5"}}));
            }
        }
        if (mac.size() >= 3 && mac[2].first == dertag::Integer &&
            std::all_of(mac[2].second.begin(), mac[2].second.end(), [](uint8_t b) { return b == 0; }))
            parts.push_back(zebmsg::pfxForeignMacIterations);
    }
    // the authenticated safe: data content infos hold bags, encrypted-data ones an encryption
    const auto authSafe = elementsOf(top[1].second);
    if (authSafe.size() == 2 && authSafe[1].first == 0xA0) {
        const auto octets = elementsOf(authSafe[1].second);
        if (octets.size() == 1 && octets[0].first == dertag::OctetString) {
            if (const auto infos = contentOf(octets[0].second, dertag::Sequence)) {
                for (const auto& [tag, info] : elementsOf(*infos)) {
                    const auto items = elementsOf(info);
                    if (tag != dertag::Sequence || items.size() != 2 || items[1].first != 0xA0) continue;
                    const std::u16string type = oidAt(info);
                    const auto inner = elementsOf(items[1].second);
                    if (inner.size() != 1) continue;
                    if (type == u"1.2.840.113549.1.7.1" && inner[0].first == dertag::OctetString) {
                        foreignBags(inner[0].second, parts);
                    } else if (type == u"1.2.840.113549.1.7.6" && inner[0].first == dertag::Sequence) {
                        const auto encryptedData = elementsOf(inner[0].second);  // version, EncryptedContentInfo
                        if (encryptedData.size() < 2 || encryptedData[1].first != dertag::Sequence) continue;
                        const auto eci = elementsOf(encryptedData[1].second);
                        if (eci.size() < 2 || eci[1].first != dertag::Sequence) continue;
                        if (const std::u16string e = foreignEncryption(eci[1].second); !e.empty())
                            addOnce(parts, zebmsg::pfxForeignCertificateEncryption + e);
                    }
                }
            }
        }
    }
    std::u16string out;
    for (const auto& p : parts) out += (out.empty() ? u"" : u"; ") + p;
    return out;
}

int DecodeKeyFile(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                  std::span<const uint8_t> container, TContainerKeys& keys)
{
    try {
        const int result = DecodeKeyContainer(zebPassword, pkcs12Password, container, keys);
        if (result != zebkey::decoded) return result;
        // a key that decrypted into something that does not load is reported here, not later as an
        // internal error of the signature class
        if (!loadsAsDstuKey(keys.privateKey1)) {
            keys.key1.clear();
            keys.key2.clear();
            keys.privateKey1.clear();
            keys.privateKey2.clear();
            return zebkey::keyDamaged;
        }
        if (!keys.privateKey2.empty() && !loadsAsDstuKey(keys.privateKey2)) {
            keys.key2.clear();
            keys.privateKey2.clear();
            keys.secondKeyDamaged = true;
        }
        return result;
    } catch (const cmsexception& e) {
        const std::string_view what = e.what();
        if (what != cmsexception::iterationLimit && what != cmsexception::keyLengthLimit) throw;
    } catch (const pkcs8exception& e) {
        if (!e.workLimit()) throw;
    }
    keys.key1.clear();
    keys.key2.clear();
    keys.privateKey1.clear();
    keys.privateKey2.clear();
    return zebkey::workLimit;
}

std::u16string keyContainerFailureText(int result, std::span<const uint8_t> container)
{
    if (result == zebkey::pfxForeign) return zebmsg::pfxForeign + pkcs12ForeignForm(container) + u".";
    if (result == zebkey::workLimit) return zebmsg::keyWorkLimit;
    return zebmsg::keyDecodeFailed;
}

TKeyFileForm keyFileForm(std::span<const uint8_t> bytes)
{
    TContainerParts parts;
    if (containerParts(bytes, parts) != zebkey::decoded) return TKeyFileForm::none;
    if (!parts.pkcs12) return parts.usualTags && !parts.ciphertext.empty() ? TKeyFileForm::zebContainer : TKeyFileForm::none;
    // PFX: version INTEGER 3, then the authSafe ContentInfo
    static const uint8_t kVersion3[] = {0x02, 0x01, 0x03};
    DerHeader h;
    std::span<const uint8_t> content;
    if (readElement(bytes, 0, h, content) != derresult::Ok || content.size() < 4 ||
        !std::equal(std::begin(kVersion3), std::end(kVersion3), content.begin()) || content[3] != 0x30)
        return TKeyFileForm::none;
    return TKeyFileForm::pkcs12;
}

std::vector<uint8_t> containerKey(std::u16string_view zebPassword)
{
    std::vector<uint8_t> bytes(zebPassword.size());
    for (size_t i = 0; i < zebPassword.size(); ++i) bytes[i] = static_cast<uint8_t>(zebPassword[i] & 0xFF);
    Tgosthash hash;
    std::vector<uint8_t> h(32);
    hash.update(bytes);
    hash.doFinal(h);
    for (int i = 1; i < 10000; ++i) {
        hash.update(h);
        hash.doFinal(h);
    }
    secureWipe(bytes);
    return h;
}

int DecodeKeyContainer(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                       std::span<const uint8_t> container, std::vector<uint8_t>& key1, int& key1Length,
                       std::vector<uint8_t>& key2, int& key2Length)
{
    TContainerKeys keys;
    const int rc = DecodeKeyContainer(zebPassword, pkcs12Password, container, keys);
    secureWipe(key1);
    secureWipe(key2);
    key1.assign(keys.key1.begin(), keys.key1.end());
    key2.assign(keys.key2.begin(), keys.key2.end());
    key1Length = static_cast<int>(key1.size());
    key2Length = static_cast<int>(key2.size());
    return rc;
}

int DecodeKeyContainer(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                       std::span<const uint8_t> container, TContainerKeys& keys)
{
    TSecureBytes& key1 = keys.key1;
    TSecureBytes& key2 = keys.key2;
    key1.clear();
    key2.clear();
    keys.privateKey1.clear();
    keys.privateKey2.clear();
    const auto c = container;
    if (c.empty() || c[0] != 0x30) return zebkey::notAContainer;
    TContainerParts parts;
    if (const int walked = containerParts(c, parts); walked != zebkey::decoded) return walked;
    if (parts.pkcs12) {
        // another writer's form is said as such rather than taken for a wrong password
        if (!pkcs12ForeignForm(c).empty()) return zebkey::pfxForeign;
        return decodePkcs12(zebPassword, c, key1, keys.privateKey1);
    }
    const auto tail = parts.tail;
    const auto ciphertext = parts.ciphertext;

    // decrypt body + tail block, complete blocks only
    TSecureBytes D;
    {
        std::vector<uint8_t> key = containerKey(zebPassword);
        Tgostcipher cipher(key, 1);
        secureWipe(key);
        cipher.update(ciphertext);
        cipher.update(tail);
        D = TSecureBytes(cipher.getInnerBuffer());
    }
    // the parser's plain vectors get room for any key up front (no reallocation leaves a copy behind)
    // and go into wiping ones at once
    std::vector<uint8_t> plain1, plain2;
    plain1.reserve(D.size() + 16);
    plain2.reserve(D.size() + 160);
    bool secondDamaged = false;
    const int parsed = parseContainerBody(std::span<const uint8_t>(D.data(), D.size()), plain1, plain2, &secondDamaged);
    TSecureBytes pki1(std::move(plain1)), pki2(std::move(plain2));
    if (parsed != zebkey::decoded) return parsed;
    keys.secondKeyDamaged = secondDamaged;

    Pbkdfua kdf;
    Tpkcs8encryption enc(kdf);
    enc.setCZOmode(1);
    if (int rc = encryptInto(enc, pkcs12Password, pki1, key1); rc != zebkey::decoded) return rc;
    keys.privateKey1 = std::move(pki1);
    if (pki2.empty()) return zebkey::decoded;
    if (int rc = encryptInto(enc, pkcs12Password, pki2, key2); rc != zebkey::decoded) {
        key1.clear();
        keys.privateKey1.clear();
        return rc;
    }
    keys.privateKey2 = std::move(pki2);
    return zebkey::decoded;
}

int parseContainerBody(std::span<const uint8_t> d, std::vector<uint8_t>& pki1, std::vector<uint8_t>& pki2,
                       bool* secondKeyDamaged)
{
    if (secondKeyDamaged) *secondKeyDamaged = false;
    secureWipe(pki1);
    secureWipe(pki2);
    pki1.clear();
    pki2.clear();
    if (d.empty() || d[0] != 0x30) return zebkey::notAContainer;

    auto plainOuter = anyForm(d, 0);
    if (!plainOuter) return zebkey::truncated;
    const size_t a = plainOuter->headerLength + kVersionLength;  // the algorithm identifier A
    auto algorithm = anyForm(d, a);
    if (!algorithm) return zebkey::truncated;
    const size_t t = algorithm->total();
    const size_t firstKeyEnd = a + t + kFirstKeyElementLength;  // A and the first key element
    if (!bytesAvailable(d.size(), static_cast<long long>(a), static_cast<long long>(t + kFirstKeyElementLength)))
        return zebkey::truncated;

    // first PrivateKeyInfo: version 0, A as found, the key element as found
    appendHeader(pki1, 0x30, kVersionLength + t + kFirstKeyElementLength);
    pki1.insert(pki1.end(), {0x02, 0x01, 0x00});
    pki1.insert(pki1.end(), d.begin() + static_cast<long>(a), d.begin() + static_cast<long>(firstKeyEnd));

    // second key in the attributes. The body is padded with random bytes to whole blocks: only what
    // lies inside the body's SEQUENCE can be attributes, so padding that happens to start with A0 is
    // never taken for them. An attributes element that does not hold the second-key layout means
    // "no second key": the first key stands on its own.
    const size_t innerEnd = std::min(d.size(), plainOuter->headerLength + plainOuter->contentLength);
    const std::span<const uint8_t> inner = d.first(innerEnd);
    const size_t q = firstKeyEnd;
    TByteCursor next(inner, q);
    uint8_t attributesTag = 0;
    uint8_t attributesFirst = 0;
    if (!next.readByte(attributesTag) || !next.readByte(attributesFirst) || attributesTag != 0xA0 || attributesFirst == 0)
        return zebkey::decoded;
    // present attributes hold the second key: when they cannot be read, it is damaged, not absent
    auto attributes = anyForm(inner, q);
    const auto damaged = [&] {
        if (secondKeyDamaged) *secondKeyDamaged = true;
        return zebkey::decoded;
    };
    if (!attributes || !inside(inner, q, *attributes)) return damaged();
    const auto parts = secondKeyParts(inner.subspan(q + attributes->headerLength, attributes->contentLength));
    if (!parts) return damaged();

    auto element = [](uint8_t tag, std::span<const uint8_t> content) {
        std::vector<uint8_t> out;
        appendElement(out, tag, content);
        return out;
    };
    // second PrivateKeyInfo, from the inside out
    std::vector<uint8_t> paramContent(parts->z.begin(), parts->z.end());
    paramContent.insert(paramContent.end(), {0x04, 0x40});
    paramContent.insert(paramContent.end(), parts->s.begin(), parts->s.end());
    std::vector<uint8_t> algContent(std::begin(kDstuOid), std::end(kDstuOid));
    const auto paramSeq = element(0x30, paramContent);
    algContent.insert(algContent.end(), paramSeq.begin(), paramSeq.end());
    const auto algSeq = element(0x30, algContent);
    TSecureBytes keyElement(element(0x04, parts->k2));
    TSecureBytes pkiContent;
    pkiContent.bytes() = {0x02, 0x01, 0x00};
    pkiContent.bytes().insert(pkiContent.bytes().end(), algSeq.begin(), algSeq.end());
    pkiContent.bytes().insert(pkiContent.bytes().end(), keyElement.bytes().begin(), keyElement.bytes().end());
    appendElement(pki2, 0x30, pkiContent.bytes());
    return zebkey::decoded;
}
