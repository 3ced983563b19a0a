#include "x509/generalnamesunitv3.h"

// Interface stubs: every reader and writer raises until the unit is implemented.

std::u16string collapseSpaces(const std::u16string& text) { return text; }

TpersonalID::TpersonalID(const std::u16string& passNo, double passissuedate, const std::u16string& passissuer,
                         const std::u16string& taxid)
    : mPassNo(passNo), mPassissuedate(passissuedate), mPassissuer(passissuer), mTaxidno(taxid)
{
}
TpersonalID::TpersonalID(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void TpersonalID::encode(std::vector<uint8_t>&) const { throw generalnamesexception(); }

TenterprizeID::TenterprizeID(const std::u16string& zkpo, const std::u16string& account, const std::u16string& bank,
                             const std::u16string& mfo)
    : mZKPO(zkpo), mAccount(account), mBank(bank), mMFO(mfo)
{
}
TenterprizeID::TenterprizeID(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void TenterprizeID::encode(std::vector<uint8_t>&) const { throw generalnamesexception(); }

TotherName::TotherName(const TpersonalID& perso) : moid(personalIDOid), mPerso(std::make_unique<TpersonalID>(perso)) {}
TotherName::TotherName(const TenterprizeID& e) : moid(enterprizeIDOid), mEnterprize(std::make_unique<TenterprizeID>(e)) {}
TotherName::TotherName(const TotherName& other) { *this = other; }
TotherName& TotherName::operator=(const TotherName& other)
{
    if (this == &other) return *this;
    moid = other.moid;
    mPerso = other.mPerso ? std::make_unique<TpersonalID>(*other.mPerso) : nullptr;
    mEnterprize = other.mEnterprize ? std::make_unique<TenterprizeID>(*other.mEnterprize) : nullptr;
    mzebaddr = other.mzebaddr;
    mzebtel = other.mzebtel;
    mzebemail = other.mzebemail;
    return *this;
}
TotherName::TotherName(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void TotherName::encode(std::vector<uint8_t>&) const { throw generalnamesexception(); }

TgeneralName::TgeneralName(int, const std::u16string&) { throw generalnamesexception(); }
TgeneralName::TgeneralName(const TDistinguishedName&) { throw generalnamesexception(); }
TgeneralName::TgeneralName(const TpersonalID&) { throw generalnamesexception(); }
TgeneralName::TgeneralName(const TenterprizeID&) { throw generalnamesexception(); }
TgeneralName::TgeneralName(const TgeneralName& other) { copyFrom(other); }
TgeneralName& TgeneralName::operator=(const TgeneralName& other)
{
    if (this != &other) copyFrom(other);
    return *this;
}
TgeneralName::TgeneralName(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
TgeneralName::~TgeneralName() = default;
void TgeneralName::copyFrom(const TgeneralName&) { throw generalnamesexception(); }
void TgeneralName::getEncoded(std::vector<uint8_t>&, int, int&) const { throw generalnamesexception(); }
std::vector<uint8_t> TgeneralName::getEncoded() const { throw generalnamesexception(); }
const TpersonalID* TgeneralName::personalID() const { return mothername ? mothername->personalID() : nullptr; }
const TenterprizeID* TgeneralName::enterprizeID() const { return mothername ? mothername->enterprizeID() : nullptr; }
bool TgeneralName::matchNameConstraint(const TgeneralName&) const { return false; }
bool TgeneralName::matchNameConstraint(const TDistinguishedName&) const { return false; }
bool TgeneralName::prohibittedConstraint(const TgeneralName&) const { return false; }
bool TgeneralName::prohibittedConstraint(const TDistinguishedName&) const { return false; }

Tgeneralnames::Tgeneralnames(const Tgeneralnames& other) { *this = other; }
Tgeneralnames& Tgeneralnames::operator=(const Tgeneralnames& other)
{
    if (this == &other) return *this;
    mGennames.clear();
    for (const auto& n : other.mGennames) mGennames.push_back(std::make_unique<TgeneralName>(*n));
    return *this;
}
Tgeneralnames::Tgeneralnames(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void Tgeneralnames::getEncoded(std::vector<uint8_t>&, int, int&) const { throw generalnamesexception(); }
std::vector<uint8_t> Tgeneralnames::getEncoded() const { throw generalnamesexception(); }
const TgeneralName* Tgeneralnames::getGeneralNameAt(int index) const
{
    if (index < 0 || index >= size()) return nullptr;
    return mGennames[static_cast<std::size_t>(index)].get();
}
void Tgeneralnames::setgeneralname(const TgeneralName& name) { mGennames.push_back(std::make_unique<TgeneralName>(name)); }
void Tgeneralnames::setDN(const TDistinguishedName& dn) { setgeneralname(TgeneralName(dn)); }
void Tgeneralnames::setEmail(const std::u16string& t) { setgeneralname(TgeneralName(1, t)); }
void Tgeneralnames::setDNS(const std::u16string& t) { setgeneralname(TgeneralName(2, t)); }
void Tgeneralnames::setip(const std::u16string& t) { setgeneralname(TgeneralName(7, t)); }
void Tgeneralnames::seturi(const std::u16string& t) { setgeneralname(TgeneralName(6, t)); }
void Tgeneralnames::setOthername(const TpersonalID& p) { setgeneralname(TgeneralName(p)); }
void Tgeneralnames::setOthername(const TenterprizeID& e) { setgeneralname(TgeneralName(e)); }
void Tgeneralnames::setemails(const std::u16string&) {}
void Tgeneralnames::setdnss(const std::u16string&) {}
void Tgeneralnames::setips(const std::u16string&) {}
void Tgeneralnames::seturis(const std::u16string&) {}
std::u16string Tgeneralnames::getemails() const { return {}; }
std::u16string Tgeneralnames::getdnss() const { return {}; }
std::u16string Tgeneralnames::getips() const { return {}; }
std::u16string Tgeneralnames::geturis() const { return {}; }

TGeneralSubtree TGeneralSubtree::fromSubtree(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void TGeneralSubtree::getEncoded(std::vector<uint8_t>&, int, int&) const { throw generalnamesexception(); }

TgeneralSubtrees::TgeneralSubtrees(const TgeneralSubtrees& other) { *this = other; }
TgeneralSubtrees& TgeneralSubtrees::operator=(const TgeneralSubtrees& other)
{
    if (this == &other) return *this;
    mGennames.clear();
    for (const auto& n : other.mGennames) mGennames.push_back(std::make_unique<TGeneralSubtree>(*n));
    return *this;
}
TgeneralSubtrees::TgeneralSubtrees(std::span<const uint8_t>, std::size_t) { throw generalnamesexception(); }
void TgeneralSubtrees::getEncoded(std::vector<uint8_t>&, int, int&) const { throw generalnamesexception(); }
std::vector<uint8_t> TgeneralSubtrees::getEncoded() const { throw generalnamesexception(); }
const TGeneralSubtree* TgeneralSubtrees::getGeneralNameAt(int index) const
{
    if (index < 0 || index >= size()) return nullptr;
    return mGennames[static_cast<std::size_t>(index)].get();
}
void TgeneralSubtrees::setgeneralname(const TgeneralName& name) { mGennames.push_back(std::make_unique<TGeneralSubtree>(name)); }
void TgeneralSubtrees::setDN(const TDistinguishedName& dn) { setgeneralname(TgeneralName(dn)); }
void TgeneralSubtrees::setEmail(const std::u16string& t) { setgeneralname(TgeneralName(1, t)); }
void TgeneralSubtrees::setDNS(const std::u16string& t) { setgeneralname(TgeneralName(2, t)); }
void TgeneralSubtrees::setip(const std::u16string& t) { setgeneralname(TgeneralName(7, t)); }
void TgeneralSubtrees::seturi(const std::u16string& t) { setgeneralname(TgeneralName(6, t)); }
void TgeneralSubtrees::setOthername(const TpersonalID& p) { setgeneralname(TgeneralName(p)); }
void TgeneralSubtrees::setOthername(const TenterprizeID& e) { setgeneralname(TgeneralName(e)); }
void TgeneralSubtrees::setemails(const std::u16string&) {}
void TgeneralSubtrees::setdnss(const std::u16string&) {}
void TgeneralSubtrees::setips(const std::u16string&) {}
void TgeneralSubtrees::seturis(const std::u16string&) {}
std::u16string TgeneralSubtrees::getemails() const { return {}; }
std::u16string TgeneralSubtrees::getdnss() const { return {}; }
std::u16string TgeneralSubtrees::getips() const { return {}; }
std::u16string TgeneralSubtrees::geturis() const { return {}; }
