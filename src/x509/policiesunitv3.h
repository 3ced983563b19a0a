#pragma once
// Content of the certificate policies extension: PolicyInformation with its qualifiers (CPS
// pointer, user notice with an optional notice reference). Each class reads its element from DER,
// writes it, copies itself and renders display text (lines ended by CR LF).
//
// Reading faults (wrong tags, elements running past the data, unreadable identifiers, texts or
// numbers, a qualifier of another kind) raise noticerefexception "notice reference exception".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/zebexception.h"

class noticerefexception : public zebexception {
public:
    static constexpr const char* defaultMessage = "notice reference exception";
    noticerefexception() : zebexception(defaultMessage) {}
};

// Qualifier identifiers
inline constexpr const char16_t* cpsQualifierOid = u"1.3.6.1.5.5.7.2.1";
inline constexpr const char16_t* userNoticeQualifierOid = u"1.3.6.1.5.5.7.2.2";

// NoticeReference ::= SEQUENCE { organization UTF8String, noticeNumbers SEQUENCE OF INTEGER }
class TNoticeReference {
public:
    // A reference with one number (numbers are non-negative 32-bit values, else noticerefexception).
    TNoticeReference(const std::u16string& organization, int noticenumber);
    // Reads the SEQUENCE whose tag is at data[pos].
    TNoticeReference(std::span<const uint8_t> data, std::size_t pos);
    TNoticeReference(const TNoticeReference& other) = default;
    TNoticeReference& operator=(const TNoticeReference& other) = default;

    void setNoticeNumber(int noticenumber);
    // The number at index, -1 when index is out of range.
    int getNoticeNumbers(int index) const;

    const std::u16string& organization() const { return fOrganization; }
    int noticesize() const { return static_cast<int>(fNoticeNumbers.size()); }

    // Writes the element at buffer[pos] (grown as needed); length := its size.
    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;
    std::u16string toString() const;

private:
    std::u16string fOrganization;
    std::vector<int> fNoticeNumbers;
};

// UserNotice ::= SEQUENCE { noticeRef NoticeReference OPTIONAL, explicitText UTF8String OPTIONAL }
class TuserNotice {
public:
    TuserNotice(const TNoticeReference& noticeref, const std::u16string& displaytext);
    explicit TuserNotice(const TNoticeReference& noticeref);
    explicit TuserNotice(const std::u16string& displaytext);
    // Reads the SEQUENCE whose tag is at data[pos].
    TuserNotice(std::span<const uint8_t> data, std::size_t pos);
    TuserNotice(const TuserNotice& other);
    TuserNotice& operator=(const TuserNotice& other);

    // nullptr when the notice has no reference; owned by the notice.
    const TNoticeReference* noticereference() const { return fnoticeref.get(); }
    const std::u16string& explicittext() const { return fexplicitText; }

    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;
    std::u16string toString() const;

private:
    std::unique_ptr<TNoticeReference> fnoticeref;
    std::u16string fexplicitText;
};

// PolicyQualifierInfo ::= SEQUENCE { policyQualifierId, qualifier } for a CPS pointer (IA5String
// URI) or a user notice.
class TPolicyQualifierInfo {
public:
    explicit TPolicyQualifierInfo(const std::u16string& cpuri);
    explicit TPolicyQualifierInfo(const TuserNotice& userNotice);
    // Reads the SEQUENCE whose tag is at data[pos].
    TPolicyQualifierInfo(std::span<const uint8_t> data, std::size_t pos);
    TPolicyQualifierInfo(const TPolicyQualifierInfo& other);
    TPolicyQualifierInfo& operator=(const TPolicyQualifierInfo& other);

    const std::u16string& policyQualifierId() const { return fPolicyQualifierId; }
    bool isCps() const { return fUserNotice == nullptr; }
    // The URI of a CPS pointer (empty for a user notice).
    const std::u16string& cpuri() const { return fcpUri; }
    // The user notice (owned by the qualifier), nullptr for a CPS pointer.
    const TuserNotice* usernotice() const { return fUserNotice.get(); }

    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;
    std::u16string toString() const;

private:
    std::u16string fPolicyQualifierId;
    std::u16string fcpUri;
    std::unique_ptr<TuserNotice> fUserNotice;
};

// PolicyInformation ::= SEQUENCE { policyIdentifier, SEQUENCE OF PolicyQualifierInfo OPTIONAL }
class TpolicyInformation {
public:
    // A policy without qualifiers; the identifier must be writable as an OBJECT IDENTIFIER.
    explicit TpolicyInformation(const std::u16string& policidentifier);
    // Reads the SEQUENCE whose tag is at data[pos].
    TpolicyInformation(std::span<const uint8_t> data, std::size_t pos);
    TpolicyInformation(const TpolicyInformation& other);
    TpolicyInformation& operator=(const TpolicyInformation& other);

    // Appends a copy.
    void setPolicyQualifier(const TPolicyQualifierInfo& pq);
    // The qualifier at index (owned by the policy), nullptr when out of range.
    const TPolicyQualifierInfo* getPolicyQualifierAt(int index) const;

    const std::u16string& policyidentifier() const { return fPolicyIdentifier; }
    int policyqualifiersize() const { return static_cast<int>(fPQ.size()); }

    void getEncoded(std::vector<uint8_t>& buffer, int pos, int& length) const;
    std::vector<uint8_t> getEncoded() const;
    std::u16string toString() const;

private:
    std::u16string fPolicyIdentifier;
    std::vector<std::unique_ptr<TPolicyQualifierInfo>> fPQ;
};
