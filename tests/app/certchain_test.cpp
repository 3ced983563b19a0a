// The chain search over certificate files in every accepted form, and what the conversion writes
// from the certificates it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <functional>

#include "app/appsupport.h"
#include "app/core/certchain.h"
#include "app/core/certfiles.h"
#include "app/core/diskfolder.h"
#include "app/core/keycontainer.h"
#include "app/core/zebmessages.h"
#include "pkcs/cmsunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;
using zebtest::readFile;

namespace {

// Tests the certificate chain search and the conversion built on it, using fixture folders copied
// to temporary places. Each test makes fresh folders, changes them (moves certificates away, adds
// them in another form, appends bytes, writes broken files), then calls FindCertificateChain,
// CheckCertificateChain or runConversion and compares outcomes, slots, messages and written bytes
// with the fixtures' DER certificates. Every search runs twice, once with the raw key material and
// once with the key held by TContainerKeys, and both runs must agree. Candidates are expected in
// case-insensitive name order, with the key folder searched before the root store.
std::vector<uint8_t> der(const std::string& name) { return readFile(zebtest::dataPath("keys/chain-163/" + name)); }
// Path of a sample certificate file under certforms; add() copies these into the key folder or the
// root store.
fs::path form(const std::string& name) { return zebtest::dataPath("certforms/" + name); }

// A chain-163 key folder and an empty root store, both temporary.
struct TSearchPlace {
    // The key folder is removed by TKeyFolder's own destructor; only the store needs removing
    // here.
    TKeyFolder folder{"chain-163"};
    fs::path store = zebtest::makeTempDir("zebcacerts");
    ~TSearchPlace() { fs::remove_all(store); }

    void moveAway(const std::string& name) { fs::remove(folder.dir / name); }
    // With no name in `as`, the copy keeps the fixture's name. copy_file with default options
    // throws if the target already exists, so a setup must move the original away before adding a
    // file of the same name.
    void add(const std::string& formName, const fs::path& where, const std::string& as = "")
    {
        fs::copy_file(form(formName), where / (as.empty() ? formName : as));
    }
    // Reads the whole file, adds `extra` at its end and rewrites it, so a DER file gets trailing
    // bytes after its one certificate.
    void append(const std::string& name, const std::vector<uint8_t>& extra)
    {
        auto bytes = readFile(folder.dir / name);
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        zebtest::writeFile(folder.dir / name, bytes);
    }

    // Runs the search twice and checks that both runs agree. The first run uses the private key
    // decoded into k1, whose buffer may be longer than the l1 bytes DecodeKeyContainer reports, so
    // it is cut to l1 first. The second run uses the key held in a TContainerKeys, with the store
    // given as a one-element span.
    TChainSearchOutcome search(TCertificateChain& chain)
    {
        const auto file = readFile(folder.dir / "key-6.dat");
        std::vector<uint8_t> k1, k2;
        int l1 = 0, l2 = 0;
        EXPECT_GE(DecodeKeyContainer(kFixturePassword, kFixturePassword, file, k1, l1, k2, l2), 0);
        k1.resize(static_cast<size_t>(l1));
        const TChainSearchOutcome outcome = FindCertificateChain(folder.dir, store, kFixturePassword, k1, chain);
        // the key the reader holds in the clear finds the same chain
        TContainerKeys keys;
        EXPECT_GE(DecodeKeyContainer(kFixturePassword, kFixturePassword, file, keys), 0);
        TCertificateChain viaHeldKey;
        // Outcome, every slot's file bytes and the failed file must match the first run. Only the
        // first run's outcome is returned.
        EXPECT_EQ(FindCertificateChain(folder.dir, std::span<const fs::path>(&store, 1), keys.privateKey1, viaHeldKey), outcome);
        // Indexes both chains by the first chain's slot count, so it relies on both searches
        // filling the same number of slots.
        for (size_t i = 0; i < chain.slots.size(); ++i) EXPECT_EQ(viaHeldKey.slots[i].fileBytes, chain.slots[i].fileBytes);
        EXPECT_EQ(viaHeldKey.failedFile, chain.failedFile);
        return outcome;
    }
};

using TSetup = std::function<void(TSearchPlace&)>;

// ca.p7b with the intermediate's version element changed to version 2, which the certificate
// decoder refuses: a sound bundle holding a certificate that does not decode.
std::vector<uint8_t> bundleWithUndecodableCertificate()
{
    // A version element of v3 is [0], length 3, INTEGER of length 1 with value 2. Its last octet
    // is offset 4 from the match.
    auto bytes = readFile(form("ca.p7b"));
    const std::vector<uint8_t> version3 = {0xA0, 0x03, 0x02, 0x01, 0x02};
    auto at = std::search(bytes.begin(), bytes.end(), version3.begin(), version3.end());
    EXPECT_NE(at, bytes.end());
    // Only the first occurrence is changed, from value 2 (v3) to 1 (v2). The bundle's own
    // structure stays intact, so only the certificate decoder rejects it.
    if (at != bytes.end()) at[4] = 0x01;
    return bytes;
}

} // namespace

// Each case replaces some of the three DER certificates with another accepted form. The search
// must still find the same DER bytes in slots owner, intermediate and root, and record which file
// each came from.
TEST(CertChain, CertificatesAreFoundInEveryForm)
{
    // Slot order used throughout: 0 owner, 1 intermediate, 2 root.
    const std::vector<uint8_t> expected[3] = {der("petrenko.cer"), der("ca.cer"), der("root.cer")};
    struct Case {
        const char* what;
        TSetup setup;
        std::array<const char*, 3> files;
    };
    const Case cases[] = {
        {"PEM owner", [](TSearchPlace& p) { p.moveAway("petrenko.cer"); p.add("petrenko.pem", p.folder.dir); },
         {"petrenko.pem", "ca.cer", "root.cer"}},
        {"PEM chain in one .crt",
         [](TSearchPlace& p) {
             // Removing all three DER files means the single PEM file has to supply every slot, so
             // each slot's file name is chain.crt.
             for (const char* f : {"petrenko.cer", "ca.cer", "root.cer"}) p.moveAway(f);
             p.add("chain.crt", p.folder.dir);
         },
         {"chain.crt", "chain.crt", "chain.crt"}},
        {"intermediate in a DER bundle", [](TSearchPlace& p) { p.moveAway("ca.cer"); p.add("ca.p7b", p.folder.dir); },
         {"petrenko.cer", "ca.p7b", "root.cer"}},
        {"intermediate in a bundle with revocation lists",
         [](TSearchPlace& p) { p.moveAway("ca.cer"); p.add("crls.p7b", p.folder.dir, "ca.p7c"); },
         {"petrenko.cer", "ca.p7c", "root.cer"}},
        {"root in a PEM bundle in the root store",
         [](TSearchPlace& p) { p.moveAway("root.cer"); p.add("root-pem.p7b", p.store); },
         {"petrenko.cer", "ca.cer", "root-pem.p7b"}},
        {"root among 500 authorities in the root store",
         [](TSearchPlace& p) { p.moveAway("root.cer"); p.add("authorities.p7b", p.store); },
         {"petrenko.cer", "ca.cer", "authorities.p7b"}},
        {"bytes after the DER certificates",
         [](TSearchPlace& p) {
             // Trailing bytes after a DER certificate, such as a newline, CRLF or 100 zero bytes,
             // must not stop it from being taken.
             p.append("petrenko.cer", {'\n'});
             p.append("ca.cer", {'\r', '\n'});
             p.append("root.cer", std::vector<uint8_t>(100, 0));
         },
         {"petrenko.cer", "ca.cer", "root.cer"}},
    };
    for (const auto& c : cases) {
        // A new place per case, so one case's moved or added files never reach the next.
        TSearchPlace place;
        c.setup(place);
        TCertificateChain chain;
        ASSERT_EQ(place.search(chain), TChainSearchOutcome::found) << c.what;
        EXPECT_EQ(chain.ownerFileName, c.files[0]) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chain.slots[i].fileBytes, expected[i]) << c.what << " slot " << i;
            // file holds the path the certificate was read from; only its last component is
            // compared, because the folders are temporary.
            EXPECT_EQ(chain.slots[i].file.filename().string(), c.files[i]) << c.what << " slot " << i;
        }
    }
}

// A file in the key folder that cannot be decoded ends the search with decodeError and is named in
// failedFile. It only counts if the search reaches it in name order before the chain is complete.
// Files in the root store are passed over with a warning instead.
TEST(CertChain, FilesThatDoNotDecodeStopTheSearchInNameOrder)
{
    struct Case {
        const char* what;
        TSetup setup;
        TChainSearchOutcome outcome;
        const char* failed;
    };
    const Case cases[] = {
        {"corrupt bundle",
         [](TSearchPlace& p) {
             auto b = readFile(form("ca.p7b"));
             // Cutting ten bytes from the end leaves the outer length claiming more bytes than the
             // file holds.
             b.resize(b.size() - 10);
             // Named "a.p7b" so that it sorts before the fixture certificates and is read first.
             zebtest::writeFile(p.folder.dir / "a.p7b", b);
         },
         TChainSearchOutcome::decodeError, "a.p7b"},
        {"bundle holding a certificate that does not decode",
         [](TSearchPlace& p) { zebtest::writeFile(p.folder.dir / "a.p7b", bundleWithUndecodableCertificate()); },
         TChainSearchOutcome::decodeError, "a.p7b"},
        {"PEM file without a certificate block",
         [](TSearchPlace& p) { zebtest::writeFile(p.folder.dir / "a.pem", std::vector<uint8_t>{'h', 'i', '\n'}); },
         TChainSearchOutcome::decodeError, "a.pem"},
        {"PEM block that is not Base64",
         [](TSearchPlace& p) {
             const std::string t = "-----BEGIN CERTIFICATE-----\nMII?\n-----END CERTIFICATE-----\n";
             zebtest::writeFile(p.folder.dir / "a.crt", std::vector<uint8_t>(t.begin(), t.end()));
         },
         TChainSearchOutcome::decodeError, "a.crt"},
        {"a bundle named .cer",
         [](TSearchPlace& p) { p.add("ca.p7b", p.folder.dir, "a.cer"); },
         TChainSearchOutcome::decodeError, "a.cer"},
        {"a certificate larger than the limit",
         [](TSearchPlace& p) {
             p.add("petrenko.pem", p.folder.dir, "a.pem");
             // resize_file pads with zero bytes, so the file is exactly one byte over
             // maxCertificateFileSize and must fail for its size alone.
             fs::resize_file(p.folder.dir / "a.pem", maxCertificateFileSize + 1);
         },
         TChainSearchOutcome::decodeError, "a.pem"},
        // a root store is not the key folder: its undecodable files are passed over (with a warning)
        {"corrupt bundle in the root store, met by the root search",
         [](TSearchPlace& p) {
             p.moveAway("root.cer");
             // A short element that is not a certificate bundle, in the store before the real root
             // bundle.
             zebtest::writeFile(p.store / "a.p7b", std::vector<uint8_t>{0x30, 0x03, 0x06, 0x01, 0x00});
             p.add("root-pem.p7b", p.store);
         },
         TChainSearchOutcome::found, ""},
        // listed after every match: never read
        {"corrupt bundle after the matches",
         [](TSearchPlace& p) { zebtest::writeFile(p.folder.dir / "z.p7b", std::vector<uint8_t>{0x30}); },
         TChainSearchOutcome::found, ""},
        // byte-wise "Z" would come before "ca.cer"; without regard to case it comes after "root.cer"
        {"capital Z after lower-case names",
         [](TSearchPlace& p) { zebtest::writeFile(p.folder.dir / "Z-damaged.cer", std::vector<uint8_t>{0x00}); },
         TChainSearchOutcome::found, ""},
        {"capital A before them",
         [](TSearchPlace& p) { zebtest::writeFile(p.folder.dir / "A-damaged.cer", std::vector<uint8_t>{0x00}); },
         TChainSearchOutcome::decodeError, "A-damaged.cer"},
    };
    // failed is "" for found outcomes, because an empty failedFile path has an empty filename.
    for (const auto& c : cases) {
        TSearchPlace place;
        c.setup(place);
        TCertificateChain chain;
        EXPECT_EQ(place.search(chain), c.outcome) << c.what;
        EXPECT_EQ(chain.failedFile.filename().string(), c.failed) << c.what;
        // Exactly one warning is expected, and only in the case that puts a.p7b in the root store:
        // the message constant followed by that file's path as text.
        const bool storeFile = fs::exists(place.store / "a.p7b");
        EXPECT_EQ(chain.warnings, storeFile ? std::vector<std::u16string>{zebmsg::rootStoreFilePassedOver +
                                                                          pathToText(place.store / "a.p7b")}
                                            : std::vector<std::u16string>{})
            << c.what;
    }
}

// Runs the whole conversion with the chain read from other forms. It checks that the PKCS#12 file
// and the PKCS#7 bundle hold exactly the three DER certificates, in owner, intermediate, root
// order, whatever form they were read from.
TEST(CertChain, OutputsHoldExactlyTheDerCertificates)
{
    const std::vector<uint8_t> expected[3] = {der("petrenko.cer"), der("ca.cer"), der("root.cer")};
    struct Case {
        const char* what;
        TSetup setup;
        std::u16string friendlyName;
    };
    const Case cases[] = {
        {"PEM chain", [](TSearchPlace& p) {
             for (const char* f : {"petrenko.cer", "ca.cer", "root.cer"}) p.moveAway(f);
             // The owner's file is the PEM chain under a Cyrillic name. The key's friendly name is
             // expected to be that name without its extension.
             p.add("chain.crt", p.folder.dir, "Петренко.crt");
         }, u"Петренко"},
        {"newline after the owner, bundles for the authorities", [](TSearchPlace& p) {
             p.append("petrenko.cer", {'\n'});
             p.moveAway("ca.cer");
             p.add("crls.p7b", p.folder.dir);
             p.moveAway("root.cer");
             p.add("root-pem.p7b", p.store);
         }, u"petrenko"},
    };
    for (const auto& c : cases) {
        TSearchPlace place;
        c.setup(place);
        TFakeUi ui;
        ui.folder = place.folder.dir;
        TConversionInputs in;
        in.zebPassword = TSecurePassword(kFixturePassword);
        // "p12" is the password the PKCS#12 file is then opened with below.
        in.pkcs12Password = TSecurePassword(std::u16string_view(u"p12"));
        const TConversionResult r = runConversion(in, place.store, ui);
        ASSERT_EQ(r.outcome, TConversionOutcome::written) << c.what;

        tpkcs12envelope env(readFile(r.pfxPath), 0);
        tpkcs12envdata key;
        ASSERT_TRUE(env.getKey(key)) << c.what;
        EXPECT_EQ(key.friendlyname, c.friendlyName) << c.what;
        // The certificate bag count and each getcertandattrat call use the same password. Three
        // bags means no certificate is written twice.
        ASSERT_EQ(env.getbagsnumber(u"p12"), 3) << c.what;
        for (int i = 0; i < 3; ++i) {
            tpkcs12envdata bag;
            ASSERT_TRUE(env.getcertandattrat(u"p12", bag, i)) << c.what;
            // Only the first pkcs8len bytes of the bag buffer are the certificate; any bytes
            // beyond that are not compared.
            EXPECT_EQ(std::vector<uint8_t>(bag.pkcs8.begin(), bag.pkcs8.begin() + bag.pkcs8len), expected[i])
                << c.what << " bag " << i;
        }

        const auto p7b = readFile(r.p7bPath);
        TCertificateElements inBundle;
        ASSERT_EQ(signedDataCertificates(p7b, inBundle), 0) << c.what;
        // The bundle is checked twice: signedDataCertificates must give the same three elements in
        // slot order, and TsignedData must decode it and count three certificates.
        EXPECT_EQ(inBundle, TCertificateElements(std::begin(expected), std::end(expected))) << c.what;
        const TsignedData decoded(p7b, 0);
        EXPECT_EQ(decoded.getCertificateSize(), 3) << c.what;
        // A successful conversion reports to the user exactly once.
        EXPECT_EQ(ui.messages.size(), 1u) << c.what;
    }
}

TEST(CertChain, CorruptBundleGivesTheDecodeMessage)
{
    TSearchPlace place;
    // An empty SEQUENCE under a bundle's extension, so it is taken as a bundle and fails to
    // decode.
    zebtest::writeFile(place.folder.dir / "authority.p7b", std::vector<uint8_t>{0x30, 0x00});
    TFakeUi ui;
    ui.folder = place.folder.dir;
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kFixturePassword);
    const TConversionResult r = runConversion(in, place.store, ui);
    EXPECT_EQ(r.outcome, TConversionOutcome::certificateError);
    // The message is the constant followed by the bare file name, not the full path.
    EXPECT_EQ(ui.messages, std::vector<std::u16string>{zebmsg::certificateDecodeFailed + u"authority.p7b"});
    // A refused conversion must leave the mykeys output folder empty or absent.
    EXPECT_TRUE(place.folder.outputs().empty());
}

namespace {

// Certificates of the fault fixtures: one key, one authority key pair, each folder with one fault.
std::vector<uint8_t> faultFile(const std::string& folder, const std::string& name)
{
    // Every fault fixture is read from keys/faults/<folder>/<name>. Certificates from different
    // folders are mixed so that one key and one authority pair serve all the cases.
    return readFile(zebtest::dataPath("keys/faults/" + folder + "/" + name));
}

struct TRenewedCase {
    const char* what;
    // Pairs of file name and bytes written into the temporary key folder; key-6.dat is written
    // separately.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> folder;  // besides key-6.dat
    std::vector<std::pair<const char*, std::vector<uint8_t>>> store;
    TConversionOutcome outcome;
    std::u16string message;                     // the last message, for a refusal
    std::vector<std::vector<uint8_t>> chain;    // owner, intermediate, root written, for a success
};

} // namespace

// Renewed certificates (an expired one with the same key identifier or the same key) and impostors
// (the same identifier, a signature that does not verify) sorting before the right one: every
// candidate is tried, the first chain that checks is written; with no sound chain, the first
// candidate's failure is reported, as it is today with that candidate alone. The same with the key
// in a PKCS#12 file.
TEST(CertChain, RenewedAndImpostorCertificatesAreTriedInNameOrder)
{
    // The good owner certificate is taken from testsbox-signature, while ca and root come from
    // owner-is-ca.
    const auto goodOwner = faultFile("testsbox-signature", "petrenko.cer");
    const auto expiredOwner = faultFile("expired-owner", "petrenko.cer");
    const auto impostorOwner = faultFile("bad-owner-signature", "petrenko.cer");
    const auto ca = faultFile("owner-is-ca", "ca.cer");
    const auto root = faultFile("owner-is-ca", "root.cer");
    const auto expiredRoot = faultFile("expired-root", "root.cer");
    const auto impostorRoot = faultFile("bad-root-signature", "root.cer");
    const std::vector<TRenewedCase> cases = {
        {"expired root first in the folder",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"a-root-2015.cer", expiredRoot}, {"root.cer", root}}, {},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"impostor root first in the folder",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"a-root.cer", impostorRoot}, {"root.cer", root}}, {},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"expired root in the folder, the renewed one in the root store",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"root.cer", expiredRoot}}, {{"root.cer", root}},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"expired and impostor roots first in the root store",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}},
         {{"a-old.cer", expiredRoot}, {"b-bad.cer", impostorRoot}, {"c-root.cer", root}},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"expired owner certificate of the same key first",
         {{"a-petrenko-2019.cer", expiredOwner}, {"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"root.cer", root}}, {},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"impostor owner first",
         {{"a-petrenko.cer", impostorOwner}, {"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"root.cer", root}}, {},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        {"the same root twice",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"root.cer", root}, {"root-copy.cer", root}}, {{"root.cer", root}},
         TConversionOutcome::written, {}, {goodOwner, ca, root}},
        // no sound chain: the first candidate's failure, as with it alone
        {"only an expired root", {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"root.cer", expiredRoot}}, {},
         TConversionOutcome::chainInvalid, zebmsg::chainRootExpired, {}},
        {"impostor root before an expired one",
         {{"petrenko.cer", goodOwner}, {"ca.cer", ca}, {"a-root.cer", impostorRoot}, {"root.cer", expiredRoot}}, {},
         TConversionOutcome::chainInvalid, zebmsg::chainRootSignature, {}},
        {"expired owner before an impostor",
         {{"a-petrenko.cer", expiredOwner}, {"b-petrenko.cer", impostorOwner}, {"ca.cer", ca}, {"root.cer", root}}, {},
         TConversionOutcome::chainInvalid, zebmsg::chainExpired, {}},
        {"only the impostor owner", {{"petrenko.cer", impostorOwner}, {"ca.cer", ca}, {"root.cer", root}}, {},
         TConversionOutcome::chainInvalid, zebmsg::chainSignature, {}},
    };

    // the fixtures' key also as a PKCS#12 file, written by a conversion of a sound folder
    std::vector<uint8_t> pfx;
    {
        // A sound folder, the fault folder with the good owner certificate written over its own.
        TKeyFolder sound("faults/owner-is-ca");
        zebtest::writeFile(sound.dir / "petrenko.cer", goodOwner);
        TFakeUi ui;
        ui.folder = sound.dir;
        TConversionInputs in;
        in.zebPassword = TSecurePassword(kFixturePassword);
        // The store path is a folder that is never created; the conversion must still succeed with
        // no root store on disk.
        const fs::path noStore = sound.dir / "no-store";
        const TConversionResult r = runConversion(in, noStore, ui);
        ASSERT_EQ(r.outcome, TConversionOutcome::written);
        pfx = readFile(r.pfxPath);
    }
    const auto key = faultFile("owner-is-ca", "key-6.dat");
    // Each case runs with the key first as the key container and then as the PKCS#12 file written
    // above. Both are written as key-6.dat, so the folder layout is the same in both passes.
    for (const bool pkcs12Input : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pkcs12Input ? ", PKCS#12 input" : ", key-6.dat"));
            // Fresh key and store folders per run; they are removed at the end of the loop body.
            const fs::path dir = zebtest::makeTempDir("zebrenewed");
            const fs::path store = zebtest::makeTempDir("zebrenewedstore");
            zebtest::writeFile(dir / "key-6.dat", pkcs12Input ? pfx : key);
            for (const auto& [name, bytes] : c.folder) zebtest::writeFile(dir / name, bytes);
            for (const auto& [name, bytes] : c.store) zebtest::writeFile(store / name, bytes);
            TFakeUi ui;
            ui.folder = dir;
            TConversionInputs in;
            in.zebPassword = TSecurePassword(kFixturePassword);
            const TConversionResult r = runConversion(in, store, ui);
            // On a mismatch the last user message is printed as UTF-8, which shows why the
            // conversion stopped.
            EXPECT_EQ(r.outcome, c.outcome) << (ui.messages.empty() ? std::string() : zebtest::u8(ui.messages.back()));
            if (c.outcome == TConversionOutcome::written) {
                TCertificateElements written;
                ASSERT_EQ(signedDataCertificates(readFile(r.p7bPath), written), 0);
                // The written bundle must hold the good certificates in chain order, never an
                // expired or impostor candidate that sorted before them.
                EXPECT_EQ(written, c.chain);
            } else {
                ASSERT_FALSE(ui.messages.empty());
                // For a refusal only the last message is compared, and it must be the failure of
                // the first candidate tried.
                EXPECT_EQ(ui.messages.back(), c.message);
            }
            fs::remove_all(dir);
            fs::remove_all(store);
        }
    }
}

// Many candidates: identical certificates are looked at once; a folder of look-alikes stops at the
// documented caps and says so.
TEST(CertChain, ManyCandidatesAreCappedAndSaidSo)
{
    const auto goodOwner = faultFile("testsbox-signature", "petrenko.cer");
    const auto impostorOwner = faultFile("bad-owner-signature", "petrenko.cer");
    const auto ca = faultFile("owner-is-ca", "ca.cer");
    const auto root = faultFile("owner-is-ca", "root.cer");
    // PEM text of many owner certificates: copies of one, or look-alikes (the same key, the signature's
    // last octet changed, so that each is a distinct certificate the key signs for)
    const auto pemOf = [](const std::vector<std::vector<uint8_t>>& certs) {
        std::string text;
        for (const auto& b : certs)
            text += "-----BEGIN CERTIFICATE-----\n" + zebtest::base64Lines(b) + "-----END CERTIFICATE-----\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    // Two lists: 1500 identical copies of one certificate, and 1200 variants built below.
    std::vector<std::vector<uint8_t>> copies(1500, impostorOwner), lookAlikes;
    for (int i = 0; i < 1200; ++i) {
        auto c = impostorOwner;
        // The last two octets take i's low and high byte. For example, i = 300 writes 0x2C last
        // and 0x01 before it, so all 1200 values give different byte strings.
        c[c.size() - 1] = static_cast<uint8_t>(i);
        c[c.size() - 2] = static_cast<uint8_t>(i >> 8);
        lookAlikes.push_back(c);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bundle;
        TConversionOutcome outcome;
        bool capped;
    } cases[] = {
        {"1500 copies of one impostor: looked at once", pemOf(copies), TConversionOutcome::written, false},
        {"1200 distinct impostors: the caps", pemOf(lookAlikes), TConversionOutcome::chainInvalid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyFolder folder("faults/owner-is-ca");
        // "a-many.crt" sorts before the good owner certificate's file, so every certificate in the
        // bundle is a candidate before the good one is reached.
        zebtest::writeFile(folder.dir / "a-many.crt", c.bundle);
        zebtest::writeFile(folder.dir / "petrenko.cer", goodOwner);
        TFakeUi ui;
        ui.folder = folder.dir;
        TConversionInputs in;
        in.zebPassword = TSecurePassword(kFixturePassword);
        // No root store exists at this path, so the folder alone must give the chain.
        const TConversionResult r = runConversion(in, folder.dir / "no-store", ui);
        EXPECT_EQ(r.outcome, c.outcome);
        // The cap message may come anywhere among the messages; the final message is checked
        // separately below.
        const bool said = std::find(ui.messages.begin(), ui.messages.end(), zebmsg::chainCandidatesCapped) != ui.messages.end();
        EXPECT_EQ(said, c.capped);
        // When capped, the search still ends with the signature failure of the candidates it did
        // try.
        if (c.capped) { EXPECT_EQ(ui.messages.back(), zebmsg::chainSignature); }
    }
}

// A candidate that cannot be read (no permission, say) ends the search with the message table's
// words: the file and the reason, in Ukrainian.
TEST(CertChain, UnreadableCandidateIsNamedWithTheReason)
{
    // Wraps a real TDiskFolder and forwards every call to it. The one exception is read for the
    // denied name, which reports unreadable with the chosen error number and leaves `out`
    // untouched.
    class TDenying : public TInputFolder {
    public:
        TDenying(const fs::path& folder, std::string denied, int error) : fdisk(folder), fdenied(std::move(denied)), ferror(error) {}
        std::u16string unusableReason() const override { return fdisk.unusableReason(); }
        std::vector<std::string> fileNames() const override { return fdisk.fileNames(); }
        TFileReadStatus read(const std::string& name, std::size_t maxBytes, TSecureBytes& out, int& error) const override
        {
            if (name != fdenied) return fdisk.read(name, maxBytes, out, error);
            error = ferror;
            return TFileReadStatus::unreadable;
        }
        std::u16string fileText(const std::string& name) const override { return fdisk.fileText(name); }

    private:
        TDiskFolder fdisk;
        std::string fdenied;
        int ferror;
    };
    TKeyFolder folder("chain-163");
    TContainerKeys keys;
    // Only privateKey1 of the decoded keys is passed to the search.
    ASSERT_EQ(DecodeKeyContainer(kFixturePassword, kFixturePassword, readFile(folder.dir / "key-6.dat"), keys), 0);
    struct Case {
        int error;
        const char* reason;
    } cases[] = {{EACCES, "немає дозволу на читання"}, {EIO, "помилка читання з носія"}, {ELOOP, "системна помилка 40"}};
    for (const auto& c : cases) {
        // ca.cer is the intermediate, so the owner is read first and the unreadable file is met in
        // the middle of the search.
        const TDenying denying(folder.dir, "ca.cer", c.error);
        TCertificateChain chain;
        try {
            // The braces give an empty list of root stores; the exception is expected before any
            // root is looked for.
            FindCertificateChain(denying, {}, keys.privateKey1, chain);
            ADD_FAILURE() << "an unreadable candidate was passed over";
        } catch (const zebfileexception& e) {
            // The message is the fixed prefix, the full path, a colon and the reason.
            EXPECT_EQ(std::string(e.what()), "Неможливо прочитати файл " + (folder.dir / "ca.cer").string() + ": " + c.reason);
        }
    }
}

// Certificates of algorithms this program does not verify (RSA-PSS, Ed25519, ML-DSA …) decode and
// fail the chain check as an invalid signature would.
TEST(CertChain, OtherWritersAlgorithmsFailAsAnInvalidSignature)
{
    // Decodes with the constructor's default start position 0.
    const auto cert = [](const char* name) {
        return TX509Certificate(readFile(zebtest::dataPath(std::string("x509/corpus/") + name)));
    };
    for (const char* name : {"ok-ed25519.cer", "ok-rsa-pss.cer"}) {
        // A one-certificate chain whose root uses an algorithm the library does not verify. It
        // must be reported as a bad root signature rather than as a decoding failure.
        const TX509Certificate root = cert(name);
        const TX509Certificate* chain[] = {&root};
        EXPECT_EQ(CheckCertificateChain(chain, 1), TChainCheck::rootSignatureBad) << name;
    }
    const TX509Certificate leaf = cert("ok-leaf-2099.cer"), mldsa = cert("ok-ml-dsa.cer"), rsaRoot = cert("ok-root-2051.cer");
    EXPECT_EQ(leaf.verify(rsaRoot), 0);    // RSA + SHA-256 over a tbsCertificate valid to 2099, verified
    EXPECT_EQ(mldsa.verify(rsaRoot), -2);  // ML-DSA: not verified here
}
