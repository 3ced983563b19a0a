// Shared key helpers of the public-key algorithms: SubjectPublicKeyInfo families, PrivateKeyInfo
// split and build, curve identification, random scalars, display names and the update forms.
#include "pubkey/pkalgorithmv3.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "asn1/dercodecunitv3.h"
#include "platform/tbigint.h"
#include "pubkey/dsasignaturev3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/gost34310v3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/rsasignaturev3.h"
#include "pubkey/signature_test_keys.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"
#include "x509/x509certificateunitv3.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;

namespace {

using zebtest::oidElement;
using zebtest::seq;

// Takes the first operand by value and appends the second, so DER bodies can be assembled from
// literal pieces without changing either input.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wraps the key octets in a BIT STRING whose first content octet, 0, is the unused-bits count, and
// puts it after the AlgorithmIdentifier octets in the outer SEQUENCE. The key octets are copied as
// given and never interpreted.
std::vector<uint8_t> spki(const std::vector<uint8_t>& algorithm, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> bits{0};
    bits.insert(bits.end(), key.begin(), key.end());
    return seq(cat(algorithm, derElement(dertag::BitString, bits)));
}

// Each OID is wrapped in an AlgorithmIdentifier with NULL parameters. The family code from parsing
// a whole SubjectPublicKeyInfo must equal the one publicKeyFamily gives from the OID text alone.
// The table has DSTU, GOST, DSA, RSA and EC families, OIDs with extra trailing arcs, and unlisted
// OIDs that must give -1.
TEST(ParsePublicKeyInfo, FamilyTable)
{
    struct Case {
        const char16_t* oid;
        int family;
    } cases[] = {
        {u"1.2.804.2.1.1.1.1.3.1.1", 0},      {u"1.2.804.2.1.1.1.1.3.1.5", 0},     {u"1.2.804.2.1.1.1.1.3.1.3", 0},
        {u"1.2.804.2.1.1.1.1.3.1.4", 0},      {u"1.2.804.2.1.1.1.1.3.1.9", 0},     {u"1.2.804.2.1.1.1.1.3.3.11", 0},
        {u"1.2.804.2.1.1.1.1.3.1.10", 0},     {u"1.2.804.2.1.1.1.1.3.1.12", 0},    {u"1.2.804.2.1.1.1.1.3.4.1", 0},
        {u"1.2.804.2.1.1.1.1.3.1.1.1.1", 0},  {u"1.2.804.2.1.1.1.1.3.2", 1},       {u"1.2.804.2.1.1.1.1.3.7", 2},
        {u"1.2.840.10040.4.3", 3},            {u"1.2.840.10040.4.1", 3},           {u"1.2.840.113549.1.1.5", 4},
        {u"1.2.840.113549.1.1.4", 4},         {u"1.2.840.113549.1.1.2", 4},        {u"1.2.840.113549.1.1.1", 4},
        {u"1.2.840.113549.1.1.11", 4},        {u"1.2.804.2.1.1.1.1.3.1.2", 16},    {u"1.2.804.2.1.1.1.1.3.1.15", 16},
        {u"1.2.804.2.1.1.1.1.3.1.16", 16},    {u"1.2.804.2.1.1.1.1.3.1.17", 16},   {u"1.2.804.2.1.1.1.1.3.1.19", 16},
        {u"1.2.804.2.1.1.1.1.3.1.2.1.1", 16}, {u"1.2.840.10045.2.1", 5},           {u"1.2.804.2.1.1.1.1.3.3.1.1", 7},
        {u"1.2.804.2.1.1.1.1.3.3.1", 8},      {u"1.2.804.2.1.1.1.1.3.1.11", -1},   {u"1.2.840.113549.1.1.13", -1},
        {u"1.2.804.2.1.1.1.1.3.1", -1},       {u"1.2.840.10045.4.3.2", -1},
    };
    const std::vector<uint8_t> key = fromHex("0403010203");
    for (const Case& c : cases) {
        const auto alg = seq(cat(oidElement(c.oid), {0x05, 0x00}));
        // Both outputs start with a stale octet, so the exact-equality checks below fail if the
        // call appends instead of replacing.
        std::vector<uint8_t> algOut{9}, keyOut{9};
        EXPECT_EQ(parsePublicKeyInfo(spki(alg, key), algOut, keyOut), c.family) << zebtest::u8(c.oid);
        // Known or not, both outputs are filled.
        EXPECT_EQ(algOut, alg);
        EXPECT_EQ(keyOut, key);
        EXPECT_EQ(publicKeyFamily(c.oid), c.family);
    }
}

TEST(ParsePublicKeyInfo, MalformedStructures)
{
    const auto alg = seq(cat(oidElement(u"1.2.840.10045.2.1"), oidElement(u"1.2.840.10045.3.1.7")));
    const auto good = spki(alg, fromHex("04410102"));
    std::vector<uint8_t> a, k;
    ASSERT_EQ(parsePublicKeyInfo(good, a, k), 5);

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"not a SEQUENCE", cat({0x31}, std::vector<uint8_t>(good.begin() + 1, good.end()))},
        {"AlgorithmIdentifier not a SEQUENCE", seq(cat(oidElement(u"1.2.840.10045.2.1"), {0x03, 0x01, 0x00}))},
        {"no OID in the AlgorithmIdentifier", seq(cat(seq({0x05, 0x00}), {0x03, 0x01, 0x00}))},
        {"no BIT STRING", seq(alg)},
        {"OCTET STRING for the key", seq(cat(alg, {0x04, 0x01, 0x00}))},
        {"empty BIT STRING", seq(cat(alg, {0x03, 0x00}))},
        {"huge length", cat(fromHex("3084ffffff00"), good)},
    };
    // Each case breaks one layer. A SET tag replaces the outer SEQUENCE, elements are dropped or
    // wrongly typed, the BIT STRING is empty, or a header claims a length of about 2^32 octets.
    // Every one must give -1 and not read past the buffer.
    for (const Case& c : cases) EXPECT_EQ(parsePublicKeyInfo(c.data, a, k), -1) << c.what;
    // Every strict prefix of a valid encoding, from empty to one octet short, must be refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(parsePublicKeyInfo(prefix, a, k), -1) << n;
    }
    // Long length forms are read.
    const auto longAlg = seq(cat(oidElement(u"1.2.840.113549.1.1.1"), {0x05, 0x00}));
    // 300 key octets plus the unused-bits octet make a BIT STRING of 301 octets, which needs the
    // two-octet long length form (0x82 0x01 0x2D).
    const std::vector<uint8_t> longKey(300, 0xAB);
    EXPECT_EQ(parsePublicKeyInfo(spki(longAlg, longKey), a, k), 4);
    EXPECT_EQ(k, longKey);
}

// Builds PrivateKeyInfo structures, checks that their outer length form is minimal, and parses
// them back. It also checks that attributes after the key are tolerated and that truncated or
// wrongly typed structures are refused.
TEST(PrivateKeyInfo, BuildAndParse)
{
    const auto alg = seq(cat(oidElement(u"1.2.840.113549.1.1.1"), {0x05, 0x00}));
    struct Case {
        std::size_t keyLength;
        const char* prefix;  // outer header and version
    } cases[] = {{10, "30"}, {107, "30"}, {108, "3081"}, {200, "3081"}, {300, "3082"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyLength);
        std::vector<uint8_t> key(c.keyLength);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
        const auto pki = buildPrivateKeyInfo(alg, key);
        // rfind with start position 0 is a starts-with test on the hex of the outer header.
        EXPECT_EQ(toHex(pki).rfind(c.prefix, 0), 0u);
        DerHeader h;
        std::span<const uint8_t> body;
        ASSERT_EQ(readElement(pki, 0, h, body), 0);
        // The header and body must cover the whole encoding exactly, and the header must use the
        // minimal size derHeaderSize gives for the body length.
        EXPECT_EQ(static_cast<std::size_t>(h.headerLength) + body.size(), pki.size());
        EXPECT_EQ(h.headerLength, derHeaderSize(body.size()));
        // The body must open with the version INTEGER 0.
        EXPECT_EQ(toHex(body.subspan(0, 3)), "020100");
        std::vector<uint8_t> algOut, keyOut;
        ASSERT_EQ(parsePrivateKeyInfo(pki, algOut, keyOut), 0);
        EXPECT_EQ(algOut, alg);
        EXPECT_EQ(keyOut, key);
        // Attributes after the key are ignored.
        std::vector<uint8_t> withAttributes(body.begin(), body.end());
        // A context [0] constructed element holding an empty SEQUENCE stands in for the attributes
        // after the key.
        appendElement(withAttributes, dertag::contextConstructed(0), std::vector<uint8_t>{0x30, 0x00});
        ASSERT_EQ(parsePrivateKeyInfo(seq(withAttributes), algOut, keyOut), 0);
        EXPECT_EQ(keyOut, key);
    }

    const auto good = buildPrivateKeyInfo(alg, fromHex("0102030405"));
    std::vector<uint8_t> a, k;
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(parsePrivateKeyInfo(prefix, a, k), -1) << n;
    }
    struct Bad {
        const char* what;
        std::vector<uint8_t> data;
    } bad[] = {
        {"not a SEQUENCE", cat({0x31}, std::vector<uint8_t>(good.begin() + 1, good.end()))},
        {"version not a one-octet INTEGER", seq(cat(cat({0x02, 0x02, 0x00, 0x00}, alg), {0x04, 0x01, 0x00}))},
        {"AlgorithmIdentifier not a SEQUENCE", seq(cat({0x02, 0x01, 0x00}, {0x05, 0x00, 0x04, 0x01, 0x00}))},
        {"key not an OCTET STRING", seq(cat(cat({0x02, 0x01, 0x00}, alg), {0x03, 0x01, 0x00}))},
        {"no key", seq(cat({0x02, 0x01, 0x00}, alg))},
    };
    // The cases are: a SET tag; a two-octet version; NULL where the AlgorithmIdentifier SEQUENCE
    // belongs; a BIT STRING instead of the OCTET STRING; and a missing key. Each must give -1.
    for (const Bad& b : bad) EXPECT_EQ(parsePrivateKeyInfo(b.data, a, k), -1) << b.what;
}

// The DSTU form nests the curve OID in a SEQUENCE inside the parameters; the EC form puts the
// curve OID straight after the algorithm OID. Expected codes are 0–10 for DSTU polynomial-basis
// curves, 10 + i for normal-basis curve i, and ranges from 20, 30, 40 and 50 for the EC curve
// tables. The result is -1 for parameters of the wrong shape, and -2 for unknown curves or an
// unreadable outer structure.
TEST(GetCurveIndex, IdentificationTable)
{
    const auto dstu = oidElement(u"1.2.804.2.1.1.1.1.3.1.1");
    const auto ec = oidElement(u"1.2.840.10045.2.1");
    auto named = [&](const char16_t* curve) { return seq(cat(dstu, seq(oidElement(curve)))); };
    auto ecdsa = [&](const char16_t* curve) { return seq(cat(ec, oidElement(curve))); };
    struct Case {
        const char* what;
        std::vector<uint8_t> alg;
        int code;
    } cases[] = {
        {"DSTU curve 0", named(u"1.2.804.2.1.1.1.1.3.1.1.2.0"), 0},
        {"DSTU curve 9", named(u"1.2.804.2.1.1.1.1.3.1.1.2.9"), 9},
        {"DSTU curve 10", named(u"1.2.804.2.1.1.1.1.3.1.1.2.10"), 10},
        {"normal-basis curve 0 shares code 10", named(u"1.2.804.2.1.1.1.1.3.1.2.2.0"), 10},
        {"normal-basis curve 4", named(u"1.2.804.2.1.1.1.1.3.1.2.2.4"), 14},
        {"normal-basis curve 5 does not exist", named(u"1.2.804.2.1.1.1.1.3.1.2.2.5"), -2},
        {"DSTU curve 11 does not exist", named(u"1.2.804.2.1.1.1.1.3.1.1.2.11"), -2},
        {"with S-box", seq(cat(dstu, seq(cat(oidElement(u"1.2.804.2.1.1.1.1.3.1.1.2.6"),
                                             derElement(dertag::OctetString, std::vector<uint8_t>(64, 1)))))), 6},
        {"B-163", ecdsa(u"1.3.132.0.15"), 20},
        {"B-571", ecdsa(u"1.3.132.0.39"), 24},
        {"K-163", ecdsa(u"1.3.132.0.1"), 30},
        {"K-409", ecdsa(u"1.3.132.0.36"), 33},
        {"P-192 before secp192r1", ecdsa(u"1.2.840.10045.3.1.1"), 40},
        {"P-224 before secp224r1", ecdsa(u"1.3.132.0.33"), 41},
        {"P-256 before secp256r1", ecdsa(u"1.2.840.10045.3.1.7"), 42},
        {"P-521 before secp521r1", ecdsa(u"1.3.132.0.35"), 44},
        {"secp160k1", ecdsa(u"1.3.132.0.9"), 50},
        {"secp192k1", ecdsa(u"1.3.132.0.31"), 53},
        {"secp256k1", ecdsa(u"1.3.132.0.10"), 57},
        {"unknown curve", ecdsa(u"1.2.3.4.5"), -2},
        {"parameters NULL", seq(cat(dstu, {0x05, 0x00})), -1},
        {"no parameters", seq(dstu), -1},
        {"explicit curve", seq(cat(dstu, seq(seq({0x02, 0x01, 0x01})))), -1},
        {"first element not an OID", seq(cat({0x05, 0x00}, oidElement(u"1.3.132.0.15"))), -1},
        {"not a SEQUENCE", cat({0x31, 0x09}, oidElement(u"1.3.132.0.15")), -2},
        {"empty", {}, -2},
        {"curve OID undecodable", seq(cat(ec, {0x06, 0x00})), -2},
    };
    // The "P-… before secp…r1" cases expect codes of the 40 range, so for those OIDs the P table
    // wins over the SEC table.
    for (const Case& c : cases) EXPECT_EQ(getCurveIndex(c.alg), c.code) << c.what;

    // For each code 0–10, dstuCurveOid appends the decimal code to the DSTU curve arc, and
    // getCurveIndex maps that OID back to the same code. Codes outside that range give an empty
    // string.
    for (int code = 0; code <= 10; ++code) {
        const std::u16string oid = dstuCurveOid(code);
        EXPECT_EQ(oid, u"1.2.804.2.1.1.1.1.3.1.1.2." + u16(std::to_string(code)));
        EXPECT_EQ(getCurveIndex(named(oid.c_str())), code);
    }
    EXPECT_TRUE(dstuCurveOid(11).empty());
    EXPECT_TRUE(dstuCurveOid(-1).empty());

    // Truncations of a parameterised identifier never read outside it.
    const auto full = cases[7].alg;
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_LT(getCurveIndex(prefix), 0) << n;
    }
}

// readCurveAlgorithm sorts the parameters into named, explicit or none. The params view must show
// the explicit SEQUENCE only in the explicit form, and any element after the parameters is not
// read.
TEST(ReadCurveAlgorithm, FormsOfTheParameters)
{
    using Form = TCurveAlgorithm::Form;
    const auto ec = oidElement(u"1.2.840.10045.2.1");
    const auto p256 = oidElement(u"1.2.840.10045.3.1.7");
    const std::vector<uint8_t> explicitParams = seq({0x02, 0x01, 0x01});
    const std::vector<uint8_t> null = {0x05, 0x00};
    struct Case {
        const char* what;
        std::vector<uint8_t> alg;
        int result;
        Form form;
        std::vector<uint8_t> params;  // the explicit parameters the view must show
    } cases[] = {
        {"named curve", seq(cat(ec, p256)), 0, Form::named, {}},
        {"NULL before the named curve", seq(cat(cat(ec, null), p256)), 0, Form::named, {}},
        {"explicit parameters, trailing element ignored", seq(cat(cat(ec, explicitParams), null)), 0,
         Form::explicitParams, explicitParams},
        {"NULL parameters", seq(cat(ec, null)), 0, Form::none, {}},
        {"no parameters", seq(ec), 0, Form::none, {}},
        {"NULL with content", seq(cat(ec, {0x05, 0x01, 0x00})), -1, Form::none, {}},
        {"curve OID undecodable", seq(cat(ec, {0x06, 0x00})), -1, Form::none, {}},
        {"first element not an OID", seq(cat(null, p256)), -1, Form::none, {}},
        {"not a SEQUENCE", cat({0x31, 0x13}, cat(ec, p256)), -1, Form::none, {}},
        {"explicit parameters running past the identifier", seq(cat(ec, {0x30, 0x05, 0x02, 0x01})), -2,
         Form::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string oid;
        TCurveAlgorithm curve;
        // Starting from named shows that the call writes the form every time, including on
        // failure, where the form must end as none.
        curve.form = Form::named;  // a stale value must not survive
        // The last case has a SEQUENCE header that declares 5 octets where 2 remain; it must give
        // -2, unlike the -1 of the other malformed cases.
        EXPECT_EQ(readCurveAlgorithm(c.alg, oid, curve), c.result);
        EXPECT_EQ(curve.form, c.form);
        if (c.result == 0) { EXPECT_EQ(oid, u"1.2.840.10045.2.1"); }
        if (c.form == Form::named) { EXPECT_EQ(curve.namedCurve, u"1.2.840.10045.3.1.7"); }
        EXPECT_EQ(std::vector<uint8_t>(curve.params.begin(), curve.params.end()), c.params);
    }
}

// For each width, 64 draws must all fit in that many bits. At least one draw must have the top bit
// set, and for widths above 1 the draws must not all be equal. A width of 0 must leave the value
// zero.
TEST(GetRandomScalar, StaysBelowTheBound)
{
    for (int bits : {1, 7, 8, 9, 31, 32, 33, 162, 255, 570}) {
        SCOPED_TRACE(bits);
        bool topBitSeen = false;
        TBigInt previous;
        bool allEqual = true;
        for (int i = 0; i < 64; ++i) {
            // The nonzero start shows that every bit of the result is written by getRandomScalar,
            // not left from before.
            TBigInt v(12345);
            getRandomScalar(v, bits);
            EXPECT_LE(v.bitLength(), bits);
            topBitSeen = topBitSeen || v.testBit(bits - 1);
            if (i > 0 && !(v == previous)) allEqual = false;
            previous = v;
        }
        // 64 draws: the top bit stays clear with probability 2^-64; for bits > 1 all draws equal
        // with far smaller probability.
        EXPECT_TRUE(topBitSeen);
        if (bits > 1) { EXPECT_FALSE(allEqual); }
    }
    TBigInt zero(7);
    getRandomScalar(zero, 0);
    EXPECT_TRUE(zero.isZero());
}

// A minimal signature object over the default GOST hash, for the shared operations.
class Probe : public TPKsignature {
public:
    // A bare TPKsignature that uses the GOST hash, a chosen OID and output bit length, and a fixed
    // 10-octet S-box of 0x33, so the base-class helpers can be tested without a real key.
    explicit Probe(const char16_t* oid, int bits = 0)
    {
        md = std::make_unique<Tgosthash>();
        falgorithmOID = oid;
        fOutputDataLen = bits;
        sbox.assign(10, 0x33);
    }
    // The "signature" is the digest of everything fed in, and the reported bit count is fixed at
    // 256, so the update paths can be compared with a direct hash.
    int sign(std::vector<uint8_t>& signature) override
    {
        signature = md->doFinal();
        return 256;
    }
    int verify(std::span<const uint8_t>) override { return 0; }
    // A nonzero code from updateFromFile is passed through without signing; the test expects -3
    // for a missing file and -4 for an empty one.
    int sign(std::vector<uint8_t>& signature, const std::u16string& fileName) override
    {
        const int rc = updateFromFile(fileName);
        return rc != 0 ? rc : sign(signature);
    }
    int verify(std::span<const uint8_t>, const std::u16string&) override { return 0; }
};

// Display names come from the OID, and any other OID, the empty one included, gives "UNKNOWN
// ALGORITHM". outputDataLen rounds the bit length up to whole octets: 9 bits give 2, and 863 bits
// give 108 because 863 / 8 = 107.875. getKeyID clears its output and returns 0, and getSbox copies
// the 10 S-box octets and returns that count.
TEST(TPKalgorithm, NamesLengthsAndAccessors)
{
    struct Case {
        const char16_t* oid;
        const char16_t* name;
    } cases[] = {
        {u"1.2.804.2.1.1.1.1.3.1.1", u"DSTU 4145-2002 + GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.3.11", u"DSTU 4145-2002 encryption+GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.4.1", u"DSTU 4145-2002 KEA+GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.2", u"GOST 34.310-95 +GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.7", u"R 34.10-2001 +GOST 34.311-95"},
        {u"1.2.804.2.1.1.1.1.3.1.9", u"UNKNOWN ALGORITHM"},
        {u"", u"UNKNOWN ALGORITHM"},
    };
    for (const Case& c : cases) EXPECT_EQ(Probe(c.oid).algorithmname(), c.name);

    struct Len {
        int bits, bytes;
    } lens[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {336, 42}, {863, 108}};
    for (const Len& l : lens) EXPECT_EQ(Probe(u"x", l.bits).outputDataLen(), l.bytes) << l.bits;

    Probe p(u"1.2.3");
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(p.getKeyID(out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(p.getSbox(out), 10);
    EXPECT_EQ(out, std::vector<uint8_t>(10, 0x33));
    EXPECT_EQ(p.algorithmOID(), u"1.2.3");
}

// The 300 octets are fed in three forms: a vector with offset 0 and length 100, a span from octet
// 100 with length 50, and a raw pointer to the last 150. The result must equal a one-shot digest,
// and so must the file form.
TEST(TPKalgorithm, UpdateFormsAndFileFeedTheSameDigest)
{
    std::vector<uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    Tgosthash h;
    h.update(data);
    const std::vector<uint8_t> expected = h.doFinal();

    Probe p(u"x");
    std::vector<uint8_t> sig;
    p.update(data, 0, 100);
    p.update(std::span<const uint8_t>(data).subspan(100), 50);
    p.update(data.data() + 150, 150);
    p.sign(sig);
    EXPECT_EQ(sig, expected);

    const auto dir = zebtest::makeTempDir("pkalg");
    zebtest::writeFile(dir / "data.bin", data);
    zebtest::writeFile(dir / "empty.bin", {});
    EXPECT_EQ(p.sign(sig, u16((dir / "data.bin").string())), 256);
    EXPECT_EQ(sig, expected);
    EXPECT_EQ(p.sign(sig, u16((dir / "none.bin").string())), -3);
    EXPECT_EQ(p.sign(sig, u16((dir / "empty.bin").string())), -4);
    std::filesystem::remove_all(dir);

    // A range ending at 301 of 300 octets and starts beyond the end must throw std::out_of_range;
    // the last call shows that a zero length does not excuse a start past the end.
    EXPECT_THROW(p.update(data, 200, 101), std::out_of_range);
    EXPECT_THROW(p.update(data, 301), std::out_of_range);
    EXPECT_THROW(p.update(data, 301, 0), std::out_of_range);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Each signature class takes only keys of its own algorithm family.

namespace {

// The same key material under another algorithm OID (parameters and key bits unchanged).
std::vector<uint8_t> relabelled(const std::vector<uint8_t>& spki, const std::u16string& oid)
{
    // Parses the key info, reads the AlgorithmIdentifier body and steps past its first element,
    // the OID, with derNextElement. It then encodes the new OID and appends the rest of the body,
    // the parameters, octet for octet. The result is rebuilt with the unchanged key bits, and
    // return codes are not checked, so the input must be well formed.
    std::vector<uint8_t> alg;
    std::vector<uint8_t> key;
    parsePublicKeyInfo(spki, alg, key);
    DerHeader h;
    std::span<const uint8_t> body;
    std::size_t pos = 0;
    std::span<const uint8_t> content;
    readElement(alg, 0, h, body);
    derNextElement(body, pos, h, content);
    std::vector<uint8_t> newAlg;
    int written = 0;
    encodeOID(oid, newAlg, 0, written);
    // Keeps just the octets encodeOID reports as written.
    newAlg.resize(static_cast<std::size_t>(written));
    newAlg.insert(newAlg.end(), body.begin() + static_cast<std::ptrdiff_t>(pos), body.end());
    std::vector<uint8_t> bits{0x00};
    bits.insert(bits.end(), key.begin(), key.end());
    std::vector<uint8_t> all = derElement(dertag::Sequence, newAlg);
    const auto bitString = derElement(dertag::BitString, bits);
    all.insert(all.end(), bitString.begin(), bitString.end());
    return derElement(dertag::Sequence, all);
}

} // namespace

// Each signature class is built from each key. Only the key whose map name equals the class name
// may be accepted. The relabelled keys show the algorithm OID alone decides: DSA material labelled
// as GOST 34.310 is taken by that class, while RSA material labelled DSA is refused everywhere,
// since no class bears that name.
TEST(KeyFamilies, EachClassTakesOnlyKeysOfItsFamily)
{
    const auto dsa = sigtest::spki(sigtest::dsaKey(1024, 160).get());
    const auto rsa = sigtest::spki(sigtest::rsaKey(1024).get());
    const auto p256 = sigtest::spki(sigtest::ecKey("P-256").get());
    const std::map<std::string, std::vector<uint8_t>> keys = {
        {"RSA", rsa},
        {"DSA", dsa},
        {"GOST 34.310", relabelled(dsa, u"1.2.804.2.1.1.1.1.3.2")},  // p, q, a read the same way
        {"EC prime", p256},
        {"EC binary", sigtest::spki(sigtest::ecKey("sect163r2").get())},
        {"GOST R 34.10-2001", relabelled(p256, u"1.2.804.2.1.1.1.1.3.7")},
        {"RSA labelled DSA", relabelled(rsa, u"1.2.840.10040.4.1")},
        {"DSA labelled RSA", relabelled(dsa, u"1.2.840.113549.1.1.1")},
        {"EC labelled DSA", relabelled(p256, u"1.2.840.10040.4.1")},
    };
    using Make = std::function<void(std::span<const uint8_t>)>;
    const std::vector<std::pair<std::string, Make>> classes = {
        {"RSA", [](auto k) { TRSASignature v(k); }},
        {"DSA", [](auto k) { Tdsasignature v(k); }},
        {"GOST 34.310", [](auto k) { Tgost34310signature v(k); }},
        {"EC prime", [](auto k) { TECDSAPrimesignaturesha256 v(k); }},
        {"EC binary", [](auto k) { TECDSAsignatureSha256 v(k); }},
        {"GOST R 34.10-2001", [](auto k) { TGost2001Signature v(k); }},
    };
    for (const auto& [className, make] : classes) {
        for (const auto& [keyName, key] : keys) {
            SCOPED_TRACE(className + " with a key " + keyName);
            // The "labelled" keys never match a class name, so every class must throw zebexception
            // for them.
            if (keyName == className)
                EXPECT_NO_THROW(make(key));
            else
                EXPECT_THROW(make(key), zebexception);
        }
    }
}

TEST(KeyFamilies, SigningObjectsTakeOnlyKeysOfTheirFamily)
{
    // Signing constructors take a password-protected PrivateKeyInfo. Each must accept its own
    // family and refuse the others with its own exception type.
    const std::u16string password = u"family";
    const auto ec = sigtest::ecKey("P-256");
    const auto rsa = sigtest::rsaKey(1024);
    const auto dsa = sigtest::dsaKey(1024, 160);
    const auto protect = [&](EVP_PKEY* k) { return sigtest::protectKey(password, sigtest::privateKeyInfo(k)); };
    EXPECT_NO_THROW(TRSASignature(password, protect(rsa.get())));
    EXPECT_NO_THROW(Tdsasignature(password, protect(dsa.get())));
    EXPECT_THROW(TRSASignature(password, protect(ec.get())), Rsaexception);
    EXPECT_THROW(TRSASignature(password, protect(dsa.get())), Rsaexception);
    EXPECT_THROW(Tdsasignature(password, protect(ec.get())), dsaexception);
    EXPECT_THROW(Tdsasignature(password, protect(rsa.get())), dsaexception);
    EXPECT_THROW(TECDSAPrimesignaturesha256(password, protect(rsa.get())), primeecdsaexception);
    EXPECT_THROW(TECDSAsignatureSha256(password, protect(rsa.get())), ecdsabinexception);
}


namespace {

// The message of what make() throws as Exception; "another type" or "no exception" otherwise.
template <class Exception, class F>
std::string thrownAs(F&& make)
{
    // Any other exception type is reported as "another type", so a test sees a wrong type as a
    // message mismatch rather than an uncaught throw.
    try {
        make();
    } catch (const Exception& e) {
        return e.what();
    } catch (...) {
        return "another type";
    }
    return "no exception";
}

template <class Class, class Exception>
void expectFamilyMessages(const char* signingMessage, const char* verifyingMessage,
                          const TX509Certificate& otherFamilyCertificate)
{
    // The eight noise octets neither decrypt to a PrivateKeyInfo nor parse as DER, so they
    // exercise the failure paths of both constructor kinds.
    const std::vector<uint8_t> noise = fromHex("0102030405060708");
    EXPECT_EQ(thrownAs<Exception>([&] { Class s(u"family", noise); }), signingMessage);
    EXPECT_EQ(thrownAs<Exception>([&] { Class v(noise); }), verifyingMessage);
    EXPECT_EQ(thrownAs<Exception>([&] { Class v(otherFamilyCertificate); }), verifyingMessage);
}

} // namespace

// Every family throws its own exception type with the message of the kind of constructor: for a
// signing key that does not decrypt to a PrivateKeyInfo, a SubjectPublicKeyInfo that is no DER, and
// a certificate whose key (DSTU 4145) is of another family.
TEST(KeyFamilies, EachConstructorThrowsItsFamilysTypeWithItsMessage)
{
    // The certificate comes from the test data and carries a DSTU 4145 key, which is of another
    // family for every class below.
    const TX509Certificate dstu(zebtest::readFile(zebtest::dataPath("keys/chain-163/petrenko.cer")));
    expectFamilyMessages<TRSASignature, Rsaexception>("Cannot create RSA class for signing",
                                                      "Cannot create rsa for verification", dstu);
    expectFamilyMessages<Tdsasignature, dsaexception>("Cannot create DSA for signing",
                                                      "Cannot create DSA for verification", dstu);
    expectFamilyMessages<Tgost34310signature, gost34310exception>("Cannot init gost 34310 for signing",
                                                                  "Cannot init gost 34310 for verifying", dstu);
    expectFamilyMessages<TECDSAsignatureSha256, ecdsabinexception>("Cannot init signature",
                                                                   "Cannot init signature verification", dstu);
    expectFamilyMessages<TECDSAPrimesignature, primeecdsaexception>("Cannot initialize ecdsa signature",
                                                                    "Cannot initialize ecdsa verification", dstu);
    expectFamilyMessages<TGost2001Signature, primeecdsaexception>("Cannot initialize ecdsa signature",
                                                                  "Cannot initialize ecdsa verification", dstu);
}
