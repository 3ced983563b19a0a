/*
 * Exercises the arbitrary-precision integer type across several areas: octet, word, hex and
 * decimal conversions; 32-bit digit and bit access; signed comparison; arithmetic identities on
 * random values; modular inverses, powers and square roots; and random draws below a bound. Random
 * inputs come from std::mt19937 with fixed seeds, so every run sees the same values and a failure
 * reproduces. The two helpers parse hex text and turn random octets into values, which later tests
 * reduce modulo a prime.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/tbigint.h"
#include "support/testsupport.h"

using zebtest::fromHex;
using zebtest::toHex;

namespace {

// Short form for parsing hex in the tests; bad text throws bigintexception, as HexAndDecimalText
// checks.
TBigInt hex(const char* text)
{
    return TBigInt::fromHex(std::string_view(text));
}

// NIST P-256 prime (3 mod 4) and P-224 prime (1 mod 4, needs the general square root).
const char* const P256 = "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF";
const char* const P224 = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001";

// Each byte takes the low 8 bits of one generator output, and the octets are read big-endian. A
// leading zero byte therefore gives a shorter value than the byte count suggests.
TBigInt randomValue(std::mt19937& rng, int bytes)
{
    std::vector<uint8_t> b(static_cast<std::size_t>(bytes));
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return TBigInt::fromBigEndian(b);
}

} // namespace

TEST(TBigInt, CopyMoveAndMovedFromIsZero)
{
    TBigInt a = hex("123456789ABCDEF0123456789");
    TBigInt b = a;
    b.addSmall(1);
    EXPECT_EQ(a.toHex(), "123456789ABCDEF0123456789");  // copies are independent
    EXPECT_EQ(b.toHex(), "123456789ABCDEF012345678A");
    TBigInt c = std::move(b);
    EXPECT_EQ(c.toHex(), "123456789ABCDEF012345678A");
    EXPECT_TRUE(b.isZero());  // NOLINT: a moved-from value reads as zero and can be reused
    EXPECT_EQ(b.bitLength(), 0);
    EXPECT_EQ(b, 0);
    b += TBigInt(5);
    EXPECT_EQ(b, 5);
    a = c;
    EXPECT_EQ(a, c);
    a = std::move(c);
    EXPECT_EQ(a.toHex(), "123456789ABCDEF012345678A");
    c.setValue(9);
    EXPECT_EQ(c, 9);
}

TEST(TBigInt, OctetAndWordForms)
{
    const auto be = fromHex("01 02 03 04 05 06 07 08 09");
    const TBigInt x = TBigInt::fromBigEndian(be);
    EXPECT_EQ(x.toHex(), "10203040506070809");
    EXPECT_EQ(TBigInt::fromLittleEndian(fromHex("09 08 07 06 05 04 03 02 01")), x);
    // Words are given least significant first: 0x06070809 holds the low octets 06 07 08 09.
    const uint32_t words[] = {0x06070809, 0x02030405, 0x01};
    EXPECT_EQ(TBigInt::fromWords(words), x);
    EXPECT_EQ(x.toWords(), std::vector<uint32_t>({0x06070809, 0x02030405, 0x01}));
    // A requested word count pads with zero words on top. Asking for 2 is fewer than the 3 words
    // the value needs, so it throws rather than truncating.
    EXPECT_EQ(x.toWords(5), std::vector<uint32_t>({0x06070809, 0x02030405, 0x01, 0, 0}));
    EXPECT_THROW((void)x.toWords(2), bigintexception);
    EXPECT_EQ(toHex(x.toBigEndian()), "010203040506070809");
    EXPECT_EQ(toHex(x.toBigEndian(12)), "000000010203040506070809");
    EXPECT_EQ(toHex(x.toLittleEndian(11)), "0908070605040302010000");
    EXPECT_THROW((void)x.toBigEndian(8), bigintexception);
    EXPECT_THROW((void)x.toLittleEndian(8), bigintexception);
    // Leading zero octets do not count; zero has no octets.
    EXPECT_EQ(TBigInt::fromBigEndian(fromHex("00 00 00 ff")).byteLength(), 1);
    EXPECT_TRUE(TBigInt().toBigEndian().empty());
    EXPECT_EQ(toHex(TBigInt().toBigEndian(3)), "000000");
    EXPECT_TRUE(TBigInt::fromLittleEndian({}).isZero());
    // setValue covers the whole 64-bit range.
    EXPECT_EQ(TBigInt(0xFFFFFFFFFFFFFFFFull).toHex(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(TBigInt(0x100000000ull).toHex(), "100000000");
}

TEST(TBigInt, HexAndDecimalText)
{
    // Both bare digits in either case and the 16#...# form are accepted. Output is upper case with
    // leading zeros removed.
    const struct { const char* text; const char* hexOut; } good[] = {
        {"0", "0"}, {"00ff", "FF"}, {"FF", "FF"}, {"abc", "ABC"}, {"16#00FF#", "FF"}, {"16#f#", "F"},
        {"0000000000000000000000000001", "1"},
        {"16#8000000000000000000000000000000000000000000000000000000000000001#",
         "8000000000000000000000000000000000000000000000000000000000000001"},
    };
    for (const auto& g : good) {
        EXPECT_EQ(hex(g.text).toHex(), g.hexOut) << g.text;
        EXPECT_EQ(TBigInt::fromHex(zebtest::u16(g.text)).toHex(), g.hexOut) << g.text;
    }
    // Rejected inputs: empty text, empty or unclosed 16#...# forms, text after the closing #, an
    // 0x prefix, signs, spaces and non-hex digits.
    for (const char* bad : {"", "16##", "16#", "#FF#", "16#FF", "0x1F", "G", "1 2", "-1", "16#1G#", "16#FF#00"})
        EXPECT_THROW(hex(bad), bigintexception) << bad;

    // 2^128 in decimal is a 1 followed by 32 hex zeros, checked in both directions.
    EXPECT_EQ(TBigInt::fromDecimal("340282366920938463463374607431768211456").toHex(), "100000000000000000000000000000000");
    EXPECT_EQ(hex("100000000000000000000000000000000").toDecimal(), "340282366920938463463374607431768211456");
    EXPECT_EQ(TBigInt().toDecimal(), "0");
    EXPECT_EQ((TBigInt(3) - TBigInt(10)).toDecimal(), "-7");
    EXPECT_EQ((TBigInt(3) - TBigInt(10)).toHex(), "7");  // magnitude
    for (const char* bad : {"", "12a", "-5", "+5", " 1"}) EXPECT_THROW(TBigInt::fromDecimal(bad), bigintexception) << bad;
}

TEST(TBigInt, DigitAccess)
{
    // Digits are 32 bits, least significant first: 3FFFFFFFF00000001 splits into 00000001,
    // FFFFFFFF and 3. Indices outside 0..2, including -1, read as 0.
    const TBigInt x = hex("3FFFFFFFF00000001");
    EXPECT_EQ(x.digitCount(), 3);
    EXPECT_EQ(x.digit(0), 0x00000001u);
    EXPECT_EQ(x.digit(1), 0xFFFFFFFFu);
    EXPECT_EQ(x.digit(2), 0x3u);
    EXPECT_EQ(x.digit(3), 0u);
    EXPECT_EQ(x.digit(-1), 0u);
    EXPECT_EQ(x.lowDigit(), 1u);
    EXPECT_EQ(TBigInt().digitCount(), 0);
    EXPECT_EQ(TBigInt(0xFFFFFFFFu).digitCount(), 1);
    EXPECT_EQ(TBigInt(0x100000000ull).digitCount(), 2);

    // Building a value digit by digit, as the field code does.
    TBigInt y;
    // setSize(4) provides digits 0..3. Digit 2 is never set and reads as zero, and normalise
    // settles the count at 4 here because digit 3 is nonzero.
    y.setSize(4);
    y.setDigit(3, 0x80000000u);
    y.setDigit(0, 0xDEADBEEFu);
    y.setDigit(1, 0);
    y.normalise();
    EXPECT_EQ(y.toHex(), "800000000000000000000000DEADBEEF");
    EXPECT_EQ(y.digitCount(), 4);
    y.setDigit(3, 0);  // the top digit cleared: the count follows
    EXPECT_EQ(y.digitCount(), 1);
    y.setDigit(0, 0x12345678u);  // overwrite, not or
    EXPECT_EQ(y, 0x12345678);
    TBigInt z = hex("1111111122222222333333334444444455555555");
    z.setSize(2);
    EXPECT_EQ(z.toHex(), "4444444455555555");
    z.setSize(0);
    EXPECT_TRUE(z.isZero());
}

TEST(TBigInt, BitsAndPredicates)
{
    // bitLength is the position of the top set bit plus one: 0x100 needs 9 bits, and zero needs
    // none.
    const struct { const char* hexValue; int bits; bool odd; } cases[] = {
        {"0", 0, false}, {"1", 1, true}, {"2", 2, false}, {"FF", 8, true}, {"100", 9, false},
        {"80000000000000000000000000000000", 128, false}, {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 129, true},
    };
    for (const auto& c : cases) {
        const TBigInt x = hex(c.hexValue);
        EXPECT_EQ(x.bitLength(), c.bits) << c.hexValue;
        EXPECT_EQ(x.isOdd(), c.odd) << c.hexValue;
        EXPECT_EQ(x.isZero(), c.bits == 0) << c.hexValue;
    }
    // x is 2^159 + 5, so bits 0, 2 and 159 are set. Bits past the top, and negative indices, read
    // as clear.
    const TBigInt x = hex("8000000000000000000000000000000000000005");
    EXPECT_TRUE(x.testBit(0));
    EXPECT_FALSE(x.testBit(1));
    EXPECT_TRUE(x.testBit(2));
    EXPECT_TRUE(x.testBit(159));
    EXPECT_FALSE(x.testBit(160));
    EXPECT_FALSE(x.testBit(100000));
    EXPECT_FALSE(x.testBit(-1));
    EXPECT_TRUE(TBigInt(1).isOne());
    EXPECT_FALSE(TBigInt(2).isOne());

    // keepLowBits(k) keeps bits 0..k-1. Keeping 3 leaves 5, keeping 2 leaves 1, keeping 159 drops
    // only bit 159, and 160 or more keeps everything. A negative count gives zero.
    const struct { int keep; const char* result; } lows[] = {
        {0, "0"}, {1, "1"}, {3, "5"}, {2, "1"}, {159, "5"}, {160, "8000000000000000000000000000000000000005"},
        {1000, "8000000000000000000000000000000000000005"}, {-4, "0"},
    };
    for (const auto& l : lows) {
        TBigInt y = x;
        y.keepLowBits(l.keep);
        EXPECT_EQ(y.toHex(), l.result) << l.keep;
    }
    TBigInt s;
    s.setBit(64);
    s.setBit(0);
    EXPECT_EQ(s.toHex(), "10000000000000001");
    s.clearBit(64);
    s.clearBit(500);
    EXPECT_EQ(s, 1);
}

TEST(TBigInt, Compare)
{
    const TBigInt neg = TBigInt(1) - TBigInt(6);  // -5
    // Each case is also checked reversed, so compare must be antisymmetric and the operators must
    // agree with it. Comparing -5 with -6 ranks the larger magnitude lower.
    const struct { TBigInt a, b; int result; } cases[] = {
        {TBigInt(0), TBigInt(0), 0}, {TBigInt(1), TBigInt(2), -1}, {hex("100000000000000000"), TBigInt(~0ull), 1},
        {neg, TBigInt(0), -1}, {neg, TBigInt(1) - TBigInt(7), 1}, {hex("ABCDEF0123456789AB"), hex("abcdef0123456789ab"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.result) << c.a.toDecimal() << " " << c.b.toDecimal();
        EXPECT_EQ(c.b.compare(c.a), -c.result);
        EXPECT_EQ(c.a == c.b, c.result == 0);
        EXPECT_EQ(c.a < c.b, c.result < 0);
        EXPECT_EQ(c.a >= c.b, c.result >= 0);
    }
    EXPECT_EQ(neg.compare(-5), 0);
    EXPECT_EQ(neg.compare(-6), 1);
    EXPECT_EQ(neg.compare(0), -1);
    EXPECT_EQ(TBigInt(2).compare(2), 0);
    EXPECT_EQ(TBigInt(2).compare(-9223372036854775807LL - 1), 1);
    EXPECT_EQ(hex("10000000000000000").compare(9223372036854775807LL), 1);
    EXPECT_TRUE(TBigInt(3) > 2);
    EXPECT_TRUE(TBigInt(3) == 3);
    EXPECT_TRUE(TBigInt(3) != 4);
}

TEST(TBigInt, ArithmeticIdentitiesOnRandomValues)
{
    // Operand sizes vary so that single-digit and multi-digit paths mix. a grows from 1 to 178
    // bytes, while b and c repeat a few sizes up to 64 and 36 bytes.
    std::mt19937 rng(12345);
    for (int i = 0; i < 60; ++i) {
        const TBigInt a = randomValue(rng, 1 + i * 3);
        const TBigInt b = randomValue(rng, 1 + (i * 7) % 70);
        const TBigInt c = randomValue(rng, 1 + (i * 5) % 40);
        EXPECT_EQ((a + b) - b, a);
        EXPECT_EQ(a * b, b * a);
        EXPECT_EQ(a.sqr(), a * a);
        TBigInt m = a;
        m.addMul(b, c);
        EXPECT_EQ(m, a + b * c);
        if (!b.isZero()) {
            TBigInt q, r;
            // divMod must give q * b + r = a with 0 <= r < b, and /, % and mod must agree with it
            // for these non-negative values of a.
            TBigInt::divMod(a, b, q, r);
            EXPECT_EQ(q * b + r, a);
            EXPECT_TRUE(r < b);
            EXPECT_FALSE(r.isNegative());
            EXPECT_EQ(a / b, q);
            EXPECT_EQ(a % b, r);
            EXPECT_EQ(a.mod(b), r);
        }
        TBigInt s = a;
        s.mulSmall(1000003);
        EXPECT_EQ(s, a * TBigInt(1000003));
        TBigInt h = a;
        h.shiftRight1();
        EXPECT_EQ(h, a / TBigInt(2));
        TBigInt l = a;
        // 37 is not a multiple of 32, so the shifts move bits across digit boundaries and must
        // undo each other exactly.
        l.shiftLeft(37);
        l.shiftRight(37);
        EXPECT_EQ(l, a);
    }
}

TEST(TBigInt, SmallOperandsAndSigns)
{
    TBigInt x(10);
    x.subSmall(3);
    EXPECT_EQ(x, 7);
    x.subSmall(-5);  // a negative operand adds
    EXPECT_EQ(x, 12);
    x.subSmall(20);
    EXPECT_TRUE(x.isNegative());
    EXPECT_EQ(x, -8);
    EXPECT_EQ(x.mod(TBigInt(5)), 2);  // non-negative remainder
    // operator% agrees with mod here: -8 = -2 * 5 + 2, so both give 2 rather than the -3 that
    // built-in truncating % would give.
    EXPECT_EQ(x % TBigInt(5), 2);
    x.addSmall(8);
    EXPECT_TRUE(x.isZero());
    TBigInt big = hex("FFFFFFFFFFFFFFFFFFFFFFFF");
    big.addSmall(1);
    EXPECT_EQ(big.toHex(), "1000000000000000000000000");
    big.subSmall(1);
    EXPECT_EQ(big.toHex(), "FFFFFFFFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(hex("F0F0F0F0F0F0F0F0F0").bitAnd(hex("FF00")).toHex(), "F000");
    EXPECT_EQ(hex("FF00").bitAnd(hex("F0F0F0F0F0F0F0F0F0")).toHex(), "F000");
    EXPECT_TRUE(hex("F0").bitAnd(hex("0F")).isZero());
    TBigInt d = TBigInt(0) - TBigInt(7);
    EXPECT_EQ(d / TBigInt(2), -3);  // truncating division
    EXPECT_THROW(TBigInt(5) / TBigInt(0), bigintexception);
    EXPECT_THROW((void)TBigInt(5).mod(TBigInt(0)), bigintexception);
}

TEST(TBigInt, ConstantTimeInverseEqualsTheVariableTimeOne)
{
    std::mt19937 rng(7);
    TBigInt p160 = TBigInt::fromHex("0100000000000000000001F4C8F927AED3CA752257");  // secp160r1 order
    // The moduli include large primes of both residue classes mod 4 and small odd ones. The value
    // p + 1 exercises an input that is not already reduced below p.
    for (const TBigInt& p : {hex(P256), hex(P224), p160, TBigInt(7), TBigInt(3)}) {
        TBigInt pm1 = p;
        pm1.subSmall(1);
        std::vector<TBigInt> values = {TBigInt(1), TBigInt(2), pm1, p + TBigInt(1)};
        for (int i = 0; i < 5; ++i) values.push_back(randomValue(rng, 32).mod(p));
        for (const TBigInt& a : values) {
            // Inputs equal to 0 mod p have no inverse and are skipped here; p itself is checked
            // below to throw.
            if (a.mod(p).isZero()) continue;
            EXPECT_EQ(a.modInverseConstTime(p), a.modInverse(p)) << a.toHex() << " mod " << p.toHex();
        }
        EXPECT_THROW((void)p.modInverseConstTime(p), bigintexception);  // 0 has no inverse
    }
    EXPECT_THROW((void)TBigInt(3).modInverseConstTime(TBigInt(8)), bigintexception);  // even modulus
}

TEST(TBigInt, FixedLengthScalar)
{
    std::mt19937 rng(8);
    for (const TBigInt& n : {hex(P256), TBigInt::fromHex("0100000000000000000001F4C8F927AED3CA752257"), TBigInt(11)}) {
        TBigInt nm1 = n;
        nm1.subSmall(1);
        TBigInt half = n;
        half.shiftRight1();
        std::vector<TBigInt> values = {TBigInt(0), TBigInt(1), nm1, half};
        for (int i = 0; i < 5; ++i) values.push_back(randomValue(rng, 32).mod(n));
        // The result must be k + n or k + 2n, whichever has exactly one bit more than n. With n =
        // 11 (4 bits), k = 10 gives 21 (5 bits), which is k + n. k = 0 gives 11, still only 4
        // bits, so the result is 22 = k + 2n.
        for (const TBigInt& k : values) {
            const TBigInt f = TBigInt::fixedLengthScalar(k, n);
            EXPECT_EQ(f.bitLength(), n.bitLength() + 1) << k.toHex();
            EXPECT_EQ(f.mod(n), k) << k.toHex();
            EXPECT_TRUE(f == k + n || f == k + n + n) << k.toHex();
        }
        // k must be below n; k = n throws.
        EXPECT_THROW((void)TBigInt::fixedLengthScalar(n, n), bigintexception);
    }
}

TEST(TBigInt, ModularOperations)
{
    const TBigInt p = hex(P256);
    // 4^13 = 67108864, which leaves 445 modulo 497. 0^0 is taken as 1, and any power modulo 1 is
    // 0.
    EXPECT_EQ(TBigInt(4).modExp(TBigInt(13), TBigInt(497)), 445);
    EXPECT_EQ(TBigInt(0).modExp(TBigInt(0), TBigInt(7)), 1);
    EXPECT_EQ(TBigInt(5).modExp(TBigInt(3), TBigInt(1)), 0);
    TBigInt pm1 = p;
    pm1.subSmall(1);
    std::mt19937 rng(99);
    for (int i = 0; i < 10; ++i) {
        const TBigInt a = randomValue(rng, 32).mod(p);
        if (a.isZero()) continue;
        EXPECT_EQ(a.modExp(pm1, p), 1);  // Fermat
        const TBigInt e = randomValue(rng, 32);
        EXPECT_EQ(a.modExpSecret(e, p), a.modExp(e, p));
        const TBigInt inv = a.modInverse(p);
        EXPECT_EQ(a.modMul(inv, p), 1);
        EXPECT_EQ(a.modSqr(p), (a * a).mod(p));
        EXPECT_EQ(a.modAdd(pm1, p), (a + pm1).mod(p));
        EXPECT_EQ(a.modSub(pm1, p), (a + TBigInt(1)).mod(p));
    }
    EXPECT_EQ(TBigInt(3).modInverse(TBigInt(7)), 5);
    EXPECT_EQ((TBigInt(0) - TBigInt(3)).modInverse(TBigInt(7)), 2);  // -3 = 4 mod 7
    TBigInt inv(42);
    // 2 and 4 share the factor 2, so no inverse exists. tryModInverse reports false and leaves inv
    // at 42, while modInverse on 6 and 9 throws.
    EXPECT_FALSE(TBigInt(2).tryModInverse(TBigInt(4), inv));
    EXPECT_EQ(inv, 42);
    EXPECT_THROW((void)TBigInt(6).modInverse(TBigInt(9)), bigintexception);
    EXPECT_THROW((void)TBigInt(2).modExpSecret(TBigInt(3), TBigInt(8)), bigintexception);  // even modulus
    EXPECT_EQ(TBigInt::gcd(TBigInt(12), TBigInt(18)), 6);
    EXPECT_EQ(TBigInt::gcd(hex(P256), hex(P224)), 1);
    EXPECT_EQ(TBigInt::gcd(TBigInt(0), TBigInt(5)), 5);
}

TEST(TBigInt, LegendreAgainstBruteForce)
{
    // 17 and 41 are 1 mod 4, while 3, 7 and 23 are 3 mod 4, so primes of both classes are covered.
    for (uint32_t prime : {3u, 7u, 17u, 23u, 41u}) {
        // isSquare marks each nonzero residue that equals some r^2 mod prime. a runs up to 2 *
        // prime, so inputs of prime or more must be reduced first.
        std::vector<int> isSquare(prime, 0);
        for (uint32_t r = 1; r < prime; ++r) isSquare[(r * r) % prime] = 1;
        for (uint32_t a = 0; a < prime * 2; ++a) {
            const int expect = a % prime == 0 ? 0 : (isSquare[a % prime] ? 1 : -1);
            EXPECT_EQ(TBigInt(a).legendre(TBigInt(prime)), expect) << a << " mod " << prime;
            TBigInt root(999);
            // root starts at 999 so that a failed modSqrt can be seen to leave it unchanged. 0
            // counts as having a root.
            const bool has = TBigInt(a).modSqrt(TBigInt(prime), root);
            EXPECT_EQ(has, expect >= 0) << a << " mod " << prime;
            if (has) {
                EXPECT_EQ(root.modSqr(TBigInt(prime)), a % prime) << a << " mod " << prime;
            } else {
                EXPECT_EQ(root, 999);
            }
        }
    }
}

TEST(TBigInt, SquareRootsModuloLargePrimes)
{
    std::mt19937 rng(5);
    for (const char* prime : {P256, P224}) {
        const TBigInt p = hex(prime);
        int roots = 0, nonResidues = 0;
        for (int i = 0; i < 12; ++i) {
            // Squaring a random r guarantees a residue, and its root may come back as either r or
            // p - r.
            const TBigInt r = randomValue(rng, 28).mod(p);
            const TBigInt sq = r.modSqr(p);
            TBigInt root;
            ASSERT_TRUE(sq.modSqrt(p, root)) << prime;
            EXPECT_TRUE(root == r || root == p - r);
            EXPECT_EQ(sq.legendre(p), sq.isZero() ? 0 : 1);
            ++roots;
            const TBigInt other = randomValue(rng, 28).mod(p);
            // Non-residues arise only by chance; with seed 5, at least one appears for each prime.
            if (other.legendre(p) == -1) {
                EXPECT_FALSE(other.modSqrt(p, root));
                ++nonResidues;
            }
        }
        EXPECT_EQ(roots, 12);
        EXPECT_GT(nonResidues, 0);  // about half of random values are non-residues
    }
    EXPECT_TRUE(hex(P256).isProbablePrime());
    EXPECT_FALSE((hex(P256) * hex(P224)).isProbablePrime());
    EXPECT_FALSE(TBigInt(1).isProbablePrime());
}

TEST(TBigInt, RandomBelow)
{
    // Draws with the default source must stay in 0..n-1. A zero bound has no such value and
    // throws.
    const TBigInt n = hex("1000000000000000000000000000000000000000000000001");
    for (int i = 0; i < 20; ++i) {
        const TBigInt r = TBigInt::randomBelow(n);
        EXPECT_TRUE(r < n);
        EXPECT_FALSE(r.isNegative());
    }
    EXPECT_THROW(TBigInt::randomBelow(TBigInt(0)), bigintexception);

    // A caller's source: values at or above n are drawn again.
    std::vector<uint8_t> script = {0xFF, 0x05, 0x0D, 0x03};  // low 3 bits: 7, 5, 5, 3
    std::size_t next = 0;
    auto fill = [&](std::span<uint8_t> out) {
        for (auto& b : out) b = script[next++ % script.size()];
    };
    // The bound 5 needs 3 bits, so 7, 5 and 5 are rejected and 3 is accepted. next = 4 shows that
    // one octet was read per draw.
    EXPECT_EQ(TBigInt::randomBelow(TBigInt(5), fill), 3);
    EXPECT_EQ(next, 4u);
    auto stuck = [](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0xFF); };
    // A source that only yields 7 can never produce a value below 5, so randomBelow gives up with
    // an exception instead of looping forever.
    EXPECT_THROW(TBigInt::randomBelow(TBigInt(5), stuck), bigintexception);
}
