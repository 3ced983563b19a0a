// Behaviour shared by the engine adapters (SHA-1, SHA-2, MD5): no restart in doFinal, the
// "Hash not initialized" failure, reset, and the range checks of the update shapes.
#include <gtest/gtest.h>

#include <memory>

#include "support/testsupport.h"
#include "symmetric/md5mdunitv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

namespace {

struct Adapter {
    const char* name;
    std::unique_ptr<Thash> (*make)();
    const char* emptyDigest;
};

template <class T>
std::unique_ptr<Thash> makeHash()
{
    return std::make_unique<T>();
}

const Adapter kAdapters[] = {
    {"SHA1", makeHash<Tsha1md>, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA256", makeHash<Tsha256md>, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA384", makeHash<Tsha384md>,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"SHA512", makeHash<Tsha512md>,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"MD5", makeHash<Tmd5md>, "d41d8cd98f00b204e9800998ecf8427e"},
};

template <class F>
void expectNotInitialized(F&& f)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const hashengineexception& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
}

} // namespace

// After doFinal an adapter must be reset: feeding or finishing fails, reset gives the empty message.
TEST(Enginehash, FinishedAdapterNeedsReset)
{
    for (const Adapter& a : kAdapters) {
        SCOPED_TRACE(a.name);
        auto h = a.make();
        h->update(std::vector<uint8_t>{'a', 'b', 'c'});
        const std::vector<uint8_t> first = h->doFinal();
        EXPECT_NE(zebtest::toHex(first), a.emptyDigest);
        expectNotInitialized([&] { h->doFinal(); });
        expectNotInitialized([&] { h->update(std::vector<uint8_t>{1}); });
        expectNotInitialized([&] { h->update("x", 1); });
        h->reset();
        EXPECT_EQ(zebtest::toHex(h->doFinal()), a.emptyDigest);
        // The failure is a library exception.
        EXPECT_THROW(h->doFinal(), zebexception);
    }
}

// Ranges outside the data and short digest buffers are refused without disturbing the message.
TEST(Enginehash, RangeChecks)
{
    for (const Adapter& a : kAdapters) {
        SCOPED_TRACE(a.name);
        auto h = a.make();
        const std::vector<uint8_t> data = {1, 2, 3, 4};
        EXPECT_THROW(h->update(data, 3, 2), std::out_of_range);
        EXPECT_THROW(h->update(data, 5), std::out_of_range);
        std::vector<uint8_t> small(static_cast<std::size_t>(h->hashlength() - 1));
        EXPECT_THROW(h->doFinal(small), std::out_of_range);
        EXPECT_EQ(zebtest::toHex(h->doFinal()), a.emptyDigest);
    }
}
