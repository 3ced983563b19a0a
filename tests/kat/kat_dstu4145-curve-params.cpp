// Explicit DSTU 4145 curves. Columns: curve_code big_endian_hex little_endian_hex.
// The named curve must encode to exactly both forms, and each form must decode to the named curve.
#include "kat/kat.h"
#include "pubkey/defaultdstucurvesv3.h"

namespace {

// Checks field degree and the Fk, Fj, Fl terms, then a and b, then n, then the base point,
// stopping at the first difference and naming it in why.
bool sameCurve(const TECurvebin& a, const TECurvebin& b, std::string& why)
{
    if (a.ecgf.Fdegree != b.ecgf.Fdegree || a.ecgf.Fk != b.ecgf.Fk || a.ecgf.Fj != b.ecgf.Fj ||
        a.ecgf.Fl != b.ecgf.Fl) {
        why = "field differs";
        return false;
    }
    if (a.a != b.a || !(a.b == b.b)) {
        why = "a or b differs";
        return false;
    }
    if (!(a.EcOrder == b.EcOrder)) {
        why = "n differs: " + a.EcOrder.toHex() + " vs " + b.EcOrder.toHex();
        return false;
    }
    if (!(a.BasePoint == b.BasePoint)) {
        why = "base point differs";
        return false;
    }
    return true;
}

// Anything other than exactly three columns fails before any parsing.
bool handler(const std::vector<std::string>& cols, std::string& why)
{
    if (cols.size() != 3) {
        why = "expected 3 columns";
        return false;
    }
    // std::stoi throws on a non-numeric code, which the runner counts as a failure with its text.
    const int code = std::stoi(cols[0]);
    const std::vector<uint8_t> be = katHex(cols[1]);
    const std::vector<uint8_t> le = katHex(cols[2]);
    TECurvebin named;
    if (!getDstuCurve(code, named)) {
        why = "unknown curve code";
        return false;
    }
    // The bytes are encoded a second time only on mismatch, for the message.
    if (encodeCurveParams(named) != be) {
        why = "big-endian encoding: " + katMismatch(be, encodeCurveParams(named));
        return false;
    }
    if (encodeCurveParamsLE(named) != le) {
        why = "little-endian encoding: " + katMismatch(le, encodeCurveParamsLE(named));
        return false;
    }
    TECurvebin fromBe, fromLe;
    // Both decodes start at offset 0; any nonzero return counts as failure.
    int rc = decodeCurveParams(be, 0, fromBe);
    if (rc != 0) {
        why = "decodeCurveParams gave " + std::to_string(rc);
        return false;
    }
    rc = decodeCurveParamsLE(le, 0, fromLe);
    if (rc != 0) {
        why = "decodeCurveParamsLE gave " + std::to_string(rc);
        return false;
    }
    // With &&, a big-endian mismatch keeps its why and skips the little-endian check.
    return sameCurve(fromBe, named, why) && sameCurve(fromLe, named, why);
}

// Static registration makes this handler serve dstu4145-curve-params.txt and its suffixed
// variants.
static KatRegistration reg("dstu4145-curve-params", handler);

}  // namespace
