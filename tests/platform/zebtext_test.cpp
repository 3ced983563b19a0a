#include <gtest/gtest.h>

#include "platform/zebtext.h"

TEST(ZebText, RoundTripsAndReplacesInvalidSequences)
{
    EXPECT_EQ(zebtext::fromUtf8("Тест-pass1"), u"Тест-pass1");
    EXPECT_EQ(zebtext::toUtf8(u"Переформатування ключів"), "Переформатування ключів");
    EXPECT_EQ(zebtext::fromUtf8("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
    EXPECT_EQ(zebtext::fromUtf8("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");  // overlong form
    EXPECT_EQ(zebtext::fromUtf8("\xE2\x82"), u"\uFFFD");               // truncated at the end
    EXPECT_EQ(zebtext::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
