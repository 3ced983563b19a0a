// PBKDF2 parameters, the content-encryption identifier, PKCS#8 encryption and the conversion of
// DSTU 4145 private keys between their stored and working forms.
#include "pkcs/pkcs8v3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "asn1/dercodecunitv3.h"
#include "platform/zebtext.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/pkalgorithmv3.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

using zebtest::dataPath;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;
using zebtest::u16;

namespace {

// Password shared by the encryption tests. Its non-ASCII letters give UTF-16 code units above
// 0xFF, so ordinary use already depends on the derivation taking only the low octet of each unit.
const std::u16string kPassword = u16("Тест-pass1");

// Pulls the string value of one field out of keys/<folder>/expected.json with a regex instead of a
// JSON parser. Only quoted values without embedded quotes match, and the first match wins. A
// missing field throws std::runtime_error, so a fixture without the field stops the calling test.
std::string fixtureField(const std::string& folder, const std::string& name)
{
    const auto bytes = readFile(dataPath("keys/" + folder + "/expected.json"));
    const std::string json(bytes.begin(), bytes.end());
    // The field name goes into the pattern unescaped, so callers pass plain names such as "d_hex"
    // or "pkcs8_plain_hex".
    const std::regex re("\"" + name + "\"\\s*:\\s*\"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(json, m, re)) throw std::runtime_error("no field " + name);
    return m[1];
}

// Gives the plain PKCS#8 bytes of a fixture key. The conversion tests treat this as the stored
// form of a DSTU key.
std::vector<uint8_t> storedKeyOf(const std::string& folder)
{
    return fromHex(fixtureField(folder, "pkcs8_plain_hex"));
}

// Quick parameters for tests: 2 iterations.
Pbkdfua quickKdf()
{
    // The salt is fixed (32 octets of 0xA5) rather than drawn, so every call encodes the same
    // PBKDF2 identifier. The layout tests compare that encoding byte for byte against encrypt's
    // output.
    return Pbkdfua(2, std::vector<uint8_t>(32, 0xA5), 32);
}

// Decodes the OID element at offset 0 into dotted text. A decode failure only records a non-fatal
// expectation and returns whatever text holds, so callers go on with possibly empty text.
std::u16string oidOf(std::span<const uint8_t> element)
{
    std::u16string text;
    EXPECT_EQ(decodeOID(element, 0, text), 0);
    return text;
}

// Element at pos inside area; asserts that it is there.
std::span<const uint8_t> child(std::span<const uint8_t> area, std::size_t& pos, int tag, std::span<const uint8_t>* whole = nullptr)
{
    DerHeader h;
    std::span<const uint8_t> content;
    EXPECT_EQ(readElement(area, pos, h, content), 0);
    EXPECT_EQ(h.tag, tag);
    // Hands back the full element, header included, for parsers that expect to see the tag
    // themselves, such as oidOf or the TContentEncryptionAlgID reader.
    if (whole) *whole = area.subspan(pos, static_cast<std::size_t>(h.headerLength) + content.size());
    // Moving pos past header and content lets successive calls walk sibling elements in order. The
    // checks are EXPECT, not ASSERT, so a wrong tag is reported and the walk still continues.
    pos += static_cast<std::size_t>(h.headerLength) + content.size();
    return content;
}

// A PrivateKeyInfo whose algorithm is not DSTU, so no conversion mode touches it. It is 36 octets:
// a 2-octet header plus the 0x22 content octets.
std::vector<uint8_t> rsaKey()
{
    // SEQUENCE { INTEGER 0, SEQUENCE { OID rsaEncryption, NULL }, OCTET STRING { ... } }
    return fromHex("3022020100300d06092a864886f70d0101010500040e300c020101020103020101020101");
}

// Re-parses the PrivateKeyInfo on every call and returns the algorithm identifier element. A parse
// failure is reported but still returns the (possibly empty) vector.
std::vector<uint8_t> algorithmOf(const std::vector<uint8_t>& pki)
{
    std::vector<uint8_t> alg, key;
    EXPECT_EQ(parsePrivateKeyInfo(pki, alg, key), 0);
    return alg;
}

// Returns the contents of the private key OCTET STRING. For the working form these contents start
// with an INTEGER tag, as the leading-zero test checks.
std::vector<uint8_t> keyOctetsOf(const std::vector<uint8_t>& pki)
{
    std::vector<uint8_t> alg, key;
    EXPECT_EQ(parsePrivateKeyInfo(pki, alg, key), 0);
    return key;
}

// Curve element of a DSTU AlgorithmIdentifier with parameters SEQUENCE { curve, ... }.
std::vector<uint8_t> curveElementOf(const std::vector<uint8_t>& alg)
{
    std::size_t pos = 0;
    // Takes the contents of the outer SEQUENCE, then restarts pos at 0 to walk inside them: skip
    // the algorithm OID, then enter the parameters SEQUENCE.
    const auto body = child(alg, pos, dertag::Sequence);
    pos = 0;
    child(body, pos, dertag::ObjectIdentifier);
    const auto params = child(body, pos, dertag::Sequence);
    DerHeader h;
    std::span<const uint8_t> content;
    // Only the first parameter is taken, header included. Its first octet tells a named curve (an
    // OID) from an explicit curve (a SEQUENCE), which the round-trip test branches on.
    EXPECT_EQ(readElement(params, 0, h, content), 0);
    const auto element = params.subspan(0, static_cast<std::size_t>(h.headerLength) + content.size());
    return {element.begin(), element.end()};
}

// The first element inside the algorithm SEQUENCE is the key algorithm OID. It is how the tests
// tell the working form (OID_DSTU4145_BE) from the stored form (OID_DSTU4145_LE).
std::u16string keyalgOf(const std::vector<uint8_t>& pki)
{
    const auto alg = algorithmOf(pki);
    std::size_t pos = 0;
    const auto body = child(alg, pos, dertag::Sequence);
    return oidOf(body);
}

// ---------------------------------------------------------------------------------------------
// Pbkdfua
// ---------------------------------------------------------------------------------------------

TEST(Pbkdfua, DefaultsAndEncoding)
{
    // Default construction gives 10000 iterations, a 32-octet salt, a 32-octet key and the PBES2
    // flag set.
    Pbkdfua a, b;
    EXPECT_EQ(a.count(), 10000);
    EXPECT_EQ(a.saltlength(), 32);
    EXPECT_EQ(a.keylength(), 32);
    EXPECT_TRUE(a.pbes2());
    std::vector<uint8_t> sa, sb;
    a.getSalt(sa);
    b.getSalt(sb);
    // The salts of two default objects differ, so the salt is drawn per object rather than fixed.
    EXPECT_NE(sa, sb) << "each object draws its own salt";

    // Encoding at offset 5 keeps the five prefix octets and appends after them. The return value
    // is the element length alone: 69, with the buffer grown to 5 + 69 = 74.
    std::vector<uint8_t> buf(5, 0xEE);
    const int len = a.encode(buf, 5);
    EXPECT_EQ(len, 69);
    ASSERT_EQ(buf.size(), 74u);
    EXPECT_EQ(buf[0], 0xEE);
    // The expected bytes carry the 32-octet salt read from the object and count 0x2710 = 10000. No
    // key length INTEGER appears while the PBES2 flag is set.
    const std::vector<uint8_t> expected =
        fromHex("3043 06092a864886f70d01050c 3036 0420" + toHex(sa) +
                "02022710 300e 060a2a862402010101010102 0500");
    EXPECT_EQ(toHex(std::vector<uint8_t>(buf.begin() + 5, buf.end())), toHex(expected));

    // After unsetPBES2 the key length INTEGER (020120, 32) is written after the count. The element
    // grows by those 3 octets, from 69 to 72.
    a.unsetPBES2();
    std::vector<uint8_t> withKeyLength;
    EXPECT_EQ(a.encode(withKeyLength, 0), 72);
    EXPECT_NE(toHex(withKeyLength).find("02022710020120300e"), std::string::npos);
}

TEST(Pbkdfua, ReadsWhatItWrites)
{
    struct Case {
        int count;
        std::size_t saltLen;
        int keyLength;
        bool unset;
    } cases[] = {{1, 8, 32, false}, {10000, 32, 32, false}, {100000, 32, 32, true}, {5, 0, 16, true},
                 {7, 200, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> salt(c.saltLen);
        for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 7);
        Pbkdfua a(c.count, salt, c.keyLength);
        if (c.unset) a.unsetPBES2();
        // The leading 0x99 checks that reading honours a nonzero offset. The trailing 0x77 checks
        // that reading stops at the element's own length.
        std::vector<uint8_t> enc{0x99};
        const int len = a.encode(enc, 1);
        enc.push_back(0x77);  // trailing data after the element is not read
        Pbkdfua b(enc, 1);
        EXPECT_EQ(b.count(), c.count);
        // With the PBES2 flag set no key length is written, so the reader falls back to 32
        // whatever the writer held. Only unset cases round-trip their own key length.
        EXPECT_EQ(b.keylength(), c.unset ? c.keyLength : 32);
        EXPECT_EQ(b.pbes2(), !c.unset);
        EXPECT_EQ(b.encodedlength(), len);
        std::vector<uint8_t> s;
        EXPECT_EQ(b.getSalt(s), static_cast<int>(c.saltLen));
        EXPECT_EQ(s, salt);
        std::vector<uint8_t> again;
        b.encode(again, 0);
        // Re-encoding the read object must reproduce exactly the octets between the marker and the
        // trailer.
        EXPECT_EQ(toHex(again), toHex(std::vector<uint8_t>(enc.begin() + 1, enc.end() - 1)));
    }
}

TEST(Pbkdfua, MalformedParametersAreRefused)
{
    Pbkdfua a(3, std::vector<uint8_t>(16, 1), 32);
    a.unsetPBES2();
    std::vector<uint8_t> good;
    a.encode(good, 0);
    // Every proper prefix of a valid encoding, the empty one included, must throw rather than read
    // partial data.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(Pbkdfua(prefix, 0), pkcs8exception) << n;
    }
    // An offset at the end of the buffer, or far past it, is refused instead of indexing out of
    // range.
    EXPECT_THROW(Pbkdfua(good, good.size()), pkcs8exception);
    EXPECT_THROW(Pbkdfua(good, 1000000), pkcs8exception);

    // Edits the first match of a hex pattern in the valid encoding to make one targeted defect.
    // The EXPECT_NE flags a pattern that is not found.
    auto mutate = [&](const char* from, const char* to) {
        std::string hex = toHex(good);
        const auto at = hex.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        hex.replace(at, std::strlen(from), to);
        return fromHex(hex);
    };
    EXPECT_THROW(Pbkdfua(mutate("020103", "020100"), 0), pkcs8exception) << "zero iterations";
    EXPECT_THROW(Pbkdfua(mutate("0410", "0310"), 0), pkcs8exception) << "salt not an OCTET STRING";
    EXPECT_THROW(Pbkdfua(mutate("0410", "04ff"), 0), pkcs8exception) << "salt length past the data";
    EXPECT_THROW(Pbkdfua(mutate("020120", "020100"), 0), pkcs8exception) << "zero key length";
    // The long-form header claims 0xffffffff content octets while only a few follow. The claimed
    // length must be checked against the buffer.
    const std::vector<uint8_t> huge = fromHex("3084ffffffff0600");
    EXPECT_THROW(Pbkdfua(huge, 0), pkcs8exception);
}

TEST(Pbkdfua, EmptyPasswordIsThirtyTwoZeroOctetsOfKey)
{
    Pbkdfua a(3, std::vector<uint8_t>(32, 9), 32);
    std::vector<uint8_t> fromEmpty, fromZeros, other;
    // An empty password, 32 zero octets and 31 zero octets all derive the same key, because HMAC
    // zero-pads short keys to the block. 33 zero octets exceed the block and are hashed first,
    // which gives a different key.
    a.derivekeydata(std::u16string(), fromEmpty);
    a.derivekeydata(std::vector<uint8_t>(32, 0), fromZeros);
    a.derivekeydata(std::vector<uint8_t>(31, 0), other);
    EXPECT_EQ(fromEmpty.size(), 32u);
    EXPECT_EQ(fromEmpty, fromZeros);
    EXPECT_EQ(fromEmpty, other) << "HMAC pads shorter keys with zero octets";
    a.derivekeydata(std::vector<uint8_t>(33, 0), other);
    EXPECT_NE(fromEmpty, other) << "a 33-octet key is hashed first";
}

TEST(Pbkdfua, KeyLengthsAndTextPasswords)
{
    // Blocks beyond the first continue the PBKDF2 block numbering; the low octet of each UTF-16
    // unit is the password octet.
    Pbkdfua k32(2, std::vector<uint8_t>(8, 3), 32), k70(2, std::vector<uint8_t>(8, 3), 70);
    std::vector<uint8_t> a, b, c;
    // U+0410 and U+0110 share the low octet 0x10, so they yield equal keys. A 70-octet request
    // returns the 32-octet key as its first block, and the next block differs from it.
    k32.derivekeydata(u16("А"), a);  // U+0410
    k32.derivekeydata(std::u16string(1, u'\u0110'), b);
    k70.derivekeydata(u16("А"), c);
    EXPECT_EQ(a, b);
    ASSERT_EQ(c.size(), 70u);
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 32), a);
    EXPECT_NE(std::vector<uint8_t>(c.begin() + 32, c.begin() + 64), a);
}

TEST(Pbkdfua, MacKeyDerivation)
{
    // One iteration is H(D || S || P) with D = 32 x 03, S and P repeated to 32-octet multiples.
    const std::vector<uint8_t> salt = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> password = {'p', 0, 'w', 0, 0};
    // Recomputes the MAC key independently. 32 octets of 0x03, then the 5-octet salt repeated to
    // 32 octets (1,2,3,4,5,1,2,…), then the password repeated to a multiple of 32 octets, hashed
    // once. Each further iteration hashes the previous digest.
    auto direct = [&](const std::vector<uint8_t>& pw, int count) {
        std::vector<uint8_t> in(32, 3);
        for (int i = 0; i < 32; ++i) in.push_back(salt[static_cast<std::size_t>(i) % salt.size()]);
        // Rounds the password length up to 32: 5 octets give 32*((5+31)/32) = 32. An empty
        // password gives 0, so the loop skips the modulo by zero.
        const std::size_t plen = 32 * ((pw.size() + 31) / 32);
        for (std::size_t i = 0; i < plen; ++i) in.push_back(pw[i % pw.size()]);
        Tgosthash h;
        h.update(in);
        std::vector<uint8_t> a = h.doFinal();
        for (int i = 1; i < count; ++i) {
            h.update(a);
            a = h.doFinal();
        }
        return a;
    };
    for (int count : {1, 3}) {
        Pbkdfua kdf(count, salt, 32);
        std::vector<uint8_t> key;
        kdf.derivemackey(password, key);
        EXPECT_EQ(toHex(key), toHex(direct(password, count))) << count;
        // A password of no octets derives from D || S alone.
        kdf.derivemackey({}, key);
        std::vector<uint8_t> in(32, 3);
        for (int i = 0; i < 32; ++i) in.push_back(salt[static_cast<std::size_t>(i) % salt.size()]);
        Tgosthash h;
        h.update(in);
        std::vector<uint8_t> a = h.doFinal();
        for (int i = 1; i < count; ++i) {
            h.update(a);
            a = h.doFinal();
        }
        EXPECT_EQ(toHex(key), toHex(a));
    }
}

TEST(TDerivedKeyScope, EachKeyIsDerivedOnceWhileTheScopeLasts)
{
    const std::vector<uint8_t> salt(8, 7), otherSalt(8, 8);
    // Each call builds a fresh Pbkdfua, so any reuse can only come from the scope's cache, not
    // from the object.
    auto pbkdf2 = [](int count, const std::vector<uint8_t>& s, std::u16string_view pw, int length = 32) {
        Pbkdfua kdf(count, s, length);
        std::vector<uint8_t> key;
        kdf.derivekeydata(pw, key);
        return key;
    };
    auto macKey = [](int count, const std::vector<uint8_t>& s, const std::vector<uint8_t>& pw) {
        Pbkdfua kdf(count, s, 32);
        std::vector<uint8_t> key;
        kdf.derivemackey(pw, key);
        return key;
    };
    // the same derivations outside any scope, for comparison
    const auto plain = pbkdf2(3, salt, u"pw");
    const auto mac = macKey(3, salt, {'p', 'w'});
    {
        TDerivedKeyScope scope;
        // Inside the scope the first derivation is computed, the identical second one is reused,
        // and the MAC key under the same parameters is a separate derivation. That gives derived
        // 2, reused 1.
        EXPECT_EQ(pbkdf2(3, salt, u"pw"), plain);
        EXPECT_EQ(pbkdf2(3, salt, u"pw"), plain);
        EXPECT_EQ(macKey(3, salt, {'p', 'w'}), mac);  // another kind of key under the same parameters
        EXPECT_EQ(scope.derived(), 2);
        EXPECT_EQ(scope.reused(), 1);
        // any parameter that differs is another key
        EXPECT_NE(pbkdf2(3, salt, u"px"), plain);
        EXPECT_NE(pbkdf2(4, salt, u"pw"), plain);
        EXPECT_NE(pbkdf2(3, otherSalt, u"pw"), plain);
        EXPECT_EQ(pbkdf2(3, salt, u"pw", 40).size(), 40u);
        Pbkdfua withSbox(3, salt, 32);
        std::vector<uint8_t> sbox(64);
        // An arbitrary 64-octet table from a simple formula, only needed to differ from the
        // default one.
        for (size_t i = 0; i < sbox.size(); ++i) sbox[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
        withSbox.setHashSbox(sbox);
        std::vector<uint8_t> keyUnderSbox;
        withSbox.derivekeydata(u"pw", keyUnderSbox);
        EXPECT_NE(keyUnderSbox, plain);
        EXPECT_EQ(scope.derived(), 7);
        {
            // A nested scope shares the outer cache and counters. The other-salt key was already
            // derived at the earlier line, so both calls are reused and derived stays at 7.
            TDerivedKeyScope inner;  // joins the outer scope
            EXPECT_EQ(pbkdf2(3, otherSalt, u"pw"), pbkdf2(3, otherSalt, u"pw"));
            EXPECT_EQ(inner.derived(), 7);
        }
        EXPECT_EQ(pbkdf2(3, salt, u"px"), pbkdf2(3, salt, u"px"));  // still kept after the inner scope
        EXPECT_EQ(scope.derived(), 7);
    }
    // Once the outer scope has ended a new scope starts empty: the first derivation counts as
    // derived and nothing as reused.
    TDerivedKeyScope fresh;  // the kept keys went with the scope
    EXPECT_EQ(pbkdf2(3, salt, u"pw"), plain);
    EXPECT_EQ(fresh.derived(), 1);
    EXPECT_EQ(fresh.reused(), 0);
}

TEST(Pbkdfua, CopiesKeepParametersAndHashSbox)
{
    const std::vector<uint8_t> testSbox(gostTestSbox.begin(), gostTestSbox.end());
    Pbkdfua a(2, std::vector<uint8_t>(32, 1), 32);
    std::vector<uint8_t> plain, withSbox, copied;
    a.derivekeydata(u"x", plain);
    a.setHashSbox(testSbox);
    // Setting a hash table changes the derived key. Copy construction and copy assignment into a
    // default object must both carry the table as well as the count.
    a.derivekeydata(u"x", withSbox);
    EXPECT_NE(plain, withSbox);
    Pbkdfua b(a);
    b.derivekeydata(u"x", copied);
    EXPECT_EQ(copied, withSbox);
    Pbkdfua c;
    c = a;
    c.derivekeydata(u"x", copied);
    EXPECT_EQ(copied, withSbox);
    EXPECT_EQ(c.count(), 2);
}

// ---------------------------------------------------------------------------------------------
// TContentEncryptionAlgID
// ---------------------------------------------------------------------------------------------

TEST(TContentEncryptionAlgID, EncodingsAndReading)
{
    const std::vector<uint8_t> iv = fromHex("0102030405060708");
    const std::vector<uint8_t> table(gostTestSbox.begin(), gostTestSbox.end());
    const std::vector<uint8_t> defaultTable(gostDefaultSbox.begin(), gostDefaultSbox.end());
    const std::string oidHex = "060b2a86240201010101010103";

    TContentEncryptionAlgID withTable(OID_GOST28147_CFB, table, iv);
    std::vector<uint8_t> enc;
    // 2 (outer header) + 13 (OID element) + 2 (parameter SEQUENCE header) + 10 (IV element: 2 + 8)
    // + 66 (table element: 2 + 64) = 93 octets.
    EXPECT_EQ(withTable.encode(enc, 0), 2 + 13 + 2 + 10 + 66);
    EXPECT_EQ(toHex(enc), "305b" + oidHex + "304c0408" + toHex(iv) + "0440" + toHex(table));
    EXPECT_EQ(withTable.encodedlength(), 93);

    // Giving only an IV selects the 64-octet default table, which getSbox returns.
    TContentEncryptionAlgID defaults(OID_GOST28147_CFB, iv);
    EXPECT_EQ(defaults.sboxlen(), 64);
    std::vector<uint8_t> sb;
    defaults.getSbox(sb);
    EXPECT_EQ(sb, defaultTable);

    // An explicitly empty table drops the table element and writes only the IV inside the
    // parameter SEQUENCE.
    TContentEncryptionAlgID ivOnly(OID_GOST28147_CFB, std::vector<uint8_t>{}, iv);
    std::vector<uint8_t> ivEnc;
    ivOnly.encode(ivEnc, 0);
    EXPECT_EQ(toHex(ivEnc), "3019" + oidHex + "300a0408" + toHex(iv));

    // Read back: both layouts, IV alone, no parameters at all.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::size_t ivLen, tableLen;
    } cases[] = {
        {"inside a SEQUENCE", enc, 8, 64},
        {"directly after the OID", fromHex("3059" + oidHex + "0408" + toHex(iv) + "0440" + toHex(table)), 8, 64},
        {"IV only", ivEnc, 8, 0},
        {"no parameters", fromHex("300d" + oidHex), 0, 0},
    };
    // Reading accepts parameters wrapped in a SEQUENCE or placed directly after the OID, or
    // absent. encodedlength reports the input's own size in each layout, so the 0x59 direct layout
    // reads as 91 octets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TContentEncryptionAlgID r(c.data, 0);
        EXPECT_EQ(r.cealgOID(), OID_GOST28147_CFB);
        EXPECT_EQ(r.ivlength(), static_cast<int>(c.ivLen));
        EXPECT_EQ(r.sboxlen(), static_cast<int>(c.tableLen));
        EXPECT_EQ(r.encodedlength(), static_cast<int>(c.data.size()));
        std::vector<uint8_t> got;
        r.getIV(got);
        // The IV is compared only when one is expected. getIV is still called in the other cases,
        // which shows it does not throw when there is no IV.
        if (c.ivLen) { EXPECT_EQ(got, iv); }
        r.getSbox(got);
        if (c.tableLen) { EXPECT_EQ(got, table); }
    }

    // Truncations and a table of the wrong size are refused.
    for (std::size_t n = 0; n < enc.size(); ++n) {
        const std::vector<uint8_t> prefix(enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(TContentEncryptionAlgID(prefix, 0), pkcs8exception) << n;
    }
    // A one-octet table is refused, so a table must have its full size.
    EXPECT_THROW(TContentEncryptionAlgID(fromHex("301a" + oidHex + "0408" + toHex(iv) + "0401ff"), 0), pkcs8exception);
}

// ---------------------------------------------------------------------------------------------
// Tpkcs8encryption
// ---------------------------------------------------------------------------------------------

TEST(Tpkcs8encryption, LayoutOfTheEncryptedPrivateKeyInfo)
{
    const auto plain = rsaKey();
    const std::vector<uint8_t> table(gostTestSbox.begin(), gostTestSbox.end());
    Tpkcs8encryption enc(quickKdf(), table);
    std::vector<uint8_t> out;
    int len = 0;
    // encrypt returns 0 on success and reports the output length through len. That length must
    // equal out.size().
    ASSERT_EQ(enc.encrypt(kPassword, plain, out, len), 0);
    EXPECT_EQ(len, static_cast<int>(out.size()));
    EXPECT_TRUE(isEncryptedPrivateKeyInfo(out));

    std::size_t pos = 0;
    const auto top = child(out, pos, dertag::Sequence);
    // The outer SEQUENCE must span the whole output with nothing after it.
    EXPECT_EQ(pos, out.size());
    pos = 0;
    const auto alg = child(top, pos, dertag::Sequence);
    const auto ciphertext = child(top, pos, dertag::OctetString);
    // CFB adds no padding, so the ciphertext is exactly as long as the plaintext.
    EXPECT_EQ(ciphertext.size(), plain.size());
    EXPECT_EQ(pos, top.size());

    std::size_t a = 0;
    std::span<const uint8_t> oid;
    child(alg, a, dertag::ObjectIdentifier, &oid);
    EXPECT_EQ(oidOf(oid), OID_PBES2);
    const auto pbes2 = child(alg, a, dertag::Sequence);
    std::size_t p = 0;
    std::span<const uint8_t> kdfElement, schemeElement;
    child(pbes2, p, dertag::Sequence, &kdfElement);
    child(pbes2, p, dertag::Sequence, &schemeElement);
    EXPECT_EQ(p, pbes2.size());
    std::vector<uint8_t> expectedKdf;
    // The KDF element matches quickKdf's encoding byte for byte only because quickKdf's salt is
    // fixed.
    quickKdf().encode(expectedKdf, 0);
    EXPECT_EQ(toHex(kdfElement), toHex(expectedKdf));
    TContentEncryptionAlgID scheme(schemeElement, 0);
    EXPECT_EQ(scheme.cealgOID(), OID_GOST28147_CFB);
    EXPECT_EQ(scheme.ivlength(), 8);
    std::vector<uint8_t> iv, sbox;
    scheme.getIV(iv);
    scheme.getSbox(sbox);
    EXPECT_EQ(sbox, table);

    // The ciphertext is CFB under the PBKDF2 key, the IV and the table of the identifier.
    std::vector<uint8_t> key;
    Pbkdfua kdf = quickKdf();
    kdf.derivekeydata(kPassword, key);
    // Decrypts independently from the derived key, the IV and the table found in the identifier.
    // The second argument 1 selects the direction that undoes encrypt's output, as it also does in
    // the translatekey test.
    TgostcipherCFB cipher(key, 1, iv, table);
    cipher.update(ciphertext);
    EXPECT_EQ(toHex(cipher.DoFinal()), toHex(plain));

    // An object without a table writes the default one; an object without parameters cannot encrypt.
    Tpkcs8encryption none;
    // A default object has no PBKDF2 parameters, so encrypt fails with -1. Built from parameters
    // without a table, the object holds the default 64-octet table.
    EXPECT_EQ(none.encrypt(kPassword, plain, out, len), -1);
    Tpkcs8encryption defaults(quickKdf());
    EXPECT_EQ(defaults.dkelen(), 64);
    EXPECT_EQ(defaults.dke(), std::vector<uint8_t>(gostDefaultSbox.begin(), gostDefaultSbox.end()));
}

TEST(Tpkcs8encryption, SameKeyTwiceGivesNewIvUnderTheSameSalt)
{
    Tpkcs8encryption enc(quickKdf());
    std::vector<uint8_t> a, b;
    int len = 0;
    ASSERT_EQ(enc.encrypt(kPassword, rsaKey(), a, len), 0);
    ASSERT_EQ(enc.encrypt(kPassword, rsaKey(), b, len), 0);
    ASSERT_EQ(a.size(), b.size());
    // Both outputs carry the same PBKDF2 identifier, yet they differ, so each encryption draws a
    // new IV.
    EXPECT_NE(a, b);
    // Same PBKDF2 identifier (salt, count) in both.
    std::vector<uint8_t> kdf;
    quickKdf().encode(kdf, 0);
    const std::string hk = toHex(kdf);
    EXPECT_NE(toHex(a).find(hk), std::string::npos);
    EXPECT_NE(toHex(b).find(hk), std::string::npos);
    // A default-constructed decryptor takes everything from its input, so it needs no parameters
    // of its own.
    Tpkcs8encryption dec;
    std::vector<uint8_t> pa, pb;
    ASSERT_EQ(dec.decrypt(kPassword, a, len, pa), 0);
    ASSERT_EQ(dec.decrypt(kPassword, b, len, pb), 0);
    EXPECT_EQ(pa, rsaKey());
    EXPECT_EQ(pb, rsaKey());
}

// One object keeps the key of its last encryption for the next one: it must follow the password
// (including one that differs only above the low 8 bits of a code unit, which derives the same key)
// and the parameters a decrypt puts in place.
TEST(Tpkcs8encryption, KeyKeptBetweenEncryptionsFollowsPasswordAndParameters)
{
    Tpkcs8encryption enc(quickKdf());
    const auto plain = rsaKey();
    Tpkcs8encryption dec;
    std::vector<uint8_t> out, back;
    int len = 0;
    std::u16string lowByteTwin = kPassword;
    // Adding 0x100 changes only the high octet of the first code unit. The twin therefore derives
    // the same key as kPassword while being a different string.
    lowByteTwin[0] = static_cast<char16_t>(lowByteTwin[0] + 0x100);
    const struct {
        std::u16string password;
        std::u16string wrong;
    } steps[] = {
        {kPassword, u"other"},
        {kPassword, u"other"},
        {u"other", kPassword},
        {kPassword, u"other"},
        {std::u16string(), kPassword},
        {lowByteTwin, u"other"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(zebtext::toUtf8(step.password));
        ASSERT_EQ(enc.encrypt(step.password, plain, out, len), 0);
        ASSERT_EQ(dec.decrypt(step.password, out, len, back), 0);
        EXPECT_EQ(back, plain);
        ASSERT_EQ(dec.decrypt(step.wrong, out, len, back), 0);
        EXPECT_NE(back, plain);
    }
    // The twin shares the low bytes of kPassword, so either decrypts the other's output.
    ASSERT_EQ(dec.decrypt(kPassword, out, len, back), 0);
    EXPECT_EQ(back, plain);

    // A decrypt replaces salt and count: the next encryption uses them and their key.
    Pbkdfua other(3, std::vector<uint8_t>(20, 0x42), 32);
    Tpkcs8encryption foreign(other);
    std::vector<uint8_t> foreignOut;
    ASSERT_EQ(foreign.encrypt(kPassword, plain, foreignOut, len), 0);
    // Decrypting foreign output with enc replaces enc's salt and count. The next encryption must
    // carry the foreign identifier and a key derived from it, and dec must still recover the
    // plaintext.
    ASSERT_EQ(enc.decrypt(kPassword, foreignOut, len, back), 0);
    ASSERT_EQ(enc.encrypt(kPassword, plain, out, len), 0);
    std::vector<uint8_t> otherKdf;
    other.encode(otherKdf, 0);
    EXPECT_NE(toHex(out).find(toHex(otherKdf)), std::string::npos);
    ASSERT_EQ(dec.decrypt(kPassword, out, len, back), 0);
    EXPECT_EQ(back, plain);
}

TEST(Tpkcs8encryption, WhichKeysAreConverted)
{
    const auto stored = storedKeyOf("chain-163");
    std::vector<uint8_t> working;
    // The fixture's stored key converts to the working form, marked by the big-endian DSTU OID.
    ASSERT_EQ(dstuKeyToWorkingForm(stored, working), 0);
    ASSERT_EQ(keyalgOf(working), OID_DSTU4145_BE);
    // The fixture's stored key is zero padded to 32 octets; converted from the working form it has
    // only the octets of d.
    std::vector<uint8_t> storedMinimal;
    ASSERT_EQ(dstuKeyToStoredForm(working, storedMinimal), 0);
    // Converting back writes only the significant octets of d: 21 here, against the fixture's
    // zero-padded 32.
    ASSERT_EQ(keyOctetsOf(storedMinimal).size(), 21u);

    struct Case {
        const char* what;
        std::vector<uint8_t> plain;
        int czo;
        std::vector<uint8_t> insideAfterEncrypt;  // what the EncryptedPrivateKeyInfo holds
        std::vector<uint8_t> afterDecrypt;        // what decrypt with the same mode returns
    } cases[] = {
        {"working form, CZO off", working, 0, storedMinimal, working},
        {"stored form, CZO off", stored, 0, stored, working},
        {"working form, CZO on", working, 1, working, working},
        {"stored form, CZO on", stored, 1, stored, stored},
        {"RSA key, CZO off", rsaKey(), 0, rsaKey(), rsaKey()},
        {"RSA key, CZO on", rsaKey(), 1, rsaKey(), rsaKey()},
        {"not a SEQUENCE", {0x04, 0x02, 0x01, 0x02}, 0, {0x04, 0x02, 0x01, 0x02}, {0x04, 0x02, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tpkcs8encryption enc(quickKdf());
        enc.setCZOmode(c.czo);
        std::vector<uint8_t> out, back, raw;
        int len = 0;
        ASSERT_EQ(enc.encrypt(kPassword, c.plain, out, len), 0);
        Tpkcs8encryption asIs;
        // A decryptor in CZO mode 1 returns the encrypted contents unconverted, so it shows what
        // the EncryptedPrivateKeyInfo really holds.
        asIs.setCZOmode(1);
        ASSERT_EQ(asIs.decrypt(kPassword, out, len, raw), 0);
        EXPECT_EQ(toHex(raw), toHex(c.insideAfterEncrypt));
        Tpkcs8encryption dec;
        dec.setCZOmode(c.czo);
        ASSERT_EQ(dec.decrypt(kPassword, out, len, back), 0);
        // After decryption len reports the length of the returned (possibly converted) key, not of
        // the ciphertext.
        EXPECT_EQ(len, static_cast<int>(back.size()));
        EXPECT_EQ(toHex(back), toHex(c.afterDecrypt));
    }
}

TEST(Tpkcs8encryption, KeyFormRoundTrips)
{
    for (const char* folder : {"chain-163", "chain-257-explicit", "chain-257-explicit-ok", "chain-mixed"}) {
        SCOPED_TRACE(folder);
        const auto stored = storedKeyOf(folder);
        // d_hex is the fixture's private scalar as hex, used to check the key value in both forms.
        const TBigInt d = TBigInt::fromHex(fixtureField(folder, "d_hex"));
        std::vector<uint8_t> working, stored2, working2;
        ASSERT_EQ(dstuKeyToWorkingForm(stored, working), 0);
        EXPECT_EQ(keyalgOf(working), OID_DSTU4145_BE);
        TBigInt fromWorking;
        // The working form keeps d as a DER INTEGER inside the OCTET STRING.
        ASSERT_EQ(decodeBigInteger(keyOctetsOf(working), 0, fromWorking), 0);
        EXPECT_EQ(fromWorking, d);

        ASSERT_EQ(dstuKeyToStoredForm(working, stored2), 0);
        EXPECT_EQ(keyalgOf(stored2), OID_DSTU4145_LE);
        // Converting to the stored form restores the little-endian OID and the fixture's algorithm
        // identifier byte for byte, and keeps d as little-endian octets.
        EXPECT_EQ(toHex(algorithmOf(stored2)), toHex(algorithmOf(stored)));
        EXPECT_EQ(TBigInt::fromLittleEndian(keyOctetsOf(stored2)), d);
        ASSERT_EQ(dstuKeyToWorkingForm(stored2, working2), 0);
        // stored → working → stored → working repeats exactly, because the working INTEGER is
        // minimal whatever padding the stored key had.
        EXPECT_EQ(toHex(working2), toHex(working)) << "the working form is a minimal INTEGER";
        TBigInt fromWorking2;
        ASSERT_EQ(decodeBigInteger(keyOctetsOf(working2), 0, fromWorking2), 0);
        EXPECT_EQ(fromWorking2, d);
        // Byte for byte, stored -> working -> stored holds when the stored key has no zero padding.
        if (keyOctetsOf(stored).back() != 0) { EXPECT_EQ(toHex(stored2), toHex(stored)); }

        // A named curve keeps its OID; an explicit curve changes byte order with the form.
        const auto storedCurve = curveElementOf(algorithmOf(stored));
        const auto workingCurve = curveElementOf(algorithmOf(working));
        // An explicit curve is written in each form's byte order. Decoding the stored curve as
        // little-endian and the working curve as big-endian must give the same parameters, and
        // re-encoding them must reproduce the working curve.
        if (storedCurve[0] == dertag::Sequence) {
            EXPECT_NE(storedCurve, workingCurve);
            TECurvebin le, be;
            ASSERT_EQ(decodeCurveParamsLE(storedCurve, 0, le), 0);
            ASSERT_EQ(decodeCurveParams(workingCurve, 0, be), 0);
            EXPECT_EQ(toHex(encodeCurveParams(le)), toHex(encodeCurveParams(be)));
            EXPECT_EQ(toHex(encodeCurveParams(be)), toHex(workingCurve));
        } else {
            EXPECT_EQ(storedCurve, workingCurve);
        }
    }
}

TEST(Tpkcs8encryption, LeadingZeroOctetsOfTheKey)
{
    // Working form with INTEGER 00 80 ... : the stored key has no zero octet.
    const auto stored = storedKeyOf("chain-257-explicit-ok");
    const auto octets = keyOctetsOf(stored);
    // The stored key is little-endian, so its last octet is the top octet of d. At 0x80 or above
    // it would read as negative in a DER INTEGER.
    ASSERT_GE(octets.back(), 0x80) << "fixture key has its top octet at 0x80 or above";
    std::vector<uint8_t> working;
    ASSERT_EQ(dstuKeyToWorkingForm(stored, working), 0);
    const auto integer = keyOctetsOf(working);
    // The working INTEGER is tag, length, a zero octet, then the octets reversed: the stored size
    // + 3, with the stored top octet right after the zero. A single-octet length is assumed.
    ASSERT_EQ(integer.size(), octets.size() + 3);
    EXPECT_EQ(integer[0], dertag::Integer);
    EXPECT_EQ(integer[2], 0x00);
    EXPECT_EQ(integer[3], octets.back());
    std::vector<uint8_t> back;
    ASSERT_EQ(dstuKeyToStoredForm(working, back), 0);
    EXPECT_EQ(toHex(keyOctetsOf(back)), toHex(octets));

    // A stored key whose top octet is below 0x80 gets no zero in front.
    const auto small = storedKeyOf("chain-257-explicit");
    // With a top octet below 0x80 no zero is added, so the INTEGER is only tag and length longer
    // (+2), and its first value octet is nonzero.
    ASSERT_EQ(dstuKeyToWorkingForm(small, working), 0);
    const auto smallInteger = keyOctetsOf(working);
    EXPECT_EQ(smallInteger.size(), keyOctetsOf(small).size() + 2);
    EXPECT_NE(smallInteger[2], 0x00);
}

TEST(Tpkcs8encryption, KeysThatCannotBeConverted)
{
    // Builds a PrivateKeyInfo with the big-endian DSTU OID, INTEGER 1 as key contents, and either
    // NULL parameters or a SEQUENCE holding only the given curve OID.
    auto key = [](const char* curveOid, bool nullParams) {
        std::vector<uint8_t> alg, params;
        int w = 0;
        encodeOID(std::u16string(OID_DSTU4145_BE), alg, 0, w);
        if (nullParams) {
            alg.push_back(0x05);
            alg.push_back(0x00);
        } else {
            encodeOID(zebtest::u16(curveOid), params, 0, w);
            appendElement(alg, dertag::Sequence, params);
        }
        return buildPrivateKeyInfo(derElement(dertag::Sequence, alg), fromHex("020101"));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> pki;
    } cases[] = {
        {"normal-basis curve sharing code 10", key("1.2.804.2.1.1.1.1.3.1.2.2.0", false)},
        {"binary B-163 curve", key("1.3.132.0.15", false)},
        {"unknown curve", key("1.2.3.4", false)},
        {"NULL parameters", key("", true)},
        {"key not an INTEGER", [] {
             std::vector<uint8_t> alg, params;
             int w = 0;
             encodeOID(std::u16string(OID_DSTU4145_BE), alg, 0, w);
             encodeOID(std::u16string(u"1.2.804.2.1.1.1.1.3.1.1.2.0"), params, 0, w);
             appendElement(alg, dertag::Sequence, params);
             return buildPrivateKeyInfo(derElement(dertag::Sequence, alg), fromHex("0401ff"));
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out{1};
        // Conversion reports -1 for every case in this table.
        EXPECT_EQ(dstuKeyToStoredForm(c.pki, out), -1);
        Tpkcs8encryption enc(quickKdf());
        // len starts at 5 so the check below shows encrypt resets it to 0 on failure. The failed
        // conversion makes encrypt return -2 with CZO off; with CZO on the key is encrypted as it
        // is.
        int len = 5;
        EXPECT_EQ(enc.encrypt(kPassword, c.pki, out, len), -2);
        EXPECT_EQ(len, 0);
        enc.setCZOmode(1);
        EXPECT_EQ(enc.encrypt(kPassword, c.pki, out, len), 0) << "CZO mode never converts";
    }
    // The code-10 polynomial curve itself converts.
    std::vector<uint8_t> out;
    // The curve OID ending in .1.2.10 converts, unlike the .2.2.0 one listed in the refused cases.
    EXPECT_EQ(dstuKeyToStoredForm(key("1.2.804.2.1.1.1.1.3.1.1.2.10", false), out), 0);
}

TEST(Tpkcs8encryption, DecryptStaysInsideItsInput)
{
    Tpkcs8encryption enc(quickKdf());
    std::vector<uint8_t> out;
    int len = 0;
    ASSERT_EQ(enc.encrypt(kPassword, rsaKey(), out, len), 0);
    // Every proper prefix fails with -1. The output length is reset from 3 to 0 and the prefilled
    // plaintext is emptied, so a caller sees nothing stale.
    for (std::size_t n = 0; n < out.size(); ++n) {
        const std::vector<uint8_t> prefix(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        Tpkcs8encryption dec;
        std::vector<uint8_t> plain{1, 2};
        int plen = 3;
        EXPECT_EQ(dec.decrypt(kPassword, prefix, plen, plain), -1) << n;
        EXPECT_EQ(plen, 0);
        EXPECT_TRUE(plain.empty());
    }
    // Structure checks: IV length, key length, tags.
    auto mutate = [&](const std::string& from, const std::string& to) {
        std::string hex = toHex(out);
        const auto at = hex.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        hex.replace(at, from.size(), to);
        return fromHex(hex);
    };
    Tpkcs8encryption dec;
    std::vector<uint8_t> plain;
    EXPECT_EQ(dec.decrypt(kPassword, mutate("304c0408", "304c0308"), len, plain), -1) << "IV not an OCTET STRING";
    // Parameters with a 16-octet key and the PBES2 flag cleared: encrypt refuses them with -1
    // because the cipher key must be 32 octets.
    Pbkdfua sixteen(2, std::vector<uint8_t>(32, 0xA5), 16);
    sixteen.unsetPBES2();
    Tpkcs8encryption shortKey(sixteen);
    EXPECT_EQ(shortKey.encrypt(kPassword, rsaKey(), plain, len), -1) << "key length other than 32";

    // A wrong password is not detected here: noise of the right length.
    ASSERT_EQ(dec.decrypt(u"wrong", out, len, plain), 0);
    EXPECT_EQ(plain.size(), rsaKey().size());
    EXPECT_NE(plain, rsaKey());
}

TEST(Tpkcs8encryption, DecryptTakesParametersAndTableFromItsInput)
{
    const std::vector<uint8_t> table(gostTestSbox.begin(), gostTestSbox.end());
    Pbkdfua kdf(3, std::vector<uint8_t>(20, 0x42), 32);
    Tpkcs8encryption enc(kdf, table);
    std::vector<uint8_t> out, plain;
    int len = 0;
    ASSERT_EQ(enc.encrypt(kPassword, rsaKey(), out, len), 0);
    // The decryptor's own quick parameters are replaced by those in the input: count 3, a 20-octet
    // salt and the test table, which dke() and pbkdf() then report.
    Tpkcs8encryption dec(quickKdf());
    ASSERT_EQ(dec.decrypt(kPassword, out, len, plain), 0);
    EXPECT_EQ(plain, rsaKey());
    EXPECT_EQ(dec.dke(), table);
    ASSERT_NE(dec.pbkdf(), nullptr);
    EXPECT_EQ(dec.pbkdf()->count(), 3);
    EXPECT_EQ(dec.pbkdf()->saltlength(), 20);
    // The copy carries table and parameters.
    Tpkcs8encryption copy(dec);
    EXPECT_EQ(copy.dke(), table);
    EXPECT_EQ(copy.pbkdf()->count(), 3);
}

TEST(Tpkcs8encryption, TranslateKeyBothWays)
{
    const auto stored = storedKeyOf("chain-163");
    std::vector<uint8_t> working;
    ASSERT_EQ(dstuKeyToWorkingForm(stored, working), 0);
    // Makes a raw password-encrypted blob of the working key. Here 0 selects the encrypting
    // direction and 1 the decrypting one.
    TgostcipherCFB cipher(u"source", 0);
    cipher.update(std::span<const uint8_t>(working));
    const std::vector<uint8_t> blob = cipher.DoFinal();

    Tpkcs8encryption enc(quickKdf());
    std::vector<uint8_t> epki, back, plain;
    int len = 0;
    // Translation to the container unwraps the blob under "source" and wraps it as an
    // EncryptedPrivateKeyInfo under "target", giving back the working key.
    ASSERT_EQ(enc.translatekey(u"source", u"target", blob, epki, true), 0);
    ASSERT_TRUE(isEncryptedPrivateKeyInfo(epki));
    Tpkcs8encryption dec;
    ASSERT_EQ(dec.decrypt(u"target", epki, len, plain), 0);
    EXPECT_EQ(toHex(plain), toHex(working));

    // The reverse direction unwraps the container under "target" and returns a raw blob under the
    // same password, which the plain cipher can open.
    ASSERT_EQ(enc.translatekey(u"target", epki, back, false), 0);
    TgostcipherCFB decipher(u"target", 1);
    decipher.update(std::span<const uint8_t>(back));
    EXPECT_EQ(toHex(decipher.DoFinal()), toHex(working));
    // The raw blob is accepted by the signature class under its password.
    Tdstu4145Signature signer(u"target", back, 0);
    // The signature class accepts the raw blob under its password and reports an output length of
    // 42.
    EXPECT_EQ(signer.outputDataLen(), 42);
}

TEST(IsEncryptedPrivateKeyInfo, Cases)
{
    struct Case {
        const char* hex;
        bool expected;
    } cases[] = {
        {"30053003020100", true},       {"3081053003020100", true}, {"308200053003020100", true},
        {"3005020100", false},          {"300530", true},           {"30", false},
        {"", false},                    {"04053003020100", false},  {"3080", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isEncryptedPrivateKeyInfo(fromHex(c.hex)), c.expected) << c.hex;
    // A plain PrivateKeyInfo starts with its version INTEGER, not a SEQUENCE, so it is not taken
    // for an encrypted one.
    EXPECT_FALSE(isEncryptedPrivateKeyInfo(storedKeyOf("chain-163")));
}

} // namespace

namespace {

// PBKDF2 identifier with the given INTEGER contents for the count and (when not empty) the key length.
std::vector<uint8_t> pbkdf2Identifier(const std::string& countHex, const std::string& keyLengthHex)
{
    // The identifier is built by hand so that counts and key lengths Pbkdfua would never write can
    // be fed to its reader. The salt is 8 octets of 0x42, and the key length INTEGER is omitted
    // when its hex is empty.
    std::vector<uint8_t> params = derElement(dertag::OctetString, std::vector<uint8_t>(8, 0x42));
    appendElement(params, dertag::Integer, fromHex(countHex));
    if (!keyLengthHex.empty()) appendElement(params, dertag::Integer, fromHex(keyLengthHex));
    std::vector<uint8_t> prf = zebtest::oidElement(OID_HMAC_GOST34311);
    // The PRF identifier is the HMAC OID followed by a NULL parameter.
    prf.insert(prf.end(), {0x05, 0x00});
    appendElement(params, dertag::Sequence, prf);
    std::vector<uint8_t> body = zebtest::oidElement(OID_PBKDF2);
    appendElement(body, dertag::Sequence, params);
    return derElement(dertag::Sequence, body);
}

} // namespace

TEST(Pbkdfua, CountsAndKeyLengthsAboveTheLimitsAreRefused)
{
    // A refused count never reaches a derivation: 2^31 - 1 iterations would take hours.
    struct Case {
        const char* name;
        const char* count;
        const char* keyLength;
        const char* message;  // nullptr: read
    } cases[] = {
        {"count at the limit", "030d40", "", nullptr},
        {"count one above the limit", "030d41", "", pkcs8exception::iterationLimit},
        {"count 2^31 - 1", "7fffffff", "", pkcs8exception::iterationLimit},
        {"count 2^31", "0080000000", "", pkcs8exception::iterationLimit},
        {"count of nine octets", "00ffffffffffffffff", "", pkcs8exception::iterationLimit},
        {"key length 32", "01", "20", nullptr},
        {"key length 33", "01", "21", pkcs8exception::keyLengthLimit},
        {"key length 2^31 - 1", "01", "7fffffff", pkcs8exception::keyLengthLimit},
        {"key length 2^32", "01", "0100000000", pkcs8exception::keyLengthLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = pbkdf2Identifier(c.count, c.keyLength);
        if (c.message == nullptr) {
            const Pbkdfua kdf(encoded, 0);
            // Accepted cases must stay within the published limits, which makes these rows the
            // boundary.
            EXPECT_LE(kdf.count(), maxIterationCount);
            EXPECT_LE(kdf.keylength(), maxDerivedKeyLength);
            continue;
        }
        try {
            Pbkdfua kdf(encoded, 0);
            ADD_FAILURE() << "read, count " << kdf.count() << ", key length " << kdf.keylength();
        } catch (const pkcs8exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            // workLimit() must be true exactly when the message is not the generic
            // pkcs8exception::message, so callers can tell "too much work" apart from a malformed
            // key.
            EXPECT_EQ(e.workLimit(), c.message != pkcs8exception::message);
        }
    }
}

TEST(Tpkcs8encryption, KeyAskingForTooManyIterationsIsRefusedWithTheLimitMessage)
{
    // An EncryptedPrivateKeyInfo whose PBKDF2 asks for 2^31 - 1 iterations: decrypt and the
    // signing-key loaders say why instead of working for hours or calling the key bad.
    std::vector<uint8_t> scheme;
    // The scheme gets an IV of 8 ones and the default table, because only the IV is given.
    TContentEncryptionAlgID(OID_GOST28147_CFB, std::vector<uint8_t>(8, 1)).encode(scheme, 0);
    std::vector<uint8_t> pbes2 = pbkdf2Identifier("7fffffff", "");
    pbes2.insert(pbes2.end(), scheme.begin(), scheme.end());
    std::vector<uint8_t> algorithm;
    int written = 0;
    encodeOID(OID_PBES2, algorithm, 0, written);
    appendElement(algorithm, dertag::Sequence, pbes2);
    std::vector<uint8_t> body = derElement(dertag::Sequence, algorithm);
    // 48 filler octets stand in for ciphertext. They are never decrypted, because the iteration
    // limit has to be hit before any derivation.
    appendElement(body, dertag::OctetString, std::vector<uint8_t>(48, 0x5C));
    const std::vector<uint8_t> epki = derElement(dertag::Sequence, body);
    ASSERT_TRUE(isEncryptedPrivateKeyInfo(epki));

    Tpkcs8encryption dec;
    std::vector<uint8_t> plain;
    int len = 0;
    try {
        // decrypt throws rather than returning a code, so the limit message reaches the caller
        // unchanged.
        dec.decrypt(kPassword, epki, len, plain);
        ADD_FAILURE() << "decrypted";
    } catch (const pkcs8exception& e) {
        EXPECT_STREQ(e.what(), pkcs8exception::iterationLimit);
    }
    try {
        // The signature constructor also throws the iteration-limit message when given the
        // container.
        Tdstu4145Signature signer(kPassword, epki, 0);
        ADD_FAILURE() << "signer made";
    } catch (const pkcs8exception& e) {
        EXPECT_STREQ(e.what(), pkcs8exception::iterationLimit);
    }
}
