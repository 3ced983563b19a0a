// The secret step of the signers modulo the group order: each function against plain integer
// arithmetic over a table of orders (one to nine 64-bit words, word-boundary sizes, the curve orders
// the signers use) and of values at the ends of their ranges; the reduction of a key not below n;
// the fallback for an even order; and the constant-time range check of a nonce.
#include "pubkey/ordermodarith.h"

#include <gtest/gtest.h>

#include <random>

#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/primeellipticav3.h"

namespace {

TBigInt randomBelow(std::mt19937_64& gen, const TBigInt& n)
{
    std::vector<uint32_t> w(static_cast<std::size_t>(n.digitCount()) + 2);
    for (auto& x : w) x = static_cast<uint32_t>(gen());
    return TBigInt::fromWords(w).mod(n);
}

struct Order {
    const char* name;
    TBigInt n;
};

std::vector<Order> orders()
{
    std::vector<Order> out = {
        {"2^64 - 59 (one word)", TBigInt::fromHex("FFFFFFFFFFFFFFC5")},
        {"2^127 - 1", TBigInt::fromHex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")},
        {"2^128 - 159 (two full words)", TBigInt::fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF61")},
    };
    for (int code : {0, 9}) {
        TECurvebin ec;
        EXPECT_TRUE(getDstuCurve(code, ec));
        out.push_back({code == 0 ? "DSTU curve 0 (163 bits)" : "DSTU curve 9 (431 bits)", ec.EcOrder});
    }
    out.push_back({"P-256", TBigInt::fromHex(ecdsaPrimeCurves()[2].n)});
    out.push_back({"P-521 (nine words)", TBigInt::fromHex(ecdsaPrimeCurves()[4].n)});
    return out;
}

} // namespace

TEST(OrderModArith, AgreesWithPlainArithmetic)
{
    std::mt19937_64 gen(2021);
    for (const Order& o : orders()) {
        SCOPED_TRACE(o.name);
        const TBigInt& n = o.n;
        const TBigInt one(1);
        const std::vector<TBigInt> secrets = {one, TBigInt(2), n - one, n - TBigInt(2), randomBelow(gen, n),
                                              randomBelow(gen, n)};
        // public values: 0, n-1, and a digest integer longer than n (reduced by the functions)
        TBigInt longE = n;
        longE.shiftLeft(5);
        longE.addSmall(12345);
        const std::vector<TBigInt> publics = {TBigInt(0), one, n - one, randomBelow(gen, n), longE};
        for (const TBigInt& k : secrets)
            for (const TBigInt& d : secrets)
                for (const TBigInt& e : publics) {
                    const TBigInt r = randomBelow(gen, n);
                    TBigInt linear = e;
                    linear.addMul(d, r);
                    linear = linear.mod(n);
                    EXPECT_EQ(orderLinear(e, d, r, n), linear) << "d=" << d.toHex() << " e=" << e.toHex();
                    TBigInt gost = k.modMul(e.mod(n), n);
                    gost.addMul(d, r);
                    EXPECT_EQ(orderGostS(k, e, d, r, n), gost.mod(n)) << "k=" << k.toHex() << " d=" << d.toHex();
                    EXPECT_EQ(orderEcdsaS(k, e, d, r, n), k.modInverse(n).modMul(linear, n))
                        << "k=" << k.toHex() << " d=" << d.toHex() << " e=" << e.toHex();
                }
    }
}

TEST(OrderModArith, EdgeCases)
{
    TECurvebin ec;
    ASSERT_TRUE(getDstuCurve(0, ec));
    const TBigInt& n = ec.EcOrder;
    const TBigInt e = TBigInt::fromHex("1234567890ABCDEF"), r = TBigInt::fromHex("FEDCBA0987654321");
    // a key at or above n (only a malformed key has one) counts as its residue
    EXPECT_EQ(orderLinear(e, n + TBigInt(5), r, n), orderLinear(e, TBigInt(5), r, n));
    EXPECT_EQ(orderGostS(n + TBigInt(3), e, n + TBigInt(5), r, n), orderGostS(TBigInt(3), e, TBigInt(5), r, n));
    // k = 0 has no inverse: s = 0, which the signers treat as a failed attempt
    EXPECT_TRUE(orderEcdsaS(TBigInt(0), e, TBigInt(5), r, n).isZero());
    // an even order takes the plain arithmetic and gives the same values
    const TBigInt even = TBigInt::fromHex("10000000000000000");
    TBigInt expected = TBigInt(7).modMul(e, even);
    expected.addMul(TBigInt(9), r);
    EXPECT_EQ(orderGostS(TBigInt(7), e, TBigInt(9), r, even), expected.mod(even));
    TBigInt linear = e;
    linear.addMul(TBigInt(9), r);
    EXPECT_EQ(orderLinear(e, TBigInt(9), r, even), linear.mod(even));
}

TEST(OrderModArith, NonceInRange)
{
    const std::vector<uint8_t> n = {0x01, 0x00, 0x05};  // 65541
    struct Case {
        std::vector<uint8_t> k;
        bool inRange;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00}, false}, {{0x00, 0x00, 0x01}, true}, {{0x01, 0x00, 0x04}, true},
        {{0x01, 0x00, 0x05}, false}, {{0x01, 0x00, 0x06}, false}, {{0xFF, 0xFF, 0xFF}, false},
        {{0x00, 0xFF, 0xFF}, true},  {{0x01, 0x00}, false} /* another length */,
    };
    for (const Case& c : cases) EXPECT_EQ(nonceInRange(c.k, n), c.inRange) << TBigInt::fromBigEndian(c.k).toHex();
}
