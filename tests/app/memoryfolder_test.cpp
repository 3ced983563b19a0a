// The conversion over files held in memory (the page's way in): the same workflow as on disk, the
// same outcomes and texts with file names instead of paths, the same outputs but for random salts
// and IVs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/appsupport.h"
#include "app/core/certfiles.h"
#include "app/core/memoryfolder.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"

namespace fs = std::filesystem;
using zebtest::readFile;
using zebtest::toHex;
using Bytes = std::vector<uint8_t>;

namespace {

// The files of tests/data/keys/<name> as the page would hand them over (expected.json aside), in name order.
std::vector<TNamedFile> filesOf(const std::string& name)
{
    std::vector<TNamedFile> files;
    // directory_iterator gives no fixed order, so the list is sorted by name below.
    for (const auto& e : fs::directory_iterator(zebtest::dataPath("keys/" + name))) {
        const std::string file = e.path().filename().string();
        // expected.json holds the fixture's facts and is not an input file, so it is never handed
        // to the conversion.
        if (file != "expected.json") files.push_back({file, TSecureBytes(readFile(e.path()))});
    }
    std::sort(files.begin(), files.end(), [](const TNamedFile& a, const TNamedFile& b) { return a.name < b.name; });
    return files;
}

// The fixture folders: every folder under tests/data/keys with an expected.json.
std::vector<std::string> fixtureFolders()
{
    std::vector<std::string> names;
    const fs::path root = zebtest::dataPath("keys");
    // The walk is recursive, so a nested folder appears as a path relative to keys. The sort makes
    // the order of folders fixed across file systems.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == "expected.json") names.push_back(e.path().parent_path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the password, the key file's name and the second-key flag are set. Every other input keeps
// its default.
TConversionInputs inputs(const std::string& keyFile = "key-6.dat", bool secondKey = false)
{
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    in.keyFileName = zebtest::u16(keyFile);
    in.saveSecondKey = secondKey;
    return in;
}

// The date part of output names such as petrenko-<date>.pfx. It is computed when the expectation
// is built.
std::u16string today() { return shortDateForFileName(localNow()); }

// Every text the disk run showed, messages first (a run shows either kind, never both), with the
// output folder's path taken out of it: what the page shows for the same run.
std::vector<TShownText> shownWithoutFolder(const TFakeUi& ui, const fs::path& outputFolder)
{
    // Taking the text of folder/x and dropping the final x leaves the folder with its trailing
    // separator. Removing that text turns each full path into a bare file name.
    const std::u16string prefix = pathToText(outputFolder / "x");
    const std::u16string folderText = prefix.substr(0, prefix.size() - 1);
    std::vector<TShownText> shown;
    auto add = [&](std::u16string text, bool error) {
        // The search restarts at the erase position, so occurrences that follow one another are
        // all removed.
        for (auto at = text.find(folderText); at != std::u16string::npos; at = text.find(folderText, at))
            text.erase(at, folderText.size());
        shown.push_back({text, error});
    };
    // Messages are added before errors. Since a run shows only one kind, this order matches the
    // run's own.
    for (const auto& m : ui.messages) add(m, false);
    for (const auto& e : ui.errors) add(e, true);
    return shown;
}

// Keeps the texts of one kind in their shown order, so the two runs can be compared kind by kind.
std::vector<std::u16string> textsOf(const std::vector<TShownText>& shown, bool error)
{
    std::vector<std::u16string> texts;
    for (const auto& s : shown)
        if (s.error == error) texts.push_back(s.text);
    return texts;
}

// Returns null when no output has that name. expectSameSet asserts on that before using the
// pointer.
const TNamedFile* outputNamed(const TMemoryConversionResult& r, const std::string& name)
{
    for (const auto& f : r.outputs)
        if (f.name == name) return &f;
    return nullptr;
}

// The PrivateKeyInfo inside an EncryptedPrivateKeyInfo, as it was put there.
Bytes valueOf(const tpkcs12envdata& d) { return Bytes(d.pkcs8.begin(), d.pkcs8.begin() + d.pkcs8len); }

// What a container holds apart from its salts and IVs: the decrypted key bag, the key bag's
// attributes, and each certificate bag with its friendly name.
struct TContainerContents {
    Bytes key;
    std::u16string keyName;
    Bytes localKeyId;
    std::vector<Bytes> certificates;
    std::vector<std::u16string> certificateNames;
    // The defaulted comparison covers all five fields, so two containers are compared in one check
    // without their salts or IVs.
    bool operator==(const TContainerContents&) const = default;
};

TContainerContents contentsOf(std::span<const uint8_t> pfx)
{
    TContainerContents c;
    tpkcs12envelope env(pfx, 0);
    // The MAC is verified with the fixture password before any bag is read.
    EXPECT_TRUE(env.verifyintegrity(kFixturePassword));
    tpkcs12envdata keyBag;
    EXPECT_TRUE(env.getKey(keyBag));
    // The key bag is kept decrypted, because its encrypted form carries a random salt and IV.
    c.key = decryptAsIs(kFixturePassword, valueOf(keyBag));
    c.keyName = keyBag.friendlyname;
    c.localKeyId.assign(keyBag.localkeyid.begin(), keyBag.localkeyid.begin() + keyBag.localkeyidlen);
    // The bag count drives the index loop, and each certificate bag is taken with its friendly
    // name.
    const int bags = env.getbagsnumber(kFixturePassword);
    for (int i = 0; i < bags; ++i) {
        tpkcs12envdata cert;
        EXPECT_TRUE(env.getcertandattrat(kFixturePassword, cert, i));
        c.certificates.push_back(valueOf(cert));
        c.certificateNames.push_back(cert.friendlyname);
    }
    return c;
}

// One set written by both runs: the .p7b byte for byte, the .p8c and the key bag to the same key,
// the same certificates; and the facts of the fixture (section: "certificates" for the first set,
// "second_key" for the second; ownerFile: the owner certificate of the set).
void expectSameSet(const TKeyFolder& folder, const TMemoryConversionResult& memory, const fs::path& diskPfx,
                   const fs::path& diskP8c, const fs::path& diskP7b, const std::string& section,
                   const std::string& ownerFile)
{
    SCOPED_TRACE(diskPfx.filename().string());
    const TNamedFile* pfx = outputNamed(memory, diskPfx.filename().string());
    const TNamedFile* p8c = outputNamed(memory, diskP8c.filename().string());
    const TNamedFile* p7b = outputNamed(memory, diskP7b.filename().string());
    // All three files of the set must exist in the memory outputs before they are dereferenced.
    ASSERT_TRUE(pfx && p8c && p7b);

    // The .p7b is compared byte for byte, while the .p8c is compared after decryption because its
    // salt and IV differ between runs.
    EXPECT_EQ(Bytes(p7b->bytes.begin(), p7b->bytes.end()), readFile(diskP7b));
    EXPECT_EQ(toHex(p7b->bytes), folder.fact("p7b_expected_hex", section));

    const Bytes key = decryptAsIs(kFixturePassword, p8c->bytes);
    EXPECT_EQ(key, decryptAsIs(kFixturePassword, readFile(diskP8c)));
    // The first set's key facts live under the key section, and the second set's under second_key.
    EXPECT_EQ(toHex(key), folder.fact("pkcs8_plain_hex", section == "certificates" ? "key" : section));

    const TContainerContents contents = contentsOf(pfx->bytes);
    EXPECT_EQ(contents, contentsOf(readFile(diskPfx)));
    EXPECT_EQ(contents.key, key);
    // The key bag's friendly name is the owner file's stem, for example petrenko.cer gives
    // petrenko.
    EXPECT_EQ(zebtest::u8(contents.keyName), fs::path(ownerFile).stem().string());
    EXPECT_EQ(toHex(contents.localKeyId), folder.fact("local_key_id_hex", section));
    // The certificates are in chain order: owner, intermediate, root.
    EXPECT_EQ(contents.certificates, (std::vector<Bytes>{readFile(folder.dir / ownerFile), readFile(folder.dir / "ca.cer"),
                                                         readFile(folder.dir / "root.cer")}));
}

} // namespace

// Every fixture folder, converted from disk and from memory with the second key asked for: the same
// outcomes, the same texts but for the folder, the same outputs but for salts and IVs, and what the
// fixture expects.
TEST(MemoryConversion, EveryFixtureFolderGivesWhatTheDiskRunGives)
{
    const std::vector<std::string> folders = fixtureFolders();
    // A floor on the count, so that a data-folder scan that finds nothing cannot pass silently.
    ASSERT_GE(folders.size(), 14u);
    for (const std::string& name : folders) {
        SCOPED_TRACE(name);
        TKeyFolder folder(name);
        const std::string keyFile = folder.fact("key", "files");
        const TConversionInputs in = inputs(keyFile, true);

        TFakeUi ui;
        ui.folder = folder.dir;
        // A nonexistent folder for stored roots, so the disk run has no roots beyond the fixture's
        // files, just as the memory request has an empty root store.
        const TConversionResult disk = runConversion(in, "/nonexistent-cacerts", ui);

        TMemoryConversionRequest request;
        request.files = filesOf(name);
        request.inputs = in;
        const TMemoryConversionResult memory = runMemoryConversion(request);

        EXPECT_EQ(memory.outcome, disk.outcome);
        EXPECT_EQ(memory.secondKey, disk.secondKey);
        // The disk run writes into mykeys under the fixture folder. Removing that path leaves the
        // texts the page should show.
        const std::vector<TShownText> expectedShown = shownWithoutFolder(ui, folder.dir / "mykeys");
        EXPECT_EQ(textsOf(memory.shown, false), textsOf(expectedShown, false));
        EXPECT_EQ(textsOf(memory.shown, true), textsOf(expectedShown, true));
        // There must be at least one shown text before back() is read below.
        ASSERT_FALSE(memory.shown.empty());

        // A textual search of the fixture's JSON decides whether files should have been written.
        const bool written = folder.expectedJson.find("\"files_written\": true") != std::string::npos;
        if (!written) {
            EXPECT_NE(memory.outcome, TConversionOutcome::written);
            EXPECT_EQ(memory.shown.back().text, zebtest::u16(folder.fact("message", "expected_outcome")));
            EXPECT_TRUE(memory.outputs.empty());
            continue;
        }
        ASSERT_EQ(memory.outcome, TConversionOutcome::written);
        // rfind with position 0 returning 0 is a starts-with check, because the message may go on
        // with further lines.
        EXPECT_EQ(memory.shown.back().text.rfind(zebmsg::pfxWritten + u"petrenko-" + today() + u".pfx", 0), 0u);
        if (keyFile != "key-6.dat") {
            EXPECT_EQ(memory.shown.front().text, zebmsg::pfxInput);
        }

        // the outputs in message order, named as on disk
        std::vector<std::string> names;
        // The disk paths in message order: the first set, then the second. Empty paths, meaning
        // files not written, are skipped.
        for (const fs::path& p : {disk.pfxPath, disk.p8cPath, disk.p7bPath, disk.secondPfxPath, disk.secondP8cPath,
                                  disk.secondP7bPath})
            if (!p.empty()) names.push_back(p.filename().string());
        std::vector<std::string> memoryNames;
        for (const auto& f : memory.outputs) memoryNames.push_back(f.name);
        EXPECT_EQ(memoryNames, names);

        expectSameSet(folder, memory, disk.pfxPath, disk.p8cPath, disk.p7bPath, "certificates",
                      folder.fact("owner", "files"));
        if (keyFile != "key-6.dat") {  // a PKCS#12 input keeps its key bag as it was
            EXPECT_EQ(toHex(outputNamed(memory, disk.p8cPath.filename().string())->bytes),
                      folder.fact("key_bag_value_hex", "pfx_input"));
        }
        // A second owner in the fixture means the second set must be written and match as well.
        if (!folder.fact("second_owner", "files").empty()) {
            EXPECT_EQ(memory.secondKey, TSecondKeyOutcome::written);
            expectSameSet(folder, memory, disk.secondPfxPath, disk.secondP8cPath, disk.secondP7bPath, "second_key",
                          folder.fact("second_owner", "files"));
        }
    }
}

// What a page user can get wrong or meet, each with the window's text and no outputs unless written.
TEST(MemoryConversion, RequestsGiveTheWindowsTextsWithFileNames)
{
    using TFiles = std::vector<TNamedFile>;
    // Builds a change that removes every file with that exact name.
    auto without = [](const std::string& name) {
        return [=](TMemoryConversionRequest& r) {
            std::erase_if(r.files, [&](const TNamedFile& f) { return f.name == name; });
        };
    };
    // Inserts at the front or the end. The order matters, since the damaged-file cases turn on
    // whether the damaged copy comes before or after the good one.
    auto adding = [](TNamedFile file, bool atFront = false) {
        return [=](TMemoryConversionRequest& r) { r.files.insert(atFront ? r.files.begin() : r.files.end(), file); };
    };
    // A file of the given size filled with 0x30, used for the size limits.
    auto sized = [](const std::string& name, size_t size) { return TNamedFile{name, TSecureBytes(size, 0x30)}; };
    const TFiles chain = filesOf("chain-163");
    const TNamedFile root = *std::find_if(chain.begin(), chain.end(), [](const auto& f) { return f.name == "root.cer"; });
    const TNamedFile owner =
        *std::find_if(chain.begin(), chain.end(), [](const auto& f) { return f.name == "petrenko.cer"; });
    // Sixteen bytes under the owner's name, which cannot be read as the owner certificate.
    const TNamedFile damagedOwner{"petrenko.cer", TSecureBytes(size_t{16}, 0x30)};
    const std::u16string base = u"petrenko-" + today(), work = u"work-" + today();
    // The three written lines joined by lineBreaks, in the order .pfx, .p8c, .p7b.
    const std::u16string written = zebmsg::pfxWritten + base + u".pfx" + zebmsg::lineBreaks + zebmsg::p8cWritten +
                                   base + u".p8c" + zebmsg::lineBreaks + zebmsg::p7bWritten + base + u".p7b";
    const std::vector<std::string> writtenNames = {zebtest::u8(base) + ".pfx", zebtest::u8(base) + ".p8c",
                                                   zebtest::u8(base) + ".p7b"};

    struct Case {
        const char* what;
        std::function<void(TMemoryConversionRequest&)> change;
        TConversionOutcome outcome;
        std::u16string shown;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"as it is", [](TMemoryConversionRequest&) {}, TConversionOutcome::written, written, writtenNames},
        {"a wrong password", [](TMemoryConversionRequest& r) { r.inputs.zebPassword = TSecurePassword(std::u16string_view(u"wrong")); },
         TConversionOutcome::keyDecodeFailed, zebmsg::keyDecodeFailed, {}},
        {"no password", [](TMemoryConversionRequest& r) { r.inputs.zebPassword = TSecurePassword(); },
         TConversionOutcome::noPassword, zebmsg::zebPasswordRequired, {}},
        {"no key file", without("key-6.dat"), TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing, {}},
        {"the key file under another name", [](TMemoryConversionRequest& r) { r.inputs.keyFileName = u"key-7.dat"; },
         TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing, {}},
        {"the key file's name in other letter case", [](TMemoryConversionRequest& r) { r.inputs.keyFileName = u"KEY-6.DAT"; },
         TConversionOutcome::keyFileMissing, zebmsg::keyFileMissing, {}},
        {"no owner certificate", without("petrenko.cer"), TConversionOutcome::chainNotFound, zebmsg::noOwner, {}},
        {"no intermediate certificate", without("ca.cer"), TConversionOutcome::chainNotFound, zebmsg::noIntermediate,
         {}},
        {"no root certificate", without("root.cer"), TConversionOutcome::chainNotFound, zebmsg::noRoot, {}},
        {"the root only among the stored roots",
         [&](TMemoryConversionRequest& r) {
             without("root.cer")(r);
             // The root supplied only through the store still completes the chain.
             r.rootStore = {root};
         },
         TConversionOutcome::written, written, writtenNames},
        {"the owner only among the stored roots",
         [&](TMemoryConversionRequest& r) {
             without("petrenko.cer")(r);
             // The owner certificate counts only among the files. In the root store it is not
             // found as the owner.
             r.rootStore = {owner};
         },
         TConversionOutcome::chainNotFound, zebmsg::noOwner, {}},
        {"a key file one byte over 1 MiB",
         [&](TMemoryConversionRequest& r) {
             without("key-6.dat")(r);
             // The limit is inclusive: one byte over is refused with the file's name appended,
             // while exactly kKeyFileLimit is read and then fails to decode.
             adding(sized("key-6.dat", kKeyFileLimit + 1))(r);
         },
         TConversionOutcome::keyDecodeFailed, zebmsg::keyFileTooLarge + u"key-6.dat", {}},
        {"a key file of exactly 1 MiB is read (and does not decode)",
         [&](TMemoryConversionRequest& r) {
             without("key-6.dat")(r);
             adding(sized("key-6.dat", kKeyFileLimit))(r);
         },
         TConversionOutcome::keyDecodeFailed, zebmsg::keyDecodeFailed, {}},
        {"a certificate file over 4 MiB met first", adding(sized("a-large.cer", maxCertificateFileSize + 1)),
         TConversionOutcome::certificateError, zebmsg::certificateDecodeFailed + u"a-large.cer", {}},
        {"a damaged certificate replaced by a later file of its name", adding(damagedOwner, true),
         TConversionOutcome::written, written, writtenNames},
        {"a certificate replaced by a later damaged file of its name", adding(damagedOwner),
         TConversionOutcome::certificateError, zebmsg::certificateDecodeFailed + u"petrenko.cer", {}},
        {"a new name and no bundle",
         [](TMemoryConversionRequest& r) {
             // A new alias renames the outputs, and without the bundle there is no .p7b.
             r.inputs.alias = u"work";
             r.inputs.saveCertificates = false;
         },
         TConversionOutcome::written,
         zebmsg::pfxWritten + work + u".pfx" + zebmsg::lineBreaks + zebmsg::p8cWritten + work + u".p8c",
         {zebtest::u8(work) + ".pfx", zebtest::u8(work) + ".p8c"}},
        {"a new name with a folder in it", [](TMemoryConversionRequest& r) { r.inputs.alias = u"../work"; },
         TConversionOutcome::badInput, zebmsg::badAlias, {}},
    };
    // Each case starts from the chain-163 files and default inputs, then applies its change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryConversionRequest request;
        request.files = chain;
        request.inputs = inputs();
        c.change(request);
        const TMemoryConversionResult r = runMemoryConversion(request);
        EXPECT_EQ(r.outcome, c.outcome);
        // Every case shows exactly one text. None is flagged as an error, not even the failures.
        ASSERT_EQ(r.shown.size(), 1u);
        EXPECT_EQ(r.shown[0].text, c.shown);
        EXPECT_FALSE(r.shown[0].error);
        std::vector<std::string> names;
        for (const auto& f : r.outputs) names.push_back(f.name);
        EXPECT_EQ(names, c.outputs);
    }
}
