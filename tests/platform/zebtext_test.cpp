/*
 * Checks the zebtext helpers against fixed inputs. Text is converted between UTF-8 and UTF-16 in
 * both directions, and malformed bytes and unpaired surrogates become U+FFFD instead of failing. A
 * strict UTF-8 check runs over a table of valid and malformed byte strings. Control characters are
 * escaped so that text can be printed to a terminal. Each table row carries a label that gtest
 * prints when that row fails.
 */
#include <gtest/gtest.h>

#include "platform/zebtext.h"

TEST(ZebText, RoundTripsAndReplacesInvalidSequences)
{
    EXPECT_EQ(zebtext::fromUtf8("Тест-pass1"), u"Тест-pass1");
    EXPECT_EQ(zebtext::toUtf8(u"Переформатування ключів"), "Переформатування ключів");
    EXPECT_EQ(zebtext::fromUtf8("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
    // Each of the two bytes of the overlong form yields its own replacement character. This pins
    // how many U+FFFD are emitted for each bad byte, not just that some appear.
    EXPECT_EQ(zebtext::fromUtf8("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");  // overlong form
    // A sequence cut off at the end of the input yields a single replacement, even though two
    // bytes were read.
    EXPECT_EQ(zebtext::fromUtf8("\xE2\x82"), u"\uFFFD");               // truncated at the end
    // In the other direction, an unpaired high surrogate becomes the three-byte UTF-8 form of
    // U+FFFD.
    EXPECT_EQ(zebtext::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(ZebText, StrictUtf8CheckRefusesEveryMalformedForm)
{
    struct Case { std::string bytes; bool valid; const char* what; };
    // The valid rows sit on the lowest and highest value of each sequence length and on both sides
    // of the surrogate range. The invalid rows cover each way a sequence can be malformed. A range
    // check that is off by one therefore fails a specific labelled row.
    const Case cases[] = {
        {"", true, "empty"},
        {"Zq9-pass", true, "ASCII"},
        {"Тест-pass1", true, "Cyrillic"},
        {"\xC2\x80", true, "lowest two-byte form U+0080"},
        {"\xDF\xBF", true, "U+07FF"},
        {"\xE0\xA0\x80", true, "lowest three-byte form U+0800"},
        {"\xED\x9F\xBF", true, "U+D7FF, below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000, above the surrogates"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xF0\x90\x80\x80", true, "lowest four-byte form U+10000"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {std::string("a\0b", 3), true, "NUL is a valid code point"},
        {"\xD2\xE5\xF1\xF2", false, "cp1251 text"},
        {"\x80", false, "stray continuation byte"},
        {"a\xBF", false, "stray continuation byte after ASCII"},
        {"\xC0\xAF", false, "overlong two-byte form"},
        {"\xC1\xBF", false, "overlong two-byte form, highest"},
        {"\xE0\x9F\xBF", false, "overlong three-byte form"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four-byte form"},
        {"\xED\xA0\x80", false, "high surrogate U+D800"},
        {"\xED\xBF\xBF", false, "low surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", false, "surrogate pair spelt as two sequences"},
        {"\xF4\x90\x80\x80", false, "U+110000"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xFF", false, "byte FF"},
        {"\xE2\x82", false, "truncated at the end"},
        {"\xE2\x82" "a", false, "ASCII where a continuation byte belongs"},
        {"\xF0\x9F\x98", false, "four-byte form one byte short"},
        {"\xC3\xA9\xC3", false, "valid, then a lead byte with nothing after it"},
    };
    // EXPECT rather than ASSERT lets the loop run past a failing row, and the streamed label names
    // that row.
    for (const auto& c : cases) EXPECT_EQ(zebtext::isUtf8(c.bytes), c.valid) << c.what;
}

TEST(ZebText, EscapesControlsSoTerminalTextCannotActOnTheTerminal)
{
    struct Case {
        std::u16string in, out;
        bool controls;
    };
    // Each row gives the escaped text and, separately, whether hasControls must report a control.
    // The backslash row shows that escapeControls can change text that has no control in it, so an
    // output differing from its input does not imply true.
    const Case cases[] = {
        {u"Петренко Петро", u"Петренко Петро", false},
        {u"\x1b]0;title\x07\x1b[2J", u"\\x1b]0;title\\x07\\x1b[2J", true},
        {u"a\nb\tc\x7f", u"a\\x0ab\\x09c\\x7f", true},
        {u"\x85\x9b", u"\\x85\\x9b", true},                // C1 controls (NEL, CSI)
        {u"C:\\keys", u"C:\\\\keys", false},               // the backslash is doubled, not a control
        {std::u16string(1, char16_t(0xD800)) + u"x", u"\\ud800x", true},  // unpaired surrogate
        {u"\U0001F511", u"\U0001F511", false},              // a pair is kept
    };
    for (const auto& c : cases) {
        // The message is the expected output converted to UTF-8, so a failure prints readable text
        // instead of raw UTF-16 units.
        EXPECT_EQ(zebtext::escapeControls(c.in), c.out) << zebtext::toUtf8(c.out);
        EXPECT_EQ(zebtext::hasControls(c.in), c.controls) << zebtext::toUtf8(c.out);
    }
}
