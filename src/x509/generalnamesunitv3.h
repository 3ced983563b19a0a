#pragma once
// General names (GeneralName / GeneralNames), general subtrees of name constraints, and the two
// other-name identifiers of Ukrainian practice (personal and enterprise identifiers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/zebexception.h"
#include "x509/distinguishednameunitv3.h"

class generalnamesexception : public zebexception {
public:
    static constexpr const char* defaultMessage = "General names exception";
    static constexpr const char* unhandledFieldMessage = "General names exception: unhandled field";
    generalnamesexception() : zebexception(defaultMessage) {}
    explicit generalnamesexception(const std::string& message) : zebexception(message) {}
};

// Other-name type identifiers
inline constexpr const char16_t* personalIDOid = u"1.2.804.2.1.1.1.11.127.4.0";
inline constexpr const char16_t* enterprizeIDOid = u"1.2.804.2.1.1.1.11.127.4.1";
inline constexpr const char16_t* zebcontactsOid = u"1.3.6.1.4.1.19398.1.1.4.2";

// Removes surrounding blanks and every run of white space that follows a blank.
std::u16string collapseSpaces(const std::u16string& text);

// Personal identifier of a natural person: passport and tax number.
class TpersonalID {
public:
    // passNo, passissuer and a non-zero passissuedate are required, else generalnamesexception.
    TpersonalID(const std::u16string& passNo, double passissuedate, const std::u16string& passissuer,
                const std::u16string& taxid);
    // Reads SEQUENCE { passNo, passissuer, GeneralizedTime, NumericString taxidno? } at data[pos].
    TpersonalID(std::span<const uint8_t> data, std::size_t pos);

    const std::u16string& passNo() const { return mPassNo; }
    double passissuedate() const { return mPassissuedate; }
    const std::u16string& passissuer() const { return mPassissuer; }
    const std::u16string& taxidno() const { return mTaxidno; }

    // Appends the DER SEQUENCE to out.
    void encode(std::vector<uint8_t>& out) const;

private:
    std::u16string mPassNo;
    double mPassissuedate = 0;
    std::u16string mPassissuer;
    std::u16string mTaxidno;
};

// Enterprise identifier: state registry code, bank account, bank, bank code.
class TenterprizeID {
public:
    TenterprizeID(const std::u16string& zkpo, const std::u16string& account, const std::u16string& bank,
                  const std::u16string& mfo);
    // Reads SEQUENCE { NumericString zkpo, [0] account, [1] bank, [2] mfo } at data[pos].
    TenterprizeID(std::span<const uint8_t> data, std::size_t pos);

    const std::u16string& zkpo() const { return mZKPO; }
    const std::u16string& account() const { return mAccount; }
    const std::u16string& bank() const { return mBank; }
    const std::u16string& mfo() const { return mMFO; }

    void encode(std::vector<uint8_t>& out) const;

private:
    std::u16string mZKPO;
    std::u16string mAccount;
    std::u16string mBank;
    std::u16string mMFO;
};

class TotherName {
public:
    explicit TotherName(const TpersonalID& perso);
    explicit TotherName(const TenterprizeID& enterprize);
    TotherName(const TotherName& other);
    TotherName& operator=(const TotherName& other);
    // Reads the SEQUENCE { type-id, value } whose tag is at data[pos]; an unknown type-id raises
    // "General names exception: unhandled field".
    TotherName(std::span<const uint8_t> data, std::size_t pos);

    const std::u16string& oid() const { return moid; }
    const TpersonalID* personalID() const { return mPerso.get(); }
    const TenterprizeID* enterprizeID() const { return mEnterprize.get(); }
    const std::u16string& zebaddr() const { return mzebaddr; }
    const std::u16string& zebtel() const { return mzebtel; }
    const std::u16string& zebemail() const { return mzebemail; }

    // Appends SEQUENCE { type-id, identifier SEQUENCE }; the read-only contact type raises.
    void encode(std::vector<uint8_t>& out) const;

private:
    std::u16string moid;
    std::unique_ptr<TpersonalID> mPerso;
    std::unique_ptr<TenterprizeID> mEnterprize;
    std::u16string mzebaddr;
    std::u16string mzebtel;
    std::u16string mzebemail;
};

class TgeneralName {
public:
    // Codes 1 (e-mail), 2 (DNS), 6 (URI) or 7 (IPv4 dotted text); other codes raise.
    TgeneralName(int code, const std::u16string& data);
    explicit TgeneralName(const TDistinguishedName& dn);      // code 4
    explicit TgeneralName(const TpersonalID& perso);          // code 0
    explicit TgeneralName(const TenterprizeID& enterprize);   // code 0
    // Copy; raises when the copy would be inconsistent.
    TgeneralName(const TgeneralName& other);
    TgeneralName& operator=(const TgeneralName& other);
    // Reads one GeneralName element whose tag is at data[pos].
    TgeneralName(std::span<const uint8_t> data, std::size_t pos);
    virtual ~TgeneralName();

    // Writes the element at buffer[pos] (the buffer grows as needed) and sets length.
    virtual void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;

    int code() const { return mCode; }
    const TDistinguishedName& dn() const { return mDN; }
    const std::u16string& strdata() const { return mStrdata; }
    const TotherName* othername() const { return mothername.get(); }
    const TpersonalID* personalID() const;
    const TenterprizeID* enterprizeID() const;
    bool isEmail() const { return mCode == 1; }
    bool isDNS() const { return mCode == 2; }
    bool isDN() const { return mCode == 4; }
    bool isURI() const { return mCode == 6; }
    bool isip() const { return mCode == 7; }
    bool isothername() const { return mCode == 0; }

    // Constraint tests: called on the constraint (this) with the name under test.
    bool matchNameConstraint(const TgeneralName& ncstr) const;
    bool matchNameConstraint(const TDistinguishedName& dn) const;
    bool prohibittedConstraint(const TgeneralName& ncstr) const;
    bool prohibittedConstraint(const TDistinguishedName& dn) const;

protected:
    TgeneralName() = default;
    void copyFrom(const TgeneralName& other);

    int mCode = -1;
    TDistinguishedName mDN;
    std::u16string mStrdata;
    std::unique_ptr<TotherName> mothername;
};

// A list of general names (Item TgeneralName) or of subtrees (Item TGeneralSubtree); the list
// owns its items and copies them deeply.
template <class Item>
class TgeneralNameList {
public:
    int size() const { return static_cast<int>(mGennames.size()); }
    // Writes SEQUENCE { items } at buffer[pos] (the buffer grows as needed) and sets length.
    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;
    // nullptr when out of range; the item stays owned by the list.
    const Item* getGeneralNameAt(int index) const;

    void setgeneralname(const TgeneralName& name);
    void setDN(const TDistinguishedName& dn);
    void setEmail(const std::u16string& text);
    void setDNS(const std::u16string& text);
    void setip(const std::u16string& text);
    void seturi(const std::u16string& text);
    void setOthername(const TpersonalID& perso);
    void setOthername(const TenterprizeID& enterprize);

    // Comma-separated lists: tidied by collapseSpaces, each part trimmed and appended.
    void setemails(const std::u16string& text);
    void setdnss(const std::u16string& text);
    void setips(const std::u16string& text);
    void seturis(const std::u16string& text);
    // Texts of all names of that kind joined with ",".
    std::u16string getemails() const;
    std::u16string getdnss() const;
    std::u16string getips() const;
    std::u16string geturis() const;

protected:
    TgeneralNameList() = default;
    TgeneralNameList(const TgeneralNameList& other);
    TgeneralNameList& operator=(const TgeneralNameList& other);
    ~TgeneralNameList() = default;

    std::vector<std::unique_ptr<Item>> mGennames;
};

class Tgeneralnames : public TgeneralNameList<TgeneralName> {
public:
    Tgeneralnames() = default;
    // Reads the GeneralNames SEQUENCE whose tag is at data[pos].
    Tgeneralnames(std::span<const uint8_t> data, std::size_t pos);
};

// A GeneralSubtree with its base name only (minimum and maximum are neither read nor written).
class TGeneralSubtree : public TgeneralName {
public:
    using TgeneralName::TgeneralName;
    explicit TGeneralSubtree(const TgeneralName& name) : TgeneralName(name) {}
    TGeneralSubtree(const TGeneralSubtree& other) : TgeneralName(other) {}
    TGeneralSubtree& operator=(const TGeneralSubtree& other) = default;
    // Reads SEQUENCE { base, ... } whose tag is at data[pos].
    static TGeneralSubtree fromSubtree(std::span<const uint8_t> data, std::size_t pos);
    // Writes SEQUENCE { base }.
    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const override;
};

class TgeneralSubtrees : public TgeneralNameList<TGeneralSubtree> {
public:
    TgeneralSubtrees() = default;
    // Reads the GeneralSubtrees SEQUENCE whose tag is at data[pos].
    TgeneralSubtrees(std::span<const uint8_t> data, std::size_t pos);
};
