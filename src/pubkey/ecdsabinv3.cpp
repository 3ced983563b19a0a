/*
 * Implements ECDSA signing and verification on binary curves, using the point arithmetic of
 * ecbinarthv3. The curve comes from the key's AlgorithmIdentifier, either as a named OID looked up
 * in two built-in tables or as explicit X9.62 characteristic-two parameters. Each constructor
 * loads a key through a callback. A private key leaves fOutputDataLen nonzero and a public key
 * leaves it zero; sign and verify test that value first. Both finish the digest in md, reduce it
 * modulo n, and then either draw nonces for k*G or check r against u1*G + u2*Q. ecdsaCurveKind
 * sorts key infos into binary and prime kinds without building a curve.
 */
#include "pubkey/ecdsabinv3.h"

#include <algorithm>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "pubkey/hedgednonce.h"
#include "pubkey/ordermodarith.h"
#include "pubkey/primeellipticav3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace {

// Passed to loadSigningKey, loadPublicKey and certificateKeyInfo, so every way of loading a key
// uses the same family.
constexpr TPKsignatureFamily kFamily = ecdsabinexception::family(KEY_FAMILY_EC);

// Nonces tried before a signature is given up (for a sound curve one attempt fails with a chance of
// about 2^-(bits of n)).
constexpr int kSignAttempts = 64;

// The first is compared with the field-type OID of explicit parameters, and the other two choose
// how many reduction exponents are read after m.
constexpr char16_t OID_CHAR2_FIELD[] = u"1.2.840.10045.1.2";
constexpr char16_t OID_TP_BASIS[] = u"1.2.840.10045.1.2.3.2";
constexpr char16_t OID_PP_BASIS[] = u"1.2.840.10045.1.2.3.3";

// FIPS 186 curves in polynomial basis.
const std::array<Tecdsabincurve, 5> kBCurves{{
    {"1.3.132.0.15", 1, "20A601907B8C953CA1481EB10512F78744A3205FD", "40000000000000000000292FE77E70C12A4234C33",
     "3F0EBA16286A2D57EA0991168D4994637E8343E36", "0D51FBC6C71A0094FA2CDD545B11C5C0C797324F1", 163, 3, 6, 7},
    {"1.3.132.0.27", 1, "066647EDE6C332C7F8C0923BB58213B333B20E9CE4281FE115F7D8F90AD",
     "1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "0FAC9DFCBAC8313BB2139F1BB755FEF65BC391F8B36F8F8EB7371FD558B",
     "1006A08A41903350678E58528BEBF8A0BEFF867A7CA36716F7E01F81052", 233, 74, 0, 0},
    {"1.3.132.0.17", 1, "27B680AC8B8596DA5A4AF8A19A0303FCA97FD7645309FA2A581485AF6263E313B79A2F5",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEF90399660FC938A90165B042A7CEFADB307",
     "5F939258DB7DD90E1934F8C70B0DFEC2EED25B8557EAC9C80E2E198F8CDBECD86B12053",
     "3676854FE24141CB98FE6D4B20D02B4516FF702350EDDB0826779C813F0DF45BE8112F4", 283, 5, 7, 12},
    {"1.3.132.0.37", 1,
     "021A5C2C8EE9FEB5C4B9A753B7B476B7FD6422EF1F3DD674761FA99D6AC27C8A9A197B272822F6CD57A55AA4F50AE317B13545F",
     "010000000000000000000000000000000000000000000000000001E2AAD6A612F33307BE5FA47C3C9E052F838164CD37D9A21173",
     "015D4860D088DDB3496B0C6064756260441CDE4AF1771D4DB01FFE5B34E59703DC255A868A1180515603AEAB60794E54BB7996A7",
     "0061B1CFAB6BE5F32BBFA78324ED106A7636B9C5A7BD198D0158AA4F5488D08F38514F1FDF4B4F40D2181B3681C364BA0273C706",
     409, 87, 0, 0},
    {"1.3.132.0.39", 1,
     "02F40E7E2221F295DE297117B7F3D62F5C6A97FFCB8CEFF1CD6BA8CE4A9A18AD84FFABBD8EFA59332BE7AD6756A66E294AFD185A78FF12AA"
     "520E4DE739BACA0C7FFEFF7F2955727A",
     "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE661CE18FF55987308059B186823851EC7DD9CA1"
     "161DE93D5174D66E8382E9BB2FE84E47",
     "0303001D34B856296C16C0D40D3CD7750A93D1D2955FA80AA5F40FC8DB7B2ABDBDE53950F4C0D293CDD711A35B67FB1499AE60038614F139"
     "4ABFA3B4C850D927E1E7769C8EEC2D19",
     "037BF27342DA639B6DCCFFFEB73D69D78C6C27A6009CBBCA1980F8533921E8A684423E43BAB08A576291AF8F461BB2A8B3531D2F0485C19B"
     "16E2F1516E23DD3C1A4827AF1B8AC15B",
     571, 2, 5, 10},
}};

// Every row here has b = 1. namedBinaryCurve walks this table and kBCurves with one index, so the
// two must stay the same length.
const std::array<Tecdsabincurve, 5> kKCurves{{
    {"1.3.132.0.1", 1, "1", "4000000000000000000020108A2E0CC0D99F8A5EF", "2FE13C0537BBC11ACAA07D793DE4E6D5E5C94EEE8",
     "289070FB05D38FF58321F2E800536D538CCDAA3D9", 163, 3, 6, 7},
    {"1.3.132.0.26", 0, "1", "8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF",
     "17232BA853A7E731AF129F22FF4149563A419C26BF50A4C9D6EEFAD6126",
     "1DB537DECE819B7F70F555A67C427A8CD9BF18AEB9B56E0C11056FAE6A3", 233, 74, 0, 0},
    {"1.3.132.0.16", 0, "1", "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE9AE2ED07577265DFF7F94451E061E163C61",
     "503213F78CA44883F1A3B8162F188E553CD265F23C1567A16876913B0C2AC2458492836",
     "1CCDA380F1C9E318D90F95D07E5426FE87E45C0E8184698E45962364E34116177DD2259", 283, 5, 7, 12},
    {"1.3.132.0.36", 0, "1",
     "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE5F83B2D4EA20400EC4557D5ED3E3E7CA5B4B5C83B8E01E5FCF",
     "060F05F658F49C1AD3AB1890F7184210EFD0987E307C84C27ACCFB8F9F67CC2C460189EB5AAAA62EE222EB1B35540CFE9023746",
     "01E369050B7C4E42ACBA1DACBF04299C3460782F918EA427E6325165E9EA10E3DA5F6C42E9C55215AA9CA27A5863EC48D8E0286B",
     409, 87, 0, 0},
    {"1.3.132.0.38", 0, "1",
     "020000000000000000000000000000000000000000000000000000000000000000000000131850E1F19A63E4B391A8DB917F4138B630D84BE5"
     "D639381E91DEB45CFE778F637C1001",
     "026EB7A859923FBC82189631F8103FE4AC9CA2970012D5D46024804801841CA44370958493B205E647DA304DB4CEB08CBBD1BA39494776FB"
     "988B47174DCA88C7E2945283A01C8972",
     "0349DC807F4FBF374F4AEADE3BCA95314DD58CEC9F307A54FFC61EFC006D8A2C9D4979C0AC44AEA74FBEBBB9F772AEDCB620B01A7BA7AF1B"
     "320430C8591984F601CD4C143EF1C7A3",
     571, 2, 5, 10},
}};

// Reads the next DER INTEGER at pos and advances pos. Values over 30 bits are rejected, so
// lowDigit holds the whole value and it fits in an int.
bool nextSmallInteger(std::span<const uint8_t> data, std::size_t& pos, int& value)
{
    TBigInt v;
    if (!derNextInteger(data, pos, v) || v.bitLength() > 30) return false;
    value = static_cast<int>(v.lowDigit());
    return true;
}

// ceil(m/8): m = 163 gives 21 octets and m = 571 gives 72.
int coordinateOctets(const TECurvebin& ec) { return (ec.ecgf.Fdegree + 7) / 8; }

// Field element from exactly ceil(m/8) big-endian octets, with no bit at or above m.
bool elementFromOctets(const TECurvebin& ec, std::span<const uint8_t> octets, TGF2element& out)
{
    // gfFromOctets is given a DER OCTET STRING at offset 0, so the raw octets are wrapped first.
    // gfIsReduced then rejects bits at or above m; for m = 163 the 5 spare top bits of the 21
    // octets must be zero.
    if (octets.size() != static_cast<std::size_t>(coordinateOctets(ec))) return false;
    const std::vector<uint8_t> der = derElement(dertag::OctetString, octets);
    TGF2element e;
    if (gfFromOctets(ec.ecgf, der, 0, e) != 0 || !gfIsReduced(ec.ecgf, e)) return false;
    out = e;
    return true;
}

// Reads _Gfdegree + 1 32-bit words of x as one unsigned integer. This is how x(R) becomes the
// integer that is reduced to r.
TBigInt elementToInteger(const TECurvebin& ec, const TGF2element& x)
{
    const std::size_t words = static_cast<std::size_t>(ec.ecgf._Gfdegree) + 1;
    return TBigInt::fromWords(std::span<const uint32_t>(x.w, words));
}

// z = 1 marks the point as affine, the form ecMul, ecMulTwin and ecIsOnCurve expect.
TECpointbin affine(const TECurvebin& ec, const TGF2element& x, const TGF2element& y)
{
    TECpointbin P;
    P.x = x;
    P.y = y;
    P.z = ec.ecgf.elone;
    return P;
}

// X9.62 characteristic-two ECParameters:
// SEQUENCE { INTEGER version, SEQUENCE { OID c-two-field, SEQUENCE { INTEGER m, OID basis,
// basis parameters } }, SEQUENCE { OCTET STRING a, OCTET STRING b [, BIT STRING seed] },
// OCTET STRING base, INTEGER n [, INTEGER h] } with a trinomial or pentanomial basis.
bool loadExplicitBinaryParams(std::span<const uint8_t> params, TECurvebin& out)
{
    std::size_t pos = 0;
    DerHeader h;
    std::span<const uint8_t> body;
    // The outer SEQUENCE must fill params exactly. pos is then reset so that it walks inside body.
    if (!derNextElement(params, pos, h, body) || h.tag != dertag::Sequence || pos != params.size()) return false;
    pos = 0;
    TBigInt version;
    // Only versions 1 to 3 are accepted.
    if (!derNextInteger(body, pos, version) || version.compare(1) < 0 || version.compare(3) > 0) return false;

    std::span<const uint8_t> fieldId;
    if (!derNextElement(body, pos, h, fieldId) || h.tag != dertag::Sequence) return false;
    std::u16string oid;
    std::size_t fpos = 0;
    std::span<const uint8_t> skip;
    // decodeOID reads the field-type OID at offset 0 without moving fpos, so derNextElement steps
    // fpos over that same OID.
    if (decodeOID(fieldId, 0, oid) != derresult::Ok || oid != OID_CHAR2_FIELD ||
        !derNextElement(fieldId, fpos, h, skip))
        return false;
    std::span<const uint8_t> characteristic;
    // The characteristic-two parameters must be the last element of the field ID.
    if (!derNextElement(fieldId, fpos, h, characteristic) || h.tag != dertag::Sequence || fpos != fieldId.size())
        return false;
    std::size_t cpos = 0;
    int m = 0;
    int k = 0;
    int j = 0;
    int l = 0;
    if (!nextSmallInteger(characteristic, cpos, m)) return false;
    // As with the field ID, decodeOID reads the basis OID and derNextElement then moves cpos past
    // it.
    if (decodeOID(characteristic, cpos, oid) != derresult::Ok || !derNextElement(characteristic, cpos, h, skip))
        return false;
    // With a trinomial only k is read, and j and l stay 0.
    if (oid == OID_TP_BASIS) {
        if (!nextSmallInteger(characteristic, cpos, k)) return false;
    } else if (oid == OID_PP_BASIS) {
        std::span<const uint8_t> pentanomial;
        if (!derNextElement(characteristic, cpos, h, pentanomial) || h.tag != dertag::Sequence) return false;
        std::size_t ppos = 0;
        // The pentanomial SEQUENCE must hold exactly three integers, k, j and l.
        if (!nextSmallInteger(pentanomial, ppos, k) || !nextSmallInteger(pentanomial, ppos, j) ||
            !nextSmallInteger(pentanomial, ppos, l) || ppos != pentanomial.size())
            return false;
    } else {
        return false;  // the normal basis has no arithmetic here
    }
    // The exponents are checked by gfFieldParamsValid before initField builds any arithmetic from
    // them.
    if (cpos != characteristic.size() || k < 1 || !gfFieldParamsValid(m, k, j, l)) return false;

    TECurvebin ec;
    ec.ecgf = initField(m, k, j, l);

    std::span<const uint8_t> curve;
    if (!derNextElement(body, pos, h, curve) || h.tag != dertag::Sequence) return false;
    std::size_t kpos = 0;
    std::span<const uint8_t> a;
    std::span<const uint8_t> b;
    if (!derNextElement(curve, kpos, h, a) || h.tag != dertag::OctetString) return false;
    if (!derNextElement(curve, kpos, h, b) || h.tag != dertag::OctetString) return false;
    // A seed BIT STRING may follow b. It is read only to check that it ends the curve SEQUENCE.
    if (kpos < curve.size()) {
        std::span<const uint8_t> seed;
        if (!derNextElement(curve, kpos, h, seed) || h.tag != dertag::BitString || kpos != curve.size()) return false;
    }
    TGF2element ea;
    // a and b must each be exactly ceil(m/8) octets with no bits at or above m.
    if (!elementFromOctets(ec, a, ea) || !elementFromOctets(ec, b, ec.b)) return false;
    // TECurvebin keeps a only as the flag 0 or 1, so any other value of a is refused.
    if (gfIsZero(ec.ecgf, ea))
        ec.a = 0;
    else if (gfEqual(ec.ecgf, ea, ec.ecgf.elone))
        ec.a = 1;
    else
        return false;
    if (gfIsZero(ec.ecgf, ec.b)) return false;  // singular curve

    std::span<const uint8_t> base;
    if (!derNextElement(body, pos, h, base) || h.tag != dertag::OctetString) return false;
    // n must be at least 2 and pass the probable-prime test. Nothing after n, such as a cofactor,
    // is read.
    if (!derNextInteger(body, pos, ec.EcOrder) || ec.EcOrder.compare(2) < 0 || !ec.EcOrder.isProbablePrime())
        return false;
    TECpointbin G;
    // decodeBinaryPoint checks the curve equation. A base encoded as the single octet 0x00 decodes
    // to the all-zero triple and is refused here.
    if (decodeBinaryPoint(ec, base, G) != 0 || ecIsInfinity(ec, G)) return false;
    ec.BasePoint = G;
    // out is written only on success, so on any failure the caller's curve stays unchanged.
    out = std::move(ec);
    return true;
}

// Returns a pointer into a static table, or null. Each table OID is converted from UTF-8 for every
// comparison.
const Tecdsabincurve* namedBinaryCurve(const std::u16string& oid)
{
    for (std::size_t i = 0; i < kBCurves.size(); ++i) {
        if (oid == zebtext::fromUtf8(kBCurves[i].oid)) return &kBCurves[i];
        if (oid == zebtext::fromUtf8(kKCurves[i].oid)) return &kKCurves[i];
    }
    return nullptr;
}

bool isNamedPrimeCurve(const std::u16string& oid)
{
    for (const auto& row : ecdsaPrimeCurves())
        if (oid == zebtext::fromUtf8(row.oid)) return true;
    for (const auto& row : secPrimeCurves())
        if (oid == zebtext::fromUtf8(row.oid)) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

const std::array<Tecdsabincurve, 5>& ecdsaBinaryBCurves() { return kBCurves; }

const std::array<Tecdsabincurve, 5>& ecdsaBinaryKCurves() { return kKCurves; }

// The hex strings are parsed into field elements and the order. exptable, EC_w and EC_d keep their
// defaults.
TECurvebin ecdsaBinaryCurve(const Tecdsabincurve& row)
{
    TECurvebin ec;
    ec.ecgf = initField(row.extdeg, row.k, row.j, row.l);
    ec.a = row.a;
    ec.b = gfFromHex(ec.ecgf, row.b);
    ec.EcOrder = TBigInt::fromHex(row.n);
    ec.BasePoint = affine(ec, gfFromHex(ec.ecgf, row.bx), gfFromHex(ec.ecgf, row.by));
    return ec;
}

bool binaryIsOnCurve(const TECurvebin& ec, const TECpointbin& P) { return ecIsOnCurve(ec, P); }

// Returns 0 and sets P, or returns -1 and leaves P untouched. The first octet selects the
// encoding.
int decodeBinaryPoint(const TECurvebin& ec, std::span<const uint8_t> octets, TECpointbin& P)
{
    if (octets.empty()) return -1;
    const uint8_t t = octets[0];
    const std::span<const uint8_t> rest = octets.subspan(1);
    const Tfield& f = ec.ecgf;
    const std::size_t len = static_cast<std::size_t>(coordinateOctets(ec));
    // The lone octet 0x00 is the point at infinity, returned as the all-zero triple.
    if (t == 0x00) {
        if (!rest.empty()) return -1;
        P = TECpointbin{};
        return 0;
    }
    if (t == 0x02 || t == 0x03) {
        TGF2element x;
        if (!elementFromOctets(ec, rest, x)) return -1;
        TGF2element y;
        // With x = 0 the square root of b is unique, so the parity bit in t is not used.
        if (gfIsZero(f, x)) {
            // y = sqrt(b) = b^(2^(m-1))
            y = ec.b;
            for (int i = 0; i < f.Fdegree - 1; ++i) y = gfSquare(f, y);
        } else {
            // Putting y = x*z into the curve equation and dividing by x^2 gives z^2 + z = beta.
            // Here beta = (x^3 + a*x^2 + b) / x^2.
            const TGF2element x2 = gfSquare(f, x);
            TGF2element w = gfAdd(f, gfMul(f, x2, x), ec.b);
            if (ec.a == 1) w = gfAdd(f, w, x2);
            const TGF2element beta = gfMul(f, w, gfInverse(f, x2));
            TGF2element z;
            // A zero result means no z exists, so no point has this x.
            if (gfSolveQuadratic(f, f.elone, beta, z) == 0) return -1;
            // The two roots z and z + 1 differ in bit 0, and the root whose bit 0 equals t - 2 is
            // kept. For t = 0x03 and a root with bit 0 clear, 1 is added.
            if (static_cast<int>(z[0] & 1u) != t - 2) z = gfAdd(f, z, f.elone);
            y = gfMul(f, x, z);
        }
        TECpointbin Q = affine(ec, x, y);
        // The result is checked against the curve equation once more before P is written.
        if (!ecIsOnCurve(ec, Q)) return -1;
        P = Q;
        return 0;
    }
    // For 0x06 and 0x07 the bit carried by t is not compared with y; only the curve equation is
    // checked.
    if (t == 0x04 || t == 0x06 || t == 0x07) {
        // Two full coordinates must follow the tag, for example 42 octets when m = 163.
        if (rest.size() != 2 * len) return -1;
        TGF2element x;
        TGF2element y;
        if (!elementFromOctets(ec, rest.first(len), x) || !elementFromOctets(ec, rest.subspan(len), y)) return -1;
        TECpointbin Q = affine(ec, x, y);
        if (!ecIsOnCurve(ec, Q)) return -1;
        P = Q;
        return 0;
    }
    return -1;
}

// hasCurve stays false unless a curve is built. For the "none" form it returns CURVE_PARAMS_READ
// with hasCurve false.
int loadBinaryCurveParams(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TECurvebin& ec,
                          bool& hasCurve)
{
    hasCurve = false;
    TCurveAlgorithm curve;
    const int rc = readCurveAlgorithm(algorithmIdentifier, oid, curve);
    if (rc != CURVE_PARAMS_READ || curve.form == TCurveAlgorithm::Form::none) return rc;
    if (curve.form == TCurveAlgorithm::Form::named) {
        const Tecdsabincurve* row = namedBinaryCurve(curve.namedCurve);
        // A named curve that is not in either binary table counts as malformed.
        if (!row) return CURVE_PARAMS_MALFORMED;
        ec = ecdsaBinaryCurve(*row);
    } else {
        // Exceptions of type zebexception raised while parsing explicit parameters are reported as
        // unreadable, like any other rejection.
        try {
            if (!loadExplicitBinaryParams(curve.params, ec)) return CURVE_PARAMS_UNREADABLE;
        } catch (const zebexception&) {
            return CURVE_PARAMS_UNREADABLE;
        }
    }
    hasCurve = true;
    return CURVE_PARAMS_READ;
}

// Returns 1 for a binary curve, 0 for a prime curve or absent parameters, and -1 for an unknown
// named curve or an unparsable structure.
int ecdsaCurveKind(std::span<const uint8_t> publicKeyInfo)
{
    std::vector<uint8_t> algorithmIdentifier;
    std::vector<uint8_t> keyOctets;
    parsePublicKeyInfo(publicKeyInfo, algorithmIdentifier, keyOctets);
    if (algorithmIdentifier.empty()) return -1;
    DerHeader h;
    std::span<const uint8_t> body;
    if (readElement(algorithmIdentifier, 0, h, body) != derresult::Ok || h.tag != dertag::Sequence) return -1;
    std::u16string oid;
    std::size_t pos = 0;
    std::span<const uint8_t> content;
    // The algorithm OID is read at offset 0, and derNextElement moves pos past it to the
    // parameters.
    if (decodeOID(body, 0, oid) != derresult::Ok || !derNextElement(body, pos, h, content)) return -1;
    if (pos >= body.size()) return 0;
    if (body[pos] == dertag::ObjectIdentifier) {
        std::u16string curveOid;
        if (decodeOID(body, pos, curveOid) != derresult::Ok) return -1;
        if (namedBinaryCurve(curveOid)) return 1;
        if (isNamedPrimeCurve(curveOid)) return 0;
        return -1;
    }
    // Explicit parameters: those of a characteristic-two field belong to the binary classes.
    std::span<const uint8_t> params;
    // Only the version and the field-type OID are examined. Explicit parameters that fail this
    // check fall through to 0.
    if (body[pos] == dertag::Sequence && readElement(body, pos, h, params) == derresult::Ok) {
        std::size_t ppos = 0;
        TBigInt version;
        std::span<const uint8_t> fieldId;
        if (derNextInteger(params, ppos, version) && derNextElement(params, ppos, h, fieldId) &&
            h.tag == dertag::Sequence && decodeOID(fieldId, 0, oid) == derresult::Ok && oid == OID_CHAR2_FIELD)
            return 1;
    }
    return 0;
}

int ecdsaCurveKind(const TX509Certificate& C)
{
    try {
        return ecdsaCurveKind(C.getPublicKeyInfo());
    } catch (const std::exception&) {
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// TECDSAsignature
// ---------------------------------------------------------------------------------------------

TECDSAsignature::TECDSAsignature(std::u16string_view password, std::span<const uint8_t> data)
{
    // The private scalar must lie in 1..n-1. The algorithm OID that the callback writes into
    // falgorithmOID is replaced with the SHA-1 variant afterwards.
    loadSigningKey(kFamily, password, data, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        bool hasCurve = false;
        TBigInt d;
        if (loadBinaryCurveParams(algorithmIdentifier, falgorithmOID, ec, hasCurve) != 0 || !hasCurve ||
            !readEcPrivateKey(key, d) || d.isZero() || d.compare(ec.EcOrder) >= 0)
            return false;
        sk = std::make_unique<TBigInt>(std::move(d));
        return true;
    });
    md = std::make_unique<Tsha1md>();
    falgorithmOID = OID_ECDSA_SHA1;
    fbtLen = ec.EcOrder.bitLength();
    // A nonzero value marks a signer. For a 163-bit n it is 16 * (21 + 8) = 464.
    fOutputDataLen = 16 * ((fbtLen + 7) / 8 + 8);
}

TECDSAsignature::TECDSAsignature(std::span<const uint8_t> publicKeyInfo)
{
    loadPublicKey(kFamily, publicKeyInfo, [&](std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key) {
        bool hasCurve = false;
        TECpointbin Q;
        // The point at infinity is no public key.
        if (loadBinaryCurveParams(algorithmIdentifier, falgorithmOID, ec, hasCurve) != 0 || !hasCurve ||
            decodeBinaryPoint(ec, key, Q) != 0 || ecIsInfinity(ec, Q))
            return false;
        pk = Q;
        return true;
    });
    md = std::make_unique<Tsha1md>();
    falgorithmOID = OID_ECDSA_SHA1;
    fbtLen = ec.EcOrder.bitLength();
    // Zero marks a verifier, so sign refuses to run.
    fOutputDataLen = 0;
}

TECDSAsignature::TECDSAsignature(const TX509Certificate& C) : TECDSAsignature(certificateKeyInfo(kFamily, C)) {}

Tfield TECDSAsignature::getBaseField() const { return ec.ecgf; }

TECurvebin TECDSAsignature::getCurve() const { return ec; }

TECpointbin TECDSAsignature::getPublickey() const { return pk; }

// Nonces come from the digest, the private key, n and fresh data together, and go to signWith as
// one source.
int TECDSAsignature::sign(std::vector<uint8_t>& signature)
{
    if (fOutputDataLen == 0 || !sk) return signNothingWritten;
    const std::vector<uint8_t> digest = md->doFinal();
    THedgedNonce nonces(nonceHashLike(*md), ec.EcOrder, *sk, digest, freshNonceData());
    return signWith(digest, nonces, signature);
}

int TECDSAsignature::signWith(std::span<const uint8_t> digest, TNonceSource& nonces, std::vector<uint8_t>& signature)
{
    const TBigInt& n = ec.EcOrder;
    // The digest integer is reduced modulo n once and reused for every attempt.
    const TBigInt e = ecdsaDigestInteger(digest, n.bitLength()).mod(n);
    for (int attempt = 0; attempt < kSignAttempts; ++attempt) {
        const TBigInt k = nonces.next(n);
        // A k outside 1..n-1 is discarded without use.
        if (k.isZero() || k.isNegative() || k.compare(n) >= 0) continue;
        // ecMul is the ladder meant for secret scalars, so its timing does not follow k.
        const TECpointbin R = ecMul(ec, ec.BasePoint, k);
        if (ecIsInfinity(ec, R)) continue;
        const TBigInt r = elementToInteger(ec, R.x).mod(n);
        // A zero r or a zero s would make the signature unverifiable, so the attempt is retried
        // with a new nonce.
        if (r.isZero()) continue;
        const TBigInt s = orderEcdsaS(k, e, *sk, r, n);
        if (s.isZero()) continue;
        signature = encodeEcdsaSignature(r, s);
        // Returns the length of the DER signature in bits, for example 70 octets give 560.
        return static_cast<int>(signature.size()) * 8;
    }
    return signNothingWritten;  // degenerate parameters: no attempt gave r and s
}

int TECDSAsignature::verify(std::span<const uint8_t> signature)
{
    const std::vector<uint8_t> digest = md->doFinal();
    // The digest is finished before this test. Objects that hold a private key report that they
    // are no verifier.
    if (fOutputDataLen != 0) return verifyNotVerifier;
    const TBigInt& n = ec.EcOrder;
    TBigInt r;
    TBigInt s;
    if (!decodeEcdsaSignature(signature, r, s)) return verifyMalformed;
    // r and s must both lie in 1..n-1 before any arithmetic is done.
    if (r.isZero() || s.isZero() || r.compare(n) >= 0 || s.compare(n) >= 0) return verifyMalformed;
    try {
        const TBigInt e = ecdsaDigestInteger(digest, n.bitLength()).mod(n);
        TBigInt w;
        // w = s^-1 mod n. If no inverse exists, the signature is treated as malformed.
        if (!s.tryModInverse(n, w)) return verifyMalformed;
        const TBigInt u1 = e.modMul(w, n);
        const TBigInt u2 = r.modMul(w, n);
        // Computes R = u1*G + u2*Q. The signature is valid only when the integer value of x(R)
        // modulo n equals r.
        const TECpointbin R = ecMulTwin(ec, u1, u2, ec.BasePoint, pk);
        if (ecIsInfinity(ec, R)) return verifyInvalid;
        return elementToInteger(ec, R.x).mod(n) == r ? verifyValid : verifyInvalid;
    } catch (const bigintexception&) {
        return verifyMalformed;
    }
}

// ---------------------------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------------------------

std::unique_ptr<Thash> recommendedBinaryHash(const TECDSAsignature& object)
{
    // Chooses the hash by the field degree. m = 163 gives SHA-1, 283 gives SHA-256 and 571 gives
    // SHA-512. Below 161 it throws, with a message that depends on whether the object signs or
    // verifies.
    const int m = object.getBaseField().Fdegree;
    if (m >= 513) return std::make_unique<Tsha512md>();
    if (m >= 257) return std::make_unique<Tsha256md>();
    if (m >= 161) return std::make_unique<Tsha1md>();
    if (object.outputDataLen() > 0) throw ecdsabinexception(ecdsabinexception::signingMessage);
    throw ecdsabinexception(ecdsabinexception::verifyingMessage);
}
