/*
 * Tests the policy classes of the certificate-policies unit. TpolicyInformation holds an
 * identifier and a list of TPolicyQualifierInfo. Each qualifier is either a CPS address or a
 * TuserNotice, and a notice may own a TNoticeReference made of an organization and a list of
 * numbers. Tests build objects through the constructors and setters, then check the getEncoded
 * bytes, the toString text, or objects read back through the (bytes, offset) constructors.
 * Malformed or truncated input must end in noticerefexception, which raisesNoticeRefException
 * checks for its fixed message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "x509/policiesunitv3.h"

using zebtest::fromHex;
using zebtest::toHex;
using zebtest::u16;
using zebtest::u8;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs f and reports whether it threw. A noticerefexception must carry the fixed message. Any
// other std::exception records a failure here and still returns true, so the caller's EXPECT_TRUE
// does not add a second, less telling failure. False means f returned normally.
bool raisesNoticeRefException(const std::function<void()>& f)
{
    try {
        f();
    } catch (const noticerefexception& e) {
        EXPECT_STREQ(e.what(), "notice reference exception");
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return true;
    }
    return false;
}

// Converts UTF-16 to UTF-8 so display texts can be compared with plain narrow literals, Cyrillic
// included.
std::string text(const std::u16string& s) { return u8(s); }

// Needs at least one number. The first goes to the constructor, which is where a negative number
// is refused. Each further number is appended with setNoticeNumber in order, so {1, 2} puts 1 at
// index 0 and 2 at index 1.
TNoticeReference reference(const std::u16string& org, std::initializer_list<int> numbers)
{
    auto it = numbers.begin();
    TNoticeReference r(org, *it++);
    for (; it != numbers.end(); ++it) r.setNoticeNumber(*it);
    return r;
}

} // namespace

TEST(policiesunitv3, CpsPolicyIsWrittenAsNestedSequences)
{
    TpolicyInformation policy(u"1.2.3.4");
    policy.setPolicyQualifier(TPolicyQualifierInfo(u"http://x"));
    // The expected bytes are a policy SEQUENCE of 0x1D (29) content octets: the OID, then a
    // SEQUENCE of qualifiers holding one qualifier SEQUENCE. That qualifier is the qualifier OID
    // followed by the address as an IA5String (tag 16).
    EXPECT_EQ(toHex(policy.getEncoded()), toHex(fromHex("30 1D 06 03 2A 03 04"
                                                        "30 16 30 14 06 08 2B 06 01 05 05 07 02 01"
                                                        "16 08 68 74 74 70 3A 2F 2F 78")));
    // without qualifiers: the identifier alone
    EXPECT_EQ(toHex(TpolicyInformation(u"1.2.3.4").getEncoded()), "3005" "06032a0304");
    // getEncoded at a position
    Bytes buffer(2, 0xAA);
    int length = 0;
    // The three-argument form writes at the given offset and grows the buffer. The two 0xAA bytes
    // stay, then 31 bytes follow (2 header plus 29 content). So length is 31 and the size is 2 +
    // 31 = 33, with the SEQUENCE tag 0x30 at index 2.
    policy.getEncoded(buffer, 2, length);
    EXPECT_EQ(length, 31);
    EXPECT_EQ(buffer.size(), 33u);
    EXPECT_EQ(buffer[2], 0x30);
}

TEST(policiesunitv3, NoticeReferenceNumbersAndDisplay)
{
    const TNoticeReference ref = reference(u"Example Org", {1, 2});
    EXPECT_EQ(ref.noticesize(), 2);
    EXPECT_EQ(ref.getNoticeNumbers(0), 1);
    EXPECT_EQ(ref.getNoticeNumbers(1), 2);
    // Any index outside 0..noticesize()-1, negative included, yields -1 rather than throwing.
    EXPECT_EQ(ref.getNoticeNumbers(2), -1);
    EXPECT_EQ(ref.getNoticeNumbers(-1), -1);
    // Each display line ends in CR LF, and the numbers are joined by a comma and a space in the
    // order they were added.
    EXPECT_EQ(text(ref.toString()),
              "Посилання на видавця політики безпеки:\r\nорганізація: Example Org\r\nкоди документів: 1, 2\r\n");
    // The organization is written as a UTF8String (tag 0C) and the numbers as a SEQUENCE of
    // INTEGERs, each needing a single content octet here.
    EXPECT_EQ(toHex(ref.getEncoded()),
              toHex(fromHex("30 15 0C 0B 45 78 61 6D 70 6C 65 20 4F 72 67 30 06 02 01 01 02 01 02")));
    // A negative notice number is refused by the constructor itself, before any encoding is asked
    // for.
    EXPECT_TRUE(raisesNoticeRefException([] { TNoticeReference r(u"x", -1); }));
}

TEST(policiesunitv3, RoundTripsKeepEveryField)
{
    struct Case { const char* name; TpolicyInformation policy; };
    std::vector<Case> cases;
    // The cases cover no qualifiers, a CPS with a notice carrying both parts, each part of a
    // notice alone, and texts over 127 octets that need the long length form.
    cases.push_back({"no qualifiers", TpolicyInformation(u"1.2.804.2.1.1.1.2.1")});
    {
        TpolicyInformation p(u"1.3.6.1.4.1.99999.1");
        p.setPolicyQualifier(TPolicyQualifierInfo(u"http://ca.example.ua/cps"));
        // 300000 needs a three-octet INTEGER, so multi-octet numbers are read back alongside
        // one-octet ones.
        p.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"Організація", {1, 2, 300000}), u"Текст")));
        cases.push_back({"cps and full notice", p});
    }
    {
        TpolicyInformation p(u"1.3.6.1.4.1.99999.2");
        p.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(u"Лише текст")));
        p.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"Org", {7}))));
        cases.push_back({"text only and reference only", p});
    }
    {
        // a long text needs the long length forms
        TpolicyInformation p(u"1.3.6.1.4.1.99999.3");
        p.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(std::u16string(300, u'Ж'))));
        p.setPolicyQualifier(TPolicyQualifierInfo(u"http://example.ua/" + std::u16string(200, u'a')));
        cases.push_back({"long texts", p});
    }
    // Each case is encoded, decoded from offset 0 and compared field by field. Pointers are only
    // compared for being null or not, since the decoded objects are separate allocations.
    for (const auto& c : cases) {
        const Bytes der = c.policy.getEncoded();
        const TpolicyInformation back(der, 0);
        EXPECT_EQ(back.policyidentifier(), c.policy.policyidentifier()) << c.name;
        ASSERT_EQ(back.policyqualifiersize(), c.policy.policyqualifiersize()) << c.name;
        for (int i = 0; i < back.policyqualifiersize(); ++i) {
            const TPolicyQualifierInfo* a = c.policy.getPolicyQualifierAt(i);
            const TPolicyQualifierInfo* b = back.getPolicyQualifierAt(i);
            EXPECT_EQ(b->policyQualifierId(), a->policyQualifierId()) << c.name;
            EXPECT_EQ(b->cpuri(), a->cpuri()) << c.name;
            // ASSERT ends the case when only one side has a notice, so the dereferences below
            // never meet a null pointer.
            ASSERT_EQ(b->usernotice() == nullptr, a->usernotice() == nullptr) << c.name;
            if (a->usernotice() == nullptr) continue;
            EXPECT_EQ(b->usernotice()->explicittext(), a->usernotice()->explicittext()) << c.name;
            const TNoticeReference* ra = a->usernotice()->noticereference();
            const TNoticeReference* rb = b->usernotice()->noticereference();
            ASSERT_EQ(rb == nullptr, ra == nullptr) << c.name;
            if (ra == nullptr) continue;
            EXPECT_EQ(rb->organization(), ra->organization()) << c.name;
            ASSERT_EQ(rb->noticesize(), ra->noticesize()) << c.name;
            for (int n = 0; n < ra->noticesize(); ++n) EXPECT_EQ(rb->getNoticeNumbers(n), ra->getNoticeNumbers(n));
        }
        // the same display and the same bytes again
        EXPECT_EQ(back.toString(), c.policy.toString()) << c.name;
        // Re-encoding the decoded object must give the same bytes, so decoding loses nothing the
        // writer puts out.
        EXPECT_EQ(back.getEncoded(), der) << c.name;
    }
    // getPolicyQualifierAt returns nullptr for any index outside the list: 0 on an empty list, 2
    // on a list of two, and -1.
    EXPECT_EQ(cases[0].policy.getPolicyQualifierAt(0), nullptr);
    EXPECT_EQ(cases[1].policy.getPolicyQualifierAt(2), nullptr);
    EXPECT_EQ(cases[1].policy.getPolicyQualifierAt(-1), nullptr);
}

TEST(policiesunitv3, CopiesAreIndependent)
{
    TpolicyInformation original(u"1.2.3.4");
    original.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"Org", {1}), u"t")));
    // The copy is deep: adding a qualifier to it leaves the original with one, and the copy's
    // notice is a separate object.
    TpolicyInformation copy(original);
    copy.setPolicyQualifier(TPolicyQualifierInfo(u"http://x"));
    EXPECT_EQ(original.policyqualifiersize(), 1);
    EXPECT_EQ(copy.policyqualifiersize(), 2);
    // the notice of the copy is its own object
    EXPECT_NE(copy.getPolicyQualifierAt(0)->usernotice(), original.getPolicyQualifierAt(0)->usernotice());
    TpolicyInformation assigned(u"1.2.3.5");
    // Assignment replaces the target's own identifier, so the result encodes exactly like the
    // source.
    assigned = original;
    EXPECT_EQ(assigned.getEncoded(), original.getEncoded());

    TuserNotice notice(reference(u"A", {1}), u"x");
    TuserNotice other(u"y");
    // TuserNotice assignment gives the target its own copy of the source's reference: the pointers
    // differ while the encodings agree.
    other = notice;
    EXPECT_NE(other.noticereference(), notice.noticereference());
    EXPECT_EQ(other.getEncoded(), notice.getEncoded());
}

TEST(policiesunitv3, DisplayTexts)
{
    TpolicyInformation policy(u"1.3.6.1.4.1.99999.1");
    policy.setPolicyQualifier(TPolicyQualifierInfo(u"http://ca.example.ua/cps"));
    policy.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"Example Org", {1, 2}), u"Explicit")));
    policy.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"O", {3}))));
    // A CPS qualifier prints only its address line. A notice prints its heading, the reference
    // block and a comments heading, and with no explicit text nothing follows that last heading.
    EXPECT_EQ(text(policy.toString()),
              "Політика безпеки:\r\n"
              "ідентифікатор політики: 1.3.6.1.4.1.99999.1\r\n"
              "Відомості про політику безпеки:\r\n"
              "адреса ресурсу: http://ca.example.ua/cps\r\n"
              "Відомості про політику безпеки:\r\n"
              "Дані про політику безпеки:\r\n"
              "Посилання на видавця політики безпеки:\r\n"
              "організація: Example Org\r\n"
              "коди документів: 1, 2\r\n"
              "коментарі:\r\n"
              "Explicit\r\n"
              "Відомості про політику безпеки:\r\n"
              "Дані про політику безпеки:\r\n"
              "Посилання на видавця політики безпеки:\r\n"
              "організація: O\r\n"
              "коди документів: 3\r\n"
              "коментарі:\r\n");
}

TEST(policiesunitv3, ReadsOtherStringTypes)
{
    // notice with an IA5String organization, a VisibleString text; then a BMPString text
    const TuserNotice a(fromHex("30 10 30 09 16 01 4F 30 04 02 02 01 00 1A 03 61 62 63"), 0);
    ASSERT_NE(a.noticereference(), nullptr);
    // The organization arrives as an IA5String (tag 16) and is still returned as UTF-16 text.
    EXPECT_EQ(text(a.noticereference()->organization()), "O");
    // The INTEGER content 01 00 is 0x0100, which is 256.
    EXPECT_EQ(a.noticereference()->getNoticeNumbers(0), 256);
    // The explicit text is a VisibleString (tag 1A), another type the reader converts.
    EXPECT_EQ(text(a.explicittext()), "abc");
    // A four-octet BMPString (tag 1E) gives two UTF-16 units. With no reference element,
    // noticereference() is nullptr.
    const TuserNotice b(fromHex("30 06 1E 04 04 16 04 01"), 0);
    EXPECT_EQ(b.noticereference(), nullptr);
    EXPECT_EQ(text(b.explicittext()), "ЖЁ");
    // an empty notice
    const TuserNotice c(fromHex("30 00"), 0);
    // 30 00, with both parts absent, decodes to a null reference and an empty text rather than
    // failing.
    EXPECT_EQ(c.noticereference(), nullptr);
    EXPECT_TRUE(c.explicittext().empty());
}

TEST(policiesunitv3, MalformedElementsAreRefused)
{
    // Each case pairs hex DER with the reader for the element it starts with, so one loop tries
    // policies, qualifiers, notices and references.
    struct Case { const char* what; const char* der; std::function<void(const Bytes&)> read; };
    const auto policy = [](const Bytes& b) { TpolicyInformation p(b, 0); };
    const auto qualifier = [](const Bytes& b) { TPolicyQualifierInfo q(b, 0); };
    const auto notice = [](const Bytes& b) { TuserNotice n(b, 0); };
    const auto ref = [](const Bytes& b) { TNoticeReference r(b, 0); };
    // Every row must fail with noticerefexception. The rows cover wrong tags, a stray trailing
    // element, an unknown qualifier identifier, and numbers that do not fit an int (80 00 00 00 is
    // 2^31; six octets exceed four). They also cover a length far past the data and the indefinite
    // form 80.
    const Case cases[] = {
        {"policy not a SEQUENCE", "31 05 06 03 2A 03 04", policy},
        {"policy identifier not an OID", "30 05 04 03 2A 03 04", policy},
        {"qualifiers not a SEQUENCE", "30 07 06 03 2A 03 04 31 00", policy},
        {"stray element after the qualifiers", "30 09 06 03 2A 03 04 30 00 05 00", policy},
        {"unknown qualifier identifier", "30 0A 06 03 2A 03 04 16 03 61 62 63", qualifier},
        {"qualifier missing", "30 0A 06 08 2B 06 01 05 05 07 02 01", qualifier},
        {"CPS that is not a string", "30 0D 06 08 2B 06 01 05 05 07 02 01 02 01 05", qualifier},
        {"notice that is not a SEQUENCE", "30 0C 06 08 2B 06 01 05 05 07 02 02 31 00", qualifier},
        {"notice text of a wrong type", "30 03 02 01 05", notice},
        {"two texts", "30 06 0C 01 61 0C 01 62", notice},
        {"reference numbers not a SEQUENCE", "30 07 0C 01 4F 31 02 02 00", ref},
        {"reference number not an INTEGER", "30 08 0C 01 4F 30 03 04 01 01", ref},
        {"reference number above 2^31-1", "30 0B 0C 01 4F 30 06 02 04 80 00 00 00", ref},
        {"reference number of six octets", "30 0D 0C 01 4F 30 08 02 06 01 00 00 00 00 00", ref},
        {"reference without numbers", "30 03 0C 01 4F", ref},
        {"organization not a string", "30 07 02 01 01 30 02 02 00", ref},
        {"huge length", "30 84 7F FF FF FF 06 03 2A 03 04", policy},
        {"indefinite length", "30 80 06 03 2A 03 04 00 00", policy},
    };
    // Each case is decoded from fresh bytes, and the case's label is attached to any failure.
    for (const auto& c : cases)
        EXPECT_TRUE(raisesNoticeRefException([&] { c.read(fromHex(c.der)); })) << c.what;

    // every truncation of a valid policy fails
    TpolicyInformation full(u"1.3.6.1.4.1.99999.1");
    // A CPS plus a notice with both parts, so the prefixes below cut through every level of
    // nesting.
    full.setPolicyQualifier(TPolicyQualifierInfo(u"http://c"));
    full.setPolicyQualifier(TPolicyQualifierInfo(TuserNotice(reference(u"Org", {1, 2}), u"text")));
    const Bytes der = full.getEncoded();
    // Every proper prefix, from the empty one to one octet short, must be refused. No truncation
    // may read as a shorter valid policy or reach past the buffer.
    for (std::size_t n = 0; n < der.size(); ++n) {
        const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(raisesNoticeRefException([&] { TpolicyInformation p(cut, 0); })) << n;
    }
    // identifiers that cannot be written are refused when building
    EXPECT_TRUE(raisesNoticeRefException([] { TpolicyInformation p(u"1.2"); }));
    // The constructor refuses identifiers it cannot encode, so a bad one fails at construction
    // rather than later in getEncoded.
    EXPECT_TRUE(raisesNoticeRefException([] { TpolicyInformation p(u"not an oid"); }));
}
