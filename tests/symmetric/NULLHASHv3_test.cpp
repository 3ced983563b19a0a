// Null hash: the first update since the last reset, cut or zero-filled to 32 octets.
#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "symmetric/NULLHASHv3.h"

namespace {

// Builds n octets counting up from start, wrapping through the uint8_t cast, so seq(3, 254) gives
// 254, 255, 0.
std::vector<uint8_t> seq(std::size_t n, uint8_t start = 1)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
    return v;
}

} // namespace

TEST(Nullhash, FirstUpdateOnly)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> updates;
        std::vector<uint8_t> expected;
    };
    // Every case passed here has at most 20 octets, so resize only zero-fills up to the 32-octet
    // digest and never cuts.
    auto padded = [](std::vector<uint8_t> v) {
        v.resize(32, 0);
        return v;
    };
    const Case cases[] = {
        {"20 octets", {seq(20)}, padded(seq(20))},
        {"40 octets", {seq(40)}, seq(32)},
        {"10 then 10", {seq(10), seq(10, 100)}, padded(seq(10))},
        {"nothing", {}, std::vector<uint8_t>(32, 0)},
        {"empty first update wins", {{}, seq(32)}, std::vector<uint8_t>(32, 0)},
    };
    // One object runs every case in turn, so each doFinal must start a new message, or a case
    // would see an earlier case's first update.
    Tnullhash h;
    EXPECT_EQ(h.hashlength(), 32);
    EXPECT_EQ(h.algorithmname(), u"NULLHASH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& u : c.updates) h.update(u);
        EXPECT_EQ(zebtest::toHex(h.doFinal()), zebtest::toHex(c.expected));
    }
}

// Every update shape takes the same octets; doFinal and reset both start a new message.
TEST(Nullhash, ShapesAndReset)
{
    const std::vector<uint8_t> data = seq(50);
    // seq(50) holds values 1 to 50, so offsets 5 to 36 are the values 6 to 37.
    const std::vector<uint8_t> expected(data.begin() + 5, data.begin() + 37);
    Tnullhash h;
    h.update(data, 5, 40);
    EXPECT_EQ(h.doFinal(), expected);
    h.update(std::span<const uint8_t>(data).subspan(5), 32);
    EXPECT_EQ(h.doFinal(), expected);
    h.update(data.data() + 5, 40);
    EXPECT_EQ(h.doFinal(), expected);

    h.update(seq(32, 200));
    // The reset drops the pending 200-based update, so the next update counts as the first.
    h.reset();
    h.update(std::span<const uint8_t>(data).subspan(5, 32));
    EXPECT_EQ(h.doFinal(), expected);

    // The range starting at offset 40 does not fit in the 50 octets.
    EXPECT_THROW(h.update(data, 40, 11), std::out_of_range);
    // One octet short of the 32-octet digest.
    std::vector<uint8_t> small(31);
    EXPECT_THROW(h.doFinal(small), std::out_of_range);
}
