#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/core/zebfiles.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

TEST(ZebFiles, PlainFileNames)
{
    struct Case { std::u16string name; bool plain; };
    const Case cases[] = {
        {u"work", true},        {u"робочий ключ", true}, {u"a.b", true},     {u"", false},
        {u".", false},          {u"..", false},         {u"../x", false},   {u"a/b", false},
        {u"a\\b", false},       {u"x..y", false},       {std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << zebtest::u8(c.name);
}

TEST(ZebFiles, CandidatesAreMatchedExactlyAndTakenInNameOrder)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    for (const char* n : {"b.cer", "a.crt", "c.CER", "d.Crt", "e.cer.bak", "f.der", "g"})
        zebtest::writeFile(dir / n, std::vector<uint8_t>{1});
    fs::create_directory(dir / "h.cer");  // a folder is never a candidate
    std::vector<std::string> names;
    for (const auto& p : listFilesWithExtensions(dir, {".crt", ".cer"})) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.crt", "b.cer"}));
    EXPECT_TRUE(listFilesWithExtensions(dir / "missing", {".cer"}).empty());
    fs::remove_all(dir);
}

TEST(ZebFiles, AtomicWritesReplaceWholeFilesAndLeaveNothingBehindOnFailure)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const auto target = dir / "out.pfx";
    writeFileAtomically(target, std::vector<uint8_t>(100, 0xAA));
    writeFileAtomically(target, std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new key file is its owner's only
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

    EXPECT_THROW(writeFileAtomically(dir / "missing" / "out.pfx", std::vector<uint8_t>{1}), zebfileexception);
    EXPECT_THROW(readWholeFile(dir / "missing.dat"), zebfileexception);
    EXPECT_THROW(readWholeFile(dir), zebfileexception);
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    fs::remove_all(dir);
}

TEST(ZebFiles, DateTextHoldsNoCharacterAFileNameCannotHold)
{
    const std::u16string text = shortDateForFileName(46369.5);  // 13.12.2026 in the fall-back form
    EXPECT_FALSE(text.empty());
    for (char16_t c : text) EXPECT_TRUE(c != u'/' && c != u'\\' && c != u':' && c >= 0x20);
    EXPECT_EQ(text, u"13.12.2026");
}
