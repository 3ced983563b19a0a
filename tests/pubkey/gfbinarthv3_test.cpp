/*
 * Tests the GF(2^m) arithmetic library: field setup from degree and exponents (pentanomial,
 * trinomial, or normal-basis recurrence when all exponents are zero), parameter validity, hex and
 * octet conversion, and DER field encodings. Multiplication, squaring, inversion, trace,
 * half-trace and quadratic solving are checked against a bit-serial reference, refMul, built on
 * timesX and independent of the library's reduction. forEachBackEnd runs a body once per
 * multiplier kernel by flipping a global switch and then restores it. Random elements come from
 * one shared fixed-seed generator, so runs repeat.
 */
#include "pubkey/gfbinarthv3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using zebtest::fromHex;
using zebtest::toHex;

// Arguments for initField; j = l = 0 means a trinomial. Rows marked not irreducible describe
// rings, not fields, and are used only where reduction matters.
struct FieldSpec {
    int m, k, j, l;
    bool irreducible;  // inversion is only checked on fields
};

// Polynomial-basis fields of the tables, small and odd-sized ones that take the generic
// reduction, word-boundary degrees, and the largest degree allowed.
const std::vector<FieldSpec> kFields = {
    {163, 3, 6, 7, true},   {167, 6, 0, 0, true},   {257, 12, 0, 0, true}, {431, 1, 3, 5, true},
    {571, 2, 5, 10, true},  {5, 2, 0, 0, true},     {127, 1, 0, 0, true},  {64, 1, 3, 4, false},
    {192, 1, 2, 7, false},  {200, 1, 2, 150, false}, {703, 1, 2, 3, false}, {130, 3, 0, 0, false},
    {700, 1, 2, 690, false},
};

// One generator shared by every test; the values drawn depend on test order but are the same on
// each run.
std::mt19937_64& rng()
{
    static std::mt19937_64 g(0x5EED2024);
    return g;
}

// Fills words 0..m/32 and keeps only the low m % 32 bits of the top word. For m = 163, word 5
// keeps 3 bits; for m = 64 the mask is 0 and word 2 is cleared, leaving bits 0..63.
TGF2element randomElement(const Tfield& f)
{
    TGF2element a;
    for (int i = 0; i <= f.Fdegree / 32; ++i) a.w[i] = static_cast<uint32_t>(rng()());
    const int top = f.Fdegree % 32;
    a.w[f.Fdegree / 32] &= top ? ((uint32_t(1) << top) - 1) : 0;
    return a;
}

// Bit i lives in word i/32 at position i % 32; these two helpers read and toggle it.
bool bit(const TGF2element& a, int i) { return (a.w[i / 32] >> (i % 32)) & 1; }
void flip(TGF2element& a, int i) { a.w[i / 32] ^= uint32_t(1) << (i % 32); }

// a * x mod f, bit by bit (independent of the library's reduction).
TGF2element timesX(const Tfield& f, const TGF2element& a)
{
    TGF2element r;
    for (int i = GF2_WORDS - 1; i > 0; --i) r.w[i] = (a.w[i] << 1) | (a.w[i - 1] >> 31);
    r.w[0] = a.w[0] << 1;
    if (bit(r, f.Fdegree))
        for (int i = 0; i < GF2_WORDS; ++i) r.w[i] ^= f.primitive_poly.w[i];
    return r;
}

// Shift-and-add product modulo f.
TGF2element refMul(const Tfield& f, const TGF2element& a, const TGF2element& b)
{
    TGF2element r;
    for (int i = f.Fdegree - 1; i >= 0; --i) {
        r = timesX(f, r);
        if (bit(a, i))
            for (int w = 0; w < GF2_WORDS; ++w) r.w[w] ^= b.w[w];
    }
    return r;
}

TGF2element one()
{
    TGF2element e;
    e.w[0] = 1;
    return e;
}

// Runs body once with each multiplier back end the processor offers.
template <typename Body>
void forEachBackEnd(Body body)
{
    // The current kernel choice is saved so that tests running after this one see it unchanged.
    const bool before = gf2kernel::clmulInUse();
    for (bool clmul : {false, true}) {
        // The carry-less pass is skipped on processors without that instruction.
        if (clmul && !gf2kernel::clmulAvailable()) continue;
        gf2kernel::useClmul(clmul);
        SCOPED_TRACE(clmul ? "clmul" : "comb");
        body();
    }
    gf2kernel::useClmul(before);
}

}  // namespace

// For m = 163 the top word index is 5, and the polynomial has exactly bits 163, 7, 6, 3 and 0.
TEST(gfbinarthv3, initFieldPentanomialTrinomialAndNormalBasis)
{
    const Tfield f = initField(163, 3, 6, 7);
    EXPECT_EQ(f._Gfdegree, 5);
    for (int i = 0; i < 32 * GF2_WORDS; ++i)
        EXPECT_EQ(bit(f.primitive_poly, i), i == 163 || i == 7 || i == 6 || i == 3 || i == 0) << i;
    EXPECT_EQ(f.elone, one());
    EXPECT_EQ(f.elzero, TGF2element{});

    const Tfield t = initField(257, 12, 0, 0);
    // The top hex digit 2 with 64 digits after it is bit 257, and the last four digits 1001 are
    // bits 12 and 0.
    EXPECT_EQ(gfToHex(t, t.primitive_poly), "2" + std::string(60, '0') + "1001");

    // Normal basis: f_m of f_0 = 1, f_1 = x + 1, f_(i+1) = x f_i + f_(i-1); unit has m ones.
    const Tfield n2 = initField(2, 0, 0, 0);
    EXPECT_EQ(gfToHex(n2, n2.primitive_poly), "7");  // x^2 + x + 1
    const Tfield n3 = initField(3, 0, 0, 0);
    EXPECT_EQ(gfToHex(n3, n3.primitive_poly), "d");  // x^3 + x^2 + 1
    EXPECT_EQ(gfToHex(n3, n3.elone), "7");
    const Tfield n5 = initField(5, 0, 0, 0);
    EXPECT_EQ(gfToHex(n5, n5.primitive_poly), "37");  // x^5 + x^4 + x^2 + x + 1
}

// Degrees from 2 to 703 are valid. k must lie in 1..m-1; j and l must both be zero or both nonzero
// and distinct from each other and from k, in any order; all zeros means normal basis. Every
// invalid description makes initField throw gfexception.
TEST(gfbinarthv3, fieldParameterValidity)
{
    struct Case {
        int m, k, j, l;
        bool valid;
    } cases[] = {
        {163, 3, 6, 7, true},  {163, 7, 6, 3, true},  {257, 12, 0, 0, true}, {163, 0, 0, 0, true},
        {703, 1, 2, 3, true},  {704, 1, 0, 0, false}, {1, 0, 0, 0, false},   {0, 0, 0, 0, false},
        {163, 163, 0, 0, false}, {163, 200, 0, 0, false}, {163, -1, 0, 0, false}, {163, 3, 3, 7, false},
        {163, 3, 6, 0, false},  {163, 3, 0, 7, false}, {163, 3, 6, 163, false}, {163, 0, 6, 7, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gfFieldParamsValid(c.m, c.k, c.j, c.l), c.valid) << c.m << " " << c.k << " " << c.j << " " << c.l;
        if (!c.valid) {
            EXPECT_THROW(initField(c.m, c.k, c.j, c.l), gfexception);
        }
    }
    // An out-of-range degree throws with this exact message.
    try {
        initField(9999, 1, 0, 0);
        FAIL() << "no exception";
    } catch (const gfexception& e) {
        EXPECT_STREQ(e.what(), "Invalid binary field data");
    }
}

// Hex is read in groups of eight digits from the right, one group per word: "A12345678" gives word
// 0 0x12345678 and word 1 0xA. Digits of either case are accepted; non-hex characters, a 0x prefix
// or more than 8*GF2_WORDS digits throw; and the value is not reduced by the field.
TEST(gfbinarthv3, fromHexReadsGroupsOfEightFromTheRight)
{
    const Tfield f = initField(163, 3, 6, 7);
    EXPECT_EQ(gfFromHex(f, "1"), f.elone);
    EXPECT_EQ(gfFromHex(f, ""), TGF2element{});
    const TGF2element nine = gfFromHex(f, "A12345678");
    EXPECT_EQ(nine.w[0], 0x12345678u);
    EXPECT_EQ(nine.w[1], 0xAu);
    EXPECT_EQ(gfFromHex(f, "abcDEF"), gfFromHex(f, "ABCdef"));
    EXPECT_EQ(gfFromHex(f, "00000000ffffffff0000000a").w[2], 0u);
    EXPECT_EQ(gfFromHex(f, "00000000ffffffff0000000a").w[1], 0xFFFFFFFFu);
    EXPECT_EQ(gfToHex(f, gfFromHex(f, "5FF6108462A2DC8210AB403925E638A19C1455D21")),
              "5ff6108462a2dc8210ab403925e638a19c1455d21");
    EXPECT_THROW(gfFromHex(f, "12G4"), gfexception);
    EXPECT_THROW(gfFromHex(f, "0x12"), gfexception);
    EXPECT_THROW(gfFromHex(f, std::string(8 * GF2_WORDS + 1, '1')), gfexception);
    EXPECT_EQ(gfFromHex(f, std::string(8 * GF2_WORDS, 'f')).w[GF2_WORDS - 1], 0xFFFFFFFFu);
}

// On each back end, random products and squares must match refMul and be reduced, as must the
// all-ones element, whose product with one must return it unchanged.
TEST(gfbinarthv3, multiplicationAndSquaringMatchShiftAndAdd)
{
    forEachBackEnd([] {
        for (const auto& s : kFields) {
            const Tfield f = initField(s.m, s.k, s.j, s.l);
            SCOPED_TRACE(s.m);
            for (int it = 0; it < 12; ++it) {
                const TGF2element a = randomElement(f);
                const TGF2element b = randomElement(f);
                const TGF2element p = gfMul(f, a, b);
                ASSERT_EQ(p, refMul(f, a, b)) << gfToHex(f, a) << " * " << gfToHex(f, b);
                ASSERT_TRUE(gfIsReduced(f, p));
                ASSERT_EQ(gfSquare(f, a), refMul(f, a, a));
            }
            // Extremes: all bits set, and the unit element.
            TGF2element ones;
            // Sets every bit 0..m-1, the largest reduced element.
            for (int i = 0; i < s.m; ++i) flip(ones, i);
            EXPECT_EQ(gfMul(f, ones, ones), refMul(f, ones, ones));
            EXPECT_EQ(gfSquare(f, ones), refMul(f, ones, ones));
            EXPECT_EQ(gfMul(f, ones, one()), ones);
        }
        // A normal-basis description reduces by its recurrence polynomial.
        for (int m : {163, 703}) {
            const Tfield nb = initField(m, 0, 0, 0);
            const TGF2element a = randomElement(nb);
            const TGF2element b = randomElement(nb);
            EXPECT_EQ(gfMul(nb, a, b), refMul(nb, a, b)) << m;
            EXPECT_EQ(gfSquare(nb, a), refMul(nb, a, a)) << m;
        }
    });
}

TEST(gfbinarthv3, unreducedInputsAreReducedFirst)
{
    // Only words 0 .. m div 32 are read; bits at or above m in them are reduced away.
    const Tfield f = initField(163, 3, 6, 7);
    TGF2element a = randomElement(f);
    TGF2element high = a;
    flip(high, 170);                 // x^170 = x^7 * x^163
    TGF2element folded = a;          // x^170 mod f = x^14 + x^13 + x^10 + x^7
    for (int i : {14, 13, 10, 7}) flip(folded, i);
    const TGF2element b = randomElement(f);
    EXPECT_EQ(gfMul(f, high, b), gfMul(f, folded, b));
    EXPECT_EQ(gfSquare(f, high), gfSquare(f, folded));
    TGF2element beyond = a;
    beyond.w[20] = 0xFFFFFFFF;       // outside the words an element of this field uses
    EXPECT_EQ(gfMul(f, beyond, b), gfMul(f, a, b));
    // Both a bit at or above m and a nonzero word outside the element's words count as unreduced.
    EXPECT_FALSE(gfIsReduced(f, high));
    EXPECT_FALSE(gfIsReduced(f, beyond));
    EXPECT_TRUE(gfIsReduced(f, a));
}

// On each back end, inverting one gives one, inverting zero gives zero, and every random nonzero
// element times its inverse gives one; GF(2^5) is then checked for every nonzero value.
TEST(gfbinarthv3, inverse)
{
    forEachBackEnd([] {
        for (const auto& s : kFields) {
            if (!s.irreducible) continue;
            const Tfield f = initField(s.m, s.k, s.j, s.l);
            SCOPED_TRACE(s.m);
            EXPECT_EQ(gfInverse(f, f.elone), f.elone);
            EXPECT_TRUE(gfIsZero(f, gfInverse(f, TGF2element{})));
            for (int it = 0; it < 8; ++it) {
                TGF2element a = randomElement(f);
                if (gfIsZero(f, a)) continue;
                const TGF2element ai = gfInverse(f, a);
                ASSERT_EQ(gfMul(f, a, ai), f.elone) << gfToHex(f, a);
                ASSERT_TRUE(gfIsReduced(f, ai));
            }
        }
    });
    // Exhaustive in GF(2^5).
    const Tfield f5 = initField(5, 2, 0, 0);
    for (uint32_t v = 1; v < 32; ++v) {
        TGF2element a;
        a.w[0] = v;
        EXPECT_EQ(refMul(f5, a, gfInverse(f5, a)), f5.elone) << v;
    }
    // x^4 + x^2 + 1 = (x^2 + x + 1)^2: an element sharing that factor has no inverse and gives zero.
    const Tfield red = initField(4, 2, 0, 0);
    TGF2element g;
    g.w[0] = 0x7;
    EXPECT_TRUE(gfIsZero(red, gfInverse(red, g)));
}

// Zero has degree -1. Shifting 0x80000001 left by one carries bit 31 into word 1, giving
// 100000002.
TEST(gfbinarthv3, shiftAndDegree)
{
    const Tfield f = initField(163, 3, 6, 7);
    EXPECT_EQ(gfDegree(f, TGF2element{}), -1);
    EXPECT_EQ(gfDegree(f, f.elone), 0);
    EXPECT_EQ(gfDegree(f, f.primitive_poly), 163);
    const TGF2element a = gfFromHex(f, "80000001");
    EXPECT_EQ(gfShiftLeft(f, a, 0), a);
    EXPECT_EQ(gfToHex(f, gfShiftLeft(f, a, 1)), "100000002");
    const TGF2element s = gfShiftLeft(f, a, 100);
    EXPECT_EQ(gfDegree(f, s), 131);
    EXPECT_TRUE(bit(s, 100));
    // Bits pushed beyond the 44 words disappear instead of being written elsewhere.
    EXPECT_EQ(gfDegree(f, gfShiftLeft(f, a, 32 * GF2_WORDS - 10)), 32 * GF2_WORDS - 10);
    // Bit 1 shifted by 32*GF2_WORDS-1 lands one bit past the array, so the result is zero.
    EXPECT_EQ(gfShiftLeft(f, gfFromHex(f, "2"), 32 * GF2_WORDS - 1), TGF2element{});
}

// Even degrees are skipped because Tr(1) = m mod 2. The count of ones over ten random elements
// must be strictly between 0 and 10, so the trace is not constant.
TEST(gfbinarthv3, traceAndHalfTrace)
{
    for (const auto& s : kFields) {
        if (!s.irreducible || s.m % 2 == 0) continue;
        const Tfield f = initField(s.m, s.k, s.j, s.l);
        SCOPED_TRACE(s.m);
        EXPECT_EQ(gfTrace(f, f.elone), 1);  // m odd
        EXPECT_EQ(gfTrace(f, TGF2element{}), 0);
        int ones = 0;
        for (int it = 0; it < 10; ++it) {
            const TGF2element a = randomElement(f);
            const TGF2element b = randomElement(f);
            const int ta = gfTrace(f, a);
            ones += ta;
            EXPECT_EQ(gfTrace(f, gfAdd(f, a, b)), ta ^ gfTrace(f, b));
            EXPECT_EQ(gfTrace(f, gfSquare(f, a)), ta);
            // H(a)^2 + H(a) = a + Tr(a)
            const TGF2element h = gfHalfTrace(f, a);
            TGF2element expect = a;
            if (ta) expect = gfAdd(f, expect, f.elone);
            EXPECT_EQ(gfAdd(f, gfSquare(f, h), h), expect);
        }
        EXPECT_GT(ones, 0);
        EXPECT_LT(ones, 10);
    }
}

// gfSolveQuadratic returns how many z satisfy z^2 + u z = w and writes one of them into z.
TEST(gfbinarthv3, solveQuadratic)
{
    const Tfield f = initField(163, 3, 6, 7);
    TGF2element z;
    // u = 0, w = 0: one solution, zero.
    z = f.elone;
    EXPECT_EQ(gfSolveQuadratic(f, TGF2element{}, TGF2element{}, z), 1);
    EXPECT_TRUE(gfIsZero(f, z));
    // u = 0: the square root of w.
    const TGF2element w = randomElement(f);
    EXPECT_EQ(gfSolveQuadratic(f, TGF2element{}, w, z), 1);
    EXPECT_EQ(gfSquare(f, z), w);
    // w = 0: two solutions, zero handed out.
    const TGF2element u = randomElement(f);
    // The roots are 0 and u, and zero is the one written.
    EXPECT_EQ(gfSolveQuadratic(f, u, TGF2element{}, z), 2);
    EXPECT_TRUE(gfIsZero(f, z));
    // General case: either no solution (Tr(w/u^2) = 1) or z solves z^2 + u z = w.
    int none = 0, two = 0;
    for (int it = 0; it < 20; ++it) {
        const TGF2element uu = randomElement(f);
        const TGF2element ww = randomElement(f);
        if (gfIsZero(f, uu) || gfIsZero(f, ww)) continue;
        const TGF2element v = gfMul(f, ww, gfSquare(f, gfInverse(f, uu)));
        const int count = gfSolveQuadratic(f, uu, ww, z);
        if (gfTrace(f, v) == 1) {
            EXPECT_EQ(count, 0);
            EXPECT_TRUE(gfIsZero(f, z));
            ++none;
        } else {
            EXPECT_EQ(count, 2);
            EXPECT_EQ(gfAdd(f, gfSquare(f, z), gfMul(f, uu, z)), ww);
            ++two;
        }
    }
    EXPECT_GT(none, 0);
    EXPECT_GT(two, 0);
    // u = 1 and Tr(w) = 1: no solution (Tr(1) = 1 for odd m).
    EXPECT_EQ(gfSolveQuadratic(f, f.elone, f.elone, z), 0);
}

// Each element is an OCTET STRING of tag 04, one length octet and ceil(m/8) content octets: m =
// 163 gives 21 (0x15) and m = 703 gives 88 (0x58). Each must decode back unchanged.
TEST(gfbinarthv3, octetStringForms)
{
    struct Case {
        int m, k, j, l;
        std::size_t octets;
        std::string header;
    } cases[] = {
        {163, 3, 6, 7, 21, "0415"}, {257, 12, 0, 0, 33, "0421"}, {431, 1, 3, 5, 54, "0436"},
        {571, 2, 5, 10, 72, "0448"}, {5, 2, 0, 0, 1, "0401"},    {64, 1, 3, 4, 8, "0408"},
        {703, 1, 2, 3, 88, "0458"},
    };
    for (const auto& c : cases) {
        const Tfield f = initField(c.m, c.k, c.j, c.l);
        SCOPED_TRACE(c.m);
        for (int it = 0; it < 4; ++it) {
            const TGF2element a = randomElement(f);
            const std::vector<uint8_t> enc = gfToOctets(f, a);
            ASSERT_EQ(enc.size(), c.octets + c.header.size() / 2);
            EXPECT_EQ(toHex(enc).substr(0, c.header.size()), c.header);
            TGF2element back;
            ASSERT_EQ(gfFromOctets(f, enc, 0, back), 0);
            EXPECT_EQ(back, a);
        }
    }
    // Most significant octet first; the top octet holds the bits of word m div 32.
    const Tfield f = initField(163, 3, 6, 7);
    EXPECT_EQ(toHex(gfToOctets(f, gfFromHex(f, "5FF6108462A2DC8210AB403925E638A19C1455D21"))),
              "041505ff6108462a2dc8210ab403925e638a19c1455d21");
    // The buffer form writes at a position and grows the buffer.
    std::vector<uint8_t> buf(3, 0xEE);
    int written = 0;
    // Writing the unit at position 2 puts 2 header and 21 content octets there (23 written), grows
    // the 3-octet buffer to 25, keeps octet 0 and ends with 01.
    gfToOctets(f, f.elone, buf, 2, written);
    EXPECT_EQ(written, 23);
    ASSERT_EQ(buf.size(), 25u);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(buf[24], 0x01);
}

// gfFromOctets accepts any content length up to the element size, also in long form, and returns
// 0. Failures return 1 and leave the output untouched. Results are printed through a 703-bit field
// so every word shows.
TEST(gfbinarthv3, fromOctetsReadsAnyLengthWithinItsLimits)
{
    const Tfield f = initField(163, 3, 6, 7);
    struct Case {
        const char* hex;
        std::size_t pos;
        int rc;
        const char* value;  // gfToHex of the result when rc is 0
    } cases[] = {
        {"0400", 0, 0, "0"},
        {"040501020304ff", 0, 0, "1020304ff"},               // 5 octets: highest word 01
        {"0404deadbeef", 0, 0, "deadbeef"},
        {"aa0402abcd", 1, 0, "abcd"},                        // at a position
        {"0303000102", 0, 1, nullptr},                        // wrong tag
        {"0403abcd", 0, 1, nullptr},                          // one octet short
        {"0481", 0, 1, nullptr},                              // length octet missing
        {"04820002ab", 0, 1, nullptr},                        // content short
        {"04", 0, 1, nullptr},
        {"", 0, 1, nullptr},
        {"0401ff", 7, 1, nullptr},                            // position beyond the data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::vector<uint8_t> data = fromHex(c.hex);
        TGF2element out = f.elone;
        EXPECT_EQ(gfFromOctets(f, data, c.pos, out), c.rc);
        if (c.rc == 0) {
            // The top word of the element is the right one for the value
            EXPECT_EQ(gfToHex(initField(703, 1, 2, 3), out), c.value);
        } else {
            EXPECT_EQ(out, f.elone);  // untouched
        }
    }
    // 176 content octets fill all 44 words; 177 are refused.
    std::vector<uint8_t> big = {0x04, 0x81, 176};
    big.resize(3 + 176, 0x5A);
    TGF2element out;
    EXPECT_EQ(gfFromOctets(f, big, 0, out), 0);
    EXPECT_EQ(out.w[GF2_WORDS - 1], 0x5A5A5A5Au);
    EXPECT_EQ(out.w[0], 0x5A5A5A5Au);
    std::vector<uint8_t> tooBig = {0x04, 0x81, 177};
    tooBig.resize(3 + 177, 0x5A);
    EXPECT_EQ(gfFromOctets(f, tooBig, 0, out), 1);
    // A two-octet length of 0xFFFF far exceeds the data and the element size, so it is refused.
    std::vector<uint8_t> huge = {0x04, 0x82, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(gfFromOctets(f, huge, 0, out), 1);
}

// Each DER string is what encodeBinaryField emits for its row: the degree, then the exponents for
// pentanomials and trinomials, and nothing more for a normal basis. Decoding must restore the same
// exponents, polynomial and unit element.
TEST(gfbinarthv3, binaryFieldEncodings)
{
    struct Case {
        int m, k, j, l;
        const char* der;
    } cases[] = {
        {163, 3, 6, 7, "300f020200a33009020103020106020107"},
        {257, 12, 0, 0, "30070202010102010c"},
        {167, 6, 0, 0, "30070202" "00a7020106"},
        {571, 2, 5, 10, "300f0202023b30090201020201050201" "0a"},
        {163, 0, 0, 0, "3004020200a3"},
        {5, 2, 0, 0, "3006020105020102"},
        {431, 1, 3, 5, "300f020201af3009020101020103020105"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        const Tfield f = initField(c.m, c.k, c.j, c.l);
        EXPECT_EQ(toHex(encodeBinaryField(f)), c.der);
        Tfield back;
        ASSERT_EQ(decodeBinaryField(fromHex(c.der), 0, back), 0);
        EXPECT_EQ(back.Fdegree, c.m);
        EXPECT_EQ(back.Fk, c.k);
        EXPECT_EQ(back.Fj, c.j);
        EXPECT_EQ(back.Fl, c.l);
        EXPECT_EQ(back.primitive_poly, f.primitive_poly);
        EXPECT_EQ(back.elone, f.elone);
    }
    // The buffer form writes at position 1 after the existing 0xAA and reports 17 octets written.
    std::vector<uint8_t> buf = {0xAA};
    int written = 0;
    encodeBinaryField(initField(163, 3, 6, 7), buf, 1, written);
    EXPECT_EQ(written, 17);
    EXPECT_EQ(toHex(buf), "aa300f020200a33009020103020106020107");
}

// Returns 7 for a wrong outer tag, empty input or a start position at the end, and 1 for any
// content error. Fdegree starts at -5 so failing rows prove the output is left unchanged.
TEST(gfbinarthv3, decodeBinaryFieldFailures)
{
    struct Row {
        const char* der;
        int rc;
        int m, k, j, l;
    } rows[] = {
        {"3104020200a3", 7, 0, 0, 0, 0},                    // SET, not SEQUENCE
        {"", 7, 0, 0, 0, 0},
        {"30040402", 1, 0, 0, 0, 0},                        // m not an INTEGER
        {"3000", 1, 0, 0, 0, 0},                            // empty SEQUENCE
        {"3004020200", 1, 0, 0, 0, 0},                      // SEQUENCE runs past the data
        {"300402020a", 1, 0, 0, 0, 0},                      // INTEGER runs past the SEQUENCE
        {"30050203000100", 1, 0, 0, 0, 0},                  // three-octet INTEGER
        {"30020200", 1, 0, 0, 0, 0},                        // INTEGER without content
        {"3004020202c0", 1, 0, 0, 0, 0},                    // m = 704: above the limit
        {"3003020101", 1, 0, 0, 0, 0},                      // m = 1
        {"3007020200a30201a3", 1, 0, 0, 0, 0},              // k = m
        {"300d020200a33007020103020106020107", 1, 0, 0, 0, 0},  // pentanomial runs past its SEQUENCE
        {"300c020200a33006020103020106", 1, 0, 0, 0, 0},    // pentanomial with two exponents
        {"300f020200a33009020103020103020107", 1, 0, 0, 0, 0},  // repeated exponent
        {"3006020200a30500", 0, 163, 0, 0, 0},              // other tag after m: normal basis
        {"300f020200a33009020107020106020103", 0, 163, 7, 6, 3},  // exponents kept in their order
        {"3007020200a302010300", 0, 163, 3, 0, 0},          // data after the SEQUENCE is not read
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.der);
        Tfield f;
        f.Fdegree = -5;
        EXPECT_EQ(decodeBinaryField(fromHex(r.der), 0, f), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(f.Fdegree, r.m);
            EXPECT_EQ(f.Fk, r.k);
            EXPECT_EQ(f.Fj, r.j);
            EXPECT_EQ(f.Fl, r.l);
        } else {
            EXPECT_EQ(f.Fdegree, -5);
        }
    }
    Tfield f;
    EXPECT_EQ(decodeBinaryField(fromHex("3004020200a3"), 6, f), 7);  // position at the end
}

// Compares the two kernels directly on 200 random pairs per field and then restores the earlier
// choice.
TEST(gfbinarthv3, kernelBackEndsAgreeOnRandomProducts)
{
    if (!gf2kernel::clmulAvailable()) GTEST_SKIP() << "no carry-less multiply on this processor";
    const bool before = gf2kernel::clmulInUse();
    for (const auto& s : kFields) {
        const Tfield f = initField(s.m, s.k, s.j, s.l);
        for (int it = 0; it < 200; ++it) {
            const TGF2element a = randomElement(f);
            const TGF2element b = randomElement(f);
            gf2kernel::useClmul(true);
            const TGF2element p1 = gfMul(f, a, b);
            gf2kernel::useClmul(false);
            const TGF2element p2 = gfMul(f, a, b);
            ASSERT_EQ(p1, p2) << s.m;
        }
    }
    gf2kernel::useClmul(before);
    EXPECT_EQ(gf2kernel::clmulInUse(), before);
}

// A Tfield holding only degree and exponents, with no precomputed polynomial, must give the same
// products and inverses as one from initField.
TEST(gfbinarthv3, descriptionsNotBuiltByInitField)
{
    // Degree and exponents alone (as the DSTU field table holds them) are enough.
    const Tfield built = initField(163, 3, 6, 7);
    Tfield bare;
    bare.Fdegree = 163;
    bare.Fk = 3;
    bare.Fj = 6;
    bare.Fl = 7;
    const TGF2element a = randomElement(built);
    const TGF2element b = randomElement(built);
    EXPECT_EQ(gfMul(bare, a, b), gfMul(built, a, b));
    EXPECT_EQ(gfInverse(bare, a), gfInverse(built, a));
    // Descriptions of no field: every operation ends and stays inside the element.
    Tfield none;  // all zero
    Tfield huge = bare;
    huge.Fdegree = 5000;
    Tfield badExp = bare;
    badExp.Fk = 400;
    for (const Tfield* f : {&none, &huge, &badExp}) {
        TGF2element big;
        for (auto& w : big.w) w = 0xFFFFFFFF;
        const TGF2element p = gfMul(*f, big, big);
        // Zero degree gives limit 1 and 5000 gives GF2_MAX_DEGREE, so every result must stay
        // inside the element bounds.
        const int limit = std::clamp(f->Fdegree, 1, GF2_MAX_DEGREE);
        EXPECT_LT(gfDegree(*f, p), limit);
        EXPECT_TRUE(gfIsZero(*f, gfInverse(*f, big)));
        const int t = gfTrace(*f, big);
        EXPECT_TRUE(t == 0 || t == 1);
        EXPECT_LT(gfDegree(*f, gfHalfTrace(*f, big)), limit);
        TGF2element z;
        const int count = gfSolveQuadratic(*f, big, big, z);
        EXPECT_TRUE(count >= 0 && count <= 2);
    }
}

// A context made for secret operands loads elements into kernel form, multiplies or squares, and
// stores back. The results must match refMul on every field shape and back end.
TEST(gfbinarthv3, constantTimeContextMatchesShiftAndAdd)
{
    // The kernels for secret operands (masked comb, branch-free reduction) on every field shape.
    forEachBackEnd([] {
        for (const FieldSpec& s : kFields) {
            const Tfield f = initField(s.m, s.k, s.j, s.l);
            const gf2kernel::Context c = gf2kernel::makeContext(f, true);
            SCOPED_TRACE(s.m);
            for (int it = 0; it < 4; ++it) {
                const TGF2element a = randomElement(f), b = randomElement(f);
                gf2kernel::Felem x, y, r;
                gf2kernel::load(c, a, x);
                gf2kernel::load(c, b, y);
                TGF2element out;
                gf2kernel::mul(c, r, x, y);
                gf2kernel::store(c, r, out);
                EXPECT_EQ(out, refMul(f, a, b));
                gf2kernel::sqr(c, r, x);
                gf2kernel::store(c, r, out);
                EXPECT_EQ(out, refMul(f, a, a));
            }
        }
    });
}

// The constant-time inverse must send zero to zero and one to one, and must agree with gfInverse
// on x^(m-1) and on random elements.
TEST(gfbinarthv3, constantTimeInverseEqualsEuclid)
{
    forEachBackEnd([] {
        for (const FieldSpec& s : kFields) {
            if (!s.irreducible) continue;
            const Tfield f = initField(s.m, s.k, s.j, s.l);
            SCOPED_TRACE(s.m);
            EXPECT_TRUE(gfIsZero(f, gfInverseConstTime(f, TGF2element{})));
            EXPECT_EQ(gfInverseConstTime(f, f.elone), f.elone);
            TGF2element top;  // x^(m-1)
            top.w[(s.m - 1) / 32] = uint32_t(1) << ((s.m - 1) % 32);
            EXPECT_EQ(gfInverseConstTime(f, top), gfInverse(f, top));
            for (int it = 0; it < 6; ++it) {
                const TGF2element a = randomElement(f);
                EXPECT_EQ(gfInverseConstTime(f, a), gfInverse(f, a)) << gfToHex(f, a);
            }
        }
    });
}

// For every trinomial and every pentanomial with k < j < l up to degree 14 (all of which fit in 64
// bits), gfIsIrreducible must agree with trial division. Both outcomes must occur.
TEST(gfbinarthv3, irreducibilityMatchesTrialDivision)
{
    // Degree of a polynomial held in the bits of a 64-bit word.
    auto deg = [](uint64_t p) { return 63 - std::countl_zero(p); };
    // Long division over GF(2): the divisor is shifted under the leading term and XORed away until
    // the degree falls below it.
    auto remainder = [&](uint64_t a, uint64_t b) {
        while (a && deg(a) >= deg(b)) a ^= b << (deg(a) - deg(b));
        return a;
    };
    auto byTrialDivision = [&](uint64_t f) {
        // Tries every divisor from x up to degree deg(f)/2, since any factorization has a factor
        // no larger than that.
        for (uint64_t g = 2; deg(g) <= deg(f) / 2; ++g)
            if (remainder(f, g) == 0) return false;
        return true;
    };
    int checked = 0, irreducibleSeen = 0;
    for (int m = 2; m <= 14; ++m) {
        for (int k = 1; k < m; ++k) {
            for (int j = 0; j < m; ++j) {
                for (int l = 0; l < m; ++l) {
                    const bool trinomial = j == 0 && l == 0;
                    if (!trinomial && !(k < j && j < l)) continue;
                    uint64_t f = (uint64_t(1) << m) | (uint64_t(1) << k) | 1;
                    if (!trinomial) f |= (uint64_t(1) << j) | (uint64_t(1) << l);
                    const bool expected = byTrialDivision(f);
                    EXPECT_EQ(gfIsIrreducible(initField(m, k, j, l)), expected) << m << " " << k << " " << j << " " << l;
                    ++checked;
                    irreducibleSeen += expected ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(irreducibleSeen, 0);
    // Both outcomes must appear among the enumerated polynomials.
    EXPECT_LT(irreducibleSeen, checked);
    // Every polynomial of the field table, and large ones that are known not to be irreducible:
    // x^163 + x^3 + 1 (no trinomial of degree 163 is), x^4 + x^2 + 1 = (x^2 + x + 1)^2 scaled up as
    // x^400 + x^200 + 1 = (x^200 + x^100 + 1)^2.
    for (const FieldSpec& s : kFields)
        if (s.irreducible) { EXPECT_TRUE(gfIsIrreducible(initField(s.m, s.k, s.j, s.l))) << s.m; }
    EXPECT_FALSE(gfIsIrreducible(initField(163, 3, 0, 0)));
    EXPECT_FALSE(gfIsIrreducible(initField(400, 200, 0, 0)));
}
