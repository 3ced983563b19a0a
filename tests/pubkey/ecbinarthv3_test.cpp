/*
 * Tests the binary-field elliptic curve arithmetic (multiplication, twin multiplication, addition,
 * doubling, compression) on the DSTU curves against an affine reference implementation written in
 * this file. curve() loads parameters by code, and rng()/randomBelow() draw reproducible scalars.
 * refDouble, refAdd and refMul compute expected points with affine chord-and-tangent formulas.
 * same() accepts a library result only if it is already affine (z = one) and matches that
 * reference. All tests share the one static generator, so the scalars a test draws depend on how
 * many draws ran before it; the back-end test flips a global kernel switch and restores it.
 */
#include "pubkey/ecbinarthv3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pubkey/defaultdstucurvesv3.h"
#include "support/testsupport.h"

namespace {

// A failed lookup records a non-fatal failure and still returns the default-constructed curve, so
// the test keeps running and its later checks fail too.
TECurvebin curve(int code)
{
    TECurvebin ec;
    EXPECT_TRUE(getDstuCurve(code, ec));
    return ec;
}

std::mt19937_64& rng()
{
    // Fixed seed: scalars repeat across runs, but each test's values depend on the draws made by
    // earlier tests in the same process.
    static std::mt19937_64 g(0xC0FFEE17);
    return g;
}

// A scalar below `bound` from the test's own generator.
TBigInt randomBelow(const TBigInt& bound)
{
    // Draws one word more than bound's digit count, then reduces modulo bound, so the result lies
    // in [0, bound) and can be zero.
    std::vector<uint32_t> w(static_cast<std::size_t>(bound.digitCount()) + 1);
    for (auto& x : w) x = static_cast<uint32_t>(rng()());
    return TBigInt::fromWords(w) % bound;
}

// Affine reference arithmetic with the textbook chord-and-tangent formulas, independent of the
// projective formulas under test.
struct AP {
    // inf defaults to true, so AP{} is the point at infinity; the reference functions use it as
    // both identity and degenerate result.
    bool inf = true;
    TGF2element x, y;
};

// Copies x and y only, so this is correct only for points whose z is one, such as base points and
// affine ecMul results.
AP affine(const TECpointbin& P)
{
    AP r;
    r.inf = false;
    r.x = P.x;
    r.y = P.y;
    return r;
}

// Tangent doubling on y^2 + xy = x^3 + ax^2 + b: lambda = x + y/x, x3 = lambda^2 + lambda + a, y3
// = x^2 + (lambda + 1)x3.
AP refDouble(const TECurvebin& ec, const AP& P)
{
    const Tfield& f = ec.ecgf;
    // For x = 0, -P = (x, x + y) = P, so 2P is infinity; returning early also avoids inverting
    // zero.
    if (P.inf || gfIsZero(f, P.x)) return AP{};
    const TGF2element lambda = gfAdd(f, P.x, gfMul(f, P.y, gfInverse(f, P.x)));
    TGF2element x3 = gfAdd(f, gfSquare(f, lambda), lambda);
    // a is tested only as zero or nonzero and adds one, so the reference handles just a = 0 or a =
    // 1.
    if (ec.a) x3 = gfAdd(f, x3, f.elone);
    const TGF2element y3 = gfAdd(f, gfSquare(f, P.x), gfMul(f, gfAdd(f, lambda, f.elone), x3));
    AP r;
    r.inf = false;
    r.x = x3;
    r.y = y3;
    return r;
}

AP refAdd(const TECurvebin& ec, const AP& P, const AP& Q)
{
    const Tfield& f = ec.ecgf;
    if (P.inf) return Q;
    if (Q.inf) return P;
    // Equal x means Q = P or Q = -P: equal y takes the tangent, otherwise the sum is infinity.
    if (gfEqual(f, P.x, Q.x)) return gfEqual(f, P.y, Q.y) ? refDouble(ec, P) : AP{};
    // Chord slope (y1 + y2)/(x1 + x2); in characteristic 2 addition and subtraction coincide, so
    // x3 = lambda^2 + lambda + x1 + x2 + a and y3 = lambda(x1 + x3) + x3 + y1.
    const TGF2element lambda = gfMul(f, gfAdd(f, P.y, Q.y), gfInverse(f, gfAdd(f, P.x, Q.x)));
    TGF2element x3 = gfAdd(f, gfAdd(f, gfSquare(f, lambda), lambda), gfAdd(f, P.x, Q.x));
    if (ec.a) x3 = gfAdd(f, x3, f.elone);
    const TGF2element y3 = gfAdd(f, gfAdd(f, gfMul(f, lambda, gfAdd(f, P.x, x3)), x3), P.y);
    AP r;
    r.inf = false;
    r.x = x3;
    r.y = y3;
    return r;
}

AP refMul(const TECurvebin& ec, const AP& P, const TBigInt& k)
{
    AP r;
    // Left-to-right double-and-add from infinity. For k = 5 (binary 101): P, then 2P, then 4P + P
    // = 5P. For k = 0, r only ever doubles infinity, so it stays infinity.
    for (int i = k.bitLength() - 1; i >= 0; --i) {
        r = refDouble(ec, r);
        if (k.testBit(i)) r = refAdd(ec, r, P);
    }
    return r;
}

// Compares a library result (affine or infinity) with a reference point.
::testing::AssertionResult same(const TECurvebin& ec, const TECpointbin& got, const AP& want)
{
    const Tfield& f = ec.ecgf;
    if (want.inf) {
        if (ecIsInfinity(ec, got)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected infinity, got x=" << gfToHex(f, got.x);
    }
    if (ecIsInfinity(ec, got)) return ::testing::AssertionFailure() << "unexpected infinity";
    // Rejects a projective result even if it represents the right point.
    if (!gfEqual(f, got.z, f.elone)) return ::testing::AssertionFailure() << "not affine";
    if (!gfEqual(f, got.x, want.x) || !gfEqual(f, got.y, want.y))
        return ::testing::AssertionFailure() << "got x=" << gfToHex(f, got.x) << " want x=" << gfToHex(f, want.x);
    // Converting an already affine point again must leave it unchanged.
    if (!(got == ecToAffine(ec, got))) return ::testing::AssertionFailure() << "affine form not stable";
    return ::testing::AssertionSuccess();
}

TBigInt big(uint64_t v) { return TBigInt(v); }

}  // namespace

TEST(ecbinarthv3, baseMultiplesMatchAffineReference)
{
    for (int code : {0, 2, 6, 9}) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        const TECpointbin& G = ec.BasePoint;
        const AP g = affine(G);
        EXPECT_TRUE(same(ec, ecMul(ec, G, big(1)), g));
        EXPECT_TRUE(same(ec, ecMul(ec, G, big(2)), refDouble(ec, g)));
        // Besides matching the reference, ecMul must agree bit for bit with ecDouble followed by
        // normalization.
        EXPECT_EQ(ecMul(ec, G, big(2)), ecToAffine(ec, ecDouble(ec, G)));
        // 255, 256 and 257 straddle a change of bit length; 0xFFFFFFFF has 32 set bits.
        for (uint64_t k : {3u, 4u, 5u, 6u, 7u, 11u, 255u, 256u, 257u, 0xFFFFFFFFu}) {
            EXPECT_TRUE(same(ec, ecMul(ec, G, big(k)), refMul(ec, g, big(k)))) << k;
        }
        for (int it = 0; it < 3; ++it) {
            const TBigInt k = randomBelow(ec.EcOrder);
            const TECpointbin R = ecMul(ec, G, k);
            EXPECT_TRUE(same(ec, R, refMul(ec, g, k))) << k.toHex();
            EXPECT_TRUE(ecIsOnCurve(ec, R));
        }
    }
}

TEST(ecbinarthv3, scalarsAroundTheOrder)
{
    for (int code : {0, 1, 6}) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        const TECpointbin& G = ec.BasePoint;
        const TBigInt& n = ec.EcOrder;
        const TECpointbin negG = ecNegate(ec, G);
        // n is the group order, so nG is infinity, (n - 1)G = -G and scalars above n wrap: (2n +
        // 3)G = 3G.
        EXPECT_TRUE(ecIsInfinity(ec, ecMul(ec, G, n)));
        EXPECT_EQ(ecMul(ec, G, n - big(1)), negG);
        EXPECT_EQ(ecMul(ec, G, n + big(1)), G);
        EXPECT_EQ(ecMul(ec, G, n + n + big(3)), ecMul(ec, G, big(3)));
        EXPECT_EQ(ecMul(ec, G, n - big(2)), ecNegate(ec, ecMul(ec, G, big(2))));
        EXPECT_TRUE(ecIsInfinity(ec, ecMul(ec, G, big(0))));
        EXPECT_TRUE(ecIsInfinity(ec, ecMul(ec, ecInfinity(ec), big(5))));
        // The point at infinity comes back as the all-zero triple.
        EXPECT_EQ(ecMul(ec, G, n), TECpointbin{});
    }
}

TEST(ecbinarthv3, additionSpecialCases)
{
    const TECurvebin ec = curve(0);
    const Tfield& f = ec.ecgf;
    const TECpointbin& G = ec.BasePoint;
    const TECpointbin G2 = ecMul(ec, G, big(2));
    const TECpointbin G3 = ecMul(ec, G, big(3));

    // P = Q: the doubling, not the degenerate formula result.
    EXPECT_EQ(ecToAffine(ec, ecAdd(ec, G, G)), G2);
    // P = -Q: the point at infinity.
    EXPECT_TRUE(ecIsInfinity(ec, ecAdd(ec, G, ecNegate(ec, G))));
    // A projective P equal to Q.
    const TECpointbin D = ecDouble(ec, G);
    // Makes sure D really has z != 1, so the additions below mix a projective and an affine
    // operand.
    ASSERT_FALSE(gfEqual(f, D.z, f.elone));
    // D and G2 are the same point in different coordinates; the addition must detect equality and
    // double, giving 4G.
    EXPECT_EQ(ecToAffine(ec, ecAdd(ec, D, G2)), ecMul(ec, G, big(4)));
    EXPECT_TRUE(ecIsInfinity(ec, ecAdd(ec, D, ecNegate(ec, G2))));
    EXPECT_EQ(ecToAffine(ec, ecAdd(ec, D, G)), G3);
    // Infinity on either side.
    EXPECT_EQ(ecAdd(ec, ecInfinity(ec), G), G);
    EXPECT_EQ(ecAdd(ec, G, ecInfinity(ec)), G);
    EXPECT_TRUE(ecIsInfinity(ec, ecDouble(ec, ecInfinity(ec))));
    EXPECT_TRUE(ecIsInfinity(ec, ecToAffine(ec, ecInfinity(ec))));
    // A point with x = 0 has order 2.
    TECpointbin T;
    // A zero compressed value gives x = 0, where the equation reduces to y^2 = b; -T = (0, 0 + y)
    // = T, hence order 2.
    ASSERT_TRUE(ecDecompress(ec, TGF2element{}, T));
    EXPECT_TRUE(ecIsInfinity(ec, ecDouble(ec, T)));
    EXPECT_TRUE(ecIsInfinity(ec, ecAdd(ec, T, T)));
    EXPECT_EQ(ecNegate(ec, T), T);
}

TEST(ecbinarthv3, twinMultiplication)
{
    for (int code : {0, 3, 6, 9}) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        const TECpointbin& G = ec.BasePoint;
        const TBigInt& n = ec.EcOrder;
        const TECpointbin Q = ecMul(ec, G, randomBelow(n));
        const AP g = affine(G), q = affine(Q);
        // Small pairs cover every digit pair of the joint sparse form.
        const uint64_t small[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, 3}, {3, 1}, {7, 5}, {5, 7}, {2, 6},
                                     {11, 13}, {255, 1}, {256, 3}, {12345, 54321}};
        for (const auto& s : small) {
            // The expected value comes from two reference multiplications joined by one reference
            // addition.
            const AP want = refAdd(ec, refMul(ec, g, big(s[0])), refMul(ec, q, big(s[1])));
            EXPECT_TRUE(same(ec, ecMulTwin(ec, big(s[0]), big(s[1]), G, Q), want)) << s[0] << "," << s[1];
        }
        for (int it = 0; it < 3; ++it) {
            const TBigInt k1 = randomBelow(n), k2 = randomBelow(n);
            const AP want = refAdd(ec, refMul(ec, g, k1), refMul(ec, q, k2));
            EXPECT_TRUE(same(ec, ecMulTwin(ec, k1, k2, G, Q), want));
            // A zero scalar must reduce twin multiplication exactly, coordinates included, to a
            // single ecMul.
            EXPECT_EQ(ecMulTwin(ec, k1, big(0), G, Q), ecMul(ec, G, k1));
            EXPECT_EQ(ecMulTwin(ec, big(0), k2, G, Q), ecMul(ec, Q, k2));
        }
        EXPECT_TRUE(ecIsInfinity(ec, ecMulTwin(ec, big(0), big(0), G, Q)));
    }
}

TEST(ecbinarthv3, twinMultiplicationWithDependentPoints)
{
    // Crafted keys: Q = P or Q = -P make the table's sum or difference degenerate.
    const TECurvebin ec = curve(0);
    const TECpointbin& G = ec.BasePoint;
    const TBigInt& n = ec.EcOrder;
    const TECpointbin negG = ecNegate(ec, G);
    const TBigInt k1 = randomBelow(n), k2 = randomBelow(n);
    // With Q = G the result is (k1 + k2)G; reducing modulo n keeps the comparison scalar below the
    // order.
    EXPECT_EQ(ecMulTwin(ec, k1, k2, G, G), ecMul(ec, G, (k1 + k2) % n));
    // With Q = -G the result is (k1 - k2)G, written as k1 + n - k2 so it stays nonnegative because
    // k2 < n.
    EXPECT_EQ(ecMulTwin(ec, k1, k2, G, negG), ecMul(ec, G, (k1 + n - k2) % n));
    EXPECT_EQ(ecMulTwin(ec, big(3), big(1), G, G), ecMul(ec, G, big(4)));
    // G + (-G) is infinity, and infinity must come back as the all-zero triple.
    EXPECT_EQ(ecMulTwin(ec, big(1), big(1), G, negG), TECpointbin{});
    // The two products cancel.
    EXPECT_TRUE(ecIsInfinity(ec, ecMulTwin(ec, k1, n - k1, G, G)));
    // Scalars at or above the order.
    EXPECT_EQ(ecMulTwin(ec, n + big(1), n, G, G), G);
}

TEST(ecbinarthv3, compressionKnownAnswersAndRoundTrips)
{
    // Compressed base points as an independent encoder wrote them.
    const TECurvebin c0 = curve(0);
    EXPECT_EQ(gfToHex(c0.ecgf, ecCompress(c0, c0.BasePoint)), "2e2f85f5dd74ce983a5c4237229daf8a3f35823be");
    const TECurvebin c6 = curve(6);
    EXPECT_EQ(gfToHex(c6.ecgf, ecCompress(c6, c6.BasePoint)),
              "2a29ef207d0e9b6c55cd260b306c7e007ac491ca1b10c62334a9e8dcd8d20fb6");

    // Every curve code from 0 to DSTU_CURVE_COUNT - 1.
    for (int code = 0; code < DSTU_CURVE_COUNT; ++code) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        // n - 1 gives -G, and the random scalar covers a typical full-length point.
        std::vector<TBigInt> ks = {big(1), big(2), big(3), big(7), ec.EcOrder - big(1), randomBelow(ec.EcOrder)};
        for (const TBigInt& k : ks) {
            const TECpointbin P = ecMul(ec, ec.BasePoint, k);
            const TGF2element c = ecCompress(ec, P);
            TECpointbin back;
            ASSERT_TRUE(ecDecompress(ec, c, back)) << k.toHex();
            EXPECT_EQ(back, P) << k.toHex();
            // P and -P differ only in the compressed bit.
            const TGF2element cn = ecCompress(ec, ecNegate(ec, P));
            // XOR equal to exactly 1 means w[0] of both encodings agrees in every bit but bit 0;
            // the higher words are not compared here.
            EXPECT_EQ(cn.w[0] ^ c.w[0], 1u);
        }
    }
}

TEST(ecbinarthv3, decompressionFailuresLeaveThePointAlone)
{
    const TECurvebin c6 = curve(6);  // a = 0
    const TECurvebin c0 = curve(0);  // a = 1
    TECpointbin P = c6.BasePoint;
    // c = 1 with a = 0 gives x = 0 after the trace correction.
    TGF2element one;
    one.w[0] = 1;
    EXPECT_FALSE(ecDecompress(c6, one, P));
    // A failed decompression must leave the output argument untouched.
    EXPECT_EQ(P, c6.BasePoint);
    // Bits at or above m.
    TGF2element high = ecCompress(c0, c0.BasePoint);
    high.w[5] |= uint32_t(1) << 10;  // bit 170
    P = c0.BasePoint;
    EXPECT_FALSE(ecDecompress(c0, high, P));
    EXPECT_EQ(P, c0.BasePoint);
    // About half of all x have no point; every success lies on the curve and compresses back to
    // the same x.
    std::mt19937_64 g(7);
    int failures = 0, successes = 0;
    for (int it = 0; it < 24; ++it) {
        TGF2element c;
        // Six 32-bit words are drawn; keeping the low three bits of w[5] leaves bits 160 to 162,
        // so c has at most 163 bits.
        for (int w = 0; w <= 5; ++w) c.w[w] = static_cast<uint32_t>(g());
        c.w[5] &= 0x7;
        TECpointbin R = c0.BasePoint;
        if (ecDecompress(c0, c, R)) {
            ++successes;
            EXPECT_TRUE(ecIsOnCurve(c0, R));
            // Bit 0 is excluded because it carries the y choice and the trace correction can
            // change it; only w[0] is compared.
            EXPECT_EQ(ecCompress(c0, R).w[0] >> 1, c.w[0] >> 1);
        } else {
            ++failures;
            EXPECT_EQ(R, c0.BasePoint);
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
    // Fields of even degree have no compressed form (Tr(1) = 0 there).
    TECurvebin even;
    even.ecgf = initField(4, 1, 0, 0);
    even.a = 1;
    even.b = even.ecgf.elone;
    // Tries all 16 elements of the four-degree field as candidates, and every one must fail.
    for (uint32_t v = 0; v < 16; ++v) {
        TGF2element x;
        x.w[0] = v;
        EXPECT_FALSE(ecDecompress(even, x, P)) << v;
    }
    // c = 0: the point (0, sqrt(b)).
    TECpointbin Z;
    ASSERT_TRUE(ecDecompress(c0, TGF2element{}, Z));
    EXPECT_TRUE(gfIsZero(c0.ecgf, Z.x));
    EXPECT_EQ(gfSquare(c0.ecgf, Z.y), c0.b);
    EXPECT_TRUE(ecIsOnCurve(c0, Z));
    // The order-two point (0, sqrt(b)) compresses to zero, closing the round trip with the
    // decompression above.
    EXPECT_TRUE(gfIsZero(c0.ecgf, ecCompress(c0, Z)));
}

TEST(ecbinarthv3, onCurveCheck)
{
    const TECurvebin ec = curve(0);
    TECpointbin P = ec.BasePoint;
    EXPECT_TRUE(ecIsOnCurve(ec, P));
    // Flipping the low bit of y moves the point off the curve.
    P.y.w[0] ^= 1;
    EXPECT_FALSE(ecIsOnCurve(ec, P));
    // The check uses the coordinates as given, so this projective form of a valid point is
    // rejected.
    EXPECT_FALSE(ecIsOnCurve(ec, ecDouble(ec, ec.BasePoint)));  // projective, z != 1
    EXPECT_TRUE(ecIsOnCurve(ec, ecToAffine(ec, ecDouble(ec, ec.BasePoint))));
    // Infinity is not reported as lying on the curve.
    EXPECT_FALSE(ecIsOnCurve(ec, ecInfinity(ec)));
}

TEST(ecbinarthv3, backEndsGiveTheSamePoints)
{
    if (!gf2kernel::clmulAvailable()) GTEST_SKIP() << "no carry-less multiply on this processor";
    // The back-end switch is global; it is saved here and restored at the end, and the EXPECT
    // checks are non-fatal, so the restore is always reached.
    const bool before = gf2kernel::clmulInUse();
    for (int code : {0, 6, 10}) {
        const TECurvebin ec = curve(code);
        const TBigInt k1 = randomBelow(ec.EcOrder), k2 = randomBelow(ec.EcOrder);
        const TECpointbin Q = ecMul(ec, ec.BasePoint, k2);
        gf2kernel::useClmul(true);
        const TECpointbin a = ecMulTwin(ec, k1, k2, ec.BasePoint, Q);
        const TECpointbin b = ecMul(ec, ec.BasePoint, k1);
        gf2kernel::useClmul(false);
        // The portable back end must reproduce the carry-less-multiply results exactly.
        EXPECT_EQ(ecMulTwin(ec, k1, k2, ec.BasePoint, Q), a) << code;
        EXPECT_EQ(ecMul(ec, ec.BasePoint, k1), b) << code;
    }
    gf2kernel::useClmul(before);
}

TEST(ecbinarthv3, ladderAgreesWithTheJointSparseFormOnEdgeScalars)
{
    // ecMul (fixed-length ladder) against ecMulTwin(k, 0, P, P), the variable-time path that
    // verification keeps; and the scalars at the ends of the ladder's range.
    for (int code : {0, 3, 6, 9, 10}) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        const TECpointbin& G = ec.BasePoint;
        const TBigInt& n = ec.EcOrder;
        // Bit length of the order, used to build scalars at and beyond the ends of the ladder's
        // range.
        const int Ln = n.bitLength();
        TBigInt top, full, longer;
        top.setBit(Ln - 1);                 // 2^(Ln-1): the longest nonce's top bit alone
        full.setBit(Ln);
        full.subSmall(1);                   // 2^Ln - 1: above n, as long as n
        longer.setBit(Ln + 40);
        longer.addSmall(7);                 // longer than n: the ladder grows
        const TBigInt cases[] = {big(1), big(2), big(3), n - big(1), n - big(2), n, n + big(1), top, full,
                                 longer, randomBelow(n), randomBelow(n), randomBelow(big(1u << 20))};
        for (const TBigInt& k : cases) {
            const TECpointbin got = ecMul(ec, G, k);
            // The twin routine with a zero second scalar serves as the reference for the ladder.
            EXPECT_EQ(got, ecMulTwin(ec, k, big(0), G, G)) << k.toHex();
            // Infinity is skipped because ecIsOnCurve rejects it.
            if (!ecIsInfinity(ec, got)) { EXPECT_TRUE(ecIsOnCurve(ec, got)) << k.toHex(); }
        }
        // A point other than the base point: Q = 5G.
        const TECpointbin Q = ecMul(ec, G, big(5));
        const TBigInt k = randomBelow(n);
        // With k1 = 0 the twin routine gives kQ, which checks the ladder on a point other than G.
        EXPECT_EQ(ecMul(ec, Q, k), ecMulTwin(ec, big(0), k, G, Q));
        // A negative scalar counts by its magnitude.
        EXPECT_EQ(ecMul(ec, G, big(0) - big(9)), ecMul(ec, G, big(9)));
    }
}

TEST(ecbinarthv3, ladderOnThePointOfOrderTwo)
{
    // (0, sqrt(b)) has order 2; the ladder's differential formulas do not cover x = 0.
    for (int code : {0, 6}) {
        const TECurvebin ec = curve(code);
        SCOPED_TRACE(code);
        TECpointbin T;
        T.y = ec.b;
        // Squaring m times is the identity in GF(2^m), so squaring b m - 1 times gives its square
        // root.
        for (int i = 1; i < ec.ecgf.Fdegree; ++i) T.y = gfSquare(ec.ecgf, T.y);
        T.z = ec.ecgf.elone;
        ASSERT_TRUE(ecIsOnCurve(ec, T));
        // An order-two point gives kT = T for odd k and infinity for even k.
        for (uint64_t k : {1u, 2u, 3u, 4u, 1001u}) {
            const TECpointbin R = ecMul(ec, T, big(k));
            if (k % 2) {
                EXPECT_EQ(R, T) << k;
            } else {
                EXPECT_TRUE(ecIsInfinity(ec, R)) << k;
            }
        }
        EXPECT_EQ(ecMul(ec, T, ec.EcOrder), T);  // n is odd
    }
}
