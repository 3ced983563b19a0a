/*
 * Builds the DSTU 4145 field and named-curve tables from constant rows, and converts explicit
 * curve parameters to and from their DER SEQUENCE in either octet order. Field rows become Tfield
 * values on the first call of dstuFieldTable. The named curves are parsed from their hex texts
 * once into a static array by builtCurves, and getDstuCurve hands out copies of those built
 * curves. Encoding and decoding each go through one routine with a littleEndian flag; the only
 * difference is that the content octets of b and of the compressed base point are reversed with
 * reverseContent. dstuCurveParamsValid is a separate check that decoding does not run.
 */
#include "pubkey/defaultdstucurvesv3.h"

#include <algorithm>
#include <string>

#include "asn1/dercodecunitv3.h"

namespace {

// One reduction polynomial: m is the degree and k, j, l are the middle exponents; j and l are 0
// when the polynomial is the trinomial x^m + x^k + 1.
struct FieldRow {
    int m, k, j, l;
};

// x^m + x^k + 1, or x^m + x^l + x^j + x^k + 1 (k < j < l).
constexpr FieldRow kFieldRows[DSTU_FIELD_COUNT] = {
    {163, 3, 6, 7}, {167, 6, 0, 0}, {173, 1, 2, 10}, {179, 1, 2, 4}, {181, 1, 6, 7}, {191, 9, 0, 0},
    {193, 15, 0, 0}, {197, 1, 2, 21}, {199, 1, 2, 11}, {211, 1, 6, 12}, {223, 1, 2, 12}, {227, 1, 2, 21},
    {229, 1, 2, 21}, {233, 1, 4, 9}, {239, 1, 2, 15}, {241, 1, 4, 15}, {251, 1, 4, 14}, {257, 12, 0, 0},
    {263, 1, 2, 27}, {269, 1, 6, 7}, {271, 1, 3, 16}, {277, 2, 3, 23}, {281, 1, 4, 9}, {283, 1, 9, 26},
    {293, 1, 6, 11}, {307, 2, 4, 8}, {311, 1, 4, 29}, {313, 1, 3, 7}, {317, 2, 5, 9}, {331, 2, 5, 12},
    {337, 1, 6, 10}, {347, 1, 6, 17}, {349, 2, 5, 6}, {353, 3, 7, 26}, {359, 2, 4, 18}, {367, 21, 0, 0},
    {373, 1, 6, 9}, {379, 1, 6, 17}, {383, 1, 5, 9}, {389, 1, 10, 17}, {397, 1, 3, 22}, {401, 1, 4, 29},
    {409, 1, 6, 15}, {419, 1, 14, 21}, {421, 1, 4, 7}, {431, 1, 3, 5}, {433, 1, 5, 15}, {439, 2, 3, 8},
    {443, 1, 3, 28}, {449, 3, 5, 25}, {457, 16, 0, 0}, {461, 1, 4, 23}, {463, 1, 3, 24}, {467, 1, 3, 28},
    {479, 1, 6, 25}, {487, 1, 2, 15}, {491, 2, 6, 17}, {499, 2, 6, 29}, {503, 3, 0, 0}, {509, 2, 3, 23},
    {571, 2, 5, 10},
};

// Curve code i is row i; the texts are used exactly as they stand.
constexpr Tdefaultcurves kCurveRows[DSTU_CURVE_COUNT] = {
    // 0
    {163, 1, "5FF6108462A2DC8210AB403925E638A19C1455D21",
     "400000000000000000002BEC12BE2262D39BCF14D",
     "2E2F85F5DD74CE983A5C4237229DAF8A3F35823BE",
     "3826F008A8C51D7B95284D9D03FF0E00CE2CD723A"},
    // 1
    {167, 1, "6EE3CEEB230811759F20518A0930F1A4315A827DAC",
     "3FFFFFFFFFFFFFFFFFFFFFB12EBCC7D7F29FF7701F",
     "7A1F6653786A68192803910A3D30B2A2018B21CD54",
     "5F49EB26781C0EC6B8909156D98ED435E45FD59918"},
    // 2
    {173, 0, "108576C80499DB2FC16EDDF6853BBB278F6B6FB437D9",
     "800000000000000000000189B4E67606E3825BB2831",
     "4D41A619BCC6EADF0448FA22FAD567A9181D37389CA",
     "10B51CC12849B234C75E6DD2028BF7FF5C1CE0D991A1"},
    // 3
    {179, 1, "4A6E0856526436F2F88DD07A341E32D04184572BEB710",
     "3FFFFFFFFFFFFFFFFFFFFFFB981960435FE5AB64236EF",
     "6BA06FE51464B2BD26DC57F48819BA9954667022C7D03",
     "25FBC363582DCEC065080CA8287AAFF09788A66DC3A9E"},
    // 4
    {191, 1, "7BC86E2102902EC4D5890E8B6B4981ff27E0482750FEFC03",
     "40000000000000000000000069A779CAC1DABC6788F7474F",
     "714114B762F2FF4A7912A6D2AC58B9B5C2FCFE76DAEB7129",
     "29C41E568B77C617EFE5902F11DB96FA9613CD8D03DB08DA"},
    // 5
    {233, 1, "06973B15095675534C7CF7E64A21BD54EF5DD3B8A0326AA936ECE454D2C",
     "1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "3FCDA526B6CDF83BA1118DF35B3C31761D3545F32728D003EEB25EFE96",
     "9CA8B57A934C54DEEDA9E54A7BBAD95E3B2E91C54D32BE0B9DF96D8D35"},
    // 6
    {257, 0, "1CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
     "800000000000000000000000000000006759213AF182E987D3E17714907D470D",
     "02A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
     "10686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF"},
    // 7
    {307, 1, "393C7F7D53666B5054B5E6C6D3DE94F4296C0C599E2E2E241050DF18B6090BDC90186904968BB",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC079C2F3825DA70D390FBBA588D4604022B7B7",
     "216EE8B189D291A0224984C1E92F1D16BF75CCD825A087A239B276D3167743C52C02D6E7232AA",
     "5D9306BACD22B7FAEB09D2E049C6E2866C5D1677762A8F2F2DC9A11C7F7BE8340AB2237C7F2A0"},
    // 8
    {367, 1, "43FC8AD242B0B7A6F3D1627AD5654447556B47BF6AA4A64B0C2AFE42CADAB8F93D92394C79A79755437B56995136",
     "40000000000000000000000000000000000000000000009C300B75A3FA824F22428FD28CE8812245EF44049B2D49",
     "324A6EDDD512F08C49A99AE0D3F961197A76413E7BE81A400CA681E09639B5FE12E59A109F78BF4A373541B3B9A1",
     "1AB597A5B4477F59E39539007C7F977D1A567B92B043A49C6B61984C3FE3481AAF454CD41BA1F051626442B3C10"},
    // 9
    {431, 1, "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE2DC312CA493117DAA469C640CAF3",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81AA8A1FCBAF80D90C7A95110504CF",
     "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A95058068426C2171E99FD3B43C5947C857D",
     "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA14BA53308B5E2723724E090E02DB9"},
    // 10
    {571, 0, "1",
     "20000000000000000000000000000000000000000000000000000000000000000000000131850E1F19A63E4B391A8DB917F4138B630D84BE5D639381E91DEB45CFE778F637C1001",
     "40CF417D1F372D988305C2C4EBC768AB8E0EB8E709EA6A259F94379C29C43E0647A1CAF132EAEFEC077EE1B5CED64A92598CE2925BC386BA753439D46E1706043914F339F8096FA",
     "573D18C1453DEC55467680A30CEEC2ECA5888445AECB50ED9603197752CF68E8436624E8EF3CE8100EEA5B0C7DD6389B817A47A215976C551E1AF7CB61E164C1198BBD8B444462C"},
};

// curveOids appends the decimal code to this prefix, so code 10 gives the prefix followed by "10".
constexpr char kCurveOidPrefix[] = "1.2.804.2.1.1.1.1.3.1.1.2.";

// Parses one hex row into a curve over the field of its degree; a degree that getFieldByDegree
// cannot find throws gfexception. The base point's z is set to the field's unit element elone.
TECurvebin buildCurve(const Tdefaultcurves& row)
{
    TECurvebin ec;
    if (!getFieldByDegree(row.fdegree, ec.ecgf)) throw gfexception();
    // Both buildCurve and decodeCurve store a as 0 or 1, whatever nonzero value the source holds.
    ec.a = row.a != 0 ? 1 : 0;
    ec.b = gfFromHex(ec.ecgf, row.b);
    ec.EcOrder = TBigInt::fromHex(row.n);
    ec.BasePoint.x = gfFromHex(ec.ecgf, row.bpx);
    ec.BasePoint.y = gfFromHex(ec.ecgf, row.bpy);
    ec.BasePoint.z = ec.ecgf.elone;
    return ec;
}

// All curves are parsed on the first call and kept for the program's lifetime; C++ runs a
// function-local static initializer once even when callers arrive concurrently, and if buildCurve
// throws, the next call tries again.
const std::array<TECurvebin, DSTU_CURVE_COUNT>& builtCurves()
{
    static const std::array<TECurvebin, DSTU_CURVE_COUNT> curves = [] {
        std::array<TECurvebin, DSTU_CURVE_COUNT> all;
        for (int i = 0; i < DSTU_CURVE_COUNT; ++i) all[i] = buildCurve(kCurveRows[i]);
        return all;
    }();
    return curves;
}

// Content octets of an element with their order reversed, the header kept in front.
std::vector<uint8_t> reverseContent(const std::vector<uint8_t>& element)
{
    std::vector<uint8_t> r = element;
    DerHeader h;
    // Without a readable header, or with empty content, the element comes back unchanged. Example:
    // 04 02 AB CD becomes 04 02 CD AB.
    if (readHeader(r, 0, h) == derresult::Ok && h.contentLength > 0)
        std::reverse(r.begin() + h.headerLength, r.begin() + h.headerLength + h.contentLength);
    return r;
}

void appendBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    // Grows out first and then copies into the new tail; bytes may be a temporary braced list, as
    // encodeCurve passes.
    out.resize(out.size() + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.end() - static_cast<std::ptrdiff_t>(bytes.size()));
}

// The SEQUENCE content is built first because the outer header needs its length; the order is
// BinaryField, a, b, n, base point. With littleEndian only b and the base point are reversed; the
// field, a and n keep DER order.
std::vector<uint8_t> encodeCurve(const TECurvebin& ec, bool littleEndian)
{
    const Tfield& f = ec.ecgf;
    std::vector<uint8_t> body;
    appendBytes(body, encodeBinaryField(f));
    // a is written as a fixed three-octet INTEGER: tag 02, length 01, value 0 or 1.
    appendBytes(body, {0x02, 0x01, static_cast<uint8_t>(ec.a != 0 ? 1 : 0)});
    std::vector<uint8_t> b = gfToOctets(f, ec.b);
    appendBytes(body, littleEndian ? reverseContent(b) : b);
    std::vector<uint8_t> n;
    int written = 0;
    // encodeBigInteger writes at position 0 of n and reports the octet count; n is then cut to
    // exactly that count before it is appended.
    encodeBigInteger(ec.EcOrder, n, 0, written);
    n.resize(static_cast<std::size_t>(written));
    appendBytes(body, n);
    // A point at infinity has no compressed form, so it is written as NULL (05 00). decodeCurve
    // turns that back into a default TECpointbin.
    if (ecIsInfinity(ec, ec.BasePoint)) {
        appendBytes(body, {0x05, 0x00});
    } else {
        std::vector<uint8_t> bp = gfToOctets(f, ecCompress(ec, ec.BasePoint));
        appendBytes(body, littleEndian ? reverseContent(bp) : bp);
    }
    std::vector<uint8_t> out;
    // 0x30 is the SEQUENCE tag; the header gets the content length computed above.
    appendHeader(out, 0x30, body.size());
    appendBytes(out, body);
    return out;
}

// The element at pos inside `body` (its header and content), or false when it runs past the data.
bool elementAt(std::span<const uint8_t> body, std::size_t pos, DerHeader& h)
{
    // The non-negative length lets callers advance a position by headerLength + contentLength.
    return readHeader(body, pos, h) == derresult::Ok && h.contentLength >= 0;
}

// An OCTET STRING element holding a field element, in either octet order.
int readElementOctets(const Tfield& f, std::span<const uint8_t> body, std::size_t pos, const DerHeader& h,
                      bool littleEndian, TGF2element& out)
{
    // Big-endian content is parsed in place. For little-endian input, a copy of just this element
    // is reversed and parsed from offset 0, so body itself is never modified.
    if (!littleEndian) return gfFromOctets(f, body, pos, out);
    const auto first = body.begin() + static_cast<std::ptrdiff_t>(pos);
    std::vector<uint8_t> element(first, first + h.headerLength + h.contentLength);
    element = reverseContent(element);
    return gfFromOctets(f, element, 0, out);
}

// Decodes into a local ec and moves it to out only at the end, so out is untouched on every
// failure. Every read is confined to body, the SEQUENCE content alone, so an element cannot reach
// into data after the SEQUENCE.
int decodeCurve(std::span<const uint8_t> data, std::size_t pos, TECurvebin& out, bool littleEndian)
{
    DerHeader h;
    if (!elementAt(data, pos, h) || h.tag != 0x30) return -1;
    const std::span<const uint8_t> body = data.subspan(pos + static_cast<std::size_t>(h.headerLength),
                                                       static_cast<std::size_t>(h.contentLength));
    TECurvebin ec;
    std::size_t p = 0;
    DerHeader e;

    // BinaryField
    int rc = decodeBinaryField(body, p, ec.ecgf);
    if (rc != 0) return rc;
    // The curve arithmetic is polynomial-basis only: a normal-basis field is refused.
    if (ec.ecgf.Fk == 0) return 1;
    // p still points at the BinaryField element; its header is read again to step past it.
    if (!elementAt(body, p, e)) return 1;
    p += static_cast<std::size_t>(e.headerLength + e.contentLength);
    const Tfield& f = ec.ecgf;

    // INTEGER a
    uint32_t a = 0;
    // decodeInteger reads at p without advancing it, so the element is measured again below to
    // move on.
    rc = decodeInteger(body, p, a);
    if (rc != derresult::Ok) return rc;
    elementAt(body, p, e);
    p += static_cast<std::size_t>(e.headerLength + e.contentLength);
    ec.a = a != 0 ? 1 : 0;

    // OCTET STRING b
    if (!elementAt(body, p, e)) return 1;
    rc = readElementOctets(f, body, p, e, littleEndian, ec.b);
    if (rc != 0) return rc;
    // A b with bits at or above the field degree is refused even when its octets parsed.
    if (!gfIsReduced(f, ec.b)) return 1;
    p += static_cast<std::size_t>(e.headerLength + e.contentLength);

    // INTEGER n
    rc = decodeBigInteger(body, p, ec.EcOrder);
    if (rc != derresult::Ok) return rc;
    elementAt(body, p, e);
    p += static_cast<std::size_t>(e.headerLength + e.contentLength);

    // Base point: compressed OCTET STRING, or NULL for the point at infinity
    if (!elementAt(body, p, e)) return 1;
    // NULL (tag 05) gives a default point, and OCTET STRING (04) holds the compressed point.
    // ecDecompress receives ec with a and b already set, which is why the base point is decoded
    // last.
    if (e.tag == 0x05) {
        ec.BasePoint = TECpointbin{};
    } else if (e.tag == 0x04) {
        TGF2element c;
        rc = readElementOctets(f, body, p, e, littleEndian, c);
        if (rc != 0) return rc;
        if (!ecDecompress(ec, c, ec.BasePoint)) return 1;
    } else {
        return 1;
    }
    out = std::move(ec);
    return 0;
}

}  // namespace

// Only the four polynomial members are filled; the other Tfield members stay value-initialized
// until getFieldByDegree passes a row to initField.
const std::array<Tfield, DSTU_FIELD_COUNT>& dstuFieldTable()
{
    static const std::array<Tfield, DSTU_FIELD_COUNT> table = [] {
        std::array<Tfield, DSTU_FIELD_COUNT> t{};
        for (int i = 0; i < DSTU_FIELD_COUNT; ++i) {
            t[i].Fdegree = kFieldRows[i].m;
            t[i].Fk = kFieldRows[i].k;
            t[i].Fj = kFieldRows[i].j;
            t[i].Fl = kFieldRows[i].l;
        }
        return t;
    }();
    return table;
}

const std::array<Tdefaultcurves, DSTU_CURVE_COUNT>& dstuCurveTable()
{
    // A copy of kCurveRows; its char pointers still refer to the string literals, which live for
    // the whole program.
    static const std::array<Tdefaultcurves, DSTU_CURVE_COUNT> table = [] {
        std::array<Tdefaultcurves, DSTU_CURVE_COUNT> t{};
        std::copy(std::begin(kCurveRows), std::end(kCurveRows), t.begin());
        return t;
    }();
    return table;
}

// Linear search over the table; each match builds a fresh field with initField. Example: m = 163
// hits the first row and calls initField(163, 3, 6, 7). An unknown m leaves field untouched.
bool getFieldByDegree(int m, Tfield& field)
{
    for (const Tfield& row : dstuFieldTable()) {
        if (row.Fdegree == m) {
            field = initField(row.Fdegree, row.Fk, row.Fj, row.Fl);
            return true;
        }
    }
    return false;
}

bool getDstuCurve(int code, TECurvebin& curve)
{
    // Code -1 or 11 returns false and leaves curve untouched.
    if (code < 0 || code >= DSTU_CURVE_COUNT) return false;
    curve = builtCurves()[static_cast<std::size_t>(code)];
    return true;
}

namespace {
// The eleven curve OIDs, spelt once.
const std::array<std::u16string, DSTU_CURVE_COUNT>& curveOids()
{
    // The OID text is ASCII, so widening each char to char16_t spells the same characters.
    static const std::array<std::u16string, DSTU_CURVE_COUNT> oids = [] {
        std::array<std::u16string, DSTU_CURVE_COUNT> all;
        for (int i = 0; i < DSTU_CURVE_COUNT; ++i) {
            const std::string s = kCurveOidPrefix + std::to_string(i);
            all[static_cast<std::size_t>(i)] = std::u16string(s.begin(), s.end());
        }
        return all;
    }();
    return oids;
}
}  // namespace

std::u16string dstuCurveOID(int code)
{
    if (code < 0 || code >= DSTU_CURVE_COUNT) return {};
    return curveOids()[static_cast<std::size_t>(code)];
}

// Exact comparison only: a trailing dot, a leading zero in the code or any spacing gives -1.
int dstuCurveCode(std::u16string_view oid)
{
    const auto& oids = curveOids();
    for (int i = 0; i < DSTU_CURVE_COUNT; ++i)
        if (oid == oids[static_cast<std::size_t>(i)]) return i;
    return -1;
}

namespace {
// The buffer only grows, never shrinks, so octets past pos + enc.size() are kept. written is the
// encoded size, not the buffer size.
void place(const std::vector<uint8_t>& enc, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    if (buffer.size() < pos + enc.size()) buffer.resize(pos + enc.size());
    std::copy(enc.begin(), enc.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    written = static_cast<int>(enc.size());
}
}  // namespace

void encodeCurveParams(const TECurvebin& ec, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    place(encodeCurve(ec, false), buffer, pos, written);
}

void encodeCurveParamsLE(const TECurvebin& ec, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    place(encodeCurve(ec, true), buffer, pos, written);
}

std::vector<uint8_t> encodeCurveParams(const TECurvebin& ec) { return encodeCurve(ec, false); }
std::vector<uint8_t> encodeCurveParamsLE(const TECurvebin& ec) { return encodeCurve(ec, true); }

int decodeCurveParams(std::span<const uint8_t> data, std::size_t pos, TECurvebin& ec)
{
    return decodeCurve(data, pos, ec, false);
}

int decodeCurveParamsLE(std::span<const uint8_t> data, std::size_t pos, TECurvebin& ec)
{
    return decodeCurve(data, pos, ec, true);
}

// Fk <= 0 rejects fields without the polynomial reduction data, matching decodeCurve's refusal
// when Fk is 0.
bool dstuCurveParamsValid(const TECurvebin& ec)
{
    const Tfield& f = ec.ecgf;
    if (f.Fk <= 0 || !gfIsIrreducible(f)) return false;
    if (gfIsZero(f, ec.b) || !gfIsReduced(f, ec.b)) return false;
    // An order of bit length below 2 (0 or 1) is refused before the primality test.
    if (ec.EcOrder.isNegative() || ec.EcOrder.bitLength() < 2 || !ec.EcOrder.isProbablePrime()) return false;
    if (ecIsInfinity(ec, ec.BasePoint) || !ecIsOnCurve(ec, ec.BasePoint)) return false;
    // P must not be at infinity, and n*P must be. Its order then divides n, and with n prime that
    // order is exactly n.
    return ecIsInfinity(ec, ecMul(ec, ec.BasePoint, ec.EcOrder));
}
