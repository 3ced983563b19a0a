#include <gtest/gtest.h>

#include "app/core/zebcasefold.h"
#include "support/testsupport.h"

TEST(ZebCaseFold, NamesThatACaseInsensitiveFileSystemTakesForOne)
{
    struct Case {
        std::u16string a, b;
        bool same;
    };
    const Case cases[] = {
        {u"Петренко", u"ПЕТРЕНКО", true},         // Cyrillic
        {u"Їжак-Ґанок-Єва", u"їжак-ґанок-єва", true},  // the Ukrainian letters outside the Russian alphabet
        {u"petrenko", u"PETRENKO", true},
        {u"Ωμέγα", u"ΩΜΈΓΑ", true},                // Greek with a tonos
        {u"ΣΟΦΟΣ", u"σοφος", true},               // final sigma
        {u"\u1E9E", u"\u00DF", true},              // capital sharp s folds to ß
        {u"\U00010400", u"\U00010428", true},      // Deseret, outside the BMP
        {u"Straße", u"STRASSE", false},            // one character for one, never two
        {u"Петренко", u"Петренко2", false},
        {u"Петренко", u"Петренкo", false},         // the last "o" is Latin
        {u"i", u"\u0130", false},                  // dotted capital I has no simple folding
        {u"", u"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.same) << zebtest::u8(c.a) << " / " << zebtest::u8(c.b);
}

TEST(ZebCaseFold, FoldingKeepsWhatHasNoCaseAndLoneSurrogates)
{
    EXPECT_EQ(foldCase(u"КЛЮЧ-13.12.2026 (2)"), u"ключ-13.12.2026 (2)");
    const std::u16string lone{u'A', char16_t(0xD801), u'B', char16_t(0xDC00)};
    EXPECT_EQ(foldCase(lone), (std::u16string{u'a', char16_t(0xD801), u'b', char16_t(0xDC00)}));
    EXPECT_EQ(foldCase(u"\U0001F511 Ключ"), u"\U0001F511 ключ");  // an emoji stays a pair
}
