/*
 * Tests the CMS signed-data type TsignedData and the signer-info type TsignerInfo by encoding,
 * decoding and comparing bytes with layouts built by the tlv, cat and oidElement helpers. The
 * bundle tests compare a three-certificate chain with a reference hex string from a JSON file, and
 * one test hands the bundle to the openssl command-line tool when it can be run. The decoding
 * tests pair malformed inputs with the exact cmsexception message each must raise, and cut valid
 * encodings short to show their prefixes are refused. The signer-info tests build one fully filled
 * sample and check that every field, the signed-attribute bytes and the re-encoding survive a
 * round trip.
 */
#include "pkcs/cmsunitv3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "support/derbuilder.h"
#include "support/testsupport.h"
#include "x509/x509certificateunitv3.h"

using zebtest::dataPath;
using zebtest::fromHex;
using zebtest::readFile;
using zebtest::toHex;

namespace {

using zebtest::cat;
using zebtest::oidElement;
using zebtest::tlv;

using Bytes = std::vector<uint8_t>;

// Returns the text after the first occurrence of the quoted key, a colon, a space and an opening
// quote, up to the next double quote, so a value must not contain an escaped quote. A missing key
// throws std::runtime_error. A missing closing quote makes find return npos, and substr then stops
// at the end of the text.
std::string jsonString(const std::string& json, const std::string& key)
{
    const std::string probe = "\"" + key + "\": \"";
    const auto at = json.find(probe);
    if (at == std::string::npos) throw std::runtime_error("missing json key " + key);
    const auto start = at + probe.size();
    return json.substr(start, json.find('"', start) - start);
}

// Holds the three certificate files of one chain in bundle order, owner first and root last, and
// the hex text that the bundle built from them must equal.
struct Chain {
    Bytes owner, intermediate, root;
    std::string expectedP7b;
};

// Reads every file again on each call, so tests that call it share no state.
Chain loadChain()
{
    Chain c;
    c.owner = readFile(dataPath("keys/chain-163/petrenko.cer"));
    c.intermediate = readFile(dataPath("keys/chain-163/ca.cer"));
    c.root = readFile(dataPath("keys/chain-163/root.cer"));
    const Bytes json = readFile(dataPath("keys/chain-163/expected.json"));
    c.expectedP7b = jsonString(std::string(json.begin(), json.end()), "p7b_expected_hex");
    return c;
}

// Builds a bundle with content length -1 (no content), no digest algorithms, no signers and only
// the three raw certificate encodings, added in owner, intermediate, root order. The check on
// encode's return value holds only because encoding starts at position 0 of an empty buffer, so
// the count equals the buffer size.
Bytes bundle(const Chain& c)
{
    TsignedData sd(-1);
    sd.addBinaryCertificate(c.owner);
    sd.addBinaryCertificate(c.intermediate);
    sd.addBinaryCertificate(c.root);
    Bytes out;
    const int n = sd.encode(out, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), out.size());
    return out;
}

// Only cmsexception is caught, so an exception of another type escapes and fails the calling test.
// A call that returns normally is reported as a failure, and the message must match what()
// exactly.
void expectCms(const std::function<void()>& fn, const std::string& message)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const cmsexception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Decodes standard base64 for the PEM blocks openssl prints. Any character outside the 64-symbol
// alphabet, such as a line break or '=' padding, is skipped. Each symbol adds 6 bits, and a byte
// is emitted as soon as 8 bits are pending. Four symbols give 24 bits and three bytes; a final
// group of two symbols gives 12 bits, one byte, and the 4 spare bits are dropped.
Bytes base64Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        const auto v = alphabet.find(ch);
        if (v == std::string::npos) continue;
        // Older bits can shift out of the 32-bit accumulator without harm, because at most 13 bits
        // are pending at this point and only the pending bits are read.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

// =============================================================================================
// The certificate bundle

TEST(CmsBundle, ThreeCertificatesGiveExactlyTheExpectedBytes)
{
    // Exact byte equality with the reference, rather than a successful parse, fixes the whole
    // layout, including the order of the certificates.
    const Chain c = loadChain();
    const Bytes p7b = bundle(c);
    EXPECT_EQ(toHex(p7b), c.expectedP7b);

    // When decoded, the bundle reports no signers, no digest algorithms, datatype and content
    // length -1, and content type data, although no content was written.
    const TsignedData back(p7b, 0);
    EXPECT_EQ(back.getCertificateSize(), 3);
    EXPECT_EQ(back.getSignerSize(), 0);
    EXPECT_EQ(back.getMdOidSize(), 0);
    EXPECT_EQ(back.datatype(), -1);
    EXPECT_EQ(back.contentlen(), -1);
    EXPECT_EQ(back.contenttype(), pkcs12oid::data);
    // Each certificate must come back at the index it was added, byte for byte equal to its file,
    // through the raw getter, the length getter and the parsed certificate object.
    const Bytes* files[] = {&c.owner, &c.intermediate, &c.root};
    for (int i = 0; i < 3; ++i) {
        Bytes raw;
        EXPECT_EQ(back.getbinarycert(raw, i), static_cast<int>(files[i]->size()));
        EXPECT_EQ(raw, *files[i]);
        EXPECT_EQ(back.getbinarycertlen(i), static_cast<int>(files[i]->size()));
        const auto cert = back.getCertificateAt(i);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(cert->getEncoded(), *files[i]);
    }
    // Index 3 is one past the end: the object getter returns nullptr and the length getter returns
    // 0, with no exception.
    EXPECT_EQ(back.getCertificateAt(3), nullptr);
    EXPECT_EQ(back.getbinarycertlen(3), 0);

    // Re-encoding the decoded bundle gives the same bytes.
    TsignedData again(p7b, 0);
    Bytes out;
    again.encode(out, 0);
    EXPECT_EQ(out, p7b);
}

TEST(CmsBundle, OpensslListsTheThreeCertificatesInOrder)
{
    // A missing tool skips the test instead of failing it, because std::system returns nonzero
    // when the version command cannot run.
    if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "openssl tool not available";
    const Chain c = loadChain();
    const auto dir = zebtest::makeTempDir("cmsbundle");
    zebtest::writeFile(dir / "chain.p7b", bundle(c));
    // Both paths are in single quotes so that a temporary directory with spaces stays one shell
    // argument. stderr goes to the same file, so a failing command leaves its message in the
    // output.
    const std::string cmd = "openssl pkcs7 -inform DER -print_certs -in '" + (dir / "chain.p7b").string() + "' > '" +
                            (dir / "out.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Bytes outBytes = readFile(dir / "out.txt");
    const std::string out(outBytes.begin(), outBytes.end());
    std::vector<Bytes> certs;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    // Each BEGIN marker is paired with the first END marker after it, and the next BEGIN is
    // searched for from that END marker on.
    for (auto pos = out.find(begin); pos != std::string::npos; pos = out.find(begin, pos)) {
        const auto stop = out.find(end, pos);
        ASSERT_NE(stop, std::string::npos);
        // The text between the markers still contains line breaks; base64Decode skips them.
        certs.push_back(base64Decode(out.substr(pos + begin.size(), stop - pos - begin.size())));
        pos = stop;
    }
    // The printed output is attached to the failure message, so a wrong count can be diagnosed.
    // The three blocks must then follow the order in which the certificates were added.
    ASSERT_EQ(certs.size(), 3u) << out;
    EXPECT_EQ(certs[0], c.owner);
    EXPECT_EQ(certs[1], c.intermediate);
    EXPECT_EQ(certs[2], c.root);
    std::filesystem::remove_all(dir);
}

TEST(CmsBundle, CertificateListVariants)
{
    const Chain c = loadChain();
    // These pieces are shared by the expected layouts: the signed-data content-type OID, and a
    // content info holding only the data OID, which is how a content length of -1 is written.
    const Bytes envelopeStart = oidElement(pkcs12oid::signedData);
    const Bytes noContent = tlv(0x30, oidElement(pkcs12oid::data));

    // No certificate: no [0] element at all.
    {
        TsignedData sd(-1);
        Bytes out;
        sd.encode(out, 0);
        // Expected layout: outer SEQUENCE of the OID and [0], holding version INTEGER 1, an empty
        // digest-algorithm SET, the content info without content and an empty signer-info SET.
        // With no certificates the [0] certificate list is left out, not written empty.
        const Bytes expected = tlv(0x30, cat({envelopeStart, tlv(0xA0, tlv(0x30, cat({Bytes{0x02, 0x01, 0x01},
                                                                                       Bytes{0x31, 0x00}, noContent,
                                                                                       Bytes{0x31, 0x00}})))}));
        EXPECT_EQ(toHex(out), toHex(expected));
    }
    // Raw encodings are written byte for byte, a non-minimal length included.
    {
        // A SEQUENCE holding INTEGER 7 whose length is written in long form (0x81 0x03) where one
        // byte would do. A DER re-encoder would shorten it, so matching bytes show the raw
        // encoding is copied as it is.
        const Bytes odd{0x30, 0x81, 0x03, 0x02, 0x01, 0x07};
        TsignedData sd(-1);
        sd.addBinaryCertificate(odd);
        Bytes out;
        sd.encode(out, 0);
        const Bytes expected = tlv(0x30, cat({envelopeStart, tlv(0xA0, tlv(0x30, cat({Bytes{0x02, 0x01, 0x01},
                                                                                       Bytes{0x31, 0x00}, noContent,
                                                                                       tlv(0xA0, odd),
                                                                                       Bytes{0x31, 0x00}})))}));
        EXPECT_EQ(toHex(out), toHex(expected));
    }
    // Objects: one copy per encoding; the bundle equals the raw one since these certificates
    // re-encode to their file bytes.
    {
        // Five additions with two repeats leave three certificates: a duplicate encoding is
        // dropped and the first-added order is kept. That is why this bundle equals the one built
        // from the raw files.
        const TX509Certificate owner(c.owner), ca(c.intermediate), root(c.root);
        TsignedData sd(-1);
        sd.addCertificate(owner);
        sd.addCertificate(owner);
        sd.addCertificate(ca);
        sd.addCertificate(root);
        sd.addCertificate(ca);
        EXPECT_EQ(sd.getCertificateSize(), 3);
        Bytes out;
        sd.encode(out, 0);
        EXPECT_EQ(toHex(out), c.expectedP7b);
    }
    // Objects and raw encodings together: all are written, in the order added.
    {
        // Raw encodings and objects share one list and are written in the order added, so the
        // mixed bundle also equals the reference.
        TsignedData sd(-1);
        sd.addBinaryCertificate(c.owner);
        sd.addCertificate(TX509Certificate(c.intermediate));
        sd.addBinaryCertificate(c.root);
        EXPECT_EQ(sd.getCertificateSize(), 3);
        Bytes out;
        sd.encode(out, 0);
        EXPECT_EQ(toHex(out), c.expectedP7b);
        // Index 2 holds the third certificate added, the root.
        const auto second = sd.getCertificateAt(2);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->getEncoded(), c.root);
    }
}

TEST(CmsBundle, DigestAlgorithmsAndContentForms)
{
    // The GOST hash identifier is written as the OID alone, while the SHA-256 identifier has a
    // NULL parameter. The expected SET shows that each keeps its own form.
    const Bytes gost = tlv(0x30, oidElement(pkcs12oid::gost34311));
    const Bytes sha256 = tlv(0x30, cat({oidElement(u"2.16.840.1.101.3.4.2.1"), Bytes{0x05, 0x00}}));
    const Bytes content{'h', 'e', 'l', 'l', 'o'};
    {
        // A non-negative content length selects the fixed form: the content goes into one
        // definite-length OCTET STRING under [0].
        TsignedData sd(static_cast<int>(content.size()));
        // Digest OIDs are written in the order they were set; either a constant or dotted text is
        // accepted.
        sd.setMdOid(pkcs12oid::gost34311);
        sd.setMdOid(u"2.16.840.1.101.3.4.2.1");
        sd.adddata(content);
        Bytes out;
        sd.encode(out, 0);
        const Bytes expected = tlv(
            0x30, cat({oidElement(pkcs12oid::signedData),
                       tlv(0xA0, tlv(0x30, cat({Bytes{0x02, 0x01, 0x01}, tlv(0x31, cat({gost, sha256})),
                                                tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x04, content))})),
                                                Bytes{0x31, 0x00}})))}));
        EXPECT_EQ(toHex(out), toHex(expected));
        // After decoding, datatype 1 marks the fixed form. An out-of-range digest index gives an
        // empty string, and getdata returns the content length, 5 here.
        const TsignedData back(out, 0);
        EXPECT_EQ(back.datatype(), 1);
        ASSERT_EQ(back.getMdOidSize(), 2);
        EXPECT_EQ(back.getMdOidAt(0), pkcs12oid::gost34311);
        EXPECT_EQ(back.getMdOidAt(1), u"2.16.840.1.101.3.4.2.1");
        EXPECT_EQ(back.getMdOidAt(2), u"");
        Bytes got;
        EXPECT_EQ(back.getdata(got), 5);
        EXPECT_EQ(got, content);
    }
    {
        // Streamed: indefinite wrappers, content in 1024-byte pieces.
        Bytes big(1500);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
        // The default constructor selects the streamed form with indefinite lengths.
        TsignedData sd;
        sd.adddata(big);
        sd.addBinaryCertificate(readFile(dataPath("keys/chain-163/root.cer")));
        Bytes out;
        sd.encode(out, 0);
        // The head shows three indefinite-length (0x80) wrappers: the outer SEQUENCE, the [0], and
        // the signed-data SEQUENCE.
        const Bytes head = cat({Bytes{0x30, 0x80}, oidElement(pkcs12oid::signedData), Bytes{0xA0, 0x80, 0x30, 0x80}});
        ASSERT_GT(out.size(), head.size() + 6);
        EXPECT_EQ(toHex(std::span(out).first(head.size())), toHex(head));
        // The last eight bytes are the empty signer-info SET followed by three end-of-contents
        // pairs, which close the three wrappers opened in the head.
        EXPECT_EQ(toHex(std::span(out).last(8)), "3100000000000000");
        const TsignedData back(out, 0);
        // datatype 0 marks the streamed form. The 1500 bytes travel as pieces of 1024 and 476
        // bytes and come back joined.
        EXPECT_EQ(back.datatype(), 0);
        Bytes got;
        back.getdata(got);
        EXPECT_EQ(got, big);
        EXPECT_EQ(back.getCertificateSize(), 1);
        // Fixed afterwards: the same content in one OCTET STRING.
        TsignedData fixed;
        fixed.adddata(big);
        // Calling setfixed after adddata switches the same object to the fixed form, so the
        // decoded copy reports datatype 1 with the same 1500 bytes.
        fixed.setfixed();
        Bytes fout;
        fixed.encode(fout, 0);
        const TsignedData fback(fout, 0);
        EXPECT_EQ(fback.datatype(), 1);
        fback.getdata(got);
        EXPECT_EQ(got, big);
    }
}

TEST(CmsBundle, DecodingReportsEachFaultWithItsMessage)
{
    // These fragments make up a valid signed-data body. Each case below replaces exactly one layer
    // or field, so the decoder fails at that step and reports that step's message.
    const Bytes version = {0x02, 0x01, 0x01};
    const Bytes emptySet = {0x31, 0x00};
    const Bytes noContent = tlv(0x30, oidElement(pkcs12oid::data));
    // Wraps a signed-data body in the outer SEQUENCE, the signed-data OID and [0].
    auto signedData = [&](const Bytes& inner) {
        return tlv(0x30, cat({oidElement(pkcs12oid::signedData), tlv(0xA0, tlv(0x30, inner))}));
    };
    // Each case holds a name for SCOPED_TRACE, the input bytes and the expected message. Several
    // faults share a message: a missing [0] and a [0] holding a SET both give "Invalid data tag";
    // a signer-info list that is absent, is not a SET, or holds a non-SEQUENCE all give "Invalid
    // signer info tag".
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    } cases[] = {
        {"outer not a SEQUENCE", tlv(0x31, oidElement(pkcs12oid::signedData)), "Invalid initial tag"},
        {"no content type", tlv(0x30, tlv(0x04, Bytes{1})), "Invalid OID tag"},
        {"undecodable content type", tlv(0x30, Bytes{0x06, 0x01, 0x80}), "Invalid OID"},
        {"not signed data", tlv(0x30, cat({oidElement(pkcs12oid::data), tlv(0xA0, tlv(0x30, Bytes{}))})), "Invalid data type"},
        {"no [0]", tlv(0x30, cat({oidElement(pkcs12oid::signedData), tlv(0xA1, tlv(0x30, Bytes{}))})), "Invalid data tag"},
        {"no signed-data SEQUENCE", tlv(0x30, cat({oidElement(pkcs12oid::signedData), tlv(0xA0, tlv(0x31, Bytes{}))})),
         "Invalid data tag"},
        {"version not an INTEGER", signedData(cat({Bytes{0x04, 0x01, 0x01}, emptySet, noContent, emptySet})),
         "Invalid version tag"},
        {"version of two bytes", signedData(cat({Bytes{0x02, 0x02, 0x00, 0x01}, emptySet, noContent, emptySet})),
         "Invalid version length"},
        {"version 2", signedData(cat({Bytes{0x02, 0x01, 0x02}, emptySet, noContent, emptySet})), "Invalid version"},
        {"digest algorithms not a SET", signedData(cat({version, Bytes{0x30, 0x00}, noContent, emptySet})),
         "Invalid message digest tag"},
        {"undecodable digest OID",
         signedData(cat({version, tlv(0x31, tlv(0x30, Bytes{0x06, 0x01, 0x80})), noContent, emptySet})),
         "Invalid message digest OID"},
        {"streamed piece not an OCTET STRING",
         signedData(cat({version, emptySet, Bytes{0x30, 0x80}, oidElement(pkcs12oid::data),
                         Bytes{0xA0, 0x80, 0x05, 0x00, 0, 0, 0, 0}, emptySet})),
         "Invalid encoding"},
        {"certificate not a SEQUENCE", signedData(cat({version, emptySet, noContent, tlv(0xA0, Bytes{0x31, 0x00}),
                                                       emptySet})),
         "Invalid certificate tag"},
        {"signer infos not a SET", signedData(cat({version, emptySet, noContent, Bytes{0x30, 0x00}})),
         "Invalid signer info tag"},
        {"signer info not a SEQUENCE", signedData(cat({version, emptySet, noContent, tlv(0x31, Bytes{0x31, 0x00})})),
         "Invalid signer info tag"},
        {"signer infos missing", signedData(cat({version, emptySet, noContent})), "Invalid signer info tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is built inside the lambda so that only the constructor's exception is being
        // tested.
        expectCms([&] { TsignedData sd(c.data, 0); }, c.message);
    }

    // Version 3, zero bytes between certificates and a revocation-list element are accepted.
    const Bytes root = readFile(dataPath("keys/chain-163/root.cer"));
    // Version 3 is accepted. Single and double zero bytes in the certificate list are skipped, and
    // a [1] revocation-list element is accepted. Both copies of the root are kept when decoding,
    // so the count is 2.
    const Bytes ok = signedData(cat({Bytes{0x02, 0x01, 0x03}, emptySet, noContent,
                                     tlv(0xA0, cat({Bytes{0x00}, root, Bytes{0x00, 0x00}, root})),
                                     tlv(0xA1, Bytes{0x30, 0x00}), emptySet}));
    const TsignedData sd(ok, 0);
    EXPECT_EQ(sd.getCertificateSize(), 2);

    // Every strict prefix of the bundle is refused with this unit's exception.
    const Chain c = loadChain();
    const Bytes p7b = bundle(c);
    // Only every seventh length is tried (0, 7, 14 and so on), starting with the empty input and
    // always shorter than the whole bundle.
    for (std::size_t n = 0; n < p7b.size(); n += 7)
        EXPECT_THROW(TsignedData(std::span(p7b).first(n), 0), cmsexception) << n;
}

// =============================================================================================
// Signer infos and their attributes

TsignerInfo sampleSigner()
{
    // sampleSigner builds a signer that uses every setter tested here. The issuer is a one-RDN
    // Name, and the same bytes appear in the signing-certificate identifier, which
    // expectSampleFields compares with the signer's issuer.
    const Bytes issuer = tlv(0x30, tlv(0x31, tlv(0x30, cat({oidElement(u"2.5.4.3"), tlv(0x0C, Bytes{'C', 'A'})}))));
    // Issuer and serial identify this signer, which gives version 1. The serial keeps its leading
    // zero byte.
    TsignerInfo s(issuer, Bytes{0x00, 0x9E, 0x01}, pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1");
    // The six setters starting here fill the signed attributes: content type, message digest,
    // signing time, signing-certificate v2, signature policy and content time stamp. This is why
    // signedAttrCount reports 6.
    s.setContentType(pkcs12oid::data);
    s.setMessageDigest(Bytes(32, 0xD1));
    s.setSigningTime(45000.5);
    s.setSigningCertificateV2(TPKCS7ESSCertIDv2(pkcs12oid::gost34311, Bytes(32, 0xC3), issuer, Bytes{0x00, 0x9E, 0x01}));
    TSignaturePolicyID policy(u"1.2.804.2.1.1.1.2.1", pkcs12oid::gost34311, Bytes(32, 0x5E));
    policy.setpolicyinformation(TSigPolicyQualifierInfo(cmsoid::spqCps, u"http://example.invalid/cps"));
    policy.setpolicyinformation(TSigPolicyQualifierInfo(cmsoid::spqUserNotice, zebtest::u16("Політика")));
    s.setSignaturePolicy(policy);
    s.setContentTimeStamp(tlv(0x30, oidElement(pkcs12oid::signedData)));
    // The signature, the signature time stamp and the counter-signer are not counted among the
    // signed attributes.
    s.setSignature(Bytes(64, 0x51));
    s.setSignatureTimeStamp(tlv(0x30, oidElement(pkcs12oid::data)));
    // A 20-byte key identifier takes the place of issuer and serial, so this counter-signer
    // reports usesKeyId.
    TsignerInfo counter(Bytes(20, 0xAA), pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1");
    counter.setSignature(Bytes(40, 0x77));
    s.addCounterSigner(counter);
    return s;
}

// Checks every value sampleSigner sets, so the same check applies to the original object and to
// any decoded copy.
void expectSampleFields(const TsignerInfo& s)
{
    EXPECT_EQ(s.version(), 1);
    EXPECT_FALSE(s.usesKeyId());
    EXPECT_EQ(s.serial(), (Bytes{0x00, 0x9E, 0x01}));
    EXPECT_EQ(s.digestoid(), pkcs12oid::gost34311);
    EXPECT_EQ(s.signatureoid(), u"1.2.804.2.1.1.1.1.3.1.1");
    EXPECT_EQ(s.getContentType(), pkcs12oid::data);
    EXPECT_EQ(s.getMessageDigest(), Bytes(32, 0xD1));
    double t = 0;
    ASSERT_TRUE(s.getSigningTime(t));
    // A tolerance of 1/86400, rather than exact equality, allows the time to lose a little
    // precision in its stored form.
    EXPECT_NEAR(t, 45000.5, 1.0 / 86400);
    const auto certid = s.getSigningCertificateV2();
    ASSERT_NE(certid, nullptr);
    EXPECT_EQ(certid->hashoid(), pkcs12oid::gost34311);
    EXPECT_EQ(certid->certhash(), Bytes(32, 0xC3));
    EXPECT_EQ(certid->issuer(), s.issuer());
    EXPECT_EQ(certid->serial(), (Bytes{0x00, 0x9E, 0x01}));
    const auto policy = s.getSignaturePolicy();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->policyoid(), u"1.2.804.2.1.1.1.2.1");
    Bytes hash;
    EXPECT_EQ(policy->getpolicyhash(hash), 32);
    EXPECT_EQ(hash, Bytes(32, 0x5E));
    ASSERT_EQ(policy->getpolicyinformationsize(), 2);
    EXPECT_EQ(policy->getpolicyinformationat(0)->text(), u"http://example.invalid/cps");
    EXPECT_EQ(policy->getpolicyinformationat(1)->oid(), cmsoid::spqUserNotice);
    EXPECT_EQ(policy->getpolicyinformationat(1)->text(), zebtest::u16("Політика"));
    // An out-of-range qualifier index returns nullptr.
    EXPECT_EQ(policy->getpolicyinformationat(2), nullptr);
    EXPECT_EQ(s.getContentTimeStamp(), tlv(0x30, oidElement(pkcs12oid::signedData)));
    EXPECT_EQ(s.signature(), Bytes(64, 0x51));
    EXPECT_EQ(s.getSignatureTimeStamp(), tlv(0x30, oidElement(pkcs12oid::data)));
    ASSERT_EQ(s.getCounterSignerSize(), 1);
    EXPECT_TRUE(s.getCounterSignerAt(0)->usesKeyId());
    EXPECT_EQ(s.getCounterSignerAt(0)->subjectkeyid(), Bytes(20, 0xAA));
    EXPECT_EQ(s.getCounterSignerAt(0)->signature(), Bytes(40, 0x77));
}

TEST(CmsSignerInfo, FieldsSurviveEncodingAndDecoding)
{
    const TsignerInfo s = sampleSigner();
    expectSampleFields(s);
    EXPECT_EQ(s.signedAttrCount(), 6);
    Bytes enc;
    s.encode(enc, 0);
    // Decoding must restore every field and keep the signed-attribute bytes identical; re-encoding
    // must reproduce the original encoding.
    const TsignerInfo back(enc, 0);
    expectSampleFields(back);
    EXPECT_EQ(back.signedAttrEncoding(), s.signedAttrEncoding());
    Bytes again;
    back.encode(again, 0);
    EXPECT_EQ(toHex(again), toHex(enc));

    // The signed attributes form a DER SET OF: SET tag, members in ascending byte order.
    const Bytes& sa = s.signedAttrEncoding();
    ASSERT_FALSE(sa.empty());
    EXPECT_EQ(sa[0], 0x31);
    DerHeader h;
    std::span<const uint8_t> content;
    // Splits the SET content into whole member encodings, headers included, so the members can be
    // compared as byte strings.
    ASSERT_EQ(readElement(sa, 0, h, content), 0);
    std::vector<Bytes> members;
    for (std::size_t p = 0; p < content.size();) {
        DerHeader mh;
        std::span<const uint8_t> mc;
        ASSERT_EQ(readElement(content, p, mh, mc), 0);
        const auto len = static_cast<std::size_t>(mh.headerLength + mh.contentLength);
        members.emplace_back(content.begin() + static_cast<std::ptrdiff_t>(p),
                             content.begin() + static_cast<std::ptrdiff_t>(p + len));
        p += len;
    }
    EXPECT_EQ(members.size(), 6u);
    // std::is_sorted compares the byte vectors lexicographically, which is how the ascending order
    // of the members is checked.
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));

    // A setter replaces an attribute of the same type.
    TsignerInfo changed = s;
    // A setter for a type that is already present replaces the earlier value, so the count stays
    // at 6 while the encoded SET changes.
    changed.setMessageDigest(Bytes(32, 0xE2));
    EXPECT_EQ(changed.signedAttrCount(), 6);
    EXPECT_EQ(changed.getMessageDigest(), Bytes(32, 0xE2));
    EXPECT_NE(changed.signedAttrEncoding(), s.signedAttrEncoding());

    // Counter-signers can be replaced and removed.
    TsignerInfo other(Bytes(20, 0xBB), pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1");
    changed.replaceCounterSigner(0, other);
    EXPECT_EQ(changed.getCounterSignerAt(0)->subjectkeyid(), Bytes(20, 0xBB));
    // Index 5 is out of range and is ignored, so the single counter-signer stays.
    changed.removeCounterSigner(5);
    EXPECT_EQ(changed.getCounterSignerSize(), 1);
    changed.removeCounterSigner(0);
    EXPECT_EQ(changed.getCounterSignerSize(), 0);
}

TEST(CmsSignerInfo, DecodedSignedAttributesKeepTheirByteOrder)
{
    // Attributes in non-sorted order are kept as read: the signature covers those bytes.
    const Bytes a1 = tlv(0x30, cat({oidElement(cmsoid::messageDigest), tlv(0x31, tlv(0x04, Bytes{1}))}));
    // Builds a version-3 signer identified by the [0] key identifier 07 07, with its signed
    // attributes under implicit [0] in the order message digest, content type.
    const Bytes a2 = tlv(0x30, cat({oidElement(cmsoid::contentType), tlv(0x31, oidElement(pkcs12oid::data))}));
    const Bytes enc = tlv(0x30, cat({Bytes{0x02, 0x01, 0x03}, tlv(0x80, Bytes{7, 7}),
                                     tlv(0x30, oidElement(pkcs12oid::gost34311)), tlv(0xA0, cat({a1, a2})),
                                     tlv(0x30, oidElement(u"1.2.804.2.1.1.1.1.3.1.1")), tlv(0x04, Bytes{9})}));
    const TsignerInfo s(enc, 0);
    // signedAttrEncoding reports the attributes under the SET tag 0x31 instead of the read tag
    // 0xA0, with the members in the order they were read.
    EXPECT_EQ(toHex(s.signedAttrEncoding()), toHex(tlv(0x31, cat({a1, a2}))));
    EXPECT_EQ(s.getContentType(), pkcs12oid::data);
    Bytes again;
    s.encode(again, 0);
    // Re-encoding writes [0] and the original order back, so the output equals the input.
    EXPECT_EQ(toHex(again), toHex(enc));
}

TEST(CmsSignerInfo, FromCertificateAndInsideSignedData)
{
    const Bytes ownerBytes = readFile(dataPath("keys/chain-163/petrenko.cer"));
    const TX509Certificate owner(ownerBytes);
    // Without the key-id flag the signer is named by the certificate's issuer and serial (version
    // 1). With the flag it is named by the certificate's subject key identifier (version 3).
    const auto byIssuer = TsignerInfo::fromCertificate(owner, pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1", false);
    EXPECT_EQ(byIssuer->version(), 1);
    EXPECT_EQ(byIssuer->issuer(), owner.getIssuerBinary());
    EXPECT_EQ(toHex(byIssuer->serial()), "009eafa1ce5d277da8ec85a559cff5d4effbaad407");
    const auto byKey = TsignerInfo::fromCertificate(owner, pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1", true);
    EXPECT_EQ(byKey->version(), 3);
    EXPECT_EQ(toHex(byKey->subjectkeyid()), "16717515b446e764bb16eee8925f5292ff604d66");

    // Fixed form with 3 content bytes, one digest algorithm, the owner certificate and two
    // signers, one of each identification kind.
    TsignedData sd(3);
    sd.adddata(Bytes{1, 2, 3});
    sd.setMdOid(pkcs12oid::gost34311);
    sd.addBinaryCertificate(ownerBytes);
    // The sample signer is copied into a new heap object. The second signer is passed on as the
    // unique pointer that fromCertificate returns.
    sd.addSigner(std::make_unique<TsignerInfo>(sampleSigner()));
    sd.addSigner(TsignerInfo::fromCertificate(owner, pkcs12oid::gost34311, u"1.2.804.2.1.1.1.1.3.1.1", true));
    Bytes out;
    sd.encode(out, 0);
    const TsignedData back(out, 0);
    ASSERT_EQ(back.getSignerSize(), 2);
    expectSampleFields(*back.getSignerAt(0));
    EXPECT_EQ(back.getSignerAt(1)->subjectkeyid(), byKey->subjectkeyid());
    // Index 2 is past the two signers and returns nullptr.
    EXPECT_EQ(back.getSignerAt(2), nullptr);
}

TEST(CmsSignerInfo, NestingOfCounterSignaturesIsBounded)
{
    // Each round makes the chain built so far the counter-signer of a new signer, which gives 20
    // levels of nesting above the innermost signer.
    TsignerInfo inner(Bytes{1}, pkcs12oid::gost34311, u"1.2.3.4");
    for (int depth = 0; depth < 20; ++depth) {
        TsignerInfo outer(Bytes{static_cast<uint8_t>(depth)}, pkcs12oid::gost34311, u"1.2.3.4");
        outer.addCounterSigner(inner);
        // The assignment copies outer, which already holds a copy of the previous chain.
        inner = outer;
    }
    Bytes enc;
    inner.encode(enc, 0);
    // Encoding accepts this depth, but decoding refuses it with the signer-info tag message.
    expectCms([&] { TsignerInfo s(enc, 0); }, "Invalid signer info tag");
}

TEST(CmsSignerInfo, MalformedSignerInfosAreRefused)
{
    Bytes enc;
    // Every prefix length, from 0 to one byte short of the whole, must throw cmsexception.
    sampleSigner().encode(enc, 0);
    for (std::size_t n = 0; n < enc.size(); ++n)
        EXPECT_THROW(TsignerInfo(std::span(enc).first(n), 0), cmsexception) << n;
    // An element the signer info does not know after its last field.
    DerHeader h;
    std::span<const uint8_t> content;
    ASSERT_EQ(readElement(enc, 0, h, content), 0);
    // Rebuilds the outer SEQUENCE from the original fields plus a trailing NULL. tlv recomputes
    // the length, so only the extra element can cause the refusal.
    const Bytes trailing = tlv(0x30, cat({Bytes(content.begin(), content.end()), Bytes{0x05, 0x00}}));
    EXPECT_THROW(TsignerInfo(trailing, 0), cmsexception);
}

} // namespace
