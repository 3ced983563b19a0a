// CRL and CRL entry extensions: reason code, invalidity date, hold instruction, CRL numbers, OCSP nonce.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Reason code, invalidity date, hold instruction
// ---------------------------------------------------------------------------------------------

TX509reasoncode::TX509reasoncode(int reasonCode) : freasonCode(reasonCode)
{
    // The reason is built as an INTEGER and its tag octet is switched to ENUMERATED, which shares
    // the same content encoding.
    std::vector<uint8_t> v = integerElement(reasonCode);
    v[0] = 0x0A;  // ENUMERATED
    setValueContent(x509extoid::ReasonCode, false, v);
}

TX509reasoncode::TX509reasoncode(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    // On reading, the wrapped element must carry the ENUMERATED tag 0x0A.
    freasonCode = readSmallInteger(onlyElement(content, 0x0A));
    fOid = x509extoid::ReasonCode;
    fCriticalty = false;
}

std::u16string TX509reasoncode::toString() const
{
    // The table is indexed by reason code 0..10. Entry 7 is null, so code 7, negative codes and
    // codes above 10 all fall back to the generic text set just below.
    static const char16_t* const reasons[] = {
        u"невідома", u"компрометація ключа", u"компрометація центру сертифікації", u"зміна місця роботи",
        u"закінчення терміну дії", u"припинення діяльності", u"блокування сертифіката", nullptr,
        u"розблокування сертифіката", u"позбавлення повноважень", u"компрометація сертифіката  атрибутів",
    };
    const char16_t* reason = u"інші причини";
    if (freasonCode >= 0 && freasonCode <= 10 && reasons[freasonCode] != nullptr) reason = reasons[freasonCode];
    return headerLines(u"Розширення: причина відкликання сертифіката") +
           line(std::u16string(u"причина відкликання: ") + reason);
}

TX509invaliditydate::TX509invaliditydate(double invaliditydate) : finvaliditydate(invaliditydate)
{
    std::vector<uint8_t> t;
    int written = 0;
    // The time is written from offset 0 of t, with its size reported in written. Zero means the
    // encoding failed, and the resize cuts t to exactly the written bytes.
    encodeGeneralizedTime(invaliditydate, t, 0, written);
    if (written == 0) fail();
    t.resize(static_cast<std::size_t>(written));
    setValueContent(x509extoid::InvalidityDate, false, t);
}

TX509invaliditydate::TX509invaliditydate(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element t = onlyElement(content, 0x18);
    // The whole element, tag included, is handed to the decoder; any result other than
    // derresult::Ok rejects the extension.
    if (decodeGeneralizedTime(t.whole, 0, finvaliditydate) != derresult::Ok) fail();
    fOid = x509extoid::InvalidityDate;
    fCriticalty = false;
}

std::u16string TX509invaliditydate::toString() const
{
    return headerLines(u"Розширення: фактична дата відкликання сертифіката") +
           line(u"дата відкликання: " + dateText(finvaliditydate, true));
}

// Without an argument the instruction is holdInstructionNoneOid. Every constructor and setter ends
// in build(), so the encoded OID follows fHoldIntsruction.
TX509HoldInstruction::TX509HoldInstruction() : fHoldIntsruction(holdInstructionNoneOid) { build(); }

TX509HoldInstruction::TX509HoldInstruction(const std::u16string& holdinstruction) : fHoldIntsruction(holdinstruction)
{
    build();
}

TX509HoldInstruction::TX509HoldInstruction(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    // The value must hold exactly one OBJECT IDENTIFIER, which is kept as text.
    fHoldIntsruction = readOidOf(onlyElement(content, 0x06));
    fOid = x509extoid::HoldInstruction;
    fCriticalty = false;
}

void TX509HoldInstruction::build()
{
    setValueContent(x509extoid::HoldInstruction, false, oidElement(fHoldIntsruction));
}

void TX509HoldInstruction::setReject()
{
    fHoldIntsruction = holdInstructionRejectOid;
    build();
}

void TX509HoldInstruction::setCallIssuer()
{
    fHoldIntsruction = holdInstructionCallIssuerOid;
    build();
}

std::u16string TX509HoldInstruction::toString() const
{
    // callIssuer() is tested before reject(). Any other OID, including the none OID, prints the
    // undefined text.
    const char16_t* action = callIssuer() ? u"звернутися до видавця сертифіката"
                             : reject()   ? u"відхилити сертифікат"
                                          : u"не визначено";
    return headerLines(u"Розширення: дії при блокуванні сертифіката") + line(std::u16string(u"дії: ") + action);
}

// ---------------------------------------------------------------------------------------------
// CRL numbers and OCSP nonce
// ---------------------------------------------------------------------------------------------

namespace {
// Widens each character of the decimal text to char16_t one by one, which is enough because digits
// and a minus sign are ASCII.
std::u16string decimalOf(const TBigInt& x)
{
    const std::string s = x.toDecimal();
    return std::u16string(s.begin(), s.end());
}
} // namespace

TX509CRLnumber::TX509CRLnumber(const TBigInt& crlnumber) : fcrlnumber(crlnumber)
{
    // The CRL number is written as a DER INTEGER of any size through TBigInt and is never marked
    // critical.
    setValueContent(x509extoid::CrlNumber, false, bigIntegerElement(crlnumber));
}

TX509CRLnumber::TX509CRLnumber(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    fcrlnumber = readBigInteger(onlyElement(content, 0x02));
    fOid = x509extoid::CrlNumber;
    fCriticalty = false;
}

std::u16string TX509CRLnumber::toString() const
{
    return headerLines(u"Розширення: номер списку відклику") + line(u" номер списку відклику: " + decimalOf(fcrlnumber));
}

TX509deltaCRLIndicator::TX509deltaCRLIndicator(const TBigInt& deltacrlindicator) : fdeltacrlindicator(deltacrlindicator)
{
    // Uses the same layout as the CRL number: a TBigInt INTEGER, non-critical.
    setValueContent(x509extoid::DeltaCrlIndicator, false, bigIntegerElement(deltacrlindicator));
}

TX509deltaCRLIndicator::TX509deltaCRLIndicator(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    // On reading, the wrapped value must be exactly one INTEGER, converted back to TBigInt.
    fdeltacrlindicator = readBigInteger(onlyElement(content, 0x02));
    fOid = x509extoid::DeltaCrlIndicator;
    fCriticalty = false;
}

std::u16string TX509deltaCRLIndicator::toString() const
{
    return headerLines(u"Розширення: номер оновлення списку відклику") +
           line(u" номер оновлення списку відклику: " + decimalOf(fdeltacrlindicator));
}

TX509OCSPNonce::TX509OCSPNonce(const TBigInt& nonce) : fnonce(nonce)
{
    // The nonce is written as an OCTET STRING holding its big-endian bytes, not as an INTEGER.
    setValueContent(x509extoid::OcspNonce, false, derElement(0x04, nonce.toBigEndian()));
}

TX509OCSPNonce::TX509OCSPNonce(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    Element inner;
    // Exactly one element must fill the wrapped value, with no bytes after it. An OCTET STRING has
    // its bytes read as a big-endian number, an INTEGER is read as a number, and any other tag
    // fails.
    if (!readElementAt(content, 0, inner) || inner.total != content.size()) fail();
    if (inner.tag == 0x04) fnonce = TBigInt::fromBigEndian(inner.content);
    else if (inner.tag == 0x02) fnonce = readBigInteger(inner);
    else fail();
    fOid = x509extoid::OcspNonce;
    fCriticalty = false;
}

// Gives the nonce as hexadecimal text through bigIntToHex; toString prints this same text.
std::u16string TX509OCSPNonce::hexnonce() const { return bigIntToHex(fnonce); }

std::u16string TX509OCSPNonce::toString() const
{
    return headerLines(u"Розширення: разовий ідентифікатор запросу OCSP") +
           line(u" разовий ідентифікатор запросу OCSP: " + hexnonce());
}
