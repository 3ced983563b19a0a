/*
 * Tests the whole conversion of a key folder into a .pfx container, an encrypted .p8c key and an
 * optional .p7b chain. Each test builds a TKeyFolder from a named fixture, points a fake UI at it
 * and calls runConversion, either through convert or convertWith or directly. It then checks the
 * outcome, the exact message or error text, and which files the folder holds afterwards. Write
 * failures are injected through a TFileOps subclass passed in TWriteOptions. Facts recorded with
 * each fixture supply the expected bytes and messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "app/appsupport.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;
using zebtest::fromHex;
using zebtest::readFile;

namespace {

// Keeps the fake UI together with the result, so a test can inspect both the outcome and every
// message and error the UI recorded during the run.
struct TRun {
    TFakeUi ui;
    TConversionResult result;
};

// Sets the fake UI's folder choice to the fixture directory and runs with default write options.
// The default root store path is not expected to exist, so the root must come from the key folder
// unless a test passes a real store.
TRun convert(TKeyFolder& folder, TConversionInputs in, const fs::path& rootStore = "/nonexistent-cacerts")
{
    TRun r;
    r.ui.folder = folder.dir;
    r.result = runConversion(in, rootStore, r.ui);
    return r;
}

// Fixed inputs with only the ZEB password set, so there is no alias and no separate container
// password. The caller chooses the write options, which is how failing file operations or a zero
// lock wait are injected.
TRun convertWith(TKeyFolder& folder, const TWriteOptions& options)
{
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    TRun r;
    r.ui.folder = folder.dir;
    r.result = runConversion(in, "/nonexistent-cacerts", r.ui, options);
    return r;
}

// Fails the n-th rename (and, when asked, every hard link) of the write phase.
class TFailingOps : public TFileOps {
public:
    // Each fail field is a 1-based call number. The counter is incremented before the comparison,
    // so zero never matches and disables that failure. For example, failRename = 3 lets two
    // renames through and fails the third with renameError.
    int failRename = 0, renameError = EIO, failWrite = 0;
    bool noLinks = false;
    // The counters are never reset, so one object serves exactly one conversion in the tests
    // below.
    int renames = 0, writes = 0;
    ssize_t write(int fd, const void* data, size_t size) override
    {
        if (++writes == failWrite) {
            // errno is set before returning -1, as the real call does, so that the conversion's
            // message can carry the strerror text of ENOSPC.
            errno = ENOSPC;
            return -1;
        }
        return TFileOps::write(fd, data, size);
    }
    int rename(const char* from, const char* to) override
    {
        if (++renames == failRename) {
            errno = renameError;
            return -1;
        }
        return TFileOps::rename(from, to);
    }
    int link(const char* from, const char* to) override
    {
        if (noLinks) {
            // With noLinks set, every hard link fails. The third write case below uses this so
            // that the files already replaced cannot be put back.
            errno = EPERM;
            return -1;
        }
        return TFileOps::link(from, to);
    }
};

// An empty container password is the default. The first test then reads the container back with
// kFixturePassword, which shows that the ZEB password is reused.
TConversionInputs inputs(std::u16string zeb = kFixturePassword, std::u16string p12 = u"")
{
    TConversionInputs in;
    in.zebPassword = TSecurePassword(std::move(zeb));
    in.pkcs12Password = TSecurePassword(std::move(p12));
    return in;
}

// Output names carry the local short date, so the tests rebuild the expected stem the same way at
// run time.
std::u16string today() { return shortDateForFileName(localNow()); }

// The written .pfx reads back with `password` and holds the key and the three certificates as the
// workflow puts them there.
void expectContainer(const TKeyFolder& folder, const fs::path& pfx, const std::u16string& password,
                     const std::vector<uint8_t>& expectedKey)
{
    // The integrity check must pass with the password and fail with one character appended, so a
    // MAC that did not depend on the password is caught.
    const auto bytes = readFile(pfx);
    tpkcs12envelope env(bytes, 0);
    EXPECT_TRUE(env.verifyintegrity(password));
    EXPECT_FALSE(env.verifyintegrity(password + u"x"));
    tpkcs12envdata key;
    ASSERT_TRUE(env.getKey(key));
    // The pkcs8 buffer can be longer than its content, so only the first pkcs8len bytes are
    // compared, both here and for the certificate bags.
    EXPECT_EQ(std::vector<uint8_t>(key.pkcs8.begin(), key.pkcs8.begin() + key.pkcs8len), expectedKey);
    EXPECT_EQ(key.friendlyname, u"petrenko");
    EXPECT_EQ(zebtest::toHex(std::vector<uint8_t>(key.localkeyid.begin(), key.localkeyid.begin() + key.localkeyidlen)),
              folder.fact("local_key_id_hex"));
    const char* files[3] = {"petrenko.cer", "ca.cer", "root.cer"};
    const std::u16string names[3] = {u"Сертификат для petrenko", u"Рабочий сертификат", u"Корневой сертификат"};
    // The three certificates are expected in owner, intermediate, root order, each under its own
    // friendly name.
    ASSERT_EQ(env.getbagsnumber(password), 3);
    for (int i = 0; i < 3; ++i) {
        tpkcs12envdata cert;
        ASSERT_TRUE(env.getcertandattrat(password, cert, i));
        EXPECT_EQ(std::vector<uint8_t>(cert.pkcs8.begin(), cert.pkcs8.begin() + cert.pkcs8len),
                  readFile(folder.dir / files[i]))
            << files[i];
        EXPECT_EQ(cert.friendlyname, names[i]);
        // A certificate bag that carried a local key id would fail here. Only the key bag is
        // checked against the fixture's id.
        EXPECT_EQ(cert.localkeyidlen, 0);
    }
}

} // namespace

TEST(Conversion, WritesTheThreeFilesAndTheContainerReadsBack)
{
    TKeyFolder folder("chain-163");
    TRun r = convert(folder, inputs());
    // When the outcome is wrong, the first recorded error is printed to show why.
    ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << zebtest::u8(r.ui.errors.empty() ? u"" : r.ui.errors[0]);
    const fs::path out = folder.dir / "mykeys";
    const std::u16string base = u"petrenko-" + today();
    EXPECT_EQ(r.result.pfxPath, out / pathFromText(base + u".pfx"));
    EXPECT_EQ(r.result.p8cPath, out / pathFromText(base + u".p8c"));
    EXPECT_EQ(r.result.p7bPath, out / pathFromText(base + u".p7b"));
    ASSERT_EQ(r.ui.messages.size(), 1u);
    // All three paths go into a single message, separated by blank lines, in the order pfx, p8c,
    // p7b.
    EXPECT_EQ(r.ui.messages[0], zebmsg::pfxWritten + pathToText(r.result.pfxPath) + u"\r\n\r\n" + zebmsg::p8cWritten +
                                    pathToText(r.result.p8cPath) + u"\r\n\r\n" + zebmsg::p7bWritten +
                                    pathToText(r.result.p7bPath));
    // Exactly three files are expected, so no temporary file may remain.
    EXPECT_EQ(folder.outputs().size(), 3u);

    // the .p8c is the first key, encrypted under the (reused) ZEB password; the second key is not written
    const auto p8c = readFile(r.result.p8cPath);
    Tpkcs8encryption dec;
    dec.setCZOmode(1);
    std::vector<uint8_t> plain;
    int plainLen = 0;
    // decrypt returns 0 on success and sets plainLen. The output vector is cut to that length
    // before it is compared.
    ASSERT_EQ(dec.decrypt(kFixturePassword, p8c, plainLen, plain), 0);
    plain.resize(static_cast<size_t>(plainLen));
    EXPECT_EQ(zebtest::toHex(plain), folder.fact("pkcs8_plain_hex"));

    // The .p8c bytes are used as the expected key bag, so the container must hold the very same
    // encrypted key that the .p8c file holds.
    expectContainer(folder, r.result.pfxPath, kFixturePassword, p8c);
    // The whole .p7b is compared with the fixture's bytes, which fixes both the certificate order
    // and the encoding.
    EXPECT_EQ(zebtest::toHex(readFile(r.result.p7bPath)), folder.fact("p7b_expected_hex"));
}

// The keys derived from passwords: the reader's key encryption, the certificates' encryption and the
// MAC, each derived once; the read-back decrypts and checks with the same keys instead of deriving
// them again. A PKCS#12 input is opened under the ZEB password, whose key the conversion reuses.
TEST(Conversion, EachPasswordKeyIsDerivedOnce)
{
    struct Case { const char* folder; std::u16string p12; int derived; };
    // A separate container password still gives three derivations. The PKCS#12 input gives one
    // more, and its key file name must be switched to key.pfx.
    for (const auto& c : {Case{"chain-163", u"", 3}, Case{"chain-163", u"другий", 3}, Case{"pfx-input", u"", 4}}) {
        TKeyFolder folder(c.folder);
        TConversionInputs in = inputs(kFixturePassword, c.p12);
        if (std::string(c.folder) == "pfx-input") in.keyFileName = u"key.pfx";
        // The scope must exist before convert runs, so that its counters cover every derivation
        // made inside the conversion.
        TDerivedKeyScope scope;  // the conversion's own scope joins this one
        TRun r = convert(folder, std::move(in));
        ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << c.folder;
        EXPECT_EQ(scope.derived(), c.derived) << c.folder;
        EXPECT_GE(scope.reused(), 3) << c.folder;  // MAC, certificates and key of the read-back at least
    }
}

TEST(Conversion, OtherCurvesAndExplicitParametersConvert)
{
    // Each fixture is converted with a separate container password, and the container is then read
    // back under that password.
    for (const char* name : {"chain-mixed", "chain-257-explicit-ok", "faults/testsbox-signature"}) {
        TKeyFolder folder(name);
        TRun r = convert(folder, inputs(kFixturePassword, u"другий пароль"));
        ASSERT_EQ(r.result.outcome, TConversionOutcome::written)
            << name << ": " << zebtest::u8(r.ui.errors.empty() ? (r.ui.messages.empty() ? u"" : r.ui.messages[0]) : r.ui.errors[0]);
        expectContainer(folder, r.result.pfxPath, u"другий пароль", readFile(r.result.p8cPath));
    }
}

// Broken signatures and expired certificates give chainInvalid. An owner that is a CA, or that has
// no key usage, is not found as an owner at all and gives chainNotFound with noOwner. Every case
// must show one message, no error and no output.
TEST(Conversion, EveryFailureGivesItsMessageAndWritesNothing)
{
    struct Case {
        const char* folder;
        std::u16string message;
        TConversionOutcome outcome;
    };
    const Case cases[] = {
        {"chain-257-explicit", zebmsg::chainSignature, TConversionOutcome::chainInvalid},
        {"faults/bad-owner-signature", zebmsg::chainSignature, TConversionOutcome::chainInvalid},
        {"faults/bad-root-signature", zebmsg::chainRootSignature, TConversionOutcome::chainInvalid},
        {"faults/expired-owner", zebmsg::chainExpired, TConversionOutcome::chainInvalid},
        {"faults/expired-root", zebmsg::chainRootExpired, TConversionOutcome::chainInvalid},
        {"faults/owner-is-ca", zebmsg::noOwner, TConversionOutcome::chainNotFound},
        {"faults/owner-no-keyusage", zebmsg::noOwner, TConversionOutcome::chainNotFound},
    };
    for (const auto& c : cases) {
        TKeyFolder folder(c.folder);
        // The fixture's recorded message must match the constant, so that a mismatch points to the
        // fixture rather than to the conversion.
        EXPECT_EQ(zebtest::u16(folder.fact("message")), c.message) << c.folder;  // the fixture agrees
        TRun r = convert(folder, inputs());
        EXPECT_EQ(r.result.outcome, c.outcome) << c.folder;
        ASSERT_EQ(r.ui.messages.size(), 1u) << c.folder;
        EXPECT_EQ(r.ui.messages[0], c.message) << c.folder;
        EXPECT_TRUE(r.ui.errors.empty()) << c.folder;
        EXPECT_TRUE(folder.outputs().empty()) << c.folder;
    }
}

TEST(Conversion, InputProblemsAreReportedBeforeAnyWork)
{
    TKeyFolder folder("chain-163");
    {
        TRun r = convert(folder, inputs(u""));
        // folderRequests of 0 proves that validation ran before the UI was asked for a folder.
        EXPECT_EQ(r.ui.folderRequests, 0);
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::zebPasswordRequired});
    }
    // Names that hold either kind of separator, or are "..", are refused, so an output name cannot
    // leave the output folder.
    for (const std::u16string alias : {u"../outside", u"a/b", u"..", u"sub\\name"}) {
        auto in = inputs();
        in.alias = alias;
        TRun r = convert(folder, in);
        EXPECT_EQ(r.result.outcome, TConversionOutcome::badInput);
        EXPECT_EQ(r.ui.folderRequests, 0);
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::badAlias});
    }
    {
        auto in = inputs();
        in.keyFileName = u"other.dat";  // the message names key-6.dat whatever was typed
        TRun r = convert(folder, in);
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::keyFileMissing});
    }
    {
        // A wrong password is detected only when the key is decoded, which gives its own outcome.
        TRun r = convert(folder, inputs(u"wrong password"));
        EXPECT_EQ(r.result.outcome, TConversionOutcome::keyDecodeFailed);
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::keyDecodeFailed});
    }
    {
        TFakeUi ui;  // cancelled folder choice: silent
        auto res = runConversion(inputs(), "/nonexistent", ui);
        EXPECT_EQ(res.outcome, TConversionOutcome::cancelled);
        EXPECT_TRUE(ui.messages.empty() && ui.errors.empty());
    }
    // None of the runs above may have written anything into the fixture.
    EXPECT_TRUE(folder.outputs().empty());
}

TEST(Conversion, PfxInputKeepsItsKeyBagAndUsesTheZebPassword)
{
    TKeyFolder folder("pfx-input");
    // The container password given here is not used. The key is opened with the ZEB password, and
    // a notice about the PKCS#12 input is the first of the two messages.
    auto in = inputs(kFixturePassword, u"ignored");
    in.keyFileName = u"key.pfx";
    TRun r = convert(folder, in);
    ASSERT_EQ(r.result.outcome, TConversionOutcome::written);
    ASSERT_EQ(r.ui.messages.size(), 2u);
    EXPECT_EQ(r.ui.messages[0], zebmsg::pfxInput);
    const auto keyBag = fromHex(folder.fact("key_bag_value_hex"));
    // The .p8c must equal the key bag value recorded in the input byte for byte, so the encrypted
    // key is copied as it is and not encrypted again.
    EXPECT_EQ(readFile(r.result.p8cPath), keyBag);
    expectContainer(folder, r.result.pfxPath, kFixturePassword, keyBag);
}

TEST(Conversion, AliasUntickedBoxAndSecondClick)
{
    TKeyFolder folder("chain-163");
    auto in = inputs();
    in.alias = u"work";
    // With the certificates not saved, p7bPath stays empty and only two files are written. The
    // alias replaces the name stem.
    in.saveCertificates = false;
    TRun first = convert(folder, in);
    ASSERT_EQ(first.result.outcome, TConversionOutcome::written);
    EXPECT_EQ(first.result.pfxPath.filename(), pathFromText(u"work-" + today() + u".pfx"));
    EXPECT_TRUE(first.result.p7bPath.empty());
    EXPECT_EQ(folder.outputs().size(), 2u);  // no .p7b
    expectContainer(folder, first.result.pfxPath, kFixturePassword, readFile(first.result.p8cPath));

    const auto before = readFile(first.result.pfxPath);
    TRun second = convert(folder, in);  // the same day: the files are replaced
    ASSERT_EQ(second.result.outcome, TConversionOutcome::written);
    EXPECT_EQ(second.result.pfxPath, first.result.pfxPath);
    // The second run replaces the files at the same paths rather than adding new ones.
    EXPECT_EQ(folder.outputs().size(), 2u);
    EXPECT_NE(readFile(second.result.pfxPath), before);  // fresh salt and IVs
}

TEST(Conversion, CertificateFilesAreChosenByNameAndExtension)
{
    {
        // a damaged .cer listed before the owner stops the search
        TKeyFolder folder("chain-163");
        // These few bytes do not decode as a certificate. The message must name this file.
        zebtest::writeFile(folder.dir / "a-damaged.cer", std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01});
        TRun r = convert(folder, inputs());
        EXPECT_EQ(r.result.outcome, TConversionOutcome::certificateError);
        ASSERT_EQ(r.ui.messages.size(), 1u);
        EXPECT_EQ(r.ui.messages[0], zebmsg::certificateDecodeFailed + u"a-damaged.cer");
    }
    {
        // listed after every match, it is never read; other spellings of the extension are ignored
        TKeyFolder folder("chain-163");
        zebtest::writeFile(folder.dir / "z-damaged.cer", std::vector<uint8_t>{0x00});
        zebtest::writeFile(folder.dir / "a-damaged.CER", std::vector<uint8_t>{0x00});
        zebtest::writeFile(folder.dir / "b-damaged.Crt", std::vector<uint8_t>{0x00});
        TRun r = convert(folder, inputs());
        EXPECT_EQ(r.result.outcome, TConversionOutcome::written);
    }
    {
        TKeyFolder folder("chain-163");
        // Once renamed to .CER, the owner's file is no longer considered, so no owner is found.
        fs::rename(folder.dir / "petrenko.cer", folder.dir / "petrenko.CER");
        TRun r = convert(folder, inputs());
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::noOwner});
    }
}

TEST(Conversion, IntermediateIsNeverTakenFromTheRootStore)
{
    // The intermediate is moved into a real store. The store is not searched for intermediates, so
    // the run still reports noIntermediate.
    TKeyFolder folder("chain-163");
    const fs::path store = zebtest::makeTempDir("zebcacerts");
    fs::rename(folder.dir / "ca.cer", store / "ca.cer");
    TRun r = convert(folder, inputs(), store);
    EXPECT_EQ(r.result.outcome, TConversionOutcome::chainNotFound);
    EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::noIntermediate});
    EXPECT_TRUE(folder.outputs().empty());
    // The temporary store is removed so that later tests do not see it.
    fs::remove_all(store);
}

TEST(Conversion, RootIsFoundInTheRootStore)
{
    TKeyFolder folder("chain-163");
    const fs::path store = zebtest::makeTempDir("zebcacerts");
    // Without the store the root cannot be found. Passing the store lets the same folder convert.
    fs::rename(folder.dir / "root.cer", store / "root.cer");
    TRun missing = convert(folder, inputs());
    EXPECT_EQ(missing.ui.messages, std::vector<std::u16string>{zebmsg::noRoot});
    TRun found = convert(folder, inputs(), store);
    EXPECT_EQ(found.result.outcome, TConversionOutcome::written);
    fs::remove_all(store);
}

// Each case changes a fresh fixture and returns the folder to choose. The listing taken after that
// change is compared with the listing after the run, so a created mykeys folder or a temporary
// file would show up.
TEST(Conversion, FoldersAndKeyFilesThatCannotBeUsedAreNamedAndNothingIsCreated)
{
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& dir)> prepare;  // returns the folder to choose
        std::u16string password;
        TConversionOutcome outcome;
        std::function<std::u16string(const fs::path& chosen)> message;
    };
    const fs::path keyName = "key-6.dat";
    // Removes key-6.dat, lets make put something else at that path, and chooses the fixture folder
    // itself.
    auto keyReplacedBy = [&](std::function<void(const fs::path&)> make) {
        return [=](const fs::path& dir) {
            fs::remove(dir / keyName);
            make(dir / keyName);
            return dir;
        };
    };
    const Case cases[] = {
        {"a folder that does not exist", [](const fs::path& dir) { return dir / "missing" / "deeper"; },
         kFixturePassword, TConversionOutcome::keyFileMissing,
         [](const fs::path& c) { return zebmsg::folderMissing + pathToText(c); }},
        {"a file chosen as the folder", [&](const fs::path& dir) { return dir / keyName; }, kFixturePassword,
         TConversionOutcome::keyFileMissing, [](const fs::path& c) { return zebmsg::folderMissing + pathToText(c); }},
        {"a wrong password", [](const fs::path& dir) { return dir; }, u"wrong password",
         TConversionOutcome::keyDecodeFailed, [](const fs::path&) { return zebmsg::keyDecodeFailed; }},
        {"a key file that is a folder", keyReplacedBy([](const fs::path& p) { fs::create_directory(p); }),
         kFixturePassword, TConversionOutcome::keyFileMissing,
         [&](const fs::path& c) { return zebmsg::keyFileNotRegular + pathToText(c / keyName); }},
        {"a key file that is a FIFO", keyReplacedBy([](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }),
         kFixturePassword, TConversionOutcome::keyFileMissing,
         [&](const fs::path& c) { return zebmsg::keyFileNotRegular + pathToText(c / keyName); }},
        {"a key file of 50 GB",
         keyReplacedBy([](const fs::path& p) {
             // ftruncate makes a 50 GB file without writing its data. The conversion must refuse
             // it by size, naming keyFileTooLarge.
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0600);
             EXPECT_EQ(::ftruncate(fd, 50LL * 1024 * 1024 * 1024), 0);
             ::close(fd);
         }),
         kFixturePassword, TConversionOutcome::keyDecodeFailed,
         [&](const fs::path& c) { return zebmsg::keyFileTooLarge + pathToText(c / keyName); }},
        {"a key file that loops", keyReplacedBy([](const fs::path& p) { fs::create_symlink(p, p); }), kFixturePassword,
         TConversionOutcome::keyFileMissing,
         [&](const fs::path& c) {
             // The link points at itself, so opening it fails with ELOOP, and the message carries
             // the system's text for that error.
             return zebmsg::keyFileUnreadable + pathToText(c / keyName) + u": " + zebtest::u16(std::strerror(ELOOP));
         }},
        {"a dangling mykeys link",
         [](const fs::path& dir) {
             // mykeys is a link to a target that does not exist. The check on gone at the end
             // makes sure that the conversion did not create the target through the link.
             fs::create_symlink(dir / "gone", dir / "mykeys");
             return dir;
         },
         kFixturePassword, TConversionOutcome::error,
         [](const fs::path& c) { return zebmsg::outputFolderDangling + pathToText(c / "mykeys"); }},
        {"a file named mykeys",
         [](const fs::path& dir) {
             zebtest::writeFile(dir / "mykeys", std::vector<uint8_t>{1});
             return dir;
         },
         kFixturePassword, TConversionOutcome::error,
         [](const fs::path& c) { return zebmsg::outputFolderNotFolder + pathToText(c / "mykeys"); }},
    };
    for (const auto& c : cases) {
        TKeyFolder folder("chain-163");
        std::vector<std::string> before;
        for (auto& e : fs::directory_iterator(folder.dir)) before.push_back(e.path().filename().string());
        const fs::path chosen = c.prepare(folder.dir);
        std::vector<std::string> prepared;
        for (auto& e : fs::directory_iterator(folder.dir)) prepared.push_back(e.path().filename().string());
        TFakeUi ui;
        ui.folder = chosen;
        // runConversion is called directly because the chosen folder is not always the fixture
        // directory.
        const TConversionResult r = runConversion(inputs(c.password), "/nonexistent-cacerts", ui);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(ui.messages, std::vector<std::u16string>{c.message(chosen)}) << c.what;
        EXPECT_TRUE(ui.errors.empty()) << c.what;
        std::vector<std::string> after;
        for (auto& e : fs::directory_iterator(folder.dir)) after.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so both listings are sorted before they are
        // compared.
        std::sort(prepared.begin(), prepared.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, prepared) << c.what;  // no folder and no file created
        EXPECT_FALSE(fs::exists(folder.dir / "gone")) << c.what;
    }
}

TEST(Conversion, AFailedWriteSaysWhichFilesTheFolderNowHolds)
{
    TKeyFolder folder("chain-163");
    // A first successful run creates the set of files that each failing run then tries to replace.
    // Their bytes are kept for comparison.
    TRun first = convert(folder, inputs());
    ASSERT_EQ(first.result.outcome, TConversionOutcome::written);
    const fs::path files[3] = {first.result.pfxPath, first.result.p8cPath, first.result.p7bPath};
    std::vector<uint8_t> old[3];
    for (int i = 0; i < 3; ++i) old[i] = readFile(files[i]);
    // Builds the error part of the message, with the strerror text between a colon and a full
    // stop.
    auto error = [](int e) { return u": " + zebtest::u16(std::strerror(e)) + u". "; };
    auto text = [](const fs::path& p) { return pathToText(p); };

    struct Case {
        const char* what;
        TFailingOps ops;
        std::u16string shown;
        int keptOld;  // files (from the first) that still hold the first run's bytes
    };
    TFailingOps diskFull, lastRename, lastRenameNoLinks;
    // The second write fails. The message names files[1], the .p8c, and all three old files stay
    // as they were.
    diskFull.failWrite = 2;
    // The third rename is the .p7b's. The two files already renamed are put back, so all three
    // still hold the old bytes.
    lastRename.failRename = 3;
    lastRenameNoLinks.failRename = 3;
    // With no links the earlier files cannot be put back. The .pfx and .p8c then hold new bytes,
    // only the .p7b keeps its old bytes, and the message lists both groups and asks for a repeat.
    lastRenameNoLinks.noLinks = true;
    Case cases[] = {
        {"disk full", diskFull, zebmsg::writeFailed + text(files[1]) + error(ENOSPC) + zebmsg::writeNothingReplaced, 3},
        {"the .p7b cannot be replaced", lastRename,
         zebmsg::writeFailed + text(files[2]) + error(EIO) + zebmsg::writeNothingReplaced, 3},
        {"the .p7b cannot be replaced and the others cannot be put back", lastRenameNoLinks,
         zebmsg::writeFailed + text(files[2]) + error(EIO) + zebmsg::writeSetBroken + text(files[0]) + u", " +
             text(files[1]) + u". " + zebmsg::writeSetKept + text(files[2]) + u". " + zebmsg::writeSetRepeat,
         1},
    };
    for (auto& c : cases) {
        // The same folder is used for every case, so each case depends on the earlier cases
        // leaving the first run's bytes in place.
        TRun r = convertWith(folder, TWriteOptions{&c.ops});
        EXPECT_EQ(r.result.outcome, TConversionOutcome::error) << c.what;
        EXPECT_TRUE(r.ui.messages.empty()) << c.what;
        EXPECT_EQ(r.ui.errors, std::vector<std::u16string>{c.shown}) << c.what;
        EXPECT_TRUE(r.result.pfxPath.empty()) << c.what;
        // The last keptOld files must hold the old bytes and the files before them must have
        // changed. For example, keptOld = 1 means files 0 and 1 are new and file 2 is old.
        for (int i = 3 - c.keptOld; i < 3; ++i) EXPECT_EQ(readFile(files[i]), old[i]) << c.what << " " << files[i];
        for (int i = 0; i < 3 - c.keptOld; ++i) EXPECT_NE(readFile(files[i]), old[i]) << c.what << " " << files[i];
        EXPECT_EQ(folder.outputs().size(), 3u) << c.what;  // no temporary left
    }
}

TEST(Conversion, AnotherConversionWritingTheFolderIsReportedNotInterleaved)
{
    TKeyFolder folder("chain-163");
    fs::create_directory(folder.dir / "mykeys");
    // An exclusive flock taken here, through a separate open of the mykeys folder, conflicts with
    // any other flock on that folder. A conversion with a zero wait must therefore give up at
    // once.
    const int holder = ::open((folder.dir / "mykeys").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    TRun busy = convertWith(folder, TWriteOptions{nullptr, std::chrono::milliseconds(0)});
    EXPECT_EQ(busy.result.outcome, TConversionOutcome::error);
    EXPECT_EQ(busy.ui.messages,
              std::vector<std::u16string>{zebmsg::outputFolderBusy + pathToText(folder.dir / "mykeys")});
    EXPECT_TRUE(folder.outputs().empty());
    ::close(holder);
    EXPECT_EQ(convertWith(folder, TWriteOptions{}).result.outcome, TConversionOutcome::written);
}

TEST(Conversion, ReadBackComparesEveryBagWithWhatWasMeantToGoIn)
{
    TKeyFolder folder("chain-163");
    TRun r = convert(folder, inputs());
    ASSERT_EQ(r.result.outcome, TConversionOutcome::written);
    const auto container = readFile(r.result.pfxPath);
    const auto key = readFile(r.result.p8cPath);
    const std::vector<std::vector<uint8_t>> certs = {readFile(folder.dir / "petrenko.cer"),
                                                     readFile(folder.dir / "ca.cer"), readFile(folder.dir / "root.cer")};
    const TX509Certificate owner(certs[0], 0), ca(certs[1], 0);

    // Copies the certificate list and changes one entry in the copy.
    auto changed = [&](int index, std::function<void(std::vector<uint8_t>&)> change) {
        auto c = certs;
        change(c[static_cast<size_t>(index)]);
        return c;
    };
    auto otherKey = key;
    // Flipping the lowest bit of the last byte gives a key of the same length that differs in a
    // single bit.
    otherKey.back() ^= 1;
    struct Case {
        const char* what;
        std::u16string password;
        const TX509Certificate* owner;
        std::vector<uint8_t> key;
        std::vector<std::vector<uint8_t>> certs;
        TReadBackOutcome outcome;
    };
    const Case cases[] = {
        {"as written", kFixturePassword, &owner, key, certs, TReadBackOutcome::ok},
        {"owner with a byte more", kFixturePassword, &owner, key,
         changed(0, [](auto& b) { b.push_back(0); }), TReadBackOutcome::integrity},
        {"intermediate one bit off", kFixturePassword, &owner, key,
         changed(1, [](auto& b) { b[b.size() / 2] ^= 1; }), TReadBackOutcome::integrity},
        {"root a byte short", kFixturePassword, &owner, key,
         changed(2, [](auto& b) { b.pop_back(); }), TReadBackOutcome::integrity},
        {"intermediate and root swapped", kFixturePassword, &owner, key, {certs[0], certs[2], certs[1]},
         TReadBackOutcome::integrity},
        {"a certificate fewer", kFixturePassword, &owner, key, {certs[0], certs[1]}, TReadBackOutcome::integrity},
        {"another key", kFixturePassword, &owner, otherKey, certs, TReadBackOutcome::integrity},
        {"another password", u"other", &owner, key, certs, TReadBackOutcome::integrity},
        {"a certificate of another key", kFixturePassword, &ca, key, certs, TReadBackOutcome::mismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readBackContainer(container, c.password, *c.owner, c.key, c.certs), c.outcome) << c.what;
}

TEST(Conversion, ANewKeyNameWithControlCharactersIsRefused)
{
    TKeyFolder folder("chain-163");
    // ESC and BEL, tab, newline, DEL and the C1 CSI character are each refused, and mykeys is
    // never created.
    for (const std::u16string alias : {u"ключ\x1b]0;title\x07", u"a\tb", u"line\nbreak", u"del\x7f", u"c1\u009b2J"}) {
        TConversionInputs in = inputs();
        in.alias = alias;
        TRun r = convert(folder, std::move(in));
        EXPECT_EQ(r.result.outcome, TConversionOutcome::badInput) << zebtest::u8(alias);
        EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::aliasHasControls}) << zebtest::u8(alias);
        EXPECT_FALSE(fs::exists(folder.dir / "mykeys"));
    }
}

// A failure before any output is in place must not leave behind a mykeys folder created by this
// run. A mykeys folder that already existed must stay.
TEST(Conversion, AFailureBeforeAnythingIsWrittenLeavesNoEmptyMykeys)
{
    struct Case {
        const char* what;
        bool mykeysBefore;
        int failWrite;        // the n-th write fails (disk full)
        std::u16string alias; // a name the file system cannot hold
    };
    const Case cases[] = {
        {"disk full on the first file", false, 1, u""},
        {"a new key name too long for the file system", false, 0, std::u16string(250, u'k')},
        {"a mykeys that was there stays", true, 1, u""},
    };
    for (const auto& c : cases) {
        TKeyFolder folder("chain-163");
        if (c.mykeysBefore) fs::create_directory(folder.dir / "mykeys");
        TFailingOps ops;
        ops.failWrite = c.failWrite;
        TConversionInputs in = inputs();
        in.alias = c.alias;
        TRun r;
        r.ui.folder = folder.dir;
        r.result = runConversion(in, "/nonexistent-cacerts", r.ui, TWriteOptions{&ops});
        EXPECT_EQ(r.result.outcome, TConversionOutcome::error) << c.what;
        ASSERT_EQ(r.ui.errors.size(), 1u) << c.what;
        // Each case reports that nothing was replaced.
        EXPECT_NE(r.ui.errors[0].find(zebmsg::writeNothingReplaced), std::u16string::npos) << c.what;
        EXPECT_EQ(fs::exists(folder.dir / "mykeys"), c.mykeysBefore) << c.what;
        EXPECT_TRUE(folder.outputs().empty()) << c.what;
    }
}

TEST(Conversion, NamesFromTheFolderAreShownEscapedAndBytesThatAreNotTextNeverBecomeReplacementCharacters)
{
    {
        // a certificate file whose name is cp1251 bytes: the new names and the friendly name say which bytes
        TKeyFolder folder("chain-163");
        fs::rename(folder.dir / "petrenko.cer", folder.dir / "\xcf\xe5\xf2\xf0.cer");
        TRun r = convert(folder, inputs());
        ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << (r.ui.errors.empty() ? "" : zebtest::u8(r.ui.errors[0]));
        // Each byte that is not text is written as \x and two hex digits. This is the stem of the
        // new file name and also the friendly name.
        const std::u16string stem = u"\\xcf\\xe5\\xf2\\xf0";
        EXPECT_EQ(r.result.pfxPath.filename(), pathFromText(stem + u"-" + today() + u".pfx"));
        tpkcs12envelope env(readFile(r.result.pfxPath), 0);
        tpkcs12envdata key;
        ASSERT_TRUE(env.getKey(key));
        EXPECT_EQ(key.friendlyname, stem);
        // No byte may turn into U+FFFD, because that would lose which byte was there.
        EXPECT_EQ(key.friendlyname.find(u'\uFFFD'), std::u16string::npos);
        // and the message shows the path with the escape doubled, so that it cannot be taken for the bytes
        ASSERT_FALSE(r.ui.messages.empty());
        // In the source, each "\\\\" is two backslash characters, so the message must show the
        // escape with its backslash doubled.
        EXPECT_NE(r.ui.messages.back().find(u"\\\\xcf\\\\xe5"), std::u16string::npos) << zebtest::u8(r.ui.messages.back());
    }
    {
        // a file that is not a certificate, named to set the terminal's title and clear its screen
        TKeyFolder folder("chain-163");
        // The content does not decode as a certificate. The name holds ESC and BEL, which must not
        // reach the message as they are.
        zebtest::writeFile(folder.dir / "a\x1b]0;owned\x07\x1b[2J.cer", std::vector<uint8_t>{0x30, 0x03, 1, 2, 3});
        TRun r = convert(folder, inputs());
        EXPECT_EQ(r.result.outcome, TConversionOutcome::certificateError);
        ASSERT_EQ(r.ui.messages.size(), 1u);
        // The control characters appear as \x1b and \x07, while the printable characters of the
        // name stay as they are.
        EXPECT_EQ(r.ui.messages[0], zebmsg::certificateDecodeFailed + u"a\\x1b]0;owned\\x07\\x1b[2J.cer");
    }
}
