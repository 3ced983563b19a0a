/*
 * Tests the built-in binary-field curve tables. The field table must hold irreducible reduction
 * polynomials, and the named curves with codes 0 to 10 must have correct parameters and
 * identifiers. The curves must also be usable from several threads at once, and curve parameters
 * must survive DER encoding and decoding in big- and little-endian element order. curve fetches a
 * named curve and records a failure if its code is refused; expectSameCurve compares the fields
 * that decoding must restore. kCurve0 is the expected big-endian encoding of curve 0, which
 * decodeFailures cuts at fixed hex offsets to build malformed inputs.
 */
#include "pubkey/defaultdstucurvesv3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"

namespace {

using zebtest::fromHex;
using zebtest::toHex;

TECurvebin curve(int code)
{
    TECurvebin ec;
    EXPECT_TRUE(getDstuCurve(code, ec));
    return ec;
}

// Trial division up to the square root, which is enough for degrees of a few hundred.
bool isPrime(int v)
{
    if (v < 2) return false;
    for (int d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return true;
}

void expectSameCurve(const TECurvebin& a, const TECurvebin& b)
{
    EXPECT_EQ(a.ecgf.Fdegree, b.ecgf.Fdegree);
    EXPECT_EQ(a.ecgf.Fk, b.ecgf.Fk);
    EXPECT_EQ(a.ecgf.Fj, b.ecgf.Fj);
    EXPECT_EQ(a.ecgf.Fl, b.ecgf.Fl);
    EXPECT_EQ(a.ecgf.primitive_poly, b.ecgf.primitive_poly);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.EcOrder, b.EcOrder);
    EXPECT_EQ(a.BasePoint, b.BasePoint);
}

// Element positions inside the big-endian encoding of curve 0 (see the known-answer file).
const char* kCurve0 =
    "3059300f020200a33009020103020106020107020101041505ff6108462a2dc8210ab403925e638a19c1455d2102150400000000"
    "000000000002bec12be2262d39bcf14d041502e2f85f5dd74ce983a5c4237229daf8a3f35823be";

}  // namespace

TEST(defaultdstucurvesv3, fieldTableCoversEveryPrimeDegreeWithIrreduciblePolynomials)
{
    const auto& table = dstuFieldTable();
    // The expected rows are every prime degree from 163 to 509 in ascending order, then 571. The
    // table must therefore be sorted and hold no other degree.
    std::vector<int> expected;
    for (int m = 163; m <= 509; ++m)
        if (isPrime(m)) expected.push_back(m);
    expected.push_back(571);
    ASSERT_EQ(expected.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Tfield& row = table[i];
        SCOPED_TRACE(row.Fdegree);
        EXPECT_EQ(row.Fdegree, expected[i]);
        // A nonzero Fj means three middle exponents, which must ascend (k < j < l). Otherwise only
        // Fk is used, and Fl must be zero as well.
        if (row.Fj != 0) {
            EXPECT_LT(row.Fk, row.Fj);
            EXPECT_LT(row.Fj, row.Fl);
        } else {
            EXPECT_EQ(row.Fl, 0);
        }
        // Only the degree and the exponents are filled in the table itself.
        EXPECT_EQ(row.primitive_poly, TGF2element{});
        // For prime m, f is irreducible exactly when x^(2^m) = x mod f (no roots: odd term count).
        Tfield f;
        ASSERT_TRUE(getFieldByDegree(row.Fdegree, f));
        TGF2element x;
        // Setting bit 1 of the lowest word makes the polynomial x. Squaring it m times computes
        // x^(2^m) mod f.
        x.w[0] = 2;
        TGF2element t = x;
        for (int s = 0; s < f.Fdegree; ++s) t = gfSquare(f, t);
        EXPECT_EQ(t, x);
    }
    Tfield f;
    // Degrees that are not in the table, zero and negative values are refused.
    EXPECT_FALSE(getFieldByDegree(160, f));
    EXPECT_FALSE(getFieldByDegree(0, f));
    EXPECT_FALSE(getFieldByDegree(-163, f));
    ASSERT_TRUE(getFieldByDegree(163, f));
    // Unlike the bare table row, the field returned by getFieldByDegree has its polynomial filled
    // in.
    EXPECT_EQ(gfToHex(f, f.primitive_poly), "800000000000000000000000000000000000000c9");
}

TEST(defaultdstucurvesv3, namedCurves)
{
    struct Case {
        // Each case gives the curve code, the field degree m, the exponents k, j and l, the
        // coefficient a, and the bit length of the order.
        int code, m, k, j, l, a, nbits;
    } cases[] = {
        {0, 163, 3, 6, 7, 1, 163},   {1, 167, 6, 0, 0, 1, 166},   {2, 173, 1, 2, 10, 0, 172},
        {3, 179, 1, 2, 4, 1, 178},   {4, 191, 9, 0, 0, 1, 191},   {5, 233, 1, 4, 9, 1, 233},
        {6, 257, 12, 0, 0, 0, 256},  {7, 307, 2, 4, 8, 1, 306},   {8, 367, 21, 0, 0, 1, 367},
        {9, 431, 1, 3, 5, 1, 430},   {10, 571, 2, 5, 10, 0, 570},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const TECurvebin ec = curve(c.code);
        EXPECT_EQ(ec.ecgf.Fdegree, c.m);
        EXPECT_EQ(ec.ecgf.Fk, c.k);
        EXPECT_EQ(ec.ecgf.Fj, c.j);
        EXPECT_EQ(ec.ecgf.Fl, c.l);
        EXPECT_EQ(ec.a, c.a);
        EXPECT_EQ(ec.EcOrder.bitLength(), c.nbits);
        EXPECT_EQ(dstuCurveTable()[c.code].fdegree, c.m);
        EXPECT_TRUE(ec.EcOrder.isProbablePrime());
        const TECpointbin& G = ec.BasePoint;
        EXPECT_EQ(G.z, ec.ecgf.elone);
        EXPECT_TRUE(ecIsOnCurve(ec, G));
        EXPECT_EQ(gfTrace(ec.ecgf, G.x), c.a);
        // n·G is infinity but (n-1)·G is not. With n prime, G therefore has order exactly n.
        EXPECT_TRUE(ecIsInfinity(ec, ecMul(ec, G, ec.EcOrder)));
        EXPECT_FALSE(ecIsInfinity(ec, ecMul(ec, G, ec.EcOrder - TBigInt(1))));
        TECpointbin back;
        // Compressing G and decompressing the result must give back the same point, z included.
        ASSERT_TRUE(ecDecompress(ec, ecCompress(ec, G), back));
        EXPECT_EQ(back, G);
        // The OID is a fixed prefix whose last arc is the curve code, and dstuCurveCode must
        // invert dstuCurveOID.
        const std::string oid = "1.2.804.2.1.1.1.1.3.1.1.2." + std::to_string(c.code);
        EXPECT_EQ(dstuCurveOID(c.code), zebtest::u16(oid));
        EXPECT_EQ(dstuCurveCode(zebtest::u16(oid)), c.code);
    }
    const TECurvebin c10 = curve(10);
    TGF2element one;
    one.w[0] = 1;
    EXPECT_EQ(c10.b, one);
    // Curve 4's b is written with lower-case digits in the table.
    EXPECT_EQ(gfToHex(curve(4).ecgf, curve(4).b), "7bc86e2102902ec4d5890e8b6b4981ff27e0482750fefc03");

    TECurvebin untouched;
    untouched.a = 7;
    // The preset a = 7 shows that a refused code leaves the output untouched.
    EXPECT_FALSE(getDstuCurve(-1, untouched));
    EXPECT_FALSE(getDstuCurve(11, untouched));
    EXPECT_EQ(untouched.a, 7);
    EXPECT_TRUE(dstuCurveOID(11).empty());
    // An OID with a different inner arc, or the right OID with a trailing space, gives -1, so
    // matching is exact.
    EXPECT_EQ(dstuCurveCode(u"1.2.804.2.1.1.1.1.3.1.2.2.0"), -1);
    EXPECT_EQ(dstuCurveCode(u"1.2.804.2.1.1.1.1.3.1.1.2.1 "), -1);
}

TEST(defaultdstucurvesv3, curvesAreBuiltOnceForAllThreads)
{
    // Four threads fetch curves 9 down to 6 at the same time, and each checks its base point.
    // Results go into separate elements of ok and are checked after join, so the threads share no
    // counter.
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &ok] {
            TECurvebin ec;
            ok[t] = getDstuCurve(9 - t, ec) && ecIsOnCurve(ec, ec.BasePoint);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 1) << t;
}

TEST(defaultdstucurvesv3, explicitCurveRoundTripsInBothOrders)
{
    for (int code = 0; code < DSTU_CURVE_COUNT; ++code) {
        SCOPED_TRACE(code);
        const TECurvebin ec = curve(code);
        const std::vector<uint8_t> be = encodeCurveParams(ec);
        const std::vector<uint8_t> le = encodeCurveParamsLE(ec);
        EXPECT_EQ(be.size(), le.size());
        // The two orders must match in size but differ in bytes, so only the octet order inside
        // elements changes.
        EXPECT_NE(be, le);
        TECurvebin fromBe, fromLe;
        ASSERT_EQ(decodeCurveParams(be, 0, fromBe), 0);
        ASSERT_EQ(decodeCurveParamsLE(le, 0, fromLe), 0);
        expectSameCurve(fromBe, ec);
        expectSameCurve(fromLe, ec);
        // Reading one order as the other gives a different b (or fails outright).
        TECurvebin crossed;
        // Decoding the little-endian bytes as big-endian may fail. When it succeeds, b must
        // differ.
        if (decodeCurveParams(le, 0, crossed) == 0) { EXPECT_NE(crossed.b, ec.b); }
    }
    // Buffer form at a position.
    std::vector<uint8_t> buf = {0x11, 0x22};
    int written = 0;
    // Writing at position 2 appends after the two existing octets, and written reports 0x5B
    // octets.
    encodeCurveParams(curve(0), buf, 2, written);
    EXPECT_EQ(written, 0x5B);
    EXPECT_EQ(toHex(buf), "1122" + std::string(kCurve0));
    TECurvebin ec;
    EXPECT_EQ(decodeCurveParams(buf, 2, ec), 0);
    // The little-endian form is written over the same position with the same length, and decodes
    // from there.
    encodeCurveParamsLE(curve(0), buf, 2, written);
    EXPECT_EQ(written, 0x5B);
    EXPECT_EQ(decodeCurveParamsLE(buf, 2, ec), 0);
}

TEST(defaultdstucurvesv3, baseAtInfinityIsNull)
{
    TECurvebin ec = curve(1);
    // A base point at infinity is encoded as a NULL, so the encoding ends in 05 00. The one-octet
    // outer length still covers the rest: enc[1] + 2 equals the size.
    ec.BasePoint = ecInfinity(ec);
    const std::vector<uint8_t> enc = encodeCurveParams(ec);
    EXPECT_EQ(toHex(std::span(enc).last(2)), "0500");
    EXPECT_EQ(enc[1] + 2u, enc.size());
    // back starts as curve 0. Degree 167 afterwards proves that decoding replaced the field, and
    // the point comes back as a default TECpointbin.
    TECurvebin back = curve(0);
    ASSERT_EQ(decodeCurveParamsLE(encodeCurveParamsLE(ec), 0, back), 0);
    EXPECT_EQ(back.BasePoint, TECpointbin{});
    EXPECT_EQ(back.ecgf.Fdegree, 167);
}

TEST(defaultdstucurvesv3, decodeFailures)
{
    using Decoder = int (*)(std::span<const uint8_t>, std::size_t, TECurvebin&);
    const struct {
        const char* name;
        Decoder decode;
        std::string base;
    } orders[] = {
        {"big-endian", &decodeCurveParams, kCurve0},
        {"little-endian", &decodeCurveParamsLE, toHex(encodeCurveParamsLE(curve(0)))},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        const std::string& c0 = order.base;
        const bool le = order.decode == &decodeCurveParamsLE;
        // Curve 0 with its element at hex offsets [from, to) replaced and the outer length fixed.
        auto patched = [&](std::size_t from, std::size_t to, const std::string& with) {
            std::string s = c0.substr(0, from) + with + c0.substr(to);
            char len[3];
            std::snprintf(len, sizeof len, "%02x", static_cast<unsigned>((s.size() - 4) / 2));
            return s.substr(0, 2) + len + s.substr(4);
        };
        // Hex offsets: field 4..38, a 38..44, b 44..90 (content 48..90), n 90..136, bp 136..182.
        const std::string bHigh = le ? "0415" + c0.substr(48, 40) + "ff" : "0415ff" + c0.substr(50, 40);
        struct Case {
            const char* what;
            std::string der;
            int rc;
        } cases[] = {
            {"not a SEQUENCE", "31" + c0.substr(2), -1},
            {"empty", "", -1},
            {"one octet short", c0.substr(0, c0.size() - 2), -1},
            {"huge length", "3084ffffffff" + c0.substr(4), -1},
            {"field not a SEQUENCE", patched(4, 38, "0500"), 7},
            {"field degree above the limit", patched(4, 38, "3004020202c1"), 1},
            {"normal-basis field", patched(4, 38, "3004020200a3"), 1},
            {"even degree with a compressed base point", patched(4, 38, "3007020200a4020103"), 1},
            {"a not an INTEGER", patched(38, 44, "0500"), 7},
            {"a missing", "3011" + c0.substr(4, 34), 7},
            {"b not an OCTET STRING", patched(44, 90, "020101"), 1},
            {"b with a bit above m", patched(44, 90, bHigh), 1},
            {"b running past the SEQUENCE", "3017" + c0.substr(4, 40) + "0415ff", 1},
            {"n not an INTEGER", patched(90, 136, "0401ff"), -1},
            {"base point of another type", patched(136, 182, "020101"), 1},
            {"base point missing", patched(136, 182, ""), 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The output starts as curve 3, degree 179, so any partial write on failure shows as a
            // changed degree.
            TECurvebin ec = curve(3);
            EXPECT_EQ(order.decode(fromHex(c.der), 0, ec), c.rc);
            EXPECT_EQ(ec.ecgf.Fdegree, 179);  // untouched on failure
        }
        // The unpatched encoding decodes, and a NULL base point is accepted.
        TECurvebin ec;
        EXPECT_EQ(order.decode(fromHex(c0), 0, ec), 0);
        EXPECT_EQ(order.decode(fromHex(patched(136, 182, "0500")), 0, ec), 0);
        EXPECT_TRUE(ecIsInfinity(ec, ec.BasePoint));
        // A compressed x for which no point exists on curve 0 rejects the parameters.
        const TECurvebin ref = curve(0);
        int rejected = 0;
        // Even x values from 2 upward are tried until one has no point on curve 0. Its octets
        // replace the base point, reversed after the two-octet tag and length for little-endian,
        // and decoding must refuse them.
        for (uint32_t v = 2; v < 64 && rejected == 0; v += 2) {
            TGF2element x;
            x.w[0] = v;
            TECpointbin P;
            if (ecDecompress(ref, x, P)) continue;
            std::vector<uint8_t> bp = gfToOctets(ref.ecgf, x);
            if (le) std::reverse(bp.begin() + 2, bp.end());
            TECurvebin other = curve(3);
            EXPECT_EQ(order.decode(fromHex(patched(136, 182, toHex(bp))), 0, other), 1);
            EXPECT_EQ(other.ecgf.Fdegree, 179);
            ++rejected;
        }
        EXPECT_EQ(rejected, 1);
    }
}
