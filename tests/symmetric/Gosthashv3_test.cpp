// GOST 34.311-95 hash: published vectors, the message-framing rules, the update shapes, the S-box
// tables, and a cross-check with an independent byte-level model written from the algorithm
// description (it shares no code with the table-driven implementation) and with the system's
// OpenSSL GOST provider when it is installed.
#include <gtest/gtest.h>

#include <algorithm>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <random>
#include <string>

#include "support/testsupport.h"
#include "symmetric/Gosthashv3.h"

using zebtest::fromHex;
using zebtest::toHex;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> randomBytes(std::mt19937& rng, std::size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// ---- byte-level model, written straight from the algorithm description -------------------------
class ModelHash {
public:
    explicit ModelHash(std::span<const uint8_t> packed)
    {
        for (int j = 0; j < 8; ++j)
            for (int m = 0; m < 8; ++m) {
                rows[j][2 * m] = packed[8 * j + m] >> 4;
                rows[j][2 * m + 1] = packed[8 * j + m] & 15;
            }
    }

    using B32 = std::array<uint8_t, 32>;

    static uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

    void encrypt(const B32& key, const uint8_t in[8], uint8_t out[8]) const
    {
        uint32_t k[8];
        for (int i = 0; i < 8; ++i) k[i] = word(&key[4 * i]);
        uint32_t K[32];
        for (int i = 0; i < 24; ++i) K[i] = k[i % 8];
        for (int i = 0; i < 8; ++i) K[24 + i] = k[7 - i];
        uint32_t n1 = word(in), n2 = word(in + 4);
        for (int i = 0; i < 32; ++i) {
            const uint32_t t = n1 + K[i];
            uint32_t s = 0;
            for (int j = 0; j < 8; ++j) s |= static_cast<uint32_t>(rows[j][(t >> (4 * j)) & 15]) << (4 * j);
            const uint32_t f = (s << 11) | (s >> 21);
            if (i < 31) {
                const uint32_t old1 = n1;
                n1 = n2 ^ f;
                n2 = old1;
            } else {
                n2 ^= f;
            }
        }
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(n1 >> (8 * i));
            out[4 + i] = static_cast<uint8_t>(n2 >> (8 * i));
        }
    }

    static B32 A(const B32& y)
    {
        B32 r{};
        for (int i = 0; i < 24; ++i) r[i] = y[i + 8];
        for (int i = 0; i < 8; ++i) r[24 + i] = y[i] ^ y[i + 8];
        return r;
    }
    static B32 P(const B32& y)
    {
        B32 r{};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 8; ++k) r[4 * k + i] = y[8 * i + k];
        return r;
    }
    static B32 psi(const B32& y)
    {
        B32 r{};
        for (int i = 0; i < 30; ++i) r[i] = y[i + 2];
        for (int b = 0; b < 2; ++b)
            r[30 + b] = y[0 + b] ^ y[2 + b] ^ y[4 + b] ^ y[6 + b] ^ y[24 + b] ^ y[30 + b];
        return r;
    }
    static B32 xr(const B32& a, const B32& b)
    {
        B32 r{};
        for (int i = 0; i < 32; ++i) r[i] = a[i] ^ b[i];
        return r;
    }

    B32 f(const B32& H, const B32& M) const
    {
        static const B32 C3 = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                               0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF};
        B32 U = H, V = M, K[4];
        K[0] = P(xr(U, V));
        U = A(U); V = A(A(V)); K[1] = P(xr(U, V));
        U = xr(A(U), C3); V = A(A(V)); K[2] = P(xr(U, V));
        U = A(U); V = A(A(V)); K[3] = P(xr(U, V));
        B32 S{};
        for (int i = 0; i < 4; ++i) encrypt(K[i], &H[8 * i], &S[8 * i]);
        for (int i = 0; i < 12; ++i) S = psi(S);
        B32 r = xr(H, psi(xr(M, S)));
        for (int i = 0; i < 61; ++i) r = psi(r);
        return r;
    }

    // Digest of msg: every 32-octet block, the zero-padded last block (a zero block when msg is
    // empty), the length block (bitLength, default 8*|msg|) and the control sum.
    std::vector<uint8_t> digest(std::span<const uint8_t> msg, const B32& start = {}, long long bitLength = -1) const
    {
        B32 H = start, sigma{};
        std::size_t pos = 0;
        do {
            B32 M{};
            for (std::size_t i = 0; i < 32 && pos + i < msg.size(); ++i) M[i] = msg[pos + i];
            H = f(H, M);
            unsigned carry = 0;
            for (int i = 0; i < 32; ++i) {
                const unsigned s = sigma[i] + M[i] + carry;
                sigma[i] = static_cast<uint8_t>(s);
                carry = s >> 8;
            }
            pos += 32;
        } while (pos < msg.size());
        B32 L{};
        const unsigned long long bits = bitLength < 0 ? 8ULL * msg.size() : static_cast<unsigned long long>(bitLength);
        for (int i = 0; i < 8; ++i) L[i] = static_cast<uint8_t>(bits >> (8 * i));
        H = f(H, L);
        H = f(H, sigma);
        return std::vector<uint8_t>(H.begin(), H.end());
    }

    int rows[8][16];
};

// Feeds msg through all four update shapes in pseudo-random pieces; returns the digest.
std::vector<uint8_t> digestInPieces(Tgosthash& h, const std::vector<uint8_t>& msg, std::mt19937& rng)
{
    std::size_t pos = 0;
    while (pos < msg.size()) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(msg.size() - pos, 70))(rng);
        switch (rng() % 4) {
        case 0: h.update(msg, pos, n); break;
        case 1: h.update(std::span<const uint8_t>(msg).subspan(pos), n); break;
        case 2: h.update(std::span<const uint8_t>(msg).subspan(pos, n)); break;
        default: h.update(msg.data() + pos, n); break;
        }
        pos += n;
    }
    return h.doFinal();
}

const char* const kCryptoProSbox =
    "a4568137dce092bf5f402db91763cea87fce94103b526a8d4a7c0f28e165db93"
    "764b9c2a180efd357624d9f0a15b8ec3de41705a3c8f629b13a95b4f867ed02c";

} // namespace

// Published GOST R 34.11-94 vectors (test parameter S-box, zero start vector), each computed in one
// piece, in random pieces through every update shape, and after a reset that drops a pending message.
TEST(Gosthash, PublishedTestVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"This is message, length=32 bytes", "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
        {"Suppose the original message has length = 50 bytes", "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
        {"a", "d42c539e367c66e9c88a801f6649349c21871b4344c6a573f849fdce62f314dd"},
        {"abc", "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
        {"message digest", "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
        {std::string(128, 'U'), "53a3a3ed25180cef0c1d85a074273e551c25660a87062a52d926a9e8fe5733a4"},
        {"The quick brown fox jumps over the lazy dog", "77b7fa410c9ac58a25f49bca7d0468c9296529315eaca76bd1a10f376d1f4294"},
        {"The quick brown fox jumps over the lazy cog", "a3ebc4daaab78b0be131dab5737a7f67e602670d543521319150d2e14eeec445"},
    };
    Tgosthash h(gostTestSbox);
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<uint8_t> msg = bytesOf(c.message);
        h.update(msg);
        EXPECT_EQ(toHex(h.doFinal()), c.digest);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(toHex(digestInPieces(h, msg, rng)), c.digest);
        h.update(bytesOf("left over from an abandoned message"));
        h.reset();
        h.update(msg);
        EXPECT_EQ(toHex(h.doFinal()), c.digest);
    }
}

// The empty message compresses one zero block; a second doFinal in a row is the empty message too.
TEST(Gosthash, EmptyMessageAndRepeatedDoFinal)
{
    Tgosthash h(gostTestSbox);
    const std::string empty = "891d358a84c6033cf17bac82d77bb5d6791695a08ffce3768d39fbcacf8b29bd";
    EXPECT_EQ(toHex(h.doFinal()), empty);
    h.update(bytesOf("abc"));
    EXPECT_EQ(toHex(h.doFinal()), "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d");
    EXPECT_EQ(toHex(h.doFinal()), empty);
    EXPECT_EQ(toHex(ModelHash(gostTestSbox).digest({})), empty);
}

// Framing at the block boundaries: 32 and 64 octets compress exactly one and two message blocks
// (the model with an extra zero block gives something else), and all lengths around the 64-octet
// buffer agree with the model under both built-in S-boxes and a random start vector.
TEST(Gosthash, BlockBoundariesAgreeWithModel)
{
    std::mt19937 rng(5);
    const ModelHash testModel(gostTestSbox);
    for (std::size_t n : {32u, 64u}) {
        const std::vector<uint8_t> msg = randomBytes(rng, n);
        Tgosthash h(gostTestSbox);
        h.update(msg);
        const std::vector<uint8_t> got = h.doFinal();
        EXPECT_EQ(got, testModel.digest(msg)) << n;
        // Same octets plus an explicit zero block but the original bit count: must differ.
        std::vector<uint8_t> padded = msg;
        padded.resize(n + 32, 0);
        EXPECT_NE(got, testModel.digest(padded, {}, static_cast<long long>(8 * n))) << n;
    }

    for (const TPackedSbox* sbox : {&gostDefaultSbox, &gostTestSbox}) {
        const ModelHash model(*sbox);
        ModelHash::B32 start{};
        for (auto& b : start) b = static_cast<uint8_t>(rng());
        Tgosthash zeroStart(*sbox);
        Tgosthash withStart(*sbox, start);
        for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 97u, 127u, 128u, 129u, 200u}) {
            SCOPED_TRACE(n);
            const std::vector<uint8_t> msg = randomBytes(rng, n);
            zeroStart.update(msg);
            EXPECT_EQ(zeroStart.doFinal(), model.digest(msg));
            EXPECT_EQ(digestInPieces(withStart, msg, rng), model.digest(msg, start));
        }
    }
}

// A saved state resumes its message: in the same object after another message, and in a second
// object with the same S-box; with or without compressing the whole blocks first (repeatedly too),
// for prefixes and suffixes around the block and buffer boundaries.
TEST(Gosthash, SavedStateResumesTheMessage)
{
    std::mt19937 rng(21);
    const ModelHash model(gostTestSbox);
    Tgosthash h(gostTestSbox);
    Tgosthash other(gostTestSbox);
    for (std::size_t prefixLen : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 100u}) {
        for (std::size_t suffixLen : {0u, 1u, 31u, 32u, 33u, 64u, 70u}) {
            for (int flushes : {0, 1, 2}) {
                SCOPED_TRACE(::testing::Message() << prefixLen << "+" << suffixLen << " flushes " << flushes);
                const std::vector<uint8_t> prefix = randomBytes(rng, prefixLen);
                const std::vector<uint8_t> suffix = randomBytes(rng, suffixLen);
                std::vector<uint8_t> whole = prefix;
                whole.insert(whole.end(), suffix.begin(), suffix.end());
                const std::vector<uint8_t> expected = model.digest(whole);

                h.update(prefix);
                for (int i = 0; i < flushes; ++i) h.flushBlocks();
                TgosthashState state;
                h.saveState(state);
                h.update(randomBytes(rng, 45));
                h.doFinal();

                for (Tgosthash* target : {&h, &other, &h}) {
                    target->update(bytesOf("abandoned"));
                    target->restoreState(state);
                    target->update(suffix);
                    EXPECT_EQ(toHex(target->doFinal()), toHex(expected));
                }
                state.wipe();
            }
        }
    }

    // A state whose buffer index lies outside the buffer is refused, the object left usable.
    TgosthashState bad;
    h.saveState(bad);
    bad.index = 64;
    EXPECT_THROW(h.restoreState(bad), std::invalid_argument);
    h.reset();
    EXPECT_EQ(h.doFinal(), model.digest({}));
}

// hash(digest, data, length) puts the caller's length into the length block.
TEST(Gosthash, HashWithCallerLength)
{
    std::mt19937 rng(9);
    const std::vector<uint8_t> msg = randomBytes(rng, 70);
    Tgosthash h;
    h.update(msg);
    const std::vector<uint8_t> plain = h.doFinal();
    std::vector<uint8_t> viaHash(32);
    h.hash(viaHash, msg, msg.size());
    EXPECT_EQ(viaHash, plain);

    h.hash(viaHash, msg, 1000);
    EXPECT_EQ(viaHash, ModelHash(gostDefaultSbox).digest(msg, {}, 8000));
    EXPECT_NE(viaHash, plain);
    // The object is reset afterwards.
    h.update(msg);
    EXPECT_EQ(h.doFinal(), plain);
}

// The four lookup tables follow the row layout of the default S-box (DKE No. 1, rows as published).
TEST(Gosthash, DefaultSboxTablesMatchRows)
{
    const char* rows[8] = {"A9D6EB45F13C7082", "80C4967B231F5EAD", "F658EBA4C037291D", "38D96BF025CA4E17",
                           "F8E9720DC615B43A", "28975F0BC1DEA364", "38B564EA2C179FD0", "123E6DB8FAC57904"};
    auto entry = [&](int row, unsigned e) {
        const char c = rows[row][e];
        return static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    };
    Tgosthash h;
    const TgostSboxTables& t = h.tables();
    const std::array<uint8_t, 256>* expanded[4] = {&t.ExpandedSbox0, &t.ExpandedSbox1, &t.ExpandedSbox2, &t.ExpandedSbox3};
    for (int k = 0; k < 4; ++k)
        for (unsigned x = 0; x < 256; ++x) {
            const unsigned expected = entry(2 * k, x & 15) + 16 * entry(2 * k + 1, x >> 4);
            ASSERT_EQ((*expanded[k])[x], expected) << "table " << k << " index " << x;
            const uint32_t shifted = expected << (8 * k);
            ASSERT_EQ(t.roundTable[k][x], (shifted << 11) | (shifted >> 21)) << "round table " << k << " index " << x;
        }
}

// The shared block transform: agrees with the model, and the decryption schedule inverts it.
TEST(Gosthash, BlockTransformAndInverse)
{
    std::mt19937 rng(3);
    TgostSboxTables tables;
    tables.build(gostTestSbox);
    const ModelHash model(gostTestSbox);
    for (int i = 0; i < 50; ++i) {
        ModelHash::B32 key{};
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        uint8_t block[8], enc[8], expect[8], back[8];
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        TgostRoundKeys K;
        gostEncryptionKeys(key.data(), K);
        gostTransformBlock(tables, K, block, enc);
        model.encrypt(key, block, expect);
        ASSERT_EQ(toHex(enc), toHex(expect));
        gostDecryptionKeys(key.data(), K);
        gostTransformBlock(tables, K, enc, back);
        ASSERT_EQ(toHex(back), toHex(block));
    }
}

TEST(Gosthash, PropertiesAndArgumentChecks)
{
    Tgosthash h;
    EXPECT_EQ(h.hashlength(), 32);
    EXPECT_EQ(h.algorithmname(), u"GOST 34.311-95");

    const std::vector<uint8_t> shortSbox(63), sbox(64), shortStart(31);
    EXPECT_THROW(Tgosthash{shortSbox}, std::invalid_argument);
    EXPECT_THROW(Tgosthash(sbox, shortStart), std::invalid_argument);

    // A range outside the data is refused before anything is fed.
    const std::vector<uint8_t> msg = bytesOf("abc");
    EXPECT_THROW(h.update(msg, 2, 2), std::out_of_range);
    EXPECT_THROW(h.update(msg, 4), std::out_of_range);
    EXPECT_THROW(h.update(msg, SIZE_MAX, 2), std::out_of_range);
    std::vector<uint8_t> small(31);
    EXPECT_THROW(h.doFinal(small), std::out_of_range);
    h.update(msg);
    Tgosthash fresh;
    fresh.update(msg);
    EXPECT_EQ(h.doFinal(), fresh.doFinal());
}

// Cross-check with the OpenSSL GOST provider's md_gost94 (CryptoPro parameters) on non-empty
// messages. The empty message is left out: the provider does not compress a block for it.
TEST(Gosthash, MatchesOpenSslGostProvider)
{
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* gost = OSSL_PROVIDER_load(nullptr, "gostprov");
    EVP_MD* md = gost != nullptr ? EVP_MD_fetch(nullptr, "md_gost94", nullptr) : nullptr;
    if (md == nullptr) {
        if (gost != nullptr) OSSL_PROVIDER_unload(gost);
        if (base != nullptr) OSSL_PROVIDER_unload(base);
        GTEST_SKIP() << "OpenSSL GOST provider (gostprov, md_gost94) cannot be loaded here";
    }
    std::mt19937 rng(77);
    Tgosthash h(fromHex(kCryptoProSbox));
    for (std::size_t n : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 1000u, 4096u, 10007u}) {
        for (int round = 0; round < 3; ++round) {
            const std::vector<uint8_t> msg = randomBytes(rng, n);
            std::vector<uint8_t> peer(32);
            unsigned int len = 0;
            ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), peer.data(), &len, md, nullptr), 1);
            ASSERT_EQ(len, 32u);
            h.update(msg);
            EXPECT_EQ(toHex(h.doFinal()), toHex(peer)) << "length " << n;
        }
    }
    EVP_MD_free(md);
    OSSL_PROVIDER_unload(gost);
    OSSL_PROVIDER_unload(base);
}

// A destroyed hash leaves nothing of its message in progress behind: the octets not yet compressed,
// the chaining value and the checksum of the compressed blocks are gone from the object's memory.
TEST(Gosthash, DestructorWipesTheMessageInProgress)
{
    alignas(Tgosthash) unsigned char storage[sizeof(Tgosthash)];
    auto* h = new (storage) Tgosthash();
    std::vector<uint8_t> secret(77);  // one block compressed, 45 octets pending
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(0xA0 + i);
    h->update(secret);
    TgosthashState state;
    h->saveState(state);
    ASSERT_NE(std::vector<uint8_t>(state.currentHash, state.currentHash + 32), std::vector<uint8_t>(32, 0));
    h->~Tgosthash();
    const auto contains = [&](std::span<const uint8_t> needle) {
        return std::search(storage, storage + sizeof storage, needle.begin(), needle.end()) != storage + sizeof storage;
    };
    EXPECT_FALSE(contains(std::span<const uint8_t>(secret).subspan(64)));  // pending octets
    EXPECT_FALSE(contains(std::span<const uint8_t>(state.currentHash, 32)));
    EXPECT_FALSE(contains(std::span<const uint8_t>(state.sigma, 32)));
    state.wipe();
}
