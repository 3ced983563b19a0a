// Qualified-certificate statements and biometric information.
#include "x509/X509extensionsv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/bytecursor.h"
#include "x509/extensions/extensionsupport.h"
#include "x509/generalnamesunitv3.h"

using namespace x509ext;

// ---------------------------------------------------------------------------------------------
// Qualified-certificate statements
// ---------------------------------------------------------------------------------------------

namespace {
// Identifiers recognised when parsing. The constructor writes only the limit and retention OIDs
// from here; compliance and device OIDs come from its caller.
const char16_t* const qcUaLaw = u"1.2.804.2.1.1.1.2.1";
const char16_t* const qcEuCompliance = u"0.4.0.1";
const char16_t* const qcRfc3739v1 = u"1.3.6.1.5.5.7.11.1";
const char16_t* const qcRfc3739v2 = u"1.3.6.1.5.5.7.11.2";
const char16_t* const qcUaDevice = u"1.2.804.2.1.1.1.2.2";
const char16_t* const qcEuSscd = u"0.4.0.1862.1.4";
const char16_t* const qcLimitValue = u"0.4.0.2";
const char16_t* const qcRetention = u"0.4.0.3";
} // namespace

TX509qsStatements::TX509qsStatements(const std::u16string& aqcs, int aretention, int64_t moneyamount,
                                     const std::u16string& acurrency, const std::u16string& aqcsdevice)
{
    // A statement is added only when its argument is non-empty or positive, in a fixed order:
    // compliance, money limit, retention, device. With every argument empty or zero the value is
    // an empty SEQUENCE.
    std::vector<uint8_t> seq;
    if (!aqcs.empty()) {
        fuaqcs = aqcs;
        add(seq, derElement(0x30, oidElement(aqcs)));
    }
    if (moneyamount > 0) {
        int64_t amount = moneyamount;
        int exponent = 0;
        // The amount is cut to at most three digits by dropping trailing digits and counting them
        // in the exponent. For example, 1234567 becomes amount 123 with exponent 4, which reads
        // back as 1230000; the dropped digits are not kept.
        while (amount >= 1000) {
            amount /= 10;
            ++exponent;
        }
        famount = static_cast<int>(amount);
        fexponent = exponent;
        fcurrency = acurrency;
        // The limit is SEQUENCE { currency as PrintableString (0x13), amount, exponent }, placed
        // after the limit OID inside the statement SEQUENCE.
        std::vector<uint8_t> limit = byteStringElement(0x13, acurrency);
        add(limit, integerElement(famount));
        add(limit, integerElement(fexponent));
        std::vector<uint8_t> statement = oidElement(qcLimitValue);
        add(statement, derElement(0x30, limit));
        add(seq, derElement(0x30, statement));
    }
    if (aretention > 0) {
        fretention = aretention;
        std::vector<uint8_t> statement = oidElement(qcRetention);
        add(statement, integerElement(aretention));
        add(seq, derElement(0x30, statement));
    }
    if (!aqcsdevice.empty()) {
        fuaqcsdevice = aqcsdevice;
        add(seq, derElement(0x30, oidElement(aqcsdevice)));
    }
    setValueContent(x509extoid::QcStatements, true, derElement(0x30, seq));
}

TX509qsStatements::TX509qsStatements(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    // Every statement must be a SEQUENCE starting with an OID. The rest, possibly empty, is the
    // statement info, checked per identifier; an unknown identifier throws.
    forEachElement(seq.content, [&](const Element& st) {
        if (st.tag != 0x30) fail();
        const Element idElement = requireElement(st.content, 0, 0x06);
        const std::u16string id = readOidOf(idElement);
        const std::span<const uint8_t> info = st.content.subspan(idElement.total);
        // A later compliance or device statement overwrites an earlier one, so only the last of
        // each kind survives.
        if (id == qcUaLaw || id == qcEuCompliance) {
            if (!info.empty()) fail();
            fuaqcs = id;
        } else if (id == qcRfc3739v1 || id == qcRfc3739v2) {
            // statement info (a SEQUENCE), when present, is passed over
            if (!info.empty()) onlyElement(info, 0x30);
            fuaqcs = id;
        } else if (id == qcUaDevice || id == qcEuSscd) {
            if (!info.empty()) fail();
            fuaqcsdevice = id;
        } else if (id == qcLimitValue) {
            const Element limit = onlyElement(info, 0x30);
            Element currency;
            if (!readElementAt(limit.content, 0, currency)) fail();
            // The currency may be an INTEGER, kept as its decimal text, or any string readTextOf
            // accepts.
            if (currency.tag == 0x02) fcurrency = decimalText(readSmallInteger(currency));
            else fcurrency = readTextOf(currency);
            const Element amount = requireElement(limit.content, currency.total, 0x02);
            const Element exponent = requireElement(limit.content, currency.total + amount.total, 0x02);
            // Exactly three elements are allowed, currency, amount and exponent, with no trailing
            // bytes.
            if (currency.total + amount.total + exponent.total != limit.content.size()) fail();
            famount = readSmallInteger(amount);
            fexponent = readSmallInteger(exponent);
        } else if (id == qcRetention) {
            fretention = readSmallInteger(onlyElement(info, 0x02));
        } else {
            fail();
        }
    });
    fOid = x509extoid::QcStatements;
    fCriticalty = true;
}

double TX509qsStatements::moneylimitvalue() const
{
    // Multiplies the amount by ten once per exponent step. A zero or negative exponent returns the
    // amount itself, and the loop stops once the value reaches 1e300, so it stays finite. For
    // example, amount 123 with exponent 4 gives 1230000.
    double v = famount;
    for (int i = 0; i < fexponent && v < 1e300; ++i) v *= 10;
    return v;
}

std::u16string TX509qsStatements::toString() const
{
    std::u16string s = headerLines(u"Розширення: правила посиленої сертифікації");
    if (!fuaqcs.empty()) {
        // Only the RFC 3739 and EU identifiers have their own text. Any other compliance OID,
        // including one passed to the constructor, gets the Ukrainian-law line.
        if (fuaqcs == qcRfc3739v1 || fuaqcs == qcRfc3739v2) s += line(u"Сертифікат відповідає вимогам RFC 3739");
        else if (fuaqcs == qcEuCompliance) s += line(u"Сертифікат відповідає вимогам директиви EU 1999/93/EC");
        else s += line(u"Сертифікат відповідає вимогам закону України про цифровий підпис");
        s += line(u"OID= " + fuaqcs);
    }
    if (!fuaqcsdevice.empty()) {
        if (fuaqcsdevice == qcEuSscd)
            s += line(u"Засоби створення і зберігання секретного ключа відповідають вимогам EU1999/93/EC");
        else
            s += line(u"Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ");
        s += line(u"OID= " + fuaqcsdevice);
    }
    const double limit = moneylimitvalue();
    if (limit > 0) {
        // moneylimitvalue stays below about 1e301, so %.0f needs at most some 302 characters,
        // which the 400-byte buffer holds. The ASCII digits are then widened one by one to
        // char16_t.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", limit);
        const std::string digits(buf);
        s += line(u"Максимальний дозволений розмір фінансових операцій (" + fcurrency + u") - " +
                  std::u16string(digits.begin(), digits.end()));
    }
    if (fretention > 0)
        s += line(u"Строк зберігання ідентифікаційних даних в архиві (років) - " + decimalText(fretention));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Biometric information
// ---------------------------------------------------------------------------------------------

TX509BiometricInfo::TX509BiometricInfo() { build(); }

TX509BiometricInfo::TX509BiometricInfo(std::span<const uint8_t> value, std::size_t pos)
{
    requireOctetString(value, pos);
    const std::span<const uint8_t> content = takeValueElement(value, pos);
    const Element seq = onlyElement(content, 0x30);
    // Each entry is SEQUENCE { type, hash algorithm, hash, optional source URI } and must end
    // exactly at its last element.
    forEachElement(seq.content, [&](const Element& item) {
        if (item.tag != 0x30) fail();
        TBiometricData d;
        Element type;
        if (!readElementAt(item.content, 0, type)) fail();
        // The type is a predefined INTEGER when tagged 0x02; otherwise it must read as an OID.
        if (type.tag == 0x02) d.predifinedBiometricType = readSmallInteger(type);
        else d.biometricDataID = readOidOf(type);
        std::size_t p = type.total;
        const Element alg = requireElement(item.content, p, 0x30);
        const Element algId = requireElement(alg.content, 0, 0x06);
        d.hashAlgorithmOID = readOidOf(algId);
        // Anything after the algorithm OID must be one OCTET STRING of exactly 64 bytes, stored as
        // sbox. With nothing after it, sbox stays empty.
        if (algId.total < alg.content.size()) {
            const Element sbox = requireElement(alg.content, algId.total, 0x04);
            if (algId.total + sbox.total != alg.content.size() || sbox.content.size() != 64) fail();
            d.sbox.assign(sbox.content.begin(), sbox.content.end());
        }
        p += alg.total;
        const Element hash = requireElement(item.content, p, 0x04);
        d.biometricdataHash.assign(hash.content.begin(), hash.content.end());
        p += hash.total;
        // The source URI is an IA5String (0x16), read only when bytes remain after the hash.
        if (p < item.content.size()) {
            const Element uri = requireElement(item.content, p, 0x16);
            d.sourceDataUri = readTextOf(uri);
            p += uri.total;
        }
        if (p != item.content.size()) fail();
        fBiometricSyntax.push_back(std::move(d));
    });
    fsize = static_cast<int>(fBiometricSyntax.size());
    fOid = x509extoid::BiometricInfo;
    fCriticalty = false;
}

void TX509BiometricInfo::build()
{
    std::vector<uint8_t> seq;
    for (const auto& d : fBiometricSyntax) {
        // A non-negative predifinedBiometricType is written as an INTEGER; a negative one selects
        // the OID in biometricDataID instead.
        std::vector<uint8_t> item =
            d.predifinedBiometricType >= 0 ? integerElement(d.predifinedBiometricType) : oidElement(d.biometricDataID);
        std::vector<uint8_t> alg = oidElement(d.hashAlgorithmOID);
        // The sbox and source URI are written only when non-empty, matching the optional parts the
        // parser accepts.
        if (!d.sbox.empty()) add(alg, derElement(0x04, d.sbox));
        add(item, derElement(0x30, alg));
        add(item, derElement(0x04, d.biometricdataHash));
        if (!d.sourceDataUri.empty()) add(item, byteStringElement(0x16, d.sourceDataUri));
        add(seq, derElement(0x30, item));
    }
    fsize = static_cast<int>(fBiometricSyntax.size());
    setValueContent(x509extoid::BiometricInfo, false, derElement(0x30, seq));
}

void TX509BiometricInfo::setData(const TBiometricData& data)
{
    // Refuses an sbox that is present but not 64 bytes, the size the parser demands.
    if (!data.sbox.empty() && data.sbox.size() != 64) fail();
    fBiometricSyntax.push_back(data);
    // If encoding the new entry throws, it is removed and the value rebuilt from the old list
    // before the error is passed on. This keeps the stored encoding matching fBiometricSyntax.
    try {
        build();
    } catch (...) {
        fBiometricSyntax.pop_back();
        build();
        throw;
    }
}

std::optional<TBiometricData> TX509BiometricInfo::getBiometricData(int index) const
{
    if (index < 0 || index >= fsize) return std::nullopt;
    return fBiometricSyntax[static_cast<std::size_t>(index)];
}

std::u16string TX509BiometricInfo::toString() const
{
    std::u16string s = headerLines(u"Розширення: біометричні дані");
    for (const auto& d : fBiometricSyntax) {
        // Type 0 prints as a portrait and type 1 as a handwritten signature. Other non-negative
        // types print their number, and a negative type prints the OID.
        if (d.predifinedBiometricType == 0) s += line(u"тип даних - портрет");
        else if (d.predifinedBiometricType == 1) s += line(u"тип даних - власноручний підпис");
        else if (d.predifinedBiometricType < 0) s += line(u"ідентифікатор даних: " + d.biometricDataID);
        else s += line(u"ідентифікатор даних: " + decimalText(d.predifinedBiometricType));
        s += line(u"ідентифікатор функції гешування");
        s += line(d.hashAlgorithmOID);
        if (!d.sourceDataUri.empty()) s += line(u"розміщення джерела біометричних даних: " + d.sourceDataUri);
    }
    return s;
}
