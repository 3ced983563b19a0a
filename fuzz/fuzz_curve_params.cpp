// decodeCurveParams / decodeCurveParamsLE: only their result codes may come out; a decoded curve
// has a base point on the curve (or at infinity), and its re-encoding in either order decodes
// back to the same curve.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pubkey/defaultdstucurvesv3.h"

namespace {

bool sameCurve(const TECurvebin& a, const TECurvebin& b)
{
    return a.ecgf.Fdegree == b.ecgf.Fdegree && a.ecgf.Fk == b.ecgf.Fk && a.ecgf.Fj == b.ecgf.Fj &&
           a.ecgf.Fl == b.ecgf.Fl && a.a == b.a && a.b == b.b && a.EcOrder == b.EcOrder &&
           a.BasePoint == b.BasePoint;
}

void check(std::span<const uint8_t> in, bool littleEndian)
{
    TECurvebin ec;
    const int rc = littleEndian ? decodeCurveParamsLE(in, 0, ec) : decodeCurveParams(in, 0, ec);
    if (rc != 0 && rc != -1 && rc != 1 && rc != 7) abort();
    if (rc != 0) return;
    if (!gfIsReduced(ec.ecgf, ec.b)) abort();
    const bool infinity = ecIsInfinity(ec, ec.BasePoint);
    if (ec.ecgf.Fk == 0 || (ec.ecgf.Fdegree % 2 == 0 && !infinity)) abort();
    if (!infinity && !ecIsOnCurve(ec, ec.BasePoint)) abort();
    for (bool le : {false, true}) {
        const std::vector<uint8_t> again = le ? encodeCurveParamsLE(ec) : encodeCurveParams(ec);
        TECurvebin back;
        const int r2 = le ? decodeCurveParamsLE(again, 0, back) : decodeCurveParams(again, 0, back);
        if (r2 != 0 || !sameCurve(ec, back)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    try {
        check(in, false);
        check(in, true);
    } catch (...) {
        abort();
    }
    return 0;
}
