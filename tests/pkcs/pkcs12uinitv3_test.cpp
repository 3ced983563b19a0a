/*
 * Tests the PKCS#12 container types: safe bags with their friendly-name and local-key-id
 * attributes, safe contents, the data content info tplaindata in its fixed, empty and streamed
 * forms, password-encrypted data, MAC data, and the envelope that joins them. Layout checks walk
 * encodings with a small DER tree reader (kids, root and oidText) and compare nodes with bytes
 * built by the tlv, cat and oidElement helpers. Fixtures read a certificate chain and reference
 * values from JSON files. buildContainer assembles a container so that its layout, keys and MAC
 * can be checked level by level. Malformed, truncated, oversized and over-limit inputs must raise
 * cmsexception, often with an exact message.
 */
#include "pkcs/pkcs12uinitv3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs8v3.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"

using zebtest::dataPath;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;
using zebtest::u16;

namespace {

using zebtest::cat;
using zebtest::oidElement;
using zebtest::tlv;

using Bytes = std::vector<uint8_t>;

// ---- small helpers ------------------------------------------------------------------------

// The string value of "key": "..." in a JSON text (no escapes in the values read here).
std::string jsonString(const std::string& json, const std::string& key)
{
    const std::string probe = "\"" + key + "\": \"";
    const auto at = json.find(probe);
    if (at == std::string::npos) throw std::runtime_error("missing json key " + key);
    const auto start = at + probe.size();
    return json.substr(start, json.find('"', start) - start);
}

// Returns every quoted string in the array that follows the quoted key, up to the first ']' after
// it. The strings may contain neither quotes nor ']'. A missing key throws. A missing ']' leaves
// end at npos, and then quoted strings later in the text are collected too.
std::vector<std::string> jsonStrings(const std::string& json, const std::string& key)
{
    const std::string probe = "\"" + key + "\": [";
    auto pos = json.find(probe);
    if (pos == std::string::npos) throw std::runtime_error("missing json key " + key);
    pos += probe.size();
    const auto end = json.find(']', pos);
    std::vector<std::string> out;
    while (true) {
        const auto q = json.find('"', pos);
        if (q == std::string::npos || q > end) break;
        const auto e = json.find('"', q + 1);
        out.push_back(json.substr(q + 1, e - q - 1));
        pos = e + 1;
    }
    return out;
}

// Reads a test-data file as text, byte for byte.
std::string readText(const std::string& relative)
{
    const Bytes b = readFile(dataPath(relative));
    return std::string(b.begin(), b.end());
}

// DER tree walking for the layout checks.
struct Node {
    uint8_t tag = 0;
    std::span<const uint8_t> content;
    std::span<const uint8_t> whole;
};

// Splits content into consecutive top-level elements. An unreadable element records a test failure
// and ends the list, so later checks see fewer nodes instead of reading past the data.
std::vector<Node> kids(std::span<const uint8_t> content)
{
    std::vector<Node> out;
    std::size_t pos = 0;
    while (pos < content.size()) {
        DerHeader h;
        std::span<const uint8_t> c;
        if (readElement(content, pos, h, c) != 0) {
            ADD_FAILURE() << "unreadable element at " << pos;
            break;
        }
        const auto len = static_cast<std::size_t>(h.headerLength + h.contentLength);
        out.push_back({static_cast<uint8_t>(h.tag), c, content.subspan(pos, len)});
        pos += len;
    }
    return out;
}

// Expects exactly one element. With none, it returns an empty node with tag 0, so the caller's
// next check fails instead of indexing an empty vector.
Node root(std::span<const uint8_t> data)
{
    auto k = kids(data);
    EXPECT_EQ(k.size(), 1u) << "one element expected";
    return k.empty() ? Node{} : k[0];
}

// Decodes the OID from the whole element, header included, and records a failure if it cannot.
std::u16string oidText(const Node& n)
{
    std::u16string t;
    EXPECT_EQ(decodeOID(n.whole, 0, t), 0);
    return t;
}

// Every definite length in the tree (constructed tags followed) uses its shortest form.
void expectShortestLengths(std::span<const uint8_t> data, const std::string& where)
{
    for (const Node& n : kids(data)) {
        const std::size_t hdr = n.whole.size() - n.content.size();
        EXPECT_EQ(hdr, static_cast<std::size_t>(derHeaderSize(n.content.size()))) << where;
        if (n.tag & 0x20) expectShortestLengths(n.content, where);
    }
}

// Three iterations keep every key derivation in these tests quick. The salt is 32 bytes of 0x5A.
Pbkdfua fastKdf()
{
    return Pbkdfua(3, Bytes(32, 0x5A), 32);
}

// ---- fixtures -----------------------------------------------------------------------------

struct ChainFixture {
    // All fields come from expected.json except the three certificate files, which are read from
    // the same folder.
    std::string json;
    std::u16string password;
    Bytes owner, intermediate, root;
    Bytes pkcs8plain;
    Bytes localkeyid;
    std::vector<std::string> certNames;
    std::string keyName;
};

// folder names a subdirectory of keys. The JSON must contain every key read here, or jsonString
// throws.
ChainFixture loadChain(const std::string& folder)
{
    ChainFixture f;
    f.json = readText("keys/" + folder + "/expected.json");
    f.password = u16(jsonString(f.json, "password"));
    f.owner = readFile(dataPath("keys/" + folder + "/petrenko.cer"));
    f.intermediate = readFile(dataPath("keys/" + folder + "/ca.cer"));
    f.root = readFile(dataPath("keys/" + folder + "/root.cer"));
    f.pkcs8plain = fromHex(jsonString(f.json, "pkcs8_plain_hex"));
    f.localkeyid = fromHex(jsonString(f.json, "local_key_id_hex"));
    f.certNames = jsonStrings(f.json, "cert_friendly_names");
    f.keyName = jsonString(f.json, "key_friendly_name");
    return f;
}

// The container exactly as the conversion builds it: a shrouded key bag with friendly name and
// local key id in the data content info, three certificate bags encrypted, one shared Pbkdfua
// for the certificate encryption and the MAC.
Bytes buildContainer(const ChainFixture& f, const Bytes& keyBlob, const Pbkdfua& kdf)
{
    // The key blob arrives already password-encrypted, so its safe contents go into the
    // unencrypted data content info.
    tpkcs12safebag keybag(pkcs12oid::shroudedKeyBag, keyBlob);
    keybag.setfriendlynameattr(tfriendlynameattr(u16(f.keyName)));
    tlocalkeyidattr lk;
    lk.setlocalkeyid(f.localkeyid);
    keybag.setlocalkeyidattr(lk);
    tpkcs12safecontents keys;
    keys.addsafebag(keybag);
    Bytes keysEnc;
    keys.encode(keysEnc, 0);
    tpkcs12contentinfodata datainfo;
    datainfo.setdata(keysEnc);

    // Certificate bags keep the file order and take their friendly names from the JSON list by
    // index, so the list needs at least three names.
    tpkcs12safecontents certs;
    const Bytes* files[3] = {&f.owner, &f.intermediate, &f.root};
    for (int i = 0; i < 3; ++i) {
        tpkcs12safebag bag(pkcs12oid::certBag, *files[i]);
        bag.setfriendlynameattr(tfriendlynameattr(u16(f.certNames[static_cast<std::size_t>(i)])));
        certs.addsafebag(bag);
    }
    Bytes certsEnc;
    certs.encode(certsEnc, 0);
    // The same kdf later derives the MAC key, so the encryption parameters and the MAC data share
    // salt and count.
    tpkcs7encrypteddata enc(kdf);
    enc.encryptdata(f.password, certsEnc);

    tpkcs12authenticatedsafe safe;
    safe.addContentinfodata(datainfo);
    safe.addContentinfoencrypteddata(tpkcs12contentinfoencrypteddata(enc));
    Bytes safeEnc;
    // The MAC is computed over safeEnc, the authenticated safe encoded on its own. The envelope
    // must write exactly these bytes inside its content info for the MAC to verify.
    safe.encode(safeEnc, 0);

    tpkcs12envelope env(safe);
    tmacdata mac(kdf);
    mac.generatemac(f.password, safeEnc);
    // The MAC object is attached after generatemac, so the envelope carries the computed value.
    env.setmac(mac);
    Bytes out;
    env.encode(out, 0);
    return out;
}

void expectCms(const std::function<void()>& fn, const std::string& message)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const cmsexception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// =============================================================================================
// Attributes and bags

TEST(Pkcs12Bags, CertificateBagNestsTheCertificateAndDecodesItBack)
{
    const Bytes cert = readFile(dataPath("keys/chain-163/root.cer"));
    tpkcs12safebag bag(pkcs12oid::certBag, cert);
    Bytes enc;
    const int n = bag.encode(enc, 0);
    ASSERT_EQ(static_cast<std::size_t>(n), enc.size());

    // Expected nesting: a SafeBag SEQUENCE of the certBag OID and [0]. Inside it is a CertBag
    // SEQUENCE of the X.509 certificate OID and [0], which holds an OCTET STRING with the
    // certificate bytes.
    const Node outer = root(enc);
    EXPECT_EQ(outer.tag, 0x30);
    const auto k = kids(outer.content);
    ASSERT_EQ(k.size(), 2u) << "no attribute SET without attributes";
    EXPECT_EQ(oidText(k[0]), pkcs12oid::certBag);
    ASSERT_EQ(k[1].tag, 0xA0);
    const Node certbag = root(k[1].content);
    ASSERT_EQ(certbag.tag, 0x30);
    const auto ck = kids(certbag.content);
    ASSERT_EQ(ck.size(), 2u);
    EXPECT_EQ(oidText(ck[0]), pkcs12oid::x509Certificate);
    ASSERT_EQ(ck[1].tag, 0xA0);
    const Node octets = root(ck[1].content);
    ASSERT_EQ(octets.tag, 0x04);
    EXPECT_EQ(Bytes(octets.content.begin(), octets.content.end()), cert);

    // Decoding unwraps both levels back to the raw certificate. With no attribute SET, the
    // optional friendly name is empty and the local key id length is 0.
    const tpkcs12safebag back(enc, 0);
    EXPECT_EQ(back.safebagid(), pkcs12oid::certBag);
    EXPECT_EQ(back.safebagvalue(), cert);
    EXPECT_FALSE(back.getfriendlynameattr().has_value());
    EXPECT_EQ(back.getlocalkeyidattrlen(), 0);
}

TEST(Pkcs12Bags, ShroudedKeyBagWritesFriendlyNameBeforeLocalKeyId)
{
    // A placeholder key value; it is copied into [0] as given.
    const Bytes key = tlv(0x30, tlv(0x04, Bytes(40, 0x11)));
    tpkcs12safebag bag(pkcs12oid::shroudedKeyBag, key);
    tlocalkeyidattr lk;
    lk.setlocalkeyid(Bytes(32, 0xAB));
    bag.setlocalkeyidattr(lk); // set first, still written second
    bag.setfriendlynameattr(tfriendlynameattr(u"petrenko"));
    Bytes enc;
    bag.encode(enc, 0);

    // The friendly name comes first, as a BMPString (tag 0x1E) of the name's UTF-16 code units in
    // big-endian order. The local key id follows as an OCTET STRING. Each attribute puts its value
    // in a one-element SET.
    const Bytes expectedAttrs = tlv(
        0x31, cat({tlv(0x30, cat({oidElement(pkcs12oid::friendlyName),
                                  tlv(0x31, tlv(0x1E, fromHex("00700065007400720065006e006b006f")))})),
                   tlv(0x30, cat({oidElement(pkcs12oid::localKeyId), tlv(0x31, tlv(0x04, Bytes(32, 0xAB)))}))}));
    const Bytes expected = tlv(0x30, cat({oidElement(pkcs12oid::shroudedKeyBag), tlv(0xA0, key), expectedAttrs}));
    EXPECT_EQ(toHex(enc), toHex(expected));

    // Both attributes are read back, and getlocalkeyidattr returns a filled optional.
    const tpkcs12safebag back(enc, 0);
    EXPECT_EQ(back.safebagvalue(), key);
    EXPECT_EQ(back.getfriendlyname(), u"petrenko");
    ASSERT_TRUE(back.getlocalkeyidattr().has_value());
    EXPECT_EQ(back.getlocalkeyidattr()->localkeyid(), Bytes(32, 0xAB));
}

TEST(Pkcs12Bags, AttributesAreReadInEitherOrderAndUnknownOnesCountAsLocalKeyId)
{
    const Bytes key = tlv(0x30, Bytes{0x02, 0x01, 0x00});
    // A friendly-name attribute with a one-character BMPString.
    const Bytes fn = tlv(0x30, cat({oidElement(pkcs12oid::friendlyName), tlv(0x31, tlv(0x1E, fromHex("0041")))}));
    const Bytes lk = tlv(0x30, cat({oidElement(pkcs12oid::localKeyId), tlv(0x31, tlv(0x04, Bytes{1, 2, 3}))}));
    // An attribute of a type the bag does not recognise, holding an OCTET STRING.
    const Bytes unknown = tlv(0x30, cat({oidElement(u"1.2.3.4"), tlv(0x31, tlv(0x04, Bytes{9, 8}))}));
    // Every case reports a local key id. The second case shows that the octets of an unrecognised
    // attribute are taken as the local key id (9, 8), and a missing friendly name reads as empty.
    struct Case {
        const char* name;
        Bytes attrs;
        std::u16string friendly;
        Bytes keyid;
    } cases[] = {
        {"local key id first", cat({lk, fn}), u"A", Bytes{1, 2, 3}},
        {"unknown attribute", cat({fn, unknown}), u"A", Bytes{9, 8}},
        {"local key id alone", lk, u"", Bytes{1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input is a keyBag whose attribute SET holds the case's attributes in the listed
        // order.
        const Bytes enc = tlv(0x30, cat({oidElement(pkcs12oid::keyBag), tlv(0xA0, key), tlv(0x31, c.attrs)}));
        const tpkcs12safebag bag(enc, 0);
        EXPECT_EQ(bag.safebagvalue(), key);
        EXPECT_EQ(bag.getfriendlyname(), c.friendly);
        ASSERT_TRUE(bag.getlocalkeyidattr().has_value());
        EXPECT_EQ(bag.getlocalkeyidattr()->localkeyid(), c.keyid);
    }
}

TEST(Pkcs12Bags, FriendlyNamesRoundTripUnchanged)
{
    // Cyrillic text, one character, the empty name, and 300 characters, which need 600 content
    // bytes and long-form lengths.
    for (const std::u16string& name : {u16("Сертификат для Петренко"), std::u16string(u"x"), std::u16string(),
                                      std::u16string(300, u'Ж')}) {
        const tfriendlynameattr attr(name);
        Bytes enc;
        // Encoding at position 3 of an empty buffer grows it to n + 3 bytes, and the decoder reads
        // from the same position.
        const int n = attr.encode(enc, 3); // at a position inside the buffer
        ASSERT_EQ(enc.size(), static_cast<std::size_t>(n) + 3);
        EXPECT_EQ(tfriendlynameattr(enc, 3).friendlyname(), name);
        // Only the part from position 3 on holds the encoding, so only that part is walked.
        expectShortestLengths(std::span<const uint8_t>(enc).subspan(3), "friendly name");
    }
}

TEST(Pkcs12Bags, LongLocalKeyIdKeepsSoundLengths)
{
    // 112 bytes is the last length with single-byte lengths everywhere; beyond it, long forms.
    for (std::size_t len : {0u, 20u, 32u, 112u, 113u, 300u}) {
        // With an id of 112 bytes the attribute SEQUENCE content is 127 bytes, the most a one-byte
        // length can state, so enc[1] equals the total size minus 2. With 113 bytes the content is
        // 128, and the outer length switches to 0x81 0x80. A zero-length id covers the empty case.
        tlocalkeyidattr attr;
        Bytes id(len);
        // i * 7 is truncated to a byte, so the longer ids repeat values.
        for (std::size_t i = 0; i < len; ++i) id[i] = static_cast<uint8_t>(i * 7);
        attr.setlocalkeyid(id);
        Bytes enc;
        attr.encode(enc, 0);
        if (len <= 112) { EXPECT_EQ(enc[1], enc.size() - 2) << len; }
        expectShortestLengths(enc, "local key id");
        EXPECT_EQ(tlocalkeyidattr(enc, 0).localkeyid(), id) << len;
    }
}

TEST(Pkcs12Bags, OtherBagTypesCarryNoValue)
{
    // The encoder writes no value for this bag type: only the OID survives, the three value bytes
    // are dropped, and the decoded length is 0.
    tpkcs12safebag bag(u"1.2.840.113549.1.12.10.1.5", Bytes{1, 2, 3});
    Bytes enc;
    bag.encode(enc, 0);
    EXPECT_EQ(toHex(enc), toHex(tlv(0x30, oidElement(u"1.2.840.113549.1.12.10.1.5"))));
    const tpkcs12safebag back(enc, 0);
    EXPECT_EQ(back.safebagvaluelen(), 0);

    // A certificate bag of another certificate type is read without a value.
    const Bytes sdsi = tlv(0x30, cat({oidElement(pkcs12oid::certBag),
                                      tlv(0xA0, tlv(0x30, cat({oidElement(u"1.2.840.113549.1.9.22.2"),
                                                               tlv(0xA0, tlv(0x16, Bytes{'a'}))})))}));
    // A certificate bag of a non-X.509 certificate type, wrapping an IA5String, decodes but
    // exposes no value.
    EXPECT_EQ(tpkcs12safebag(sdsi, 0).safebagvaluelen(), 0);
}

TEST(Pkcs12Bags, SafeContentsKeepsOrderAndCopies)
{
    tpkcs12safecontents sc;
    EXPECT_EQ(sc.size(), 0);
    // Three key bags whose INTEGER values 0, 1 and 2 make their order visible.
    for (uint8_t i = 0; i < 3; ++i) sc.addsafebag(tpkcs12safebag(pkcs12oid::keyBag, tlv(0x30, Bytes{0x02, 0x01, i})));
    ASSERT_EQ(sc.size(), 3);
    // An index of 3 or -1 returns an empty optional rather than throwing.
    EXPECT_FALSE(sc.getsafebagat(3).has_value());
    EXPECT_FALSE(sc.getsafebagat(-1).has_value());

    Bytes enc;
    sc.encode(enc, 0);
    const tpkcs12safecontents back(enc, 0);
    ASSERT_EQ(back.size(), 3);
    for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(back.getsafebagat(i)->safebagvalue(), tlv(0x30, Bytes{0x02, 0x01, i}));

    // The list stores copies: changing the bag afterwards leaves the list alone.
    tpkcs12safebag bag(pkcs12oid::keyBag, Bytes{0x30, 0x00});
    tpkcs12safecontents one;
    // addsafebag stores a copy, so the friendly name set on bag afterwards does not reach the
    // list.
    one.addsafebag(bag);
    bag.setfriendlynameattr(tfriendlynameattr(u"later"));
    EXPECT_EQ(one.getsafebagat(0)->getfriendlyname(), u"");
}

TEST(Pkcs12Bags, MalformedInputsRaiseCmsException)
{
    // A valid shrouded key bag with one attribute is the source of the prefixes and corrupted
    // forms below.
    const Bytes key = tlv(0x30, Bytes{0x02, 0x01, 0x05});
    tpkcs12safebag bag(pkcs12oid::shroudedKeyBag, key);
    bag.setfriendlynameattr(tfriendlynameattr(u"n"));
    Bytes good;
    bag.encode(good, 0);
    // Every strict prefix is refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(tpkcs12safebag(cut, 0), cmsexception) << n;
    }
    // Each case breaks one thing: a four-byte length far beyond the input, a SET tag instead of
    // the outer SEQUENCE, a key SEQUENCE claiming 5 content bytes inside a 4-byte [0], a SEQUENCE
    // where the attribute SET belongs, and an X.509 certificate bag whose [0] holds a SEQUENCE
    // instead of an OCTET STRING.
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"huge outer length", cat({Bytes{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, Bytes(good.begin() + 2, good.end())})},
        {"not a SEQUENCE", cat({Bytes{0x31}, Bytes(good.begin() + 1, good.end())})},
        {"key element longer than [0]",
         tlv(0x30, cat({oidElement(pkcs12oid::keyBag), tlv(0xA0, Bytes{0x30, 0x05, 0x02, 0x01})}))},
        {"attributes not a SET", tlv(0x30, cat({oidElement(pkcs12oid::keyBag), tlv(0xA0, key), tlv(0x30, Bytes{})}))},
        {"certificate bag without octets",
         tlv(0x30, cat({oidElement(pkcs12oid::certBag),
                        tlv(0xA0, tlv(0x30, cat({oidElement(pkcs12oid::x509Certificate), tlv(0xA0, tlv(0x30, Bytes{}))})))}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(tpkcs12safebag(c.data, 0), cmsexception);
    }
    // A NULL after the bag inside the safe-contents SEQUENCE is not a bag, so the whole list is
    // refused.
    EXPECT_THROW(tpkcs12safecontents(tlv(0x30, cat({good, Bytes{0x05, 0x00}})), 0), cmsexception);
}

// =============================================================================================
// tplaindata

TEST(Pkcs12PlainData, EncodesTheThreeContentForms)
{
    const Bytes dataOid = oidElement(pkcs12oid::data);
    {
        // With a fixed length of 3, encode writes only the headers, whose lengths already include
        // the 3 content bytes. setdata then appends the content at the given position and returns
        // its length.
        tplaindata d(3);
        Bytes out;
        const int head = d.encode(out, 0);
        EXPECT_EQ(head, static_cast<int>(out.size()));
        EXPECT_EQ(d.setdata(Bytes{7, 8, 9}, out, out.size()), 3);
        EXPECT_EQ(toHex(out), toHex(tlv(0x30, cat({dataOid, tlv(0xA0, tlv(0x04, Bytes{7, 8, 9}))}))));
        // encodinglen is the full size, headers plus content.
        EXPECT_EQ(d.encodinglen(), static_cast<int>(out.size()));
    }
    {
        // A content length of -1 writes the content-type OID alone, given here as dotted text.
        tplaindata d(u"1.2.840.113549.1.7.2", -1);
        Bytes out;
        d.encode(out, 0);
        EXPECT_EQ(toHex(out), toHex(tlv(0x30, oidElement(u"1.2.840.113549.1.7.2"))));
    }
    {
        // The default object writes the indefinite-length head: SEQUENCE 0x80, the data OID, and
        // [0] 0x80. The content pieces and the closing bytes are left to filternext and
        // filterdone.
        tplaindata d;
        Bytes out;
        d.encode(out, 0);
        EXPECT_EQ(toHex(out), toHex(cat({Bytes{0x30, 0x80}, dataOid, Bytes{0xA0, 0x80}})));
    }
    {
        // Content of 200 bytes: two length octets on the way out.
        tplaindata d(200);
        // A length of 200 exceeds 127, so the OCTET STRING header becomes 04 81 C8, and the
        // enclosing headers use the long form as well.
        Bytes out;
        d.encode(out, 0);
        d.setdata(Bytes(200, 1), out, out.size());
        EXPECT_EQ(toHex(out), toHex(tlv(0x30, cat({dataOid, tlv(0xA0, tlv(0x04, Bytes(200, 1)))}))));
    }
}

TEST(Pkcs12PlainData, StreamsContentIn1024BytePieces)
{
    // 2500 bytes fill two full 1024-byte pieces and leave 452 for the last piece.
    Bytes content(2500);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + 7);
    tplaindata d;
    Bytes out;
    d.encode(out, 0);
    const std::size_t head = out.size();
    // Fed in uneven chunks; pieces come out whole.
    d.filternext(std::span(content).subspan(0, 700), out);
    // After 700 bytes nothing has been written yet, because no 1024-byte piece is complete.
    EXPECT_EQ(out.size(), head);
    // With 2200 bytes received, two pieces are written, each a 4-byte header 04 82 04 00 plus 1024
    // bytes, and 152 bytes stay buffered.
    d.filternext(std::span(content).subspan(700, 1500), out);
    EXPECT_EQ(out.size(), head + 2 * 1028);
    d.filternext(std::span(content).subspan(2200), out);
    // filterdone writes the remaining 152 + 300 = 452 bytes as a last piece of length 0x01C4, then
    // two end-of-contents pairs that close [0] and the SEQUENCE.
    d.filterdone(out);

    const Bytes expected = cat({Bytes{0x30, 0x80}, oidElement(pkcs12oid::data), Bytes{0xA0, 0x80},
                                Bytes{0x04, 0x82, 0x04, 0x00}, Bytes(content.begin(), content.begin() + 1024),
                                Bytes{0x04, 0x82, 0x04, 0x00}, Bytes(content.begin() + 1024, content.begin() + 2048),
                                Bytes{0x04, 0x82, 0x01, 0xC4}, Bytes(content.begin() + 2048, content.end()),
                                Bytes{0, 0, 0, 0}});
    EXPECT_EQ(toHex(out), toHex(expected));

    // Read back in random splits.
    std::mt19937 rng(7);
    // The seed 7 makes the chunk sizes the same on every run.
    for (int round = 0; round < 20; ++round) {
        tplaindata r;
        r.init();
        Bytes got;
        std::size_t pos = 0;
        int state = 0;
        while (pos < out.size()) {
            // Chunks of 1 to 300 bytes cut the encoding at arbitrary points, inside headers as
            // well. The third argument tells the reader that this chunk is the last.
            const std::size_t n = std::min<std::size_t>(out.size() - pos, 1 + rng() % 300);
            state = r.extractdatanext(std::span(out).subspan(pos, n), got, pos + n == out.size());
            pos += n;
        }
        // State 1 means the reader has finished. extractedlength counts every encoded byte
        // consumed, including headers and end markers.
        EXPECT_EQ(state, 1);
        EXPECT_EQ(got, content);
        EXPECT_EQ(r.extractedlength(), static_cast<long long>(out.size()));
    }
}

TEST(Pkcs12PlainData, StreamedReaderTakesDefiniteAndEmptyForms)
{
    // Each case is read in one call with a trailing 0xEE byte. The reader must stop at the end of
    // the encoding, so extractedlength leaves the trailer out. contentlen is 3 for the definite
    // form, -1 with no [0], and 0 for the streamed form even when it has no pieces.
    struct Case {
        const char* name;
        Bytes encoded;
        Bytes content;
        int contentlen;
    } cases[] = {
        {"definite", tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, Bytes{1, 2, 3}))})), Bytes{1, 2, 3}, 3},
        {"no content", tlv(0x30, oidElement(pkcs12oid::data)), Bytes{}, -1},
        {"streamed, nothing in it", cat({Bytes{0x30, 0x80}, oidElement(pkcs12oid::data), Bytes{0xA0, 0x80, 0, 0, 0, 0}}),
         Bytes{}, 0},
        {"indefinite, no content", cat({Bytes{0x30, 0x80}, oidElement(pkcs12oid::data), Bytes{0, 0}}), Bytes{}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tplaindata r;
        r.init();
        Bytes got;
        Bytes withTrailer = cat({c.encoded, Bytes{0xEE}});
        // A single call with the final flag set reads each case completely.
        EXPECT_EQ(r.extractdatanext(withTrailer, got, true), 1);
        EXPECT_EQ(got, c.content);
        EXPECT_EQ(r.contentlen(), c.contentlen);
        EXPECT_EQ(r.extractedlength(), static_cast<long long>(c.encoded.size()));
    }
    // A piece that is not an OCTET STRING, a missing end, a truncated piece.
    const Bytes head = cat({Bytes{0x30, 0x80}, oidElement(pkcs12oid::data), Bytes{0xA0, 0x80}});
    // The bad inputs are a NULL where a piece belongs, a complete piece with no end-of-contents
    // after it, a piece claiming 5 bytes but holding 1, and a SET at the top level.
    for (const Bytes& bad : {cat({head, Bytes{0x05, 0x00, 0, 0, 0, 0}}), cat({head, Bytes{0x04, 0x01, 0x07}}),
                             cat({head, Bytes{0x04, 0x05, 1}}), Bytes{0x31, 0x00}}) {
        tplaindata r;
        r.init();
        Bytes got;
        EXPECT_THROW(r.extractdatanext(bad, got, true), cmsexception) << toHex(bad);
    }
}

TEST(Pkcs12PlainData, FilterFileAndExtractToFileRoundTrip)
{
    const auto dir = zebtest::makeTempDir("pkcs12plain");
    // Sizes 0 and 1 cover empty and tiny content, 1024 exactly one piece, and 5000 and 70000 many
    // pieces with a partial last piece.
    for (std::size_t size : {0u, 1u, 1024u, 5000u, 70000u}) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i ^ (i >> 8));
        zebtest::writeFile(dir / "in.bin", content);
        tplaindata writer;
        // filterfile writes the streamed form from one file to another. extracttofile reads it
        // back, and below it also takes the definite form.
        writer.filterfile(dir / "in.bin", dir / "enc.p7");
        tplaindata reader;
        reader.extracttofile(dir / "enc.p7", dir / "out.bin");
        EXPECT_EQ(readFile(dir / "out.bin"), content) << size;
    }
    // A definite-length content info streams out as well.
    zebtest::writeFile(dir / "def.p7", tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, Bytes(300, 0x42)))})));
    tplaindata reader;
    reader.extracttofile(dir / "def.p7", dir / "def.bin");
    EXPECT_EQ(readFile(dir / "def.bin"), Bytes(300, 0x42));
    // A truncated file is refused.
    const Bytes full = readFile(dir / "enc.p7");
    // enc.p7 still holds the 70000-byte round, and dropping its last 3 bytes cuts into the closing
    // end-of-contents bytes.
    zebtest::writeFile(dir / "cut.p7", std::span(full).first(full.size() - 3));
    EXPECT_THROW(reader.extracttofile(dir / "cut.p7", dir / "cut.bin"), cmsexception);
    std::filesystem::remove_all(dir);
}

TEST(Pkcs12PlainData, DecodingReportsEachFaultWithItsMessage)
{
    const Bytes dataOid = oidElement(pkcs12oid::data);
    {
        // Decoding starts at offset 2, past two leading zero bytes, and getdata is given the same
        // buffer.
        const Bytes enc = cat({Bytes{0x00, 0x00}, tlv(0x30, cat({dataOid, tlv(0xA0, tlv(0x04, Bytes{5, 6}))}))});
        const tplaindata d(enc, 2);
        EXPECT_EQ(d.contenttype(), pkcs12oid::data);
        EXPECT_EQ(d.contentlen(), 2);
        Bytes got;
        EXPECT_EQ(d.getdata(enc, got), 2);
        EXPECT_EQ(got, (Bytes{5, 6}));
    }
    {
        // The streamed form decodes with contentlen 0, but getdata refuses it.
        const Bytes enc = cat({Bytes{0x30, 0x80}, dataOid, Bytes{0xA0, 0x80, 0x04, 0x01, 0x09, 0, 0, 0, 0}});
        const tplaindata d(enc, 0);
        EXPECT_EQ(d.contentlen(), 0);
        Bytes got;
        expectCms([&] { d.getdata(enc, got); }, "Inadmissible data encoding");
    }
    {
        // With no [0] the content length is -1, and getdata refuses as well.
        const Bytes enc = tlv(0x30, dataOid);
        const tplaindata d(enc, 0);
        EXPECT_EQ(d.contentlen(), -1);
        Bytes got;
        expectCms([&] { d.getdata(enc, got); }, "Inadmissible data encoding");
    }
    // Each case expects its own message. The inputs are a wrong outer tag, a non-OID element, an
    // OID whose last byte still has the continuation bit 0x80 set, [1] instead of [0], lengths
    // running past the input or past [0], a four-byte length far beyond the input, and an empty
    // buffer. All the structural faults share "Invalid coding".
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    } cases[] = {
        {"not a SEQUENCE", tlv(0x31, dataOid), "Invalid coding"},
        {"no OID", tlv(0x30, tlv(0x04, Bytes{1})), "Invalid OID coding"},
        {"undecodable OID", tlv(0x30, Bytes{0x06, 0x02, 0x2A, 0x86}), "Invalid OID"},
        {"[1] instead of [0]", tlv(0x30, cat({dataOid, tlv(0xA1, tlv(0x04, Bytes{1}))})), "Invalid coding"},
        {"content runs past the data", cat({Bytes{0x30, 0x0F}, dataOid, Bytes{0xA0, 0x04, 0x04, 0x02, 0x01}}),
         "Invalid coding"},
        {"octets run past [0]", tlv(0x30, cat({dataOid, tlv(0xA0, Bytes{0x04, 0x03, 0x01})})), "Invalid coding"},
        {"huge length", Bytes{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x06}, "Invalid coding"},
        {"empty", Bytes{}, "Invalid coding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCms([&] { tplaindata d(c.data, 0); }, c.message);
    }
}

// =============================================================================================
// Encrypted data and MAC

TEST(Pkcs12EncryptedData, EncryptsWithPbes2AndDecryptsBack)
{
    // Both encryptions use the same fast derivation parameters, so only the per-call randomness
    // can make their outputs differ.
    const Pbkdfua kdf = fastKdf();
    const Bytes content = tlv(0x30, Bytes(100, 0x33));
    // The ciphertext has the same length as the plaintext, 102 bytes here.
    tpkcs7encrypteddata a(kdf);
    a.encryptdata(u"pw", content);
    tpkcs7encrypteddata b(kdf);
    b.encryptdata(u"pw", content);
    EXPECT_EQ(a.encryptedcontent().size(), content.size());
    EXPECT_NE(a.encryptedcontent(), b.encryptedcontent()) << "fresh IV for every encryption";

    Bytes enc;
    a.encode(enc, 0);
    // The decoded object reports version 0, content type data, and the PBES2 scheme.
    const tpkcs7encrypteddata back(enc, 0);
    EXPECT_EQ(back.version(), 0);
    EXPECT_EQ(back.contentid(), pkcs12oid::data);
    ASSERT_TRUE(back.isPBES2());
    Bytes plain;
    EXPECT_EQ(back.decryptdata(u"pw", plain), static_cast<int>(content.size()));
    EXPECT_EQ(plain, content);
    // A wrong password raises no error. It yields output of the same length that differs from the
    // plaintext, so a wrong password shows only through the MAC or a failed parse of the result.
    Bytes noise;
    back.decryptdata(u"px", noise);
    EXPECT_EQ(noise.size(), content.size());
    EXPECT_NE(noise, content);
    // Re-encoding the decoded object gives the same bytes.
    Bytes again;
    back.encode(again, 0);
    EXPECT_EQ(again, enc);

    // The identifier always carries a table: the default one, or the one set.
    ASSERT_NE(back.contentencalgid(), nullptr);
    Bytes table;
    // The table is 64 bytes. Without setdke it equals gostDefaultSbox.
    EXPECT_EQ(back.contentencalgid()->getSbox(table), 64);
    EXPECT_EQ(table, Bytes(gostDefaultSbox.begin(), gostDefaultSbox.end()));
    tpkcs7encrypteddata t(kdf);
    // setdke replaces the table before encryption, which changes the ciphertext. The decoded
    // identifier carries the new table, and decryption with it restores the plaintext.
    t.setdke(gostTestSbox);
    t.encryptdata(u"pw", content);
    EXPECT_NE(t.encryptedcontent(), a.encryptedcontent());
    Bytes tenc;
    t.encode(tenc, 0);
    const tpkcs7encrypteddata tback(tenc, 0);
    tback.contentencalgid()->getSbox(table);
    EXPECT_EQ(table, Bytes(gostTestSbox.begin(), gostTestSbox.end()));
    EXPECT_EQ(tback.decryptdata(u"pw", plain), static_cast<int>(content.size()));
    EXPECT_EQ(plain, content);
}

TEST(Pkcs12EncryptedData, OtherSchemesAreKeptButNotDecrypted)
{
    // pbeWithSHAAnd40BitRC2-CBC with its parameters.
    const Bytes alg = tlv(0x30, cat({oidElement(u"1.2.840.113549.1.12.1.6"),
                                     tlv(0x30, cat({tlv(0x04, Bytes(8, 1)), Bytes{0x02, 0x02, 0x08, 0x00}}))}));
    // Content type data, the algorithm identifier, and the encrypted content under implicit [0]
    // (tag 0x80).
    const Bytes eci = tlv(0x30, cat({oidElement(pkcs12oid::data), alg, tlv(0x80, Bytes{1, 2, 3, 4})}));
    auto encryptedData = [&](uint8_t version) {
        return tlv(0x30, cat({oidElement(pkcs12oid::encryptedData),
                              tlv(0xA0, tlv(0x30, cat({Bytes{0x02, 0x01, version}, eci})))}));
    };
    // Version 2 is kept on the decoded object, the scheme is seen not to be PBES2, and the
    // encrypted bytes can still be read.
    const tpkcs7encrypteddata d(encryptedData(2), 0);
    EXPECT_EQ(d.version(), 2);
    EXPECT_FALSE(d.isPBES2());
    EXPECT_EQ(d.encryptedcontent(), (Bytes{1, 2, 3, 4}));
    Bytes again;
    d.encode(again, 0);
    EXPECT_EQ(toHex(again), toHex(encryptedData(0))) << "the scheme is written back as read, version 0";
    Bytes out;
    // Decrypting a scheme other than PBES2 throws unsupportedEncryption instead of returning
    // noise.
    expectCms([&] { d.decryptdata(u"pw", out); }, cmsexception::unsupportedEncryption);
}

TEST(Pkcs12Mac, PasswordFormsAndLongPasswords)
{
    const Pbkdfua kdf = fastKdf();
    const Bytes data = tlv(0x30, Bytes(64, 0x21));
    // Passwords of 63, 64 and 500 characters. The later check shows that characters after the 63rd
    // still affect the MAC.
    std::u16string p63(63, u'п');
    std::u16string p64(64, u'п');
    std::u16string p500(500, u'q');
    for (const auto& pw : {std::u16string(u"secret"), std::u16string(), p63, p64, p500}) {
        SCOPED_TRACE(pw.size());
        tmacdata mac(kdf);
        mac.generatemac(pw, data);
        // The MAC is 32 bytes for every password here, the empty one included.
        EXPECT_EQ(mac.macdatalen(), 32);
        EXPECT_TRUE(mac.verifymac(pw, data));
        EXPECT_FALSE(mac.verifymac(pw + u"x", data));
        // PKCS8-form verification of a PKCS12-form MAC fails because the two forms feed different
        // password bytes into the key derivation, as the next test shows.
        EXPECT_FALSE(mac.verifymacPKCS8(pw, data)) << "the two password forms give different keys";
        Bytes changed = data;
        // Flipping one bit of the data must make verification fail.
        changed[10] ^= 1;
        EXPECT_FALSE(mac.verifymac(pw, changed));
    }
    // Passwords that share the first 63 characters are told apart.
    tmacdata mac(kdf);
    mac.generatemac(p64, data);
    // p64 and p63 + "x" share their first 63 characters and differ only in the 64th.
    EXPECT_FALSE(mac.verifymac(p63 + u"x", data));

    // A PKCS8-form MAC verifies only in its own form.
    tmacdata m8(kdf);
    m8.generatemacPKCS8(u"secret", data);
    EXPECT_TRUE(m8.verifymacPKCS8(u"secret", data));
    EXPECT_FALSE(m8.verifymac(u"secret", data));
}

TEST(Pkcs12Mac, MacMatchesTheKeyDerivationAndHmacOfPbkdfua)
{
    // MAC = HMAC-GOST(derivemackey(UTF-16BE password + 00 00), data).
    Pbkdfua kdf = fastKdf();
    const Bytes data{1, 2, 3, 4, 5};
    tmacdata mac(kdf);
    mac.generatemac(u"Ab", data);
    Bytes key, expected, got;
    // In the PKCS#12 form, "Ab" becomes its UTF-16 code units in big-endian order plus a two-byte
    // zero terminator: 00 41 00 62 00 00, six bytes.
    kdf.derivemackey(Bytes{0x00, 0x41, 0x00, 0x62, 0x00, 0x00}, key);
    kdf.hmac_gost(key, data, expected);
    mac.getmac(got);
    EXPECT_EQ(toHex(got), toHex(expected));
    tmacdata m8(kdf);
    m8.generatemacPKCS8(u"Ab", data);
    // In the PKCS8 form the same password gives the two bytes 41 62, with no terminator.
    kdf.derivemackey(Bytes{0x41, 0x62}, key);
    kdf.hmac_gost(key, data, expected);
    m8.getmac(got);
    EXPECT_EQ(toHex(got), toHex(expected));
}

TEST(Pkcs12Mac, EncodesAndDecodesMacData)
{
    const Bytes salt(32, 0x77);
    // A count of 10000 is written as INTEGER 02 02 27 10, since 0x2710 is 10000.
    const Pbkdfua kdf(10000, salt, 32);
    tmacdata mac(kdf);
    // encode refuses to write MAC data before generatemac has produced a value.
    EXPECT_THROW({ Bytes o; mac.encode(o, 0); }, cmsexception) << "no MAC computed yet";
    const Bytes data{9, 9, 9};
    mac.generatemac(u"pw", data);
    Bytes m;
    mac.getmac(m);
    Bytes enc;
    mac.encode(enc, 0);
    // Expected layout: a DigestInfo of the GOST hash identifier with NULL parameters and the MAC,
    // then the salt as an OCTET STRING, then the iteration count.
    const Bytes expected =
        tlv(0x30, cat({tlv(0x30, cat({tlv(0x30, cat({oidElement(pkcs12oid::gost34311), Bytes{0x05, 0x00}})), tlv(0x04, m)})),
                       tlv(0x04, salt), Bytes{0x02, 0x02, 0x27, 0x10}}));
    EXPECT_EQ(toHex(enc), toHex(expected));
    // Decoding restores count and salt, so the decoded object verifies the same password and data.
    const tmacdata back(enc, 0);
    EXPECT_EQ(back.pbkdf().count(), 10000);
    Bytes backSalt;
    back.pbkdf().getSalt(backSalt);
    EXPECT_EQ(backSalt, salt);
    EXPECT_TRUE(back.verifymac(u"pw", data));

    // Every length from 0 to one byte short of the whole must be refused.
    for (std::size_t n = 0; n < enc.size(); ++n)
        EXPECT_THROW(tmacdata(std::span(enc).first(n), 0), cmsexception) << n;
}

// =============================================================================================
// The envelope

TEST(Pkcs12Envelope, ReadsTheIndependentlyWrittenContainer)
{
    const std::string json = readText("keys/pfx-input/expected.json");
    const std::u16string password = u16(jsonString(json, "password"));
    const Bytes pfx = readFile(dataPath("keys/pfx-input/key.pfx"));
    const tpkcs12envelope env(pfx, 0);

    // The correct password verifies. An extra character, another password, or the PKCS8 password
    // form fails.
    EXPECT_TRUE(env.verifyintegrity(password));
    EXPECT_FALSE(env.verifyintegrity(password + u"1"));
    EXPECT_FALSE(env.verifyintegrity(u16("Тест-pass2")));
    EXPECT_FALSE(env.verifyintegrityPKCS8(password));

    // getKey takes no password: the key bag lies in the unencrypted data content info, and its
    // value comes back still encrypted.
    tpkcs12envdata key;
    ASSERT_TRUE(env.getKey(key));
    EXPECT_EQ(toHex(key.pkcs8), jsonString(json, "key_bag_value_hex"));
    // pkcs8len equals the byte count, and the local key id is 32 bytes.
    EXPECT_EQ(key.pkcs8len, static_cast<int>(key.pkcs8.size()));
    EXPECT_EQ(zebtest::u8(key.friendlyname), jsonString(json, "key_friendly_name"));
    EXPECT_EQ(toHex(key.localkeyid), jsonString(json, "local_key_id_hex"));
    EXPECT_EQ(key.localkeyidlen, 32);

    // The key bag decrypts to the expected stored-form PrivateKeyInfo.
    Tpkcs8encryption dec;
    // With setCZOmode(1) the key blob decrypts under the same password. decrypt returns 0 on
    // success and gives the plaintext length through plainLen, so only that many bytes are
    // compared.
    dec.setCZOmode(1);
    Bytes plain;
    int plainLen = 0;
    ASSERT_EQ(dec.decrypt(password, key.pkcs8, plainLen, plain), 0);
    EXPECT_EQ(toHex(std::span(plain).first(static_cast<std::size_t>(plainLen))), jsonString(json, "pkcs8_plain_hex"));

    // The certificate bags lie in the encrypted content info, so counting and reading them needs
    // the password.
    EXPECT_EQ(env.getbagsnumber(password), 3);
    const auto names = jsonStrings(json, "cert_friendly_names");
    const char* files[] = {"petrenko.cer", "ca.cer", "root.cer"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        tpkcs12envdata cert;
        ASSERT_TRUE(env.getcertandattrat(password, cert, i));
        EXPECT_EQ(cert.pkcs8, readFile(dataPath(std::string("keys/pfx-input/") + files[i])));
        EXPECT_EQ(zebtest::u8(cert.friendlyname), names[static_cast<std::size_t>(i)]);
        // Certificate bags carry friendly names but no local key id.
        EXPECT_EQ(cert.localkeyidlen, 0);
        Bytes value;
        int len = 0;
        // getCertAt returns the same bytes as the record's pkcs8 field and gives their length
        // through len.
        ASSERT_TRUE(env.getCertAt(password, value, i, len));
        EXPECT_EQ(value, cert.pkcs8);
        EXPECT_EQ(len, static_cast<int>(value.size()));
    }
    // A lookup at 3 or -1 returns false and does not touch the record, which keeps the name set
    // beforehand and a pkcs8len of 0.
    tpkcs12envdata untouched;
    untouched.friendlyname = u"keep";
    EXPECT_FALSE(env.getcertandattrat(password, untouched, 3));
    EXPECT_FALSE(env.getcertandattrat(password, untouched, -1));
    EXPECT_EQ(untouched.friendlyname, u"keep");
    EXPECT_EQ(untouched.pkcs8len, 0);
    // Under a wrong password the decrypted bags are noise, which does not parse.
    EXPECT_THROW((void)env.getcertandattrat(u16("Тест-pass2"), untouched, 0), cmsexception);
    // Under the wrong password the decrypted bags fail to parse, and the record still holds its
    // earlier name after the exception.
    EXPECT_EQ(untouched.friendlyname, u"keep");

    // Written in exactly the layout this unit writes: re-encoding gives the file back.
    tpkcs12envelope copy(env);
    // The copy re-encodes to the file's exact bytes, so decoding keeps everything needed to write
    // an identical file.
    Bytes again;
    copy.encode(again, 0);
    EXPECT_EQ(toHex(again), toHex(pfx));
}

TEST(Pkcs12Envelope, EveryTruncationOfTheContainerIsRefused)
{
    const Bytes pfx = readFile(dataPath("keys/pfx-input/key.pfx"));
    // Every prefix, from empty to one byte short, must throw cmsexception. An exception of another
    // type escapes and fails the test.
    for (std::size_t n = 0; n < pfx.size(); ++n) {
        try {
            const std::span<const uint8_t> cut = std::span(pfx).first(n);
            const tpkcs12envelope env(cut, 0);
            ADD_FAILURE() << "prefix of " << n << " bytes decoded";
        } catch (const cmsexception&) {
        }
    }
}

TEST(Pkcs12Envelope, ContainerBuiltLikeTheConversionMatchesTheLayout)
{
    const ChainFixture f = loadChain("chain-163");
    const Pbkdfua kdf; // defaults: 10000 iterations, 32-byte random salt
    // The key is encrypted with the same Pbkdfua that later protects the certificates and the MAC.
    Tpkcs8encryption enc(kdf);
    enc.setCZOmode(1);
    Bytes keyBlob;
    int keyLen = 0;
    ASSERT_EQ(enc.encrypt(f.password, f.pkcs8plain, keyBlob, keyLen), 0);
    // encrypt reports the used length through keyLen, and the buffer is cut to that length, so the
    // bag carries only those bytes.
    keyBlob.resize(static_cast<std::size_t>(keyLen));

    const Bytes pfx = buildContainer(f, keyBlob, kdf);
    // No definite length anywhere in the container may use a longer form than needed.
    expectShortestLengths(pfx, "container");

    // Level by level.
    const Node top = root(pfx);
    ASSERT_EQ(top.tag, 0x30);
    // The PFX has three parts: version 3, the data content info holding the authenticated safe in
    // an OCTET STRING under [0], and the MAC data.
    const auto l2 = kids(top.content);
    ASSERT_EQ(l2.size(), 3u);
    EXPECT_EQ(toHex(l2[0].whole), "020103");
    ASSERT_EQ(l2[1].tag, 0x30);
    const auto ci = kids(l2[1].content);
    ASSERT_EQ(ci.size(), 2u);
    EXPECT_EQ(oidText(ci[0]), pkcs12oid::data);
    ASSERT_EQ(ci[1].tag, 0xA0);
    const Node area = root(ci[1].content);
    ASSERT_EQ(area.tag, 0x04);

    // The MAC data holds a DigestInfo with the GOST hash identifier and a 32-byte MAC, the kdf's
    // salt, and the count 10000 (02 02 27 10).
    const auto mac = kids(l2[2].content);
    ASSERT_EQ(mac.size(), 3u);
    const auto digestinfo = kids(mac[0].content);
    ASSERT_EQ(digestinfo.size(), 2u);
    EXPECT_EQ(toHex(digestinfo[0].whole), toHex(tlv(0x30, cat({oidElement(pkcs12oid::gost34311), Bytes{0x05, 0x00}}))));
    EXPECT_EQ(digestinfo[1].tag, 0x04);
    EXPECT_EQ(digestinfo[1].content.size(), 32u);
    EXPECT_EQ(mac[1].tag, 0x04);
    Bytes salt;
    kdf.getSalt(salt);
    EXPECT_EQ(Bytes(mac[1].content.begin(), mac[1].content.end()), salt);
    EXPECT_EQ(toHex(mac[2].whole), "02022710");

    // The authenticated safe.
    const Node safe = root(area.content);
    // The first content info is data and holds the key safe contents as an OCTET STRING: one
    // shrouded key bag with the blob unchanged.
    const auto infos = kids(safe.content);
    ASSERT_EQ(infos.size(), 2u);
    const auto dataInfo = kids(infos[0].content);
    ASSERT_EQ(dataInfo.size(), 2u);
    EXPECT_EQ(oidText(dataInfo[0]), pkcs12oid::data);
    const Node keysOctets = root(dataInfo[1].content);
    ASSERT_EQ(keysOctets.tag, 0x04);
    const tpkcs12safecontents keys(keysOctets.content, 0);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.getsafebagat(0)->safebagid(), pkcs12oid::shroudedKeyBag);
    EXPECT_EQ(keys.getsafebagat(0)->safebagvalue(), keyBlob);

    // The second content info is encryptedData with version 0. Its EncryptedContentInfo has type
    // data, a PBES2 identifier whose key-derivation part equals the kdf's own encoding, GOST 28147
    // in CFB mode, and the ciphertext under implicit [0] (0x80).
    const auto encInfo = kids(infos[1].content);
    ASSERT_EQ(encInfo.size(), 2u);
    EXPECT_EQ(oidText(encInfo[0]), pkcs12oid::encryptedData);
    ASSERT_EQ(encInfo[1].tag, 0xA0);
    const auto ed = kids(root(encInfo[1].content).content);
    ASSERT_EQ(ed.size(), 2u);
    EXPECT_EQ(toHex(ed[0].whole), "020100");
    const auto eci = kids(ed[1].content);
    ASSERT_EQ(eci.size(), 3u);
    EXPECT_EQ(oidText(eci[0]), pkcs12oid::data);
    const auto alg = kids(eci[1].content);
    ASSERT_EQ(alg.size(), 2u);
    EXPECT_EQ(oidText(alg[0]), pkcs12oid::pbes2);
    const auto pbes2 = kids(alg[1].content);
    ASSERT_EQ(pbes2.size(), 2u);
    Bytes kdfEnc;
    kdf.encode(kdfEnc, 0);
    EXPECT_EQ(toHex(pbes2[0].whole), toHex(kdfEnc)) << "same salt and count as the MAC";
    const auto cipher = kids(pbes2[1].content);
    ASSERT_EQ(cipher.size(), 2u);
    EXPECT_EQ(oidText(cipher[0]), pkcs12oid::gost28147cfb);
    EXPECT_EQ(eci[2].tag, 0x80);

    // Read back as the conversion does.
    const tpkcs12envelope env(pfx, 0);
    // The reader verifies the MAC, finds the key with its name and local key id, and finds three
    // certificates, the owner first.
    EXPECT_TRUE(env.verifyintegrity(f.password));
    EXPECT_FALSE(env.verifyintegrity(u"other"));
    tpkcs12envdata key;
    ASSERT_TRUE(env.getKey(key));
    EXPECT_EQ(key.pkcs8, keyBlob);
    EXPECT_EQ(zebtest::u8(key.friendlyname), f.keyName);
    EXPECT_EQ(key.localkeyid, f.localkeyid);
    tpkcs12envdata owner;
    ASSERT_TRUE(env.getcertandattrat(f.password, owner, 0));
    EXPECT_EQ(owner.pkcs8, f.owner);
    EXPECT_EQ(zebtest::u8(owner.friendlyname), f.certNames[0]);
    EXPECT_EQ(env.getbagsnumber(f.password), 3);

    // The MAC key and the encryption key differ although salt and count are shared.
    Pbkdfua k1(kdf), k2(kdf);
    // The encryption key is derived from the password text. The MAC key is derived from the
    // PKCS#12 MAC form of the password stored in the JSON. The two keys differ even though salt
    // and count are shared.
    Bytes encKey, macKey;
    k1.derivekeydata(f.password, encKey);
    const Bytes pwBmp = fromHex(jsonString(f.json, "password_pkcs12_mac_form_hex"));
    k2.derivemackey(pwBmp, macKey);
    EXPECT_NE(encKey, macKey);
    // And the MAC is HMAC over exactly the authenticated safe's bytes with that MAC key.
    Bytes expectedMac;
    // The MAC covers the content of the outer OCTET STRING, which is the authenticated safe's
    // encoding without that string's header.
    k2.hmac_gost(macKey, area.content, expectedMac);
    EXPECT_EQ(toHex(digestinfo[1].content), toHex(expectedMac));
}

TEST(Pkcs12Envelope, TamperedOrUnprotectedContainersFailTheIntegrityCheck)
{
    const Bytes pfx = readFile(dataPath("keys/pfx-input/key.pfx"));
    const std::u16string password = u16("Тест-pass1");
    const tpkcs12envelope env(pfx, 0);
    // authenticatedarea returns the bytes the MAC covers, and their position in the file is found
    // by searching for them.
    const Bytes& area = env.authenticatedarea();
    // Flip one byte of the authenticated safe at a few places (inside the key bag's ciphertext,
    // inside the certificate ciphertext, in the MAC itself).
    const auto at = std::search(pfx.begin(), pfx.end(), area.begin(), area.end());
    ASSERT_NE(at, pfx.end());
    const auto areaStart = static_cast<std::size_t>(at - pfx.begin());
    // The changed bytes sit 100 and 1500 bytes into the area and 50 bytes before the end, inside
    // the MAC data. Each change still decodes, but the MAC no longer matches.
    for (std::size_t off : {areaStart + 100, areaStart + 1500, pfx.size() - 50}) {
        Bytes bad = pfx;
        bad[off] ^= 0x01;
        const tpkcs12envelope e(bad, 0);
        EXPECT_FALSE(e.verifyintegrity(password)) << off;
    }
    // Without MAC data.
    tpkcs12envelope bare(env.getAuthenticatedsafe());
    // An envelope built from the authenticated safe alone has no MAC data. It encodes and decodes,
    // macdata is nullptr, and verifyintegrity returns false instead of throwing.
    Bytes enc;
    bare.encode(enc, 0);
    const tpkcs12envelope noMac(enc, 0);
    EXPECT_EQ(noMac.macdata(), nullptr);
    EXPECT_FALSE(noMac.verifyintegrity(password));
}

TEST(Pkcs12Envelope, MissingBagsAreReportedNotInvented)
{
    // A data content info whose safe contents is empty, and a container without one.
    tpkcs12safecontents empty;
    // An empty safe-contents SEQUENCE is wrapped as the only content info of a container with no
    // MAC.
    Bytes emptyEnc;
    empty.encode(emptyEnc, 0);
    tpkcs12contentinfodata info;
    info.setdata(emptyEnc);
    tpkcs12authenticatedsafe safe;
    safe.addContentinfodata(info);
    tpkcs12envelope env(safe);
    Bytes enc;
    env.encode(enc, 0);
    const tpkcs12envelope back(enc, 0);
    tpkcs12envdata rec;
    // The value 77 shows that a failed getKey leaves the record untouched.
    rec.pkcs8len = 77;
    EXPECT_FALSE(back.getKey(rec));
    EXPECT_EQ(rec.pkcs8len, 77);
    EXPECT_EQ(back.getbagsnumber(u"pw"), 0);
    Bytes v;
    // Likewise, len keeps -5 after a failed getCertAt.
    int len = -5;
    EXPECT_FALSE(back.getCertAt(u"pw", v, 0, len));
    EXPECT_EQ(len, -5);

    // The braces make this an object definition, not a function declaration. The authenticated
    // safe has no content infos at all.
    const tpkcs12envelope nothing{tpkcs12authenticatedsafe()};
    EXPECT_FALSE(nothing.getKey(rec));
}

TEST(Pkcs12Envelope, CapacityOf16000BytesIsEnforced)
{
    const Pbkdfua kdf = fastKdf();
    // Authenticated safe above the capacity: refused on writing.
    tpkcs12safecontents big;
    // A certificate value of 16100 bytes alone exceeds the 16000-byte capacity.
    big.addsafebag(tpkcs12safebag(pkcs12oid::certBag, tlv(0x30, Bytes(16100, 1))));
    Bytes bigEnc;
    big.encode(bigEnc, 0);
    tpkcs12contentinfodata info;
    info.setdata(bigEnc);
    tpkcs12authenticatedsafe safe;
    safe.addContentinfodata(info);
    tpkcs12envelope env(safe);
    Bytes out;
    // The size is checked when the envelope is encoded, not when it is built.
    expectCms([&] { env.encode(out, 0); }, cmsexception::dataTooLong);

    // ... and on reading: a PFX built by hand around the same authenticated safe.
    Bytes safeEnc;
    safe.encode(safeEnc, 0);
    // A PFX with only version and content info, and no MAC, around the same oversized safe is
    // refused with the same message.
    const Bytes pfx = tlv(0x30, cat({Bytes{0x02, 0x01, 0x03},
                                     tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, safeEnc))}))}));
    expectCms([&] { tpkcs12envelope e(pfx, 0); }, cmsexception::dataTooLong);

    // Decrypted safe contents above the capacity: refused by the getters.
    tpkcs7encrypteddata enc(kdf);
    enc.encryptdata(u"pw", bigEnc);
    tpkcs12authenticatedsafe safe2;
    safe2.addContentinfoencrypteddata(tpkcs12contentinfoencrypteddata(enc));
    // Ciphertext is as long as the plaintext, so such a container cannot be read from bytes
    // within the capacity; the getters see it on an envelope built directly.
    const tpkcs12envelope e2(safe2);
    tpkcs12envdata rec;
    expectCms([&] { (void)e2.getcertandattrat(u"pw", rec, 0); }, cmsexception::dataTooLong);
    // getbagsnumber also refuses, with a cmsexception of any message.
    EXPECT_THROW(e2.getbagsnumber(u"pw"), cmsexception);
}

TEST(Pkcs12Envelope, VersionsAreWrittenAs3And0WhateverWasRead)
{
    const Bytes pfx = readFile(dataPath("keys/pfx-input/key.pfx"));
    Bytes v5 = pfx;
    // The outer SEQUENCE header is 4 bytes, so the version INTEGER takes bytes 4 to 6, and byte 6
    // is its value.
    ASSERT_EQ(toHex(std::span(v5).subspan(4, 3)), "020103");
    // Version 5 is read as 3 and written back as 3, so the output equals the unchanged file.
    v5[6] = 5;
    tpkcs12envelope env(v5, 0);
    EXPECT_EQ(env.version(), 3);
    Bytes out;
    env.encode(out, 0);
    EXPECT_EQ(out, pfx);
}

TEST(Pkcs12Envelope, StreamedAuthenticatedSafeIsReadToo)
{
    const Bytes pfx = readFile(dataPath("keys/pfx-input/key.pfx"));
    const tpkcs12envelope env(pfx, 0);
    const Bytes& area = env.authenticatedarea();
    // Same container with the outer content info in the streamed form.
    tplaindata streamed;
    // The authenticated safe is rewritten in the streamed form, with indefinite lengths and
    // 1024-byte pieces, and the envelope reader joins the pieces back.
    Bytes info;
    streamed.encode(info, 0);
    streamed.filternext(area, info);
    streamed.filterdone(info);
    // The MAC data is copied from the file and re-encoded unchanged.
    tmacdata mac(*env.macdata());
    Bytes macEnc;
    mac.encode(macEnc, 0);
    const Bytes again = tlv(0x30, cat({Bytes{0x02, 0x01, 0x03}, info, macEnc}));
    const tpkcs12envelope e(again, 0);
    EXPECT_EQ(e.authenticatedarea(), area);
    // The MAC still verifies, because it covers the joined content and not the way it is wrapped.
    EXPECT_TRUE(e.verifyintegrity(u16("Тест-pass1")));
}

} // namespace

// =============================================================================================
// Work limits on counts read from input

namespace {

// A PFX whose MAC data carries the INTEGER content macCount and whose encrypted-data content info
// uses PBKDF2 with the INTEGER contents pbkdfCount and (when not empty) pbkdfKeyLength. Nothing in
// it needs a derivation to be decoded.
Bytes pfxWithCounts(const std::string& macCount, const std::string& pbkdfCount, const std::string& pbkdfKeyLength)
{
    // PBKDF2 parameters: an 8-byte salt, the count, an optional key length, then the HMAC-GOST PRF
    // with NULL parameters. The counts are hex strings of INTEGER contents.
    Bytes params = cat({tlv(0x04, Bytes(8, 0x42)), tlv(0x02, fromHex(pbkdfCount))});
    if (!pbkdfKeyLength.empty()) params = cat({params, tlv(0x02, fromHex(pbkdfKeyLength))});
    params = cat({params, tlv(0x30, cat({oidElement(OID_HMAC_GOST34311), Bytes{0x05, 0x00}}))});
    const Bytes pbkdf2 = tlv(0x30, cat({oidElement(OID_PBKDF2), tlv(0x30, params)}));
    // GOST 28147 CFB with an 8-byte IV.
    const Bytes scheme = tlv(0x30, cat({oidElement(OID_GOST28147_CFB), tlv(0x30, tlv(0x04, Bytes(8, 1)))}));
    const Bytes algorithm = tlv(0x30, cat({oidElement(OID_PBES2), tlv(0x30, cat({pbkdf2, scheme}))}));
    // The encrypted content is 40 placeholder bytes and is never decrypted.
    const Bytes encryptedData = tlv(
        0x30, cat({tlv(0x02, Bytes{0}), tlv(0x30, cat({oidElement(pkcs12oid::data), algorithm, tlv(0x80, Bytes(40, 7))}))}));
    const Bytes encryptedInfo = tlv(0x30, cat({oidElement(pkcs12oid::encryptedData), tlv(0xA0, encryptedData)}));
    // An unencrypted key bag in the data content info.
    const Bytes keyBag = tlv(0x30, cat({oidElement(pkcs12oid::keyBag), tlv(0xA0, tlv(0x30, Bytes{0x02, 0x01, 0x00}))}));
    const Bytes dataInfo = tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, tlv(0x30, keyBag)))}));
    const Bytes area = tlv(0x30, cat({dataInfo, encryptedInfo}));
    // MAC data with a placeholder MAC and salt; only its count changes between cases.
    const Bytes mac = tlv(0x30, cat({tlv(0x30, cat({tlv(0x30, cat({oidElement(pkcs12oid::gost34311), Bytes{0x05, 0x00}})),
                                                     tlv(0x04, Bytes(32, 0x11))})),
                                     tlv(0x04, Bytes(32, 0x22)), tlv(0x02, fromHex(macCount))}));
    return tlv(0x30, cat({Bytes{0x02, 0x01, 0x03}, tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, area))})), mac}));
}

} // namespace

TEST(Pkcs12Envelope, CountsAboveTheLimitsAreRefusedWhileDecoding)
{
    // Refused while the container is read, so no MAC check or decryption ever starts (a count of
    // 2^31 - 1 would keep the program busy for hours).
    struct Case {
        const char* name;
        const char* macCount;
        const char* pbkdfCount;
        const char* keyLength;
        const char* message;  // nullptr: decodes
    } cases[] = {
        {"both counts at the limit", "030d40", "030d40", "20", nullptr},
        {"MAC count one above", "030d41", "2710", "", cmsexception::iterationLimit},
        {"MAC count 2^31 - 1", "7fffffff", "2710", "", cmsexception::iterationLimit},
        {"MAC count 2^32", "0100000000", "2710", "", cmsexception::iterationLimit},
        {"PBKDF2 count one above", "2710", "030d41", "", cmsexception::iterationLimit},
        {"PBKDF2 count 2^31 - 1", "2710", "7fffffff", "", cmsexception::iterationLimit},
        {"PBKDF2 count 2^40", "2710", "010000000000", "", cmsexception::iterationLimit},
        {"PBKDF2 key length 2^31 - 1", "2710", "2710", "7fffffff", cmsexception::keyLengthLimit},
        {"PBKDF2 key length 33", "2710", "2710", "21", cmsexception::keyLengthLimit},
    };
    // The first case shows that the contents named "at the limit" decode to maxIterationCount in
    // both places, and that key length 20 is accepted. Counts one above the limit, at 2^31 - 1, or
    // wider than 32 bits all give iterationLimit. Key lengths of 33 and 2^31 - 1 give
    // keyLengthLimit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pfx = pfxWithCounts(c.macCount, c.pbkdfCount, c.keyLength);
        if (c.message == nullptr) {
            const tpkcs12envelope env(pfx, 0);
            ASSERT_NE(env.macdata(), nullptr);
            // The MAC's Pbkdfua and the PBKDF2 inside the encrypted content info both keep the
            // limit value as read.
            EXPECT_EQ(env.macdata()->pbkdf().count(), maxIterationCount);
            ASSERT_NE(env.authenticatedsafe().contentinfoencrypteddata(), nullptr);
            EXPECT_EQ(env.authenticatedsafe().contentinfoencrypteddata()->content().pbkdf()->count(), maxIterationCount);
            continue;
        }
        expectCms([&] { tpkcs12envelope env(pfx, 0); }, c.message);
    }
}

// =============================================================================================
// Key files from other writers

TEST(Pkcs12Bags, AttributeFormsOfOtherWritersKeepTheBag)
{
    // The key bag is carried over byte for byte; attributes are taken as far as they are understood.
    const Bytes key = tlv(0x30, cat({Bytes{0x30, 0x03, 0x06, 0x01, 0x2A}, tlv(0x04, Bytes(24, 0x6B))}));
    // Builds an attribute SEQUENCE of the type OID and a SET around the given values; the SET may
    // be empty.
    auto attr = [](const char16_t* type, const Bytes& values) { return tlv(0x30, cat({oidElement(type), tlv(0x31, values)})); };
    const Bytes utf8Name = attr(pkcs12oid::friendlyName, tlv(0x0C, fromHex("d09ad0bbd18ed18720312d61")));  // "Ключ 1-a"
    const Bytes bmpName = attr(pkcs12oid::friendlyName, tlv(0x1E, fromHex("0041")));
    const Bytes keyId = attr(pkcs12oid::localKeyId, tlv(0x04, Bytes{1, 2, 3}));
    const Bytes emptyKeyId = attr(pkcs12oid::localKeyId, Bytes{});
    const Bytes emptyName = attr(pkcs12oid::friendlyName, Bytes{});
    const Bytes emptyOther = attr(u"1.3.6.1.4.1.311.17.1", Bytes{});
    const Bytes nameAsInteger = attr(pkcs12oid::friendlyName, tlv(0x02, Bytes{5}));
    const Bytes badUtf8 = attr(pkcs12oid::friendlyName, tlv(0x0C, Bytes{0xC3}));
    // Each case lists the attribute SET content and what the bag must report. A UTF8String name is
    // converted to UTF-16. An empty value SET gives nothing for its attribute and does not stop
    // the rest. A name of another type or invalid UTF-8 reads as empty. An element that is not an
    // attribute is skipped. When the SET stops being readable, the attributes before that point
    // are kept.
    struct Case {
        const char* name;
        Bytes attrs;
        std::u16string friendly;
        std::optional<Bytes> keyid;
    } cases[] = {
        {"UTF8String friendly name", cat({utf8Name, keyId}), u16("Ключ 1-a"), Bytes{1, 2, 3}},
        {"empty SET of an unknown attribute", cat({emptyOther, bmpName, keyId}), u"A", Bytes{1, 2, 3}},
        {"empty SET of the local key id", cat({emptyKeyId, utf8Name}), u16("Ключ 1-a"), std::nullopt},
        {"empty SET of the friendly name", cat({emptyName, keyId}), u"", Bytes{1, 2, 3}},
        {"friendly name of another type", cat({nameAsInteger, keyId}), u"", Bytes{1, 2, 3}},
        {"friendly name not UTF-8", cat({badUtf8, keyId}), u"", Bytes{1, 2, 3}},
        {"element that is not an attribute", cat({tlv(0x04, Bytes{9}), bmpName}), u"A", std::nullopt},
        {"empty attribute SET", Bytes{}, u"", std::nullopt},
        {"SET that stops being readable", cat({bmpName, Bytes{0x30, 0x7F, 0x06}}), u"A", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bagBytes = tlv(0x30, cat({oidElement(pkcs12oid::keyBag), tlv(0xA0, key), tlv(0x31, c.attrs)}));
        const tpkcs12safebag bag(bagBytes, 0);
        // The key bytes match in every case, so faults in the attributes never change the bag
        // value.
        EXPECT_EQ(toHex(bag.safebagvalue()), toHex(key));
        EXPECT_EQ(bag.getfriendlyname(), c.friendly);
        ASSERT_EQ(bag.getlocalkeyidattr().has_value(), c.keyid.has_value());
        if (c.keyid) { EXPECT_EQ(bag.getlocalkeyidattr()->localkeyid(), *c.keyid); }

        // Inside a container the key comes out of getKey unchanged.
        tpkcs12contentinfodata info;
        // The safe-contents SEQUENCE holds this single bag.
        info.setdata(tlv(0x30, bagBytes));
        tpkcs12authenticatedsafe safe;
        safe.addContentinfodata(info);
        tpkcs12envelope env(safe);
        Bytes safeBytes;
        // The MAC is computed over the safe encoded separately, so a passing verifyintegrity shows
        // that the envelope writes the same bytes.
        safe.encode(safeBytes, 0);
        tmacdata mac(fastKdf());
        mac.generatemac(u"pw", safeBytes);
        env.setmac(mac);
        Bytes pfx;
        env.encode(pfx, 0);
        const tpkcs12envelope back(pfx, 0);
        EXPECT_TRUE(back.verifyintegrity(u"pw"));
        tpkcs12envdata data;
        ASSERT_TRUE(back.getKey(data));
        // Only the first pkcs8len bytes of the record are compared.
        EXPECT_EQ(toHex(Bytes(data.pkcs8.begin(), data.pkcs8.begin() + data.pkcs8len)), toHex(key));
        EXPECT_EQ(data.friendlyname, c.friendly);
    }
}
