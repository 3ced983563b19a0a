#include <gtest/gtest.h>

#include <cstdlib>

#include "app/appsupport.h"
#include "app/core/rootstore.h"
#include "app/core/zebmessages.h"

namespace fs = std::filesystem;

TEST(RootStore, FoldersInSearchOrder)
{
    struct Case {
        const char* exe;
        const char* xdgDataHome;
        const char* home;
        std::vector<fs::path> expected;
    };
    const Case cases[] = {
        // installed package
        {"/usr/bin/zebkeyconverter", nullptr, "/home/ola",
         {"/home/ola/.local/share/zebkeyconverter/cacerts", "/usr/bin/cacerts", "/usr/share/zebkeyconverter/cacerts"}},
        {"/usr/bin/zebkeyconverter", "/data/ola", "/home/ola",
         {"/data/ola/zebkeyconverter/cacerts", "/usr/bin/cacerts", "/usr/share/zebkeyconverter/cacerts"}},
        // a relative XDG_DATA_HOME is ignored
        {"/opt/z/bin/zebkeyconverter-cli", "rel/data", "/home/ola",
         {"/home/ola/.local/share/zebkeyconverter/cacerts", "/opt/z/bin/cacerts", "/opt/z/share/zebkeyconverter/cacerts"}},
        // build tree, no home at all
        {"/src/build/release/zebkeyconverter", nullptr, nullptr,
         {"/src/build/release/cacerts", "/src/build/share/zebkeyconverter/cacerts"}},
        // a program in the root folder has no prefix above it
        {"/zebkeyconverter", nullptr, nullptr, {"/cacerts"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rootStoreFolders(c.exe, c.xdgDataHome, c.home), c.expected) << c.exe;
}

TEST(RootStore, DefaultListFollowsTheEnvironmentAndTheRunningProgram)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/tmp/zebxdg", 1);
    const auto folders = defaultRootStoreFolders();
    if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], fs::path("/tmp/zebxdg/zebkeyconverter/cacerts"));
    EXPECT_EQ(folders[1], fs::read_symlink("/proc/self/exe").parent_path() / "cacerts");
}

TEST(RootStore, FoldersAreSearchedInOrderAfterTheKeyFolder)
{
    TKeyFolder folder("chain-163");
    const fs::path base = zebtest::makeTempDir("zebstores");
    const fs::path missing = base / "missing", empty = base / "empty", withRoot = base / "roots",
                   damaged = base / "damaged";
    fs::create_directories(empty);
    fs::create_directories(withRoot);
    fs::create_directories(damaged);
    fs::rename(folder.dir / "root.cer", withRoot / "root.cer");
    zebtest::writeFile(damaged / "bad.cer", std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01});

    std::vector<std::u16string> allMessages;
    auto convert = [&](std::vector<fs::path> stores) {
        TFakeUi ui;
        ui.folder = folder.dir;
        TConversionInputs in;
        in.zebPassword = TSecurePassword(kFixturePassword);
        const auto result = runConversion(in, stores, ui);
        allMessages = ui.messages;
        return std::make_pair(result.outcome, ui.messages.empty() ? std::u16string() : ui.messages.back());
    };
    // missing and empty folders are passed over
    EXPECT_EQ(convert({missing, empty, withRoot}).first, TConversionOutcome::written);
    // the search stops at the first folder holding the root: a damaged file after it is never read ...
    EXPECT_EQ(convert({withRoot, damaged}).first, TConversionOutcome::written);
    // ... and one before it is passed over with a warning naming the store and the file: a root store
    // is not the key folder
    const auto [outcome, message] = convert({damaged, withRoot});
    EXPECT_EQ(outcome, TConversionOutcome::written);
    ASSERT_EQ(allMessages.size(), 2u);
    EXPECT_EQ(allMessages[0], zebmsg::rootStoreFilePassedOver + pathToText(damaged / "bad.cer"));
    // with no root anywhere, the warning comes before the usual message
    EXPECT_EQ(convert({damaged}).second, zebmsg::noRoot);
    EXPECT_EQ(allMessages.front(), zebmsg::rootStoreFilePassedOver + pathToText(damaged / "bad.cer"));
    EXPECT_EQ(convert({missing, empty}).second, zebmsg::noRoot);
    EXPECT_EQ(convert({}).second, zebmsg::noRoot);
    fs::remove_all(base);
}
