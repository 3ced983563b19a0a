// Certificate policies and policy mappings.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Certificate policies
// ---------------------------------------------------------------------------------------------

TX509certificatePolicies::TX509certificatePolicies() { build(); }

TX509certificatePolicies::TX509certificatePolicies(const std::vector<TpolicyInformation>& policies)
    : fpolicies(policies)
{
    build();
}

TX509certificatePolicies::TX509certificatePolicies(std::span<const uint8_t> value, std::size_t pos)
{
    // The value must be an OCTET STRING holding exactly one SEQUENCE. Each child becomes a
    // TpolicyInformation built from the SEQUENCE content plus that child's offset.
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    guarded([&] {
        std::size_t p = 0;
        forEachElement(seq.content, [&](const Element& e) {
            // p is the running offset of the current child inside seq.content, advanced by each
            // element's total length. TpolicyInformation takes the whole span plus a position, not
            // the child alone.
            fpolicies.emplace_back(seq.content, p);
            p += e.total;
        });
    });
    fsize = static_cast<int>(fpolicies.size());
    fOid = x509extoid::CertificatePolicies;
    // Certificate policies are always marked critical, whether parsed or built.
    fCriticalty = true;
}

void TX509certificatePolicies::build()
{
    std::vector<uint8_t> seq;
    guarded([&] {
        // Each policy contributes its own encoded element, concatenated in list order into the
        // outer SEQUENCE.
        for (const auto& p : fpolicies) add(seq, p.getEncoded());
    });
    fsize = static_cast<int>(fpolicies.size());
    setValueContent(x509extoid::CertificatePolicies, true, derElement(0x30, seq));
}

std::u16string TX509certificatePolicies::getPolicyat(int index) const
{
    if (index < 0 || index >= fsize) return {};
    return fpolicies[static_cast<std::size_t>(index)].policyidentifier();
}

std::unique_ptr<TpolicyInformation> TX509certificatePolicies::getPolicyInfoat(int index) const
{
    if (index < 0 || index >= fsize) return nullptr;
    // Returns a separate heap copy owned by the caller, so changing it does not touch this
    // extension. Returns nullptr for an index outside 0..fsize-1.
    return std::make_unique<TpolicyInformation>(fpolicies[static_cast<std::size_t>(index)]);
}

void TX509certificatePolicies::setPolicy(const TpolicyInformation& policyinfo)
{
    fpolicies.push_back(policyinfo);
    build();
}

void TX509certificatePolicies::setPolicy(const std::u16string& policyoid)
{
    guarded([&] { fpolicies.emplace_back(policyoid); });
    build();
}

int TX509certificatePolicies::containsPolicy(const std::u16string& oid) const
{
    // Returns the index of the first policy whose identifier equals oid, or -1 when none does. For
    // example, two policies with the match second gives 1.
    for (int i = 0; i < fsize; ++i)
        if (fpolicies[static_cast<std::size_t>(i)].policyidentifier() == oid) return i;
    return -1;
}

std::u16string TX509certificatePolicies::toString() const
{
    std::u16string s = headerLines(u"Розширення: політики безпеки");
    s += line(u"Кількість політик: " + decimalText(fsize));
    // Printed policy numbers start at 1, while the index methods count from 0.
    for (int i = 0; i < fsize; ++i) {
        s += line(u"політика #" + decimalText(i + 1));
        s += fpolicies[static_cast<std::size_t>(i)].toString();
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Policy mappings
// ---------------------------------------------------------------------------------------------

TX509PolicyMapping::TX509PolicyMapping() { build(); }

TX509PolicyMapping::TX509PolicyMapping(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    // Each mapping must be a SEQUENCE of exactly two OIDs, issuer-domain policy then
    // subject-domain policy, with no trailing bytes. The pair is kept as the text issuer=subject.
    forEachElement(seq.content, [&](const Element& m) {
        if (m.tag != 0x30) fail();
        const Element issuer = requireElement(m.content, 0, 0x06);
        const Element subject = requireElement(m.content, issuer.total, 0x06);
        if (issuer.total + subject.total != m.content.size()) fail();
        fMappings.push_back(readOidOf(issuer) + u"=" + readOidOf(subject));
    });
    fCount = static_cast<int>(fMappings.size());
    fOid = x509extoid::PolicyMappings;
    fCriticalty = true;
}

void TX509PolicyMapping::build()
{
    std::vector<uint8_t> seq;
    for (const auto& m : fMappings) {
        // The stored text is split at its first '='. Dotted OIDs hold no '=', so 1.2.3=4.5.6 gives
        // issuer 1.2.3 and subject 4.5.6.
        const std::size_t eq = m.find(u'=');
        std::vector<uint8_t> pair = oidElement(m.substr(0, eq));
        add(pair, oidElement(m.substr(eq + 1)));
        add(seq, derElement(0x30, pair));
    }
    fCount = static_cast<int>(fMappings.size());
    setValueContent(x509extoid::PolicyMappings, true, derElement(0x30, seq));
}

std::u16string TX509PolicyMapping::getMappingAt(int index) const
{
    if (index < 0 || index >= fCount) return {};
    return fMappings[static_cast<std::size_t>(index)];
}

void TX509PolicyMapping::setMapping(const std::u16string& issuerDomainPolicy, const std::u16string& subjectDomainPolicy)
{
    // Both OIDs go through oidElement before anything is stored, so if either throws no half
    // mapping is appended.
    oidElement(issuerDomainPolicy);
    oidElement(subjectDomainPolicy);
    fMappings.push_back(issuerDomainPolicy + u"=" + subjectDomainPolicy);
    build();
}

std::u16string TX509PolicyMapping::toString() const
{
    std::u16string s = headerLines(u"Розширення: відповідність політик безпеки");
    for (const auto& m : fMappings) s += line(m);
    return s;
}
