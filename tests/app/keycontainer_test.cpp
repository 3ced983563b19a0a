/*
 * Tests the key-container reader: both forms of DecodeKeyContainer (output vectors with lengths
 * and integer results, and TContainerKeys with zebkey results), parseContainerBody, containerKey
 * and DecodeKeyFile. Fixture folders supply real files and the facts they should yield. Synthetic
 * containers are built from the plaintext body: makeContainer encrypts it under
 * containerKey(u"pw"), algorithmOfSize sizes an identifier to hit each DER length form, and
 * decryptBlob opens the encrypted PKCS#8 blobs the reader hands back. Blobs returned by the reader
 * decrypt under the second password argument, so every check decrypts with that password and
 * compares plaintexts, because salts differ between runs.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/appsupport.h"
#include "app/core/certchain.h"
#include "app/core/keycontainer.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "symmetric/gost28147v3.h"
#include "support/derbuilder.h"

using zebtest::fromHex;
using zebtest::toHex;

namespace {

using zebtest::cat;
using zebtest::tlv;

// Decrypts only the first length bytes of blob, so length must not exceed blob.size(). A nonzero
// decrypt result is recorded as a test failure, but the function still returns what plain holds,
// cut to n.
std::vector<uint8_t> decryptBlob(const std::u16string& password, const std::vector<uint8_t>& blob, int length)
{
    Tpkcs8encryption dec;
    dec.setCZOmode(1);
    std::vector<uint8_t> plain;
    int n = 0;
    EXPECT_EQ(dec.decrypt(password, std::span<const uint8_t>(blob.data(), static_cast<size_t>(length)), n, plain), 0);
    // n is the decrypted length that decrypt reports; plain may hold more than that.
    plain.resize(static_cast<size_t>(n));
    return plain;
}

// The PBKDF2 salt of an EncryptedPrivateKeyInfo: the first OCTET STRING of 32 bytes.
std::vector<uint8_t> saltOf(const std::vector<uint8_t>& blob)
{
    // Scans byte by byte for tag 0x04 followed by length 0x20 and copies the 32 content bytes. The
    // bound i + 34 <= size keeps both header bytes and the content inside the blob; for example, a
    // match at i = 10 copies bytes 12..43. It returns empty when there is no match, and the
    // caller's 64-character check then fails.
    for (size_t i = 0; i + 34 <= blob.size(); ++i)
        if (blob[i] == 0x04 && blob[i + 1] == 0x20) return std::vector<uint8_t>(blob.begin() + i + 2, blob.begin() + i + 34);
    return {};
}

// A container in the layout the reader walks: plaintext D padded to whole blocks, ECB-encrypted under
// the password's container key; the first |D| ciphertext bytes are the body, the rest the tail block.
std::vector<uint8_t> makeContainer(const std::vector<uint8_t>& key, std::vector<uint8_t> D)
{
    // The length is taken before padding so that the body keeps exactly |D| ciphertext bytes. For
    // example, a 13-byte D gains three 0x5A bytes to reach 16, the body is ciphertext bytes 0..12
    // and the tail is bytes 13..15.
    const size_t bodyLength = D.size();
    while (D.size() % 8) D.push_back(0x5A);
    Tgostcipher enc(key, 0);
    // The whole padded plaintext goes through a single update, and getInnerBuffer then returns the
    // ciphertext.
    enc.update(D);
    const auto ct = enc.getInnerBuffer();
    const std::vector<uint8_t> body(ct.begin(), ct.begin() + static_cast<long>(bodyLength));
    const std::vector<uint8_t> tail(ct.begin() + static_cast<long>(bodyLength), ct.end());
    // The protection SEQUENCE holds an OID and a SEQUENCE of two OCTET STRINGs: the tail
    // ciphertext and four filler bytes. The body OCTET STRING follows it inside the outer
    // SEQUENCE.
    const auto protection = tlv(0x30, cat({tlv(0x06, {0x2A, 0x03, 0x04, 0x0A, 0x01}),
                                           tlv(0x30, cat({tlv(0x04, tail), tlv(0x04, {1, 2, 3, 4})}))}));
    return tlv(0x30, cat({protection, tlv(0x04, body)}));
}

// An algorithm identifier of total size t (SEQUENCE with an OID and filler).
std::vector<uint8_t> algorithmOfSize(size_t t)
{
    // The same OID bytes appear in the expected second key of SecondKeyIsRebuiltFromItsAttributes.
    const std::vector<uint8_t> oid = {0x06, 0x0B, 0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01};
    // Tries filler lengths 0..399 and keeps the first whose total encoding is t. For t = 40, a
    // filler of 23 gives a 25-byte OCTET STRING, content 13 + 25 = 38, and a 40-byte SEQUENCE with
    // a two-byte header.
    for (size_t fill = 0; fill < 400; ++fill) {
        auto a = tlv(0x30, cat({oid, tlv(0x04, std::vector<uint8_t>(fill, 0x11))}));
        if (a.size() == t) return a;
    }
    // An unreachable size records a failure and returns empty, so the caller's expectations fail
    // as well.
    ADD_FAILURE() << "no identifier of size " << t;
    return {};
}

// A 32-byte OCTET STRING of 0x42 serves as the private-key element of every synthetic body. Its
// first two bytes have the same shape saltOf looks for.
const std::vector<uint8_t> kKeyElement = cat({{0x04, 0x20}, std::vector<uint8_t>(32, 0x42)});

// The container key for u"pw" is derived once in SetUpTestSuite and shared by every TEST_F of the
// suite. The tests only read it, and TearDownTestSuite frees it.
class KeyContainer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key = new std::vector<uint8_t>(containerKey(u"pw")); }
    static void TearDownTestSuite() { delete key; }
    static std::vector<uint8_t>* key;
};
// The pointer stays null until SetUpTestSuite runs, so *key is only valid inside the KeyContainer
// tests.
std::vector<uint8_t>* KeyContainer::key = nullptr;

} // namespace

TEST(KeyContainerFixtures, FirstAndSecondKeysAreRebuiltAsTheIndependentReaderDoes)
{
    struct Case { const char* folder; bool secondKey; };
    // Only chain-163 carries a second key. The other two folders must report l2 == 0.
    for (const auto& c : {Case{"chain-163", true}, Case{"chain-mixed", false}, Case{"chain-257-explicit-ok", false}}) {
        TKeyFolder folder(c.folder);
        const auto file = zebtest::readFile(folder.dir / "key-6.dat");
        std::vector<uint8_t> k1, k2;
        int l1 = -1, l2 = -1;
        // Result 0 is success for the vector form. k1 and k2 come back encrypted under the second
        // argument u"p12", not under the container password.
        ASSERT_EQ(DecodeKeyContainer(kFixturePassword, u"p12", file, k1, l1, k2, l2), 0) << c.folder;
        EXPECT_EQ(toHex(decryptBlob(u"p12", k1, l1)), folder.fact("pkcs8_plain_hex")) << c.folder;
        if (c.secondKey) {
            ASSERT_GT(l2, 0);
            // The expected JSON is searched as text. The first "pkcs8_plain_hex" after
            // "second_key" is the second key's value, and the +20 skips the 20 characters of the
            // quoted key, colon, space and opening quote.
            const auto second = folder.expectedJson.substr(folder.expectedJson.find("\"second_key\""));
            const auto p = second.find("\"pkcs8_plain_hex\": \"") + 20;
            EXPECT_EQ(toHex(decryptBlob(u"p12", k2, l2)), second.substr(p, second.find('"', p) - p));
            // one parameter set for both keys: the 32-byte salt of the first appears in the second
            const auto salt = toHex(saltOf(k1));
            // saltOf gives 32 bytes, so the hex is 64 characters. An empty result would give 0 and
            // stop the case here.
            ASSERT_EQ(salt.size(), 64u);
            EXPECT_NE(toHex(k2).find(salt), std::string::npos);
        } else {
            EXPECT_EQ(l2, 0);
        }
        // The container key derived from the fixture password must equal the one the fixture
        // records.
        EXPECT_EQ(toHex(containerKey(kFixturePassword)), folder.fact("container_key_hex"));

        // the reader hands out the first key in the clear too: what key1 decrypts to
        TContainerKeys keys;
        // The structured form reports zebkey::decoded and returns both the encrypted blobs and the
        // plaintext keys, and each must agree with the other.
        ASSERT_EQ(DecodeKeyContainer(kFixturePassword, u"p12", file, keys), zebkey::decoded) << c.folder;
        EXPECT_EQ(toHex(keys.privateKey1), folder.fact("pkcs8_plain_hex")) << c.folder;
        EXPECT_EQ(toHex(decryptBlob(u"p12", std::vector<uint8_t>(keys.key1.begin(), keys.key1.end()),
                                    static_cast<int>(keys.key1.size()))),
                  folder.fact("pkcs8_plain_hex"));
        // key2 and privateKey2 are empty exactly when the folder has no second key.
        EXPECT_EQ(keys.key2.empty(), !c.secondKey);
        // ... and the second one: what key2 decrypts to
        EXPECT_EQ(keys.privateKey2.empty(), !c.secondKey);
        if (c.secondKey) {
            EXPECT_EQ(toHex(keys.privateKey2), toHex(decryptBlob(u"p12", std::vector<uint8_t>(keys.key2.begin(), keys.key2.end()),
                                                                 static_cast<int>(keys.key2.size()))))
                << c.folder;
        }
    }
}

// For a PKCS#12 input the vector form returns 1 and copies the key bag's value unchanged. The
// second password, named ignored here, does not take part, and the key bag decrypts under the
// container password.
TEST(KeyContainerFixtures, Pkcs12InputNeedsItsPassword)
{
    TKeyFolder folder("pfx-input");
    const auto file = zebtest::readFile(folder.dir / "key.pfx");
    std::vector<uint8_t> k1, k2;
    // l2 starts at 5 so that its return as 0 shows the reader resets it.
    int l1 = 0, l2 = 5;
    EXPECT_EQ(DecodeKeyContainer(kFixturePassword, u"ignored", file, k1, l1, k2, l2), 1);
    EXPECT_EQ(toHex(k1), folder.fact("key_bag_value_hex"));
    EXPECT_EQ(l1, static_cast<int>(k1.size()));
    EXPECT_EQ(l2, 0);
    TContainerKeys keys;
    ASSERT_EQ(DecodeKeyContainer(kFixturePassword, u"ignored", file, keys), zebkey::pfxInput);
    EXPECT_EQ(toHex(keys.privateKey1), toHex(decryptBlob(kFixturePassword, k1, l1)));
    EXPECT_FALSE(keys.privateKey1.empty());
    // A wrong password gives -3 in the vector form and pfxWrongPassword in the structured form.
    // The structured outputs are then checked to be empty.
    EXPECT_EQ(DecodeKeyContainer(u"wrong", u"ignored", file, k1, l1, k2, l2), -3);
    EXPECT_EQ(DecodeKeyContainer(u"wrong", u"ignored", file, keys), zebkey::pfxWrongPassword);
    EXPECT_TRUE(keys.key1.empty() && keys.privateKey1.empty());
}

TEST(KeyContainerFixtures, Pkcs12InputAskingForTooManyIterationsIsRefusedUnread)
{
    // The fixture's MAC data with its iteration count replaced: refused while the file is read,
    // with the limit's message, before the MAC key derivation (2^31 - 1 rounds would take hours).
    TKeyFolder folder("pfx-input");
    const auto file = zebtest::readFile(folder.dir / "key.pfx");
    DerHeader h;
    std::span<const uint8_t> pfx, part, mac;
    ASSERT_EQ(readElement(file, 0, h, pfx), 0);
    std::vector<std::span<const uint8_t>> parts;  // the PFX's elements, whole
    // Walks the children of the PFX SEQUENCE. Each step reads the element at pos and advances by
    // its header plus its content length, stopping at the end of the outer content.
    for (size_t pos = 0; pos < pfx.size(); pos += static_cast<size_t>(h.headerLength) + part.size()) {
        ASSERT_EQ(readElement(pfx, pos, h, part), 0);
        parts.push_back(pfx.subspan(pos, static_cast<size_t>(h.headerLength) + part.size()));
    }
    // The fixture's PFX has three children, and the third, parts[2], is the MacData.
    ASSERT_EQ(parts.size(), 3u);
    // mac is the MacData's content: the digest element, then the salt OCTET STRING, then the
    // iteration INTEGER.
    ASSERT_EQ(readElement(parts[2], 0, h, mac), 0);
    std::span<const uint8_t> digest, salt;
    ASSERT_EQ(readElement(mac, 0, h, digest), 0);
    // h still holds the digest element's header here, so saltAt is the offset just past that
    // element.
    const size_t saltAt = static_cast<size_t>(h.headerLength) + digest.size();
    ASSERT_EQ(readElement(mac, saltAt, h, salt), 0);
    // h now holds the salt's header, so the copy ends after the salt and leaves out the original
    // iteration count.
    const auto macWithout = std::vector<uint8_t>(mac.begin(), mac.begin() + static_cast<long>(saltAt + h.headerLength + salt.size()));
    // Rebuilds the file with a new count INTEGER appended to the MacData. The other two children
    // are copied byte for byte, so only the count differs.
    auto withCount = [&](const std::vector<uint8_t>& count) {
        return tlv(0x30, cat({std::vector<uint8_t>(parts[0].begin(), parts[0].end()),
                              std::vector<uint8_t>(parts[1].begin(), parts[1].end()),
                              tlv(0x30, cat({macWithout, tlv(0x02, count)}))}));
    };
    {
        // the rebuilt file with the fixture's own count of 10000 still reads
        std::vector<uint8_t> k1, k2;
        int l1 = 0, l2 = 0;
        EXPECT_EQ(DecodeKeyContainer(kFixturePassword, u"ignored", withCount({0x27, 0x10}), k1, l1, k2, l2), 1);
    }
    // The two counts are 2147483647 and 200001, and both must be refused.
    for (const auto& count : {std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>{0x03, 0x0D, 0x41}}) {
        SCOPED_TRACE(toHex(count));
        const auto crafted = withCount(count);
        std::vector<uint8_t> k1, k2;
        int l1 = 0, l2 = 0;
        // The reader must throw cmsexception carrying the iterationLimit message. A normal return
        // counts as a failure.
        try {
            DecodeKeyContainer(kFixturePassword, u"ignored", crafted, k1, l1, k2, l2);
            ADD_FAILURE() << "read";
        } catch (const cmsexception& e) {
            EXPECT_STREQ(e.what(), cmsexception::iterationLimit);
        }
        // l1 stays 0, so nothing reaches the outputs before the throw.
        EXPECT_EQ(l1, 0);
    }
}

TEST(KeyContainerFixtures, PasswordBytesAreTheLowEightBitsOfEachUnit)
{
    // U+0410 and U+0110 share the low byte 0x10 and so give the same key, while U+0411 differs.
    // Even an empty password yields 32 bytes.
    EXPECT_EQ(containerKey(u"\u0410"), containerKey(u"\u0110"));
    EXPECT_NE(containerKey(u"\u0410"), containerKey(u"\u0411"));
    EXPECT_EQ(containerKey(u"").size(), 32u);
}

TEST_F(KeyContainer, TheFirstKeyLengthFormFollowsTheIdentifierSize)
{
    // t = 88..90 gives content 125..127 (short form), t = 91 and 218 give the 0x81 form
    struct Case { size_t t; std::vector<uint8_t> header; };
    for (const auto& c : {Case{88, {0x30, 125}}, Case{90, {0x30, 127}}, Case{91, {0x30, 0x81, 128}},
                          Case{218, {0x30, 0x81, 255}}}) {
        const auto A = algorithmOfSize(c.t);
        // The content size is 3 + t + 34. For example, t = 88 gives 125 and a short-form header, t
        // = 91 gives 128 and needs 0x81, and t = 218 gives 255, the largest 0x81 size. The rebuilt
        // key also turns the version INTEGER 1 into 0.
        const auto D = tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement}));
        std::vector<uint8_t> k1, k2;
        int l1 = 0, l2 = 0;
        ASSERT_EQ(DecodeKeyContainer(u"pw", u"pw", makeContainer(*key, D), k1, l1, k2, l2), 0) << c.t;
        EXPECT_EQ(decryptBlob(u"pw", k1, l1), cat({c.header, {0x02, 0x01, 0x00}, A, kKeyElement})) << c.t;
        EXPECT_EQ(l2, 0);
    }
}

TEST_F(KeyContainer, SecondKeyIsRebuiltFromItsAttributes)
{
    const auto A = algorithmOfSize(40);
    const std::vector<uint8_t> k2(54, 0x77);
    const std::vector<uint8_t> S(64, 0x3C);
    // Z is 304 bytes with a 0x82 header. The parameter SEQUENCE holds 304 + 66 = 370 bytes, the
    // identifier 13 + 374 = 387, and the key 3 + 391 + 56 = 450, so every level is above 255.
    const auto Z = tlv(0x30, std::vector<uint8_t>(300, 0x09));  // parameters above 255 bytes: 0x82 form
    const auto attr = [](std::vector<uint8_t> type, std::vector<uint8_t> value) {
        return tlv(0x30, cat({tlv(0x06, type), tlv(0x31, value)}));
    };
    // The attribute types differ only in their last arc, 1..4. In the expected key, the third
    // value's BIT STRING bytes after the zero unused-bits byte become the key element, and the
    // fourth value becomes the parameters.
    const auto attributes = tlv(0xA0, cat({attr({0x2A, 0x03, 0x04, 0x14, 0x01}, tlv(0x04, {1})),
                                           attr({0x2A, 0x03, 0x04, 0x14, 0x02}, tlv(0x0C, {'x'})),
                                           attr({0x2A, 0x03, 0x04, 0x14, 0x03}, tlv(0x03, cat({{0x00}, k2}))),
                                           attr({0x2A, 0x03, 0x04, 0x14, 0x04}, tlv(0x30, cat({Z, tlv(0x04, S)})))}));
    const auto D = tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement, attributes}));
    std::vector<uint8_t> b1, b2;
    int l1 = 0, l2 = 0;
    ASSERT_EQ(DecodeKeyContainer(u"pw", u"pw", makeContainer(*key, D), b1, l1, b2, l2), 0);
    const std::vector<uint8_t> oid = {0x06, 0x0B, 0x2A, 0x86, 0x24, 0x02, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01};
    const auto expected = tlv(0x30, cat({{0x02, 0x01, 0x00}, tlv(0x30, cat({oid, tlv(0x30, cat({Z, tlv(0x04, S)}))})),
                                         tlv(0x04, k2)}));
    EXPECT_EQ(decryptBlob(u"pw", b2, l2), expected);
    EXPECT_EQ(expected[1], 0x82);  // the parameters above 255 bytes take the 0x82 form at every level

    // an empty attribute element and a missing one give no second key
    for (const auto& tailPart : {std::vector<uint8_t>{0xA0, 0x00}, std::vector<uint8_t>{}}) {
        const auto D2 = tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement, tailPart}));
        // l2 is nonzero from the call above, so reading 0 here shows the reader clears it when
        // there is no second key.
        ASSERT_EQ(DecodeKeyContainer(u"pw", u"pw", makeContainer(*key, D2), b1, l1, b2, l2), 0);
        EXPECT_EQ(l2, 0);
    }
}

TEST_F(KeyContainer, DamagedContainersGiveNegativeResults)
{
    const auto A = algorithmOfSize(40);
    const auto good = makeContainer(*key, tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement})));
    struct Case { const char* what; std::vector<uint8_t> bytes; int expected; };
    // -1 marks data that does not start as a SEQUENCE and -4 marks data that ends early. l1 and l2
    // start at 7 so the check that l2 is 0 shows it is always overwritten.
    const std::vector<Case> cases = {
        {"empty", {}, -1},
        {"not a SEQUENCE", {0x31, 0x00}, -1},
        {"lone tag", {0x30}, -4},
        {"header only", {0x30, 0x82, 0x01}, -4},
        {"protection cut", std::vector<uint8_t>(good.begin(), good.begin() + 8), -4},
        {"body cut", std::vector<uint8_t>(good.begin(), good.end() - 1), -4},
        // a body that decrypts to something not starting with SEQUENCE: the wrong-password case
        {"wrong password", makeContainer(containerKey(u"other"), tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement}))), -1},
        // a SEQUENCE whose algorithm identifier runs past the decrypted body
        {"identifier past the end", makeContainer(*key, cat({{0x30, 0x05, 0x02, 0x01, 0x01}, {0x30, 0x7F, 0x06}})), -4},
        // key element missing
        {"no key element", makeContainer(*key, tlv(0x30, cat({{0x02, 0x01, 0x01}, A}))), -4},
        // an attributes element running out of data is no second key; the first key stands
        {"attributes cut", makeContainer(*key, tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement, {0xA0, 0x10, 0x30, 0x40}}))), 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b1, b2;
        int l1 = 7, l2 = 7;
        EXPECT_EQ(DecodeKeyContainer(u"pw", u"pw", c.bytes, b1, l1, b2, l2), c.expected) << c.what;
        EXPECT_EQ(l2, 0) << c.what;
    }
}

TEST_F(KeyContainer, AttributesThatAreNotASecondKeyLeaveTheFirstKeyAlone)
{
    const auto A = algorithmOfSize(40);
    const auto attr = [](uint8_t last, std::vector<uint8_t> value) {
        return tlv(0x30, cat({tlv(0x06, {0x2A, 0x03, 0x04, 0x14, last}), tlv(0x31, value)}));
    };
    // In these four attributes the second-key layout is exact. Each case below changes one piece
    // or the element's framing.
    const auto a1 = attr(1, tlv(0x04, {1}));
    const auto a2 = attr(2, tlv(0x0C, {'x'}));
    const auto a3 = attr(3, tlv(0x03, cat({{0x00}, std::vector<uint8_t>(32, 0x77)})));
    const auto params = tlv(0x30, cat({tlv(0x30, std::vector<uint8_t>(20, 0x09)), tlv(0x04, std::vector<uint8_t>(64, 0x3C))}));
    const auto a4 = attr(4, params);
    struct Case {
        const char* what;
        std::vector<uint8_t> attributes;  // the whole element after the first key
        bool second;
    } cases[] = {
        {"the second-key layout", tlv(0xA0, cat({a1, a2, a3, a4})), true},
        {"one attribute", tlv(0xA0, a1), false},
        {"three attributes", tlv(0xA0, cat({a1, a2, a3})), false},
        {"third value not a BIT STRING", tlv(0xA0, cat({a1, a2, attr(3, tlv(0x04, std::vector<uint8_t>(32, 0x77))), a4})), false},
        {"BIT STRING without key bytes", tlv(0xA0, cat({a1, a2, attr(3, tlv(0x03, {0x00})), a4})), false},
        {"fourth value not parameters", tlv(0xA0, cat({a1, a2, a3, attr(4, tlv(0x30, tlv(0x02, {5})))})), false},
        {"S-box of 32 bytes", tlv(0xA0, cat({a1, a2, a3, attr(4, tlv(0x30, cat({tlv(0x30, {}), tlv(0x04, std::vector<uint8_t>(32, 1))})))})), false},
        {"S-box not an OCTET STRING", tlv(0xA0, cat({a1, a2, a3, attr(4, tlv(0x30, cat({tlv(0x30, {}), tlv(0x03, std::vector<uint8_t>(64, 1))})))})), false},
        {"empty element", {0xA0, 0x00}, false},
        {"attribute not a SEQUENCE", tlv(0xA0, cat({tlv(0x04, {1, 2}), a2, a3, a4})), false},
        {"fourth attribute past the element", cat({{0xA0, static_cast<uint8_t>(a1.size() + a2.size() + a3.size() + 2)}, a1, a2, a3, a4}), false},
        {"element past the body", {0xA0, 0x7F, 0x30, 0x00}, false},
        {"element of noise", tlv(0xA0, std::vector<uint8_t>(40, 0xE3)), false},
    };
    std::vector<uint8_t> expectedFirst;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto D = tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement, c.attributes}));
        std::vector<uint8_t> pki1, pki2;
        // parseContainerBody returns 0 in every case: attributes that are not a second key never
        // make the body fail.
        ASSERT_EQ(parseContainerBody(D, pki1, pki2), 0);
        EXPECT_EQ(toHex(pki1), toHex(tlv(0x30, cat({{0x02, 0x01, 0x00}, A, kKeyElement}))));
        EXPECT_EQ(pki2.empty(), !c.second);
    }
    // the whole reader: result 0, the first key, no second key
    std::vector<uint8_t> b1, b2;
    int l1 = 0, l2 = 7;
    // Two attributes are not the second-key layout, so the whole reader gives no second key.
    const auto D = tlv(0x30, cat({{0x02, 0x01, 0x01}, A, kKeyElement, tlv(0xA0, cat({a1, a2}))}));
    ASSERT_EQ(DecodeKeyContainer(u"pw", u"pw", makeContainer(*key, D), b1, l1, b2, l2), 0);
    EXPECT_EQ(l2, 0);
    EXPECT_EQ(toHex(decryptBlob(u"pw", b1, l1)), toHex(tlv(0x30, cat({{0x02, 0x01, 0x00}, A, kKeyElement}))));
}

TEST(KeyContainerBody, BodiesThatAreNotAKeyAreRefused)
{
    // Both outputs start non-empty so the checks below show they are cleared even when the result
    // is negative.
    std::vector<uint8_t> pki1{1}, pki2{2};
    EXPECT_EQ(parseContainerBody({}, pki1, pki2), -1);
    EXPECT_EQ(parseContainerBody(std::vector<uint8_t>{0x31, 0x00}, pki1, pki2), -1);
    // -1 marks a body that is empty or not a SEQUENCE. -4 marks an identifier that claims 127
    // bytes past the end.
    EXPECT_EQ(parseContainerBody(std::vector<uint8_t>{0x30, 0x05, 0x02, 0x01, 0x01, 0x30, 0x7F, 0x06}, pki1, pki2), -4);
    EXPECT_TRUE(pki1.empty());
    EXPECT_TRUE(pki2.empty());
}

// Every one-bit flip of a container with two keys: the front ends' reader either gives a first key
// that loads, or a result whose message is from the message table; a second key is either there and
// usable or reported as damaged, never taken as absent.
TEST(KeyContainerFixtures, EveryOneBitFlipIsReadOrRefusedInTheUsersWords)
{
    TKeyFolder folder("second-key");
    const auto original = zebtest::readFile(folder.dir / "key-6.dat");
    std::map<int, int> results;
    int secondDamaged = 0;
    // Flips each bit of the fixture in turn on a fresh copy, so every run sees exactly one changed
    // bit.
    for (size_t bit = 0; bit < original.size() * 8; ++bit) {
        auto bytes = original;
        bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        TContainerKeys keys;
        // The fixture password serves as both the container password and the password for the
        // returned blobs.
        const int rc = DecodeKeyFile(kFixturePassword, kFixturePassword, bytes, keys);
        ++results[rc];
        SCOPED_TRACE("bit " + std::to_string(bit));
        if (zebkey::failed(rc)) {
            const std::u16string text = keyContainerFailureText(rc, bytes);
            // On failure, the user's text is the key-decoding message or starts with it, and no
            // first key is handed out.
            EXPECT_TRUE(text == zebmsg::keyDecodeFailed || text.starts_with(zebmsg::keyDecodeFailed)) << rc;
            EXPECT_TRUE(keys.key1.empty() && keys.privateKey1.empty());
            continue;
        }
        ASSERT_EQ(rc, zebkey::decoded);
        // Signing and deriving a public key serve as load checks: any throw fails the bit.
        EXPECT_NO_THROW(signZeros(keys.privateKey1));
        if (keys.key2.empty()) {
            EXPECT_TRUE(keys.secondKeyDamaged) << "a second key taken as absent";
            ++secondDamaged;
        } else {
            EXPECT_FALSE(keys.secondKeyDamaged);
            EXPECT_NO_THROW(dstuPublicKeyOf(keys.privateKey2));
        }
    }
    // Pins the fixture at 403 bytes so the class counts below refer to the same file.
    EXPECT_EQ(original.size() * 8, 3224u);
    // flips of the padding and of unused parts leave both keys whole; the others land in each class
    EXPECT_GT(results[zebkey::decoded], 0);
    EXPECT_GT(secondDamaged, 0);
    // At least one flip must damage the key so that the reader refuses it.
    EXPECT_GT(results[zebkey::keyDamaged], 0);
}
