// The nonce generator: its HMAC against OpenSSL's and the GOST 34.311 HMAC vectors, the range and
// spread of its nonces, what each input changes, and the signers' use of it (fresh additional data:
// two signatures of one message differ). The published deterministic signatures of RFC 6979 are
// known-answer vectors (tests/kat/kat_rfc6979.cpp).
#include "pubkey/hedgednonce.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <map>
#include <sstream>

#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/dstu4145routinesv3.h"
#include "support/testsupport.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

using zebtest::fromHex;
using zebtest::toHex;

namespace {

std::vector<uint8_t> opensslHmac(const EVP_MD* md, std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    out.resize(len);
    return out;
}

} // namespace

// HMAC over the message hashes (keys shorter than, equal to and longer than the block) and over
// GOST 34.311-95 (the vector file of its HMAC).
TEST(HedgedNonce, HmacAgreesWithReferences)
{
    struct Hash {
        const char* name;
        TNonceHash hash;
        const EVP_MD* md;
    };
    const Hash hashes[] = {{"SHA-1", nonceHashLike(Tsha1md()), EVP_sha1()},
                           {"SHA-256", nonceHashLike(Tsha256md()), EVP_sha256()},
                           {"SHA-384", nonceHashLike(Tsha384md()), EVP_sha384()},
                           {"SHA-512", nonceHashLike(Tsha512md()), EVP_sha512()}};
    const std::vector<uint8_t> data = {'w', 'h', 'a', 't', ' ', 'd', 'o', ' ', 'y', 'a'};
    for (const Hash& h : hashes) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.hash.blockLength, static_cast<std::size_t>(EVP_MD_get_block_size(h.md)));
        for (std::size_t keyLength : {std::size_t{4}, h.hash.blockLength, h.hash.blockLength + 3}) {
            const std::vector<uint8_t> key(keyLength, 0xAA);
            EXPECT_EQ(toHex(nonceHmac(h.hash, key, data)), toHex(opensslHmac(h.md, key, data))) << keyLength;
        }
    }
    std::ifstream in(zebtest::dataPath("vectors/hmac-gost34311.txt"));
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cols(line);
        std::string key, msg, mac;
        cols >> key >> msg >> mac;
        EXPECT_EQ(toHex(nonceHmac(nonceHashGost34311({}), fromHex(key), fromHex(msg == "-" ? "" : msg))),
                  toHex(fromHex(mac)))
            << line;
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

// Every nonce lies in [1, q-1] and each value there comes about equally often, also where most
// candidates of qlen bits fall outside (q just above a power of two) and for the smallest orders.
TEST(HedgedNonce, NoncesAreSpreadOverTheWholeRange)
{
    const std::vector<uint8_t> digest(32, 0x5A);
    for (uint64_t q : {2u, 3u, 5u, 7u, 17u, 257u}) {
        SCOPED_TRACE(q);
        THedgedNonce nonces(nonceHashLike(Tsha256md()), TBigInt(q), TBigInt(1), digest, std::vector<uint8_t>(32, 7));
        const int perValue = 120;
        const int draws = perValue * static_cast<int>(q - 1);
        std::map<uint64_t, int> seen;
        for (int i = 0; i < draws; ++i) {
            const TBigInt k = nonces.next(TBigInt(q));
            ASSERT_FALSE(k.isZero());
            ASSERT_LT(k, TBigInt(q));
            ++seen[k.lowDigit()];
        }
        EXPECT_EQ(seen.size(), q - 1);
        for (const auto& [value, count] : seen) {
            EXPECT_GT(count, perValue / 2) << value;
            EXPECT_LT(count, perValue * 3 / 2) << value;
        }
    }
}

// The nonce follows the key, every octet of the digest (as DSTU and GOST give it) and the additional
// data; the same three give the same sequence, so the freshness of a signer's nonce comes from its
// additional data alone.
TEST(HedgedNonce, EachInputChangesTheNonce)
{
    TECurvebin ec;
    ASSERT_TRUE(getDstuCurve(0, ec));
    const TBigInt& q = ec.EcOrder;
    const TBigInt x = TBigInt::fromHex("1234567890ABCDEF1234567890ABCDEF");
    const std::vector<uint8_t> digest(32, 0x11), extra(32, 0x22);
    auto first = [&](const TBigInt& key, const std::vector<uint8_t>& h, const std::vector<uint8_t>& k) {
        THedgedNonce nonces(nonceHashGost34311({}), q, key, h, k, TNonceDigest::whole);
        return nonces.next(q).toHex();
    };
    const std::string base = first(x, digest, extra);
    EXPECT_EQ(base, first(x, digest, extra));
    std::vector<uint8_t> otherDigest = digest, otherExtra = extra;
    otherDigest[31] ^= 1;
    otherExtra[0] ^= 1;
    EXPECT_NE(base, first(x + TBigInt(1), digest, extra));
    EXPECT_NE(base, first(x, otherDigest, extra));
    EXPECT_NE(base, first(x, digest, otherExtra));
    EXPECT_NE(base, first(x, digest, {}));
    // another S-box is another HMAC
    std::vector<uint8_t> sbox(64);
    for (int i = 0; i < 64; ++i) sbox[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 37 + 11);
    THedgedNonce other(nonceHashGost34311(sbox), q, x, digest, extra, TNonceDigest::whole);
    EXPECT_NE(base, other.next(q).toHex());
    // successive nonces of one generator differ
    THedgedNonce sequence(nonceHashGost34311({}), q, x, digest, extra, TNonceDigest::whole);
    // The RFC's input keeps only the leftmost qlen bits of the digest: the last octet of a 256-bit
    // digest is not among the 163 bits of curve 0, while the whole digest enters the GOST input.
    THedgedNonce rfcA(nonceHashGost34311({}), q, x, digest, extra), rfcB(nonceHashGost34311({}), q, x, otherDigest, extra);
    EXPECT_EQ(rfcA.next(q).toHex(), rfcB.next(q).toHex());
    EXPECT_NE(sequence.next(q).toHex(), sequence.next(q).toHex());
}

// A signer draws fresh additional data for every signature: two signatures of one digest with one
// key differ, and their nonces (e = s - d*r) differ and lie in [1, n-1].
TEST(HedgedNonce, SignaturesOfOneMessageDiffer)
{
    for (int code : {0, 6}) {
        SCOPED_TRACE(code);
        TECurvebin ec;
        ASSERT_TRUE(getDstuCurve(code, ec));
        const TBigInt& n = ec.EcOrder;
        const TBigInt d = TBigInt::fromHex("3A5B7C9D1E2F30415263748596A7B8C9");
        const std::vector<uint8_t> digest(32, 0x77);
        std::vector<uint8_t> a, b;
        ASSERT_GT(dstuSign(ec, digest, 0, d, a), 0);
        ASSERT_GT(dstuSign(ec, digest, 0, d, b), 0);
        EXPECT_NE(toHex(a), toHex(b));
        TBigInt ra, sa, rb, sb;
        ASSERT_TRUE(decodeDstuSignature(a, n, ra, sa));
        ASSERT_TRUE(decodeDstuSignature(b, n, rb, sb));
        const TBigInt ea = sa.modSub(d.modMul(ra, n), n), eb = sb.modSub(d.modMul(rb, n), n);
        EXPECT_NE(ea, eb);
        for (const TBigInt& e : {ea, eb}) {
            EXPECT_FALSE(e.isZero());
            // the signature is the one that nonce gives
            const TBigInt r = elementToInteger(ec.ecgf, gfMul(ec.ecgf, hashToElement(ec.ecgf, digest),
                                                              ecMul(ec, ec.BasePoint, e).x),
                                               n.bitLength());
            EXPECT_TRUE(r == ra || r == rb);
        }
    }
}
