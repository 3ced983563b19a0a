// Secret containers: plain buffers handed over are wiped, contents survive growth and moves, and a
// moved-from password is left empty.
#include "platform/securewipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test reads plain after the move. The handed-over vector must keep its size but hold only
// zero bytes, so no plain copy of the secret is left behind.
TEST(SecureBytes, TakesOverAPlainVectorAndWipesIt)
{
    const std::vector<uint8_t> secret{0x11, 0x22, 0x33, 0x44, 0x55};
    {
        std::vector<uint8_t> plain = secret;
        const TSecureBytes held(std::move(plain));
        EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), secret);
        EXPECT_EQ(plain, std::vector<uint8_t>(secret.size(), 0)) << "constructor left the plain copy";
    }
    {
        std::vector<uint8_t> plain = secret;
        TSecureBytes held{0x99};
        held = std::move(plain);
        EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), secret);
        EXPECT_EQ(plain, std::vector<uint8_t>(secret.size(), 0)) << "assignment left the plain copy";
    }
}

// 5000 push_back calls go through several reallocations and the content must come through intact.
// i * 7 wraps to a byte, so i = 40 stores 24.
TEST(SecureBytes, KeepsItsContentThroughGrowthCopiesAndMoves)
{
    TSecureBytes grown;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 5000; ++i) {
        grown.push_back(static_cast<uint8_t>(i * 7));
        expected.push_back(static_cast<uint8_t>(i * 7));
    }
    const TSecureBytes copy = grown;
    const TSecureBytes moved = std::move(grown);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.end()), expected);
    EXPECT_EQ(std::vector<uint8_t>(moved.begin(), moved.end()), expected);
    EXPECT_EQ(std::vector<uint8_t>(moved.span().begin(), moved.span().end()), expected);
}

TEST(SecurePassword, WipesWhatItTakesOverAndEmptiesWhatItLeaves)
{
    // a short text stays inside the string object, a long one lives on the heap
    for (const std::u16string& text : {std::u16string(u"пароль"), std::u16string(u"довгий пароль, що не вміщається в об'єкт")}) {
        std::u16string plain = text;
        TSecurePassword password(std::move(plain));
        EXPECT_EQ(password.view(), text);
        // The taken-over string keeps its length, but every code unit is zeroed. This holds for
        // both the in-object text and the heap-held text.
        EXPECT_EQ(plain, std::u16string(text.size(), u'\0'));

        const TSecurePassword copy = password;
        TSecurePassword moved = std::move(password);
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(password.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified

        TSecurePassword assigned(std::u16string_view(u"x"));
        assigned = std::move(moved);
        EXPECT_EQ(assigned.view(), text);
        EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
        // == compares contents: assigned and copy are separate objects that hold the same text.
        EXPECT_TRUE(assigned == copy);

        // After clear the object stays usable and reports empty.
        assigned.clear();
        EXPECT_TRUE(assigned.empty());
    }
}

TEST(SecurePassword, BuildsUpCharacterByCharacter)
{
    TSecurePassword typed;
    for (char16_t c : std::u16string_view(u"Тест-pass1")) typed.push_back(c);
    typed.append(u"!");
    EXPECT_EQ(typed.view(), u"Тест-pass1!");
    // size counts UTF-16 code units. Every character here is one unit, so 10 pushes plus one
    // appended character give 11.
    EXPECT_EQ(typed.size(), 11u);
    // The implicit conversion to a view points at the password's own buffer rather than at a copy,
    // as the equal data pointers show.
    const std::u16string_view asView = typed;
    EXPECT_EQ(asView.data(), typed.data());
}

} // namespace
