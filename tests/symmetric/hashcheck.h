#pragma once
// Shared check for the hash adapter tests: a digest computed in one piece, in pseudo-random pieces
// through every update shape, and after a reset that drops an unfinished message must all equal
// the expected value. Engine adapters need reset after doFinal; the check calls it every time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "symmetric/HASHALGv3.h"

namespace hashcheck {

struct Vector {
    std::string message;
    const char* digest;
};

inline void expectDigests(Thash& h, const std::vector<Vector>& vectors)
{
    std::mt19937 rng(42);
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.message.size() > 64 ? v.message.substr(0, 64) + "..." : v.message);
        const std::vector<uint8_t> msg(v.message.begin(), v.message.end());
        h.reset();
        h.update(msg);
        EXPECT_EQ(zebtest::toHex(h.doFinal()), v.digest);

        h.reset();
        std::size_t pos = 0;
        while (pos < msg.size()) {
            const std::size_t left = msg.size() - pos;
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, left < 300 ? left : 300)(rng);
            switch (rng() % 4) {
            case 0: h.update(msg, pos, n); break;
            case 1: h.update(std::span<const uint8_t>(msg).subspan(pos), n); break;
            case 2: h.update(std::span<const uint8_t>(msg).subspan(pos, n)); break;
            default: h.update(msg.data() + pos, n); break;
            }
            pos += n;
        }
        EXPECT_EQ(zebtest::toHex(h.doFinal()), v.digest) << "in pieces";

        h.reset();
        h.update(std::vector<uint8_t>{1, 2, 3});
        h.reset();
        h.update(msg);
        EXPECT_EQ(zebtest::toHex(h.doFinal()), v.digest) << "after reset";
    }
}

} // namespace hashcheck
