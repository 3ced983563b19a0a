// The second (key-agreement) key of a ZEB key container, written on request as a set of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "app/appsupport.h"
#include "support/exfatmount.h"
#include "app/core/certchain.h"
#include "app/core/keycontainer.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/gfbinarthv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;
using Bytes = std::vector<uint8_t>;

namespace {

// Pairs the fake UI, which records every message and error box, with the conversion result, so a
// test can check both what was written and what the user was shown.
struct TRun {
    TFakeUi ui;
    TConversionResult result;
};

// Runs one conversion of the fixture folder with the fixture password and the given options. With
// the default empty alias, outputs are named from the owner's certificate file, e.g.
// petrenko-<date>.pfx. A passed alias such as "work" gives work-<date>.pfx instead.
TRun convert(TKeyFolder& folder, bool secondKey, std::u16string alias = u"", bool certificates = true)
{
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    in.alias = std::move(alias);
    in.saveCertificates = certificates;
    in.saveSecondKey = secondKey;
    TRun r;
    r.ui.folder = folder.dir;
    // The root store is a single path that does not exist, so the root certificate can only come
    // from the key folder itself.
    r.result = runConversion(in, "/nonexistent-cacerts", r.ui);
    return r;
}

// Builds the text printed beside a failed assertion: the first error box if there was one,
// otherwise the last message, otherwise a placeholder saying nothing was shown.
std::string shown(const TRun& r)
{
    if (!r.ui.errors.empty()) return "error box: " + zebtest::u8(r.ui.errors[0]);
    return r.ui.messages.empty() ? "(nothing shown)" : zebtest::u8(r.ui.messages.back());
}

// The date part the converter puts into output file names, taken from the current local time.
std::u16string today() { return shortDateForFileName(localNow()); }

// The bag's value is only the first pkcs8len bytes of its pkcs8 buffer. Copying the whole buffer
// would bring in bytes past that length and break the comparisons.
Bytes valueOf(const tpkcs12envdata& d) { return Bytes(d.pkcs8.begin(), d.pkcs8.begin() + d.pkcs8len); }

// What one written set must hold.
struct TExpectedSet {
    // The friendly name the key bag must carry. The first certificate bag's name is built from it
    // as well.
    std::u16string friendlyName;
    std::string localKeyIdHex;
    std::string keyPlainHex;   // the PrivateKeyInfo in the .p8c and in the key bag
    // In bag order: owner, intermediate, root. This matches the three friendly names checked in
    // expectSet.
    const char* certificates[3];
    std::string p7bHex;        // empty: no .p7b
};

// Checks one written set. The .p8c must decrypt to the expected PrivateKeyInfo. The .pfx must pass
// its integrity check with the fixture password, and its key bag must carry exactly the .p8c bytes
// with the expected friendly name and local key id. It must hold three certificate bags, each
// byte-identical to its file in the key folder. The .p7b must either match the expected hex or be
// absent.
void expectSet(const TKeyFolder& folder, const fs::path& pfx, const fs::path& p8c, const fs::path& p7b,
               const TExpectedSet& e)
{
    const Bytes key = readFile(p8c);
    EXPECT_EQ(toHex(decryptAsIs(kFixturePassword, key)), e.keyPlainHex);

    const Bytes container = readFile(pfx);
    tpkcs12envelope env(container, 0);
    EXPECT_TRUE(env.verifyintegrity(kFixturePassword));
    tpkcs12envdata keyBag;
    ASSERT_TRUE(env.getKey(keyBag));
    // The key bag and the .p8c must hold the very same encrypted bytes, so both files of a set
    // carry one encryption of the key rather than two.
    EXPECT_EQ(valueOf(keyBag), key);
    EXPECT_EQ(keyBag.friendlyname, e.friendlyName);
    EXPECT_EQ(toHex(Bytes(keyBag.localkeyid.begin(), keyBag.localkeyid.begin() + keyBag.localkeyidlen)), e.localKeyIdHex);
    const std::u16string names[3] = {u"Сертификат для " + e.friendlyName, u"Рабочий сертификат", u"Корневой сертификат"};
    // Exactly three bags, matching the three certificates read by index below.
    ASSERT_EQ(env.getbagsnumber(kFixturePassword), 3);
    for (int i = 0; i < 3; ++i) {
        tpkcs12envdata cert;
        ASSERT_TRUE(env.getcertandattrat(kFixturePassword, cert, i));
        EXPECT_EQ(valueOf(cert), readFile(folder.dir / e.certificates[i])) << e.certificates[i];
        EXPECT_EQ(cert.friendlyname, names[i]);
    }
    // An empty expected hex means no bundle was asked for, so the result's .p7b path must be
    // empty.
    if (e.p7bHex.empty()) EXPECT_TRUE(p7b.empty());
    else EXPECT_EQ(toHex(readFile(p7b)), e.p7bHex);
}

TExpectedSet firstSetOf(const TKeyFolder& folder)
{
    // The owner's set: friendly name "petrenko", with the expected ids and hex read from the
    // fixture's facts.
    return {u"petrenko", folder.fact("local_key_id_hex", "certificates"), folder.fact("pkcs8_plain_hex"),
            {"petrenko.cer", "ca.cer", "root.cer"}, folder.fact("p7b_expected_hex", "certificates")};
}

TExpectedSet secondSetOf(const TKeyFolder& folder)
{
    // The second key's set takes its friendly name from petrenko-enc.cer and its expected values
    // from the fixture's "second_key" facts.
    return {u"petrenko-enc", folder.fact("local_key_id_hex", "second_key"), folder.fact("pkcs8_plain_hex", "second_key"),
            {"petrenko-enc.cer", "ca.cer", "root.cer"}, folder.fact("p7b_expected_hex", "second_key")};
}

// The compressed public point as the fixtures write it: the field element's octets, most significant
// first, without their OCTET STRING header.
std::string compressedHex(const TDstuPublicKey& key)
{
    // Compresses the point and encodes the resulting field element as octets. If that encoding
    // starts with a readable OCTET STRING header (readHeader returns 0), the header is cut off so
    // only the raw octets are compared.
    Bytes x = gfToOctets(key.curve.ecgf, ecCompress(key.curve, key.point));
    DerHeader h;
    if (readHeader(x, 0, h) == 0 && h.tag == dertag::OctetString) x.erase(x.begin(), x.begin() + h.headerLength);
    return toHex(x);
}

} // namespace

// Both fixture folders must yield six files. The single message joins the six written-lines,
// separated by blank lines, in the order first set then second set.
TEST(SecondKey, FixtureFoldersGetBothSetsWithTheExpectedContents)
{
    for (const char* name : {"second-key", "second-key-explicit"}) {
        SCOPED_TRACE(name);
        TKeyFolder folder(name);
        TRun r = convert(folder, true);
        ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << shown(r);
        ASSERT_EQ(r.result.secondKey, TSecondKeyOutcome::written) << shown(r);
        EXPECT_TRUE(r.ui.errors.empty());

        const fs::path out = folder.dir / "mykeys";
        // The second set's name comes from the stem of petrenko-enc.cer. It needs no suffix
        // because it already differs from the owner's stem.
        const std::u16string first = u"petrenko-" + today(), second = u"petrenko-enc-" + today();
        EXPECT_EQ(r.result.pfxPath, out / pathFromText(first + u".pfx"));
        EXPECT_EQ(r.result.secondPfxPath, out / pathFromText(second + u".pfx"));
        EXPECT_EQ(r.result.secondP8cPath, out / pathFromText(second + u".p8c"));
        EXPECT_EQ(r.result.secondP7bPath, out / pathFromText(second + u".p7b"));
        // Six files: a .pfx, a .p8c and a .p7b for each set.
        EXPECT_EQ(folder.outputs().size(), 6u);
        ASSERT_EQ(r.ui.messages.size(), 1u);
        EXPECT_EQ(r.ui.messages[0],
                  zebmsg::pfxWritten + pathToText(r.result.pfxPath) + u"\r\n\r\n" + zebmsg::p8cWritten +
                      pathToText(r.result.p8cPath) + u"\r\n\r\n" + zebmsg::p7bWritten + pathToText(r.result.p7bPath) +
                      u"\r\n\r\n" + zebmsg::secondPfxWritten + pathToText(r.result.secondPfxPath) + u"\r\n\r\n" +
                      zebmsg::secondP8cWritten + pathToText(r.result.secondP8cPath) + u"\r\n\r\n" +
                      zebmsg::secondP7bWritten + pathToText(r.result.secondP7bPath));

        expectSet(folder, r.result.pfxPath, r.result.p8cPath, r.result.p7bPath, firstSetOf(folder));
        expectSet(folder, r.result.secondPfxPath, r.result.secondP8cPath, r.result.secondP7bPath, secondSetOf(folder));

        // the written second key is the certificate's key: its public point is the certificate's,
        // and the independent implementation's, and it signs for the certificate
        const Bytes key2 = readFile(r.result.secondP8cPath);
        // The public point is derived from the written .p8c after decrypting it with the password.
        // It must equal the fixture's compressed point, be the key of the key-agreement
        // certificate, and prove possession. It must not be the key of the owner's certificate.
        const TDstuPublicKey pub = dstuPublicKeyOf(kFixturePassword, key2);
        EXPECT_EQ(compressedHex(pub), folder.fact("public_key_compressed_hex", "second_key"));
        const TX509Certificate cert(readFile(folder.dir / "petrenko-enc.cer"));
        EXPECT_TRUE(holdsPublicKey(cert, pub));
        EXPECT_TRUE(provesPossession(cert, kFixturePassword, key2));
        EXPECT_FALSE(holdsPublicKey(TX509Certificate(readFile(folder.dir / "petrenko.cer")), pub));
    }
}

// The point and the curve both have to be the key's: -Q shares Q's x, and a curve that differs in b
// alone may still carry a point with Q's coordinates in another certificate.
TEST(SecondKey, ACertificateHoldsTheKeyOnlyWithItsPointOnItsCurve)
{
    TKeyFolder folder("second-key");
    Bytes k1, k2;
    int l1 = 0, l2 = 0;
    // Returns 0 on success and fills both key buffers with their lengths. k2 is cut to l2 before
    // use so that trailing buffer bytes are not taken as part of the key.
    ASSERT_EQ(DecodeKeyContainer(kFixturePassword, kFixturePassword, readFile(folder.dir / "key-6.dat"), k1, l1, k2, l2), 0);
    k2.resize(static_cast<size_t>(l2));
    const TX509Certificate cert(readFile(folder.dir / "petrenko-enc.cer"));
    const TDstuPublicKey key = dstuPublicKeyOf(kFixturePassword, k2);
    EXPECT_TRUE(holdsPublicKey(cert, key));
    // the key the reader holds in the clear (stored form) gives the same point on the same curve
    TContainerKeys keys;
    // The overload filling TContainerKeys gives the second key in its stored form. Its point is
    // derived without a password and must match the decrypted key's point coordinate for
    // coordinate.
    ASSERT_EQ(DecodeKeyContainer(kFixturePassword, kFixturePassword, readFile(folder.dir / "key-6.dat"), keys), 0);
    const TDstuPublicKey held = dstuPublicKeyOf(keys.privateKey2);
    EXPECT_TRUE(holdsPublicKey(cert, held));
    EXPECT_TRUE(gfEqual(key.curve.ecgf, held.point.x, key.point.x) && gfEqual(key.curve.ecgf, held.point.y, key.point.y));
    EXPECT_FALSE(holdsPublicKey(TX509Certificate(readFile(folder.dir / "petrenko.cer")), held));

    // The negated point shares x, as the assertion confirms, and differs only in y. A check that
    // compared x alone would wrongly accept it.
    TDstuPublicKey negated = key;
    negated.point = ecNegate(key.curve, key.point);
    ASSERT_TRUE(gfEqual(key.curve.ecgf, negated.point.x, key.point.x));
    EXPECT_FALSE(holdsPublicKey(cert, negated));

    TDstuPublicKey otherCurve = key;
    // Adding the field's one to b gives a curve that differs from the key's only in b. The
    // certificate must still be rejected for it.
    otherCurve.curve.b = gfAdd(key.curve.ecgf, key.curve.b, key.curve.ecgf.elone);
    EXPECT_FALSE(holdsPublicKey(cert, otherCurve));

    // the root certificate (a key on another curve), and a wrong password for the key
    EXPECT_FALSE(holdsPublicKey(TX509Certificate(readFile(folder.dir / "root.cer")), key));
    // Decoding the key with a wrong password must throw rather than return some other point.
    EXPECT_THROW(dstuPublicKeyOf(u"wrong", k2), Dstu4145exception);
}

TEST(SecondKey, OffByDefaultTheOutputsAreTodays)
{
    TKeyFolder folder("second-key");
    // A default-constructed input leaves the second key off.
    EXPECT_FALSE(TConversionInputs{}.saveSecondKey);
    TRun off = convert(folder, false);
    ASSERT_EQ(off.result.outcome, TConversionOutcome::written) << shown(off);
    EXPECT_EQ(off.result.secondKey, TSecondKeyOutcome::notRequested);
    EXPECT_TRUE(off.result.secondPfxPath.empty());
    // Only the first set's three files are written when the option is off.
    EXPECT_EQ(folder.outputs().size(), 3u);
    ASSERT_EQ(off.ui.messages.size(), 1u);
    EXPECT_EQ(off.ui.messages[0], zebmsg::pfxWritten + pathToText(off.result.pfxPath) + u"\r\n\r\n" +
                                      zebmsg::p8cWritten + pathToText(off.result.p8cPath) + u"\r\n\r\n" +
                                      zebmsg::p7bWritten + pathToText(off.result.p7bPath));
    expectSet(folder, off.result.pfxPath, off.result.p8cPath, off.result.p7bPath, firstSetOf(folder));
    const Bytes offPfx = readFile(off.result.pfxPath);

    // with the option on, the first set keeps its names, its bundle bytes and its sizes
    TRun on = convert(folder, true);
    ASSERT_EQ(on.result.secondKey, TSecondKeyOutcome::written) << shown(on);
    EXPECT_EQ(on.result.pfxPath, off.result.pfxPath);
    EXPECT_EQ(on.result.p8cPath, off.result.p8cPath);
    EXPECT_EQ(on.result.p7bPath, off.result.p7bPath);
    // The sizes must match but the bytes must differ, since each run encrypts afresh. Only the
    // size is stable between runs.
    EXPECT_EQ(readFile(on.result.pfxPath).size(), offPfx.size());
    EXPECT_NE(readFile(on.result.pfxPath), offPfx);  // fresh salt and IVs
}

TEST(SecondKey, WithANewKeyNameTheSecondSetCarriesTheSuffixAndNoBundleWhenUnticked)
{
    TKeyFolder folder("second-key");
    // The alias "work" replaces the names taken from certificate files, and passing false for
    // certificates means no .p7b for either set.
    TRun r = convert(folder, true, u"work", false);
    ASSERT_EQ(r.result.secondKey, TSecondKeyOutcome::written) << shown(r);
    EXPECT_EQ(r.result.pfxPath.filename(), pathFromText(u"work-" + today() + u".pfx"));
    // With an alias, both sets would otherwise share one name, so the second set gets
    // secondKeyNameSuffix after the alias.
    EXPECT_EQ(r.result.secondPfxPath.filename(), pathFromText(u"work" + secondKeyNameSuffix + u"-" + today() + u".pfx"));
    EXPECT_EQ(r.result.secondP8cPath.filename(), pathFromText(u"work" + secondKeyNameSuffix + u"-" + today() + u".p8c"));
    EXPECT_TRUE(r.result.secondP7bPath.empty());
    // Four files: a .pfx and a .p8c for each set.
    EXPECT_EQ(folder.outputs().size(), 4u);
    // the friendly names still come from the certificate files
    TExpectedSet second = secondSetOf(folder);
    // Clearing the expected hex makes expectSet require an empty .p7b path.
    second.p7bHex.clear();
    expectSet(folder, r.result.secondPfxPath, r.result.secondP8cPath, r.result.secondP7bPath, second);
    // The message must not report a second bundle that was never written.
    EXPECT_EQ(r.ui.messages[0].find(zebmsg::secondP7bWritten), std::u16string::npos);
}

TEST(SecondKey, ACertificateFileNamedLikeTheOwnersGetsTheSuffix)
{
    // the second key's certificate as Petrenko.crt: the owner's file name without extension, letter
    // case aside
    TKeyFolder folder("second-key");
    // "Petrenko" equals the owner's stem "petrenko" except for letter case. So the second set
    // keeps its own spelling and adds the suffix: Petrenko + suffix + "-" + date + ".pfx".
    fs::rename(folder.dir / "petrenko-enc.cer", folder.dir / "Petrenko.crt");
    TRun r = convert(folder, true);
    ASSERT_EQ(r.result.secondKey, TSecondKeyOutcome::written) << shown(r);
    EXPECT_EQ(r.result.pfxPath.filename(), pathFromText(u"petrenko-" + today() + u".pfx"));
    EXPECT_EQ(r.result.secondPfxPath.filename(), pathFromText(u"Petrenko" + secondKeyNameSuffix + u"-" + today() + u".pfx"));
    EXPECT_EQ(folder.outputs().size(), 6u);
}

TEST(SecondKey, NamesThatDifferOnlyInLetterCaseAnywhereInUnicodeGetTheSuffix)
{
    struct Case {
        const char* owner;
        const char* second;
        bool suffix;
    };
    // A suffix is expected when the two stems match once letter case is ignored, including
    // Cyrillic, Ukrainian and accented Greek letters. "Straße" against "STRASSE" expects no
    // suffix, so the comparison treats those as different names.
    const Case cases[] = {
        {"Петренко.cer", "ПЕТРЕНКО.crt", true},  // one name on a FAT32 or exFAT stick
        {"Їжак.cer", "їЖАК.crt", true},
        {"Ωμέγα.cer", "ΩΜΈΓΑ.crt", true},
        {"Straße.cer", "STRASSE.crt", false},   // two names there too
        {"Петренко.cer", "Петренко-шифрування.crt", false},
    };
    for (const auto& c : cases) {
        TKeyFolder folder("second-key");
        fs::rename(folder.dir / "petrenko.cer", folder.dir / c.owner);
        fs::rename(folder.dir / "petrenko-enc.cer", folder.dir / c.second);
        TRun r = convert(folder, true);
        ASSERT_EQ(r.result.secondKey, TSecondKeyOutcome::written) << c.second << " " << shown(r);
        // The expected name is the second certificate's stem, with the suffix added only for cases
        // flagged true.
        const std::u16string second = fs::path(c.second).stem().u16string();
        EXPECT_EQ(r.result.secondPfxPath.filename(),
                  pathFromText(second + (c.suffix ? secondKeyNameSuffix : u"") + u"-" + today() + u".pfx"))
            << c.second;
        EXPECT_EQ(folder.outputs().size(), 6u) << c.second;
    }
}

// The six files really are six on a file system that does not tell letter case apart.
TEST(SecondKey, OnACaseInsensitiveFileSystemBothSetsAreThere)
{
    zebtest::TExfatMount exfat;
    // The test is skipped, with the mount's own reason, when no case-insensitive file system can
    // be mounted.
    if (!exfat.mounted()) GTEST_SKIP() << "no case-insensitive file system to test on: " << exfat.why();
    TKeyFolder source("second-key");
    const fs::path keys = exfat.root() / "keys";
    fs::create_directory(keys);
    for (const auto& e : fs::directory_iterator(source.dir)) fs::copy_file(e.path(), keys / e.path().filename());
    fs::rename(keys / "petrenko.cer", keys / "Петренко.cer");
    // These two names differ only in letter case. Without the suffix, the two sets' files would
    // share names here, and the second set would overwrite the first.
    fs::rename(keys / "petrenko-enc.cer", keys / "ПЕТРЕНКО.crt");
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    in.saveSecondKey = true;
    TRun r;
    r.ui.folder = keys;
    r.result = runConversion(in, "/nonexistent-cacerts", r.ui);
    ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << shown(r);
    ASSERT_EQ(r.result.secondKey, TSecondKeyOutcome::written) << shown(r);
    size_t files = 0;
    // Regular files in the output folder are counted directly on the file system; six proves no
    // name collided.
    for (const auto& e : fs::directory_iterator(keys / "mykeys")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 6u);
    // Different contents show these are two distinct files, not one file reached under two
    // spellings.
    EXPECT_NE(readFile(r.result.pfxPath), readFile(r.result.secondPfxPath));
    EXPECT_NE(readFile(r.result.p8cPath), readFile(r.result.secondP8cPath));
}

TEST(SecondKey, WhenItCannotBeWrittenTheFirstSetIsWrittenAndTheMessageSaysWhy)
{
    struct Case {
        const char* folder;
        std::function<void(const fs::path&)> change;
        TSecondKeyOutcome outcome;
        std::u16string reason;
    };
    // Cases, in order: a container with no second key; a second key but no certificate for it; the
    // certificate removed from a folder that had one; and a damaged certificate file.
    const Case cases[] = {
        {"chain-mixed", {}, TSecondKeyOutcome::noSecondKey, zebmsg::secondKeyAbsent},
        {"chain-163", {}, TSecondKeyOutcome::noCertificate, zebmsg::secondCertificateMissing},
        {"second-key", [](const fs::path& d) { fs::remove(d / "petrenko-enc.cer"); }, TSecondKeyOutcome::noCertificate,
         zebmsg::secondCertificateMissing},
        // a damaged file listed after root.cer, which the first key's searches never read, and
        // before the second key's certificate
        {"second-key",
         [](const fs::path& d) {
             // Renaming to zz-enc.cer puts zy-damaged.cer before it in name order. The failure
             // reported is then the damaged file, named in the reason.
             fs::rename(d / "petrenko-enc.cer", d / "zz-enc.cer");
             zebtest::writeFile(d / "zy-damaged.cer", Bytes{0x30, 0x03, 0x02});
         },
         TSecondKeyOutcome::certificateError, zebmsg::certificateDecodeFailed + u"zy-damaged.cer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TKeyFolder folder(c.folder);
        if (c.change) c.change(folder.dir);
        TRun r = convert(folder, true);
        ASSERT_EQ(r.result.outcome, TConversionOutcome::written) << shown(r);
        EXPECT_EQ(r.result.secondKey, c.outcome);
        EXPECT_TRUE(r.result.secondPfxPath.empty());
        EXPECT_EQ(folder.outputs().size(), 3u);
        ASSERT_EQ(r.ui.messages.size(), 1u);
        // In every case the message must end with a blank line, the not-written notice and the
        // case's reason.
        const std::u16string tail = u"\r\n\r\n" + zebmsg::secondKeyNotWritten + c.reason;
        const std::u16string& m = r.ui.messages[0];
        ASSERT_GE(m.size(), tail.size());
        EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
        // An rfind at position 0 that returns 0 means the message starts with the first set's .pfx
        // line, so the first set is reported before the reason.
        EXPECT_EQ(m.rfind(zebmsg::pfxWritten + pathToText(r.result.pfxPath), 0), 0u);
    }
}

TEST(SecondKey, APkcs12KeyFileHasNoSecondKeyAndTheOptionChangesNothing)
{
    TKeyFolder folder("pfx-input");
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    in.keyFileName = u"key.pfx";
    in.saveSecondKey = true;
    TFakeUi ui;
    ui.folder = folder.dir;
    const TConversionResult r = runConversion(in, "/nonexistent-cacerts", ui);
    ASSERT_EQ(r.outcome, TConversionOutcome::written);
    // A .pfx key file holds no second key, so the outcome stays notRequested even though the
    // option was set.
    EXPECT_EQ(r.secondKey, TSecondKeyOutcome::notRequested);
    ASSERT_EQ(ui.messages.size(), 2u);
    // The last message must not contain the word searched for here.
    EXPECT_EQ(ui.messages[1].find(u"Другий"), std::u16string::npos);
    EXPECT_EQ(folder.outputs().size(), 3u);
}

TEST(SecondKey, AFailedFirstChainWritesNeitherSet)
{
    TKeyFolder folder("second-key");
    // With the owner's certificate gone, the conversion must fail instead of adopting the
    // remaining certificate as owner.
    fs::remove(folder.dir / "petrenko.cer");  // the key-agreement certificate is never taken as owner
    TRun r = convert(folder, true);
    EXPECT_EQ(r.result.outcome, TConversionOutcome::chainNotFound);
    // Stays notRequested: the second key is not attempted once the first chain fails.
    EXPECT_EQ(r.result.secondKey, TSecondKeyOutcome::notRequested);
    EXPECT_EQ(r.ui.messages, std::vector<std::u16string>{zebmsg::noOwner});
    EXPECT_TRUE(folder.outputs().empty());
}

// The two sets are replaced together: a write that fails on a file of the second set leaves both
// sets as the previous conversion wrote them.
TEST(SecondKey, BothSetsAreReplacedTogetherOrNotAtAll)
{
    class TFailingRename : public TFileOps {
    public:
        int failAt = 0, renames = 0;
        // Counts every rename and fails only the failAt-th one with EIO. Every other rename goes
        // to the base implementation.
        int rename(const char* from, const char* to) override
        {
            if (++renames == failAt) {
                errno = EIO;
                return -1;
            }
            return TFileOps::rename(from, to);
        }
    };
    TKeyFolder folder("second-key");
    TRun before = convert(folder, true);
    ASSERT_EQ(before.result.secondKey, TSecondKeyOutcome::written) << shown(before);
    std::vector<Bytes> previous;
    for (const auto& p : {before.result.pfxPath, before.result.p8cPath, before.result.p7bPath, before.result.secondPfxPath,
                          before.result.secondP8cPath, before.result.secondP7bPath})
        previous.push_back(readFile(p));

    TFailingRename ops;
    // Renames one to four succeed. Any file they moved must be put back for the byte comparison
    // below to pass.
    ops.failAt = 5;  // the second set's .p8c
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    in.saveSecondKey = true;
    TFakeUi ui;
    ui.folder = folder.dir;
    TWriteOptions options;
    options.ops = &ops;
    const TConversionResult r = runConversion(in, "/nonexistent-cacerts", ui, options);
    EXPECT_EQ(r.outcome, TConversionOutcome::error);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find(zebmsg::writeNothingReplaced), std::u16string::npos);
    // At least five renames shows the failure was actually reached, not bypassed by an earlier
    // error.
    EXPECT_GE(ops.renames, 5);
    size_t i = 0;
    for (const auto& p : {before.result.pfxPath, before.result.p8cPath, before.result.p7bPath, before.result.secondPfxPath,
                          before.result.secondP8cPath, before.result.secondP7bPath})
        EXPECT_EQ(readFile(p), previous[i++]) << p;
    // Still exactly six outputs, so the failed write left no extra files in the folder.
    EXPECT_EQ(folder.outputs().size(), 6u);
}
