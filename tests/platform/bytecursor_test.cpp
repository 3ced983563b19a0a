/*
 * Checks the bounds test that decides whether count bytes starting at pos fit in a buffer of size
 * bytes. Also checks a cursor that reads big-endian integers and refuses to read or seek past its
 * end.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/bytecursor.h"

TEST(ByteCursor, AvailabilityIsOverflowSafe)
{
    struct Case { std::size_t size; long long pos, count; bool ok; };
    // In the LLONG_MAX rows pos + count would overflow a long long, yet each must still be
    // reported as unavailable.
    const Case cases[] = {
        {10, 0, 10, true},  {10, 10, 0, true},  {10, 9, 2, false}, {10, 11, 0, false},
        {10, -1, 1, false}, {10, 0, -1, false}, {10, 5, LLONG_MAX, false},
        {10, LLONG_MAX, 1, false}, {0, 0, 0, true}, {0, 0, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesAvailable(c.size, c.pos, c.count), c.ok) << c.size << " " << c.pos << " " << c.count;
}

TEST(ByteCursor, ReadsStopAtTheEnd)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    TByteCursor cur{std::span<const uint8_t>(bytes)};
    uint32_t v = 0;
    EXPECT_TRUE(cur.readUint(2, v));
    EXPECT_EQ(v, 0x0102u);
    EXPECT_FALSE(cur.readUint(2, v));  // only one byte left
    EXPECT_EQ(cur.pos(), 2u);          // a failed read does not move
    uint8_t b = 0;
    EXPECT_TRUE(cur.readByte(b));
    EXPECT_EQ(b, 0x03);
    EXPECT_FALSE(cur.readByte(b));
    EXPECT_FALSE(cur.seek(4));
}
