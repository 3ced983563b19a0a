// Subject and issuer alternative names.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Alternative names
// ---------------------------------------------------------------------------------------------

TX509SubjectAltName::TX509SubjectAltName() : TX509SubjectAltName(x509extoid::SubjectAltName, Tgeneralnames()) {}

// Builds the subjectAltName extension from a prepared name list. Every constructor forwards to the
// forms that take the OID explicitly, and TX509IssuerAltName reuses those forms with its own OID.
TX509SubjectAltName::TX509SubjectAltName(const Tgeneralnames& names)
    : TX509SubjectAltName(x509extoid::SubjectAltName, names)
{
}

// Parses an encoded extension value whose OCTET STRING tag sits at value[pos].
TX509SubjectAltName::TX509SubjectAltName(std::span<const uint8_t> value, std::size_t pos)
    : TX509SubjectAltName(x509extoid::SubjectAltName, value, pos)
{
}

// Keeps a copy of names and encodes it at once, so the stored extension value matches
// fGeneralNames from construction on.
TX509SubjectAltName::TX509SubjectAltName(const char16_t* oid, const Tgeneralnames& names) : fGeneralNames(names)
{
    fOid = oid;
    build();
}

TX509SubjectAltName::TX509SubjectAltName(const char16_t* oid, std::span<const uint8_t> value, std::size_t pos)
{
    // The value must be an OCTET STRING wrapping exactly one SEQUENCE (tag 0x30). The name list is
    // then parsed from that SEQUENCE, tag included, at offset 0.
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    onlyElement(content, 0x30);
    guarded([&] { fGeneralNames = Tgeneralnames(content, 0); });
    fOid = oid;
    // Parsed alternative names are marked non-critical here, whatever criticality flag accompanied
    // the encoded value.
    fCriticalty = false;
}

void TX509SubjectAltName::build()
{
    std::vector<uint8_t> names;
    // The names are re-encoded as one GeneralNames SEQUENCE. setValueContent stores it under fOid
    // with criticality false, so each rebuild also makes the extension non-critical.
    guarded([&] { names = fGeneralNames.getEncoded(); });
    setValueContent(fOid, false, names);
}

// Every setter takes this path: the list is changed in place, then build() re-encodes it. Skipping
// build() would leave the stored value describing the old list.
template <class F>
void TX509SubjectAltName::change(F f)
{
    guarded([&] { f(fGeneralNames); });
    build();
}

void TX509SubjectAltName::setEmail(const std::u16string& email)
{
    change([&](Tgeneralnames& g) { g.setEmail(email); });
}
void TX509SubjectAltName::setDNS(const std::u16string& dnsname)
{
    change([&](Tgeneralnames& g) { g.setDNS(dnsname); });
}
void TX509SubjectAltName::setURI(const std::u16string& uri)
{
    change([&](Tgeneralnames& g) { g.seturi(uri); });
}
void TX509SubjectAltName::setIP(const std::u16string& ip)
{
    change([&](Tgeneralnames& g) { g.setip(ip); });
}
void TX509SubjectAltName::setDN(const TDistinguishedName& dn)
{
    change([&](Tgeneralnames& g) { g.setDN(dn); });
}
void TX509SubjectAltName::setOthername(const TpersonalID& perso)
{
    change([&](Tgeneralnames& g) { g.setOthername(perso); });
}
void TX509SubjectAltName::setOthername(const TenterprizeID& enterprize)
{
    change([&](Tgeneralnames& g) { g.setOthername(enterprize); });
}
void TX509SubjectAltName::setgeneralnames(const Tgeneralnames& names)
{
    change([&](Tgeneralnames& g) { g = names; });
}

// Counts the entries whose code equals the argument by a linear scan. The counters below pass the
// GeneralName choice numbers 1 (rfc822Name), 2 (dNSName), 6 (uniformResourceIdentifier) and 7
// (iPAddress).
int TX509SubjectAltName::countOf(int code) const
{
    int n = 0;
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (fGeneralNames.getGeneralNameAt(i)->code() == code) ++n;
    return n;
}

int TX509SubjectAltName::emailcount() const { return countOf(1); }
int TX509SubjectAltName::dnscount() const { return countOf(2); }
int TX509SubjectAltName::uricount() const { return countOf(6); }
int TX509SubjectAltName::ipcount() const { return countOf(7); }

// Returns the index-th e-mail entry, counting only e-mails and starting from 0. For the list DNS,
// a@x, b@x, an index of 1 yields b@x. A negative or too large index yields an empty string.
std::u16string TX509SubjectAltName::getEmailAt(int index) const
{
    int n = 0;
    for (int i = 0; i < fGeneralNames.size(); ++i) {
        const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
        if (g->isEmail() && n++ == index) return g->strdata();
    }
    return {};
}

// Only the first directoryName entry is returned; without one the result is an empty record.
TDistinguishedName TX509SubjectAltName::DirectoryName() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i) {
        const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
        if (g->isDN()) return g->dn();
    }
    return TDistinguishedName();
}

// Returns the first entry that carries a personal ID, or nullptr when none does.
const TpersonalID* TX509SubjectAltName::PersonalId() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (const TpersonalID* p = fGeneralNames.getGeneralNameAt(i)->personalID()) return p;
    return nullptr;
}

// Returns the first entry that carries an enterprise ID, or nullptr when none does.
const TenterprizeID* TX509SubjectAltName::EnterprizeID() const
{
    for (int i = 0; i < fGeneralNames.size(); ++i)
        if (const TenterprizeID* p = fGeneralNames.getGeneralNameAt(i)->enterprizeID()) return p;
    return nullptr;
}

// TX509IssuerAltName defines its own versions of these two texts, used for the header and for the
// directory-name heading.
std::u16string TX509SubjectAltName::title() const { return u"Розширення: додаткові атрибути власника сертифіката"; }
std::u16string TX509SubjectAltName::namesLabel() const { return u"атрибути власника сертифіката:"; }

std::u16string TX509SubjectAltName::toString() const
{
    std::u16string s = headerLines(title());
    // Each simple name kind gets a heading and its values only when at least one entry has that
    // code. Values print in list order, so mixed lists are grouped by kind.
    const std::pair<int, const char16_t*> sections[] = {{1, u"E-mails:"}, {2, u"DNS:"}, {6, u"URI:"}, {7, u"IP:"}};
    for (const auto& [code, label] : sections) {
        if (countOf(code) == 0) continue;
        s += line(label);
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (g->code() == code) s += line(g->strdata());
        }
    }
    // Code 0 marks otherName entries. Only those that yield a personal or enterprise ID print
    // details; any other otherName leaves just the heading.
    if (countOf(0) > 0) {
        s += line(u"Other name:");
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (const TpersonalID* p = g->personalID()) {
                s += line(u"Персональна ідентифікація: ");
                s += line(u"номер паспорта: " + p->passNo());
                s += line(u"ким виданий: " + p->passissuer());
                s += line(u"дата видачі: " + dateText(p->passissuedate(), false));
                // The optional tax, account, bank and MFO fields print only when non-empty, while
                // passport fields and the enterprise code always print.
                if (!p->taxidno().empty()) s += line(u"ідентифікаціний код: " + p->taxidno());
            }
            if (const TenterprizeID* e = g->enterprizeID()) {
                s += line(u"Ідентифікація підприємства:");
                s += line(u"ЄДРПОУ: " + e->zkpo());
                if (!e->account().empty()) s += line(u"розрахунковий рахунок: " + e->account());
                if (!e->bank().empty()) s += line(u"відділення банку: " + e->bank());
                if (!e->mfo().empty()) s += line(u"МФО: " + e->mfo());
            }
        }
    }
    // Code 4 is directoryName. Each one is rendered through dnToString under the label returned by
    // namesLabel().
    if (countOf(4) > 0) {
        s += line(namesLabel());
        for (int i = 0; i < fGeneralNames.size(); ++i) {
            const TgeneralName* g = fGeneralNames.getGeneralNameAt(i);
            if (g->isDN()) s += line(dnToString(g->dn()));
        }
    }
    return s;
}

// The issuer variant reuses all subject logic, differing only in the OID passed down and in its
// two heading texts.
TX509IssuerAltName::TX509IssuerAltName() : TX509SubjectAltName(x509extoid::IssuerAltName, Tgeneralnames()) {}
TX509IssuerAltName::TX509IssuerAltName(const Tgeneralnames& names)
    : TX509SubjectAltName(x509extoid::IssuerAltName, names)
{
}
TX509IssuerAltName::TX509IssuerAltName(std::span<const uint8_t> value, std::size_t pos)
    : TX509SubjectAltName(x509extoid::IssuerAltName, value, pos)
{
}
std::u16string TX509IssuerAltName::title() const { return u"Розширення: додаткові атрибути видавця сертифіката"; }
std::u16string TX509IssuerAltName::namesLabel() const { return u"атрибути видавця сертифіката:"; }
