#include "pubkey/ecbinarthv3.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/securewipe.h"

using namespace gf2kernel;

namespace {

// A point in López–Dahab coordinates on 64-bit words.
struct Pt {
    Felem X, Y, Z;
};

// The curve data the point formulas need, on 64-bit words.
struct Curve {
    Context c;
    int a = 0;
    Felem b;
};

Curve makeCurve(const TECurvebin& ec, bool constantTime = false)
{
    Curve k;
    k.c = makeContext(ec.ecgf, constantTime);
    k.a = ec.a != 0 ? 1 : 0;
    load(k.c, ec.b, k.b);
    return k;
}

void setInfinity(const Curve& k, Pt& P)
{
    setZero(k.c, P.X);
    setZero(k.c, P.Y);
    setZero(k.c, P.Z);
}

bool isInf(const Curve& k, const Pt& P) { return isZero(k.c, P.Z); }

Pt fromPoint(const Curve& k, const TECpointbin& P)
{
    Pt r;
    load(k.c, P.x, r.X);
    load(k.c, P.y, r.Y);
    load(k.c, P.z, r.Z);
    return r;
}

// Affine point (z taken as one unless it is zero).
Pt fromAffine(const Curve& k, const TECpointbin& P)
{
    Pt r = fromPoint(k, P);
    if (!isInf(k, r)) setOne(k.c, r.Z);
    return r;
}

TECpointbin toPoint(const Curve& k, const Pt& P)
{
    TECpointbin r;
    store(k.c, P.X, r.x);
    store(k.c, P.Y, r.y);
    store(k.c, P.Z, r.z);
    return r;
}

void dbl(const Curve& k, Pt& R, const Pt& P)
{
    if (isInf(k, P)) {
        R = P;
        return;
    }
    const Context& c = k.c;
    Felem Z3, Z1sq, E, X3, F, t;
    mul(c, Z3, P.X, P.Z);
    sqr(c, Z3, Z3);               // Z3 = (X1*Z1)^2
    sqr(c, Z1sq, P.Z);
    sqr(c, E, Z1sq);
    mul(c, E, k.b, E);            // E = b*Z1^4
    sqr(c, X3, P.X);
    sqr(c, X3, X3);
    add(c, X3, X3, E);            // X3 = X1^4 + E
    sqr(c, F, P.Y);
    add(c, F, F, E);              // F = Y1^2 + E (+ Z3 when a = 1)
    if (k.a) add(c, F, F, Z3);
    mul(c, t, E, Z3);
    mul(c, F, F, X3);
    add(c, R.Y, t, F);            // Y3 = E*Z3 + F*X3
    R.X = X3;
    R.Z = Z3;
}

// R = P + Q, P projective, Q affine (Q.Z is only tested for zero).
void addMixed(const Curve& k, Pt& R, const Pt& P, const Pt& Q)
{
    if (isInf(k, Q)) {
        R = P;
        return;
    }
    if (isInf(k, P)) {
        R = Q;
        return;
    }
    const Context& c = k.c;
    Felem Z1sq, A, B, C, D, t, Z3, E, X3, Y3;
    sqr(c, Z1sq, P.Z);
    mul(c, A, Q.Y, Z1sq);
    add(c, A, A, P.Y);            // A = y2*Z1^2 + Y1
    mul(c, B, Q.X, P.Z);
    add(c, B, B, P.X);            // B = x2*Z1 + X1
    if (isZero(c, B)) {
        // Same x: P = Q needs the doubling, P = -Q gives the point at infinity.
        if (isZero(c, A)) {
            dbl(k, R, P);
        } else {
            setInfinity(k, R);
        }
        return;
    }
    mul(c, C, P.Z, B);            // C = Z1*B
    sqr(c, D, B);
    if (k.a) {
        add(c, t, C, Z1sq);
        mul(c, D, D, t);          // D = B^2*(C + Z1^2)
    } else {
        mul(c, D, D, C);          // D = B^2*C
    }
    sqr(c, Z3, C);                // Z3 = C^2
    mul(c, E, A, C);              // E = A*C
    sqr(c, X3, A);
    add(c, X3, X3, D);
    add(c, X3, X3, E);            // X3 = A^2 + D + E
    mul(c, t, Q.X, Z3);
    add(c, t, t, X3);
    mul(c, Y3, E, t);             // E*(X3 + x2*Z3)
    mul(c, t, Q.Y, Z3);
    add(c, t, t, X3);
    mul(c, t, Z3, t);             // Z3*(X3 + y2*Z3)
    add(c, R.Y, Y3, t);
    R.X = X3;
    R.Z = Z3;
}

void negAffine(const Curve& k, Pt& R, const Pt& P)
{
    R = P;
    if (!isInf(k, P)) add(k.c, R.Y, P.X, P.Y);
}

void toAffine(const Curve& k, Pt& R, const Pt& P)
{
    if (isInf(k, P)) {
        R = P;
        return;
    }
    const Context& c = k.c;
    Felem t, t2;
    inv(c, t, P.Z);
    sqr(c, t2, t);
    mul(c, R.X, P.X, t);
    mul(c, R.Y, P.Y, t2);
    setOne(c, R.Z);
}

// Affine forms of several points with one inversion (Montgomery's trick); points at infinity stay.
void toAffineBatch(const Curve& k, Pt* pts, int count)
{
    const Context& c = k.c;
    std::vector<Felem> prefix(static_cast<std::size_t>(count));
    Felem acc;
    setOne(c, acc);
    for (int i = 0; i < count; ++i) {
        prefix[i] = acc;
        if (!isInf(k, pts[i])) mul(c, acc, acc, pts[i].Z);
    }
    Felem accInv;
    inv(c, accInv, acc);
    for (int i = count - 1; i >= 0; --i) {
        if (isInf(k, pts[i])) continue;
        Felem zi, zi2;
        mul(c, zi, accInv, prefix[i]);       // 1/Z_i
        mul(c, accInv, accInv, pts[i].Z);    // drop Z_i from the running inverse
        sqr(c, zi2, zi);
        mul(c, pts[i].X, pts[i].X, zi);
        mul(c, pts[i].Y, pts[i].Y, zi2);
        setOne(c, pts[i].Z);
    }
}

TECpointbin affineResult(const TECurvebin& ec, const Curve& k, const Pt& P)
{
    if (isInf(k, P)) return ecInfinity(ec);
    TECpointbin r = toPoint(k, P);
    r.z = ec.ecgf.elone;
    return r;
}

// ---- constant-time helpers for the ladder -----------------------------------------------------------

// All ones when bit is 1, zero when it is 0; the barrier keeps the compiler from turning the masked
// operations that use it back into branches.
inline uint64_t maskOf(uint64_t bit)
{
    uint64_t m = 0 - (bit & 1);
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(m));
#endif
    return m;
}

// All ones when a is zero.
inline uint64_t zeroMask(const Context& c, const Felem& a)
{
    uint64_t acc = 0;
    for (int i = 0; i < c.nw; ++i) acc |= a.w[i];
    return maskOf(((acc | (0 - acc)) >> 63) ^ 1);
}

// Exchanges a and b when mask is all ones.
inline void condSwap(const Context& c, Felem& a, Felem& b, uint64_t mask)
{
    for (int i = 0; i < c.nw; ++i) {
        const uint64_t t = (a.w[i] ^ b.w[i]) & mask;
        a.w[i] ^= t;
        b.w[i] ^= t;
    }
}

// r := a when mask is all ones.
inline void condCopy(const Context& c, Felem& r, const Felem& a, uint64_t mask)
{
    for (int i = 0; i < c.nw; ++i) r.w[i] ^= (r.w[i] ^ a.w[i]) & mask;
}

// k*P for an affine P by the Montgomery ladder on (X, Z) López–Dahab coordinates, followed by the
// recovery of y. The ladder makes `bits` steps whatever k is (leading zero bits included), each
// step one differential addition and one doubling, with the operands exchanged by masks; the
// inversion of the recovery is the constant-time one. k holds `bits` bits in 64-bit words.
Pt ladderMul(const Curve& k, const Pt& P, const uint64_t* kw, int bits)
{
    const Context& c = k.c;
    const Felem& x = P.X;
    Felem X0, Z0, X1, Z1;
    setOne(c, X0);   // the point at infinity as (1, 0)
    setZero(c, Z0);
    X1 = x;          // P as (x, 1)
    setOne(c, Z1);
    uint64_t swapped = 0;
    Felem t1, t2, s, u;
    for (int i = bits - 1; i >= 0; --i) {
        const uint64_t bit = (kw[i >> 6] >> (i & 63)) & 1;
        condSwap(c, X0, X1, maskOf(bit ^ swapped));
        condSwap(c, Z0, Z1, maskOf(bit ^ swapped));
        swapped = bit;
        // (X1, Z1) := (X0, Z0) + (X1, Z1), whose difference is P
        mul(c, t1, X0, Z1);
        mul(c, t2, X1, Z0);
        add(c, Z1, t1, t2);
        sqr(c, Z1, Z1);
        mul(c, t1, t1, t2);
        mul(c, X1, x, Z1);
        add(c, X1, X1, t1);
        // (X0, Z0) := 2 (X0, Z0): X = X^4 + b Z^4, Z = X^2 Z^2
        sqr(c, s, X0);
        sqr(c, u, Z0);
        mul(c, Z0, s, u);
        sqr(c, s, s);
        sqr(c, u, u);
        mul(c, u, k.b, u);
        add(c, X0, s, u);
    }
    condSwap(c, X0, X1, maskOf(swapped));
    condSwap(c, Z0, Z1, maskOf(swapped));

    // (X0, Z0) = kP and (X1, Z1) = (k+1)P. With l = 1/(x Z0 Z1):
    // x3 = X0 x Z1 l, y3 = (x + x3) ((X0 + x Z0)(X1 + x Z1) + (x^2 + y) Z0 Z1) l + y.
    const Felem& y = P.Y;
    Felem z01, lam, xz1, A, B, w, x3, y3;
    mul(c, z01, Z0, Z1);
    mul(c, lam, x, z01);
    invConstTime(c, lam, lam);
    mul(c, xz1, x, Z1);
    mul(c, x3, X0, xz1);
    mul(c, x3, x3, lam);
    mul(c, A, x, Z0);
    add(c, A, A, X0);
    add(c, B, xz1, X1);
    mul(c, A, A, B);
    sqr(c, w, x);
    add(c, w, w, y);
    mul(c, w, w, z01);
    add(c, A, A, w);
    mul(c, A, A, lam);
    add(c, y3, x, x3);
    mul(c, y3, y3, A);
    add(c, y3, y3, y);

    Pt R;
    R.X = x3;
    R.Y = y3;
    setOne(c, R.Z);
    // (k+1)P at infinity: kP = -P = (x, x + y).
    const uint64_t inf1 = zeroMask(c, Z1);
    Felem negY;
    add(c, negY, x, y);
    condCopy(c, R.X, x, inf1);
    condCopy(c, R.Y, negY, inf1);
    // kP at infinity.
    const uint64_t inf0 = zeroMask(c, Z0);
    Felem zero;
    setZero(c, zero);
    condCopy(c, R.X, zero, inf0);
    condCopy(c, R.Y, zero, inf0);
    condCopy(c, R.Z, zero, inf0);
    // A point with x = 0 has order 2 (the ladder formulas do not apply to it): P or infinity by
    // the parity of k.
    const uint64_t order2 = zeroMask(c, x);
    const uint64_t even = maskOf((kw[0] & 1) ^ 1);
    Felem one;
    setOne(c, one);
    condCopy(c, R.X, x, order2);
    condCopy(c, R.Y, y, order2);
    condCopy(c, R.Z, one, order2);
    condCopy(c, R.Z, zero, order2 & even);
    condCopy(c, R.X, zero, order2 & even);
    condCopy(c, R.Y, zero, order2 & even);

    for (Felem* f : {&X0, &Z0, &X1, &Z1, &t1, &t2, &s, &u, &z01, &lam, &xz1, &A, &B, &w, &x3, &y3})
        secureWipe(f, sizeof(Felem));
    return R;
}

// Little-endian 64-bit words of a non-negative integer (its magnitude).
std::vector<uint64_t> scalarWords(const TBigInt& v)
{
    std::vector<uint32_t> w32 = v.toWords();
    std::vector<uint64_t> w((w32.size() + 1) / 2 + 1, 0);
    for (std::size_t i = 0; i < w32.size(); ++i) w[i / 2] |= uint64_t(w32[i]) << (32 * (i % 2));
    secureWipe(w32.data(), w32.size() * sizeof(uint32_t));
    return w;
}

bool wordsZero(const std::vector<uint64_t>& w)
{
    for (uint64_t x : w)
        if (x) return false;
    return true;
}

// w := (w - u) / 2 for u in {-1, 0, 1} with w - u even and non-negative.
void subHalve(std::vector<uint64_t>& w, int u)
{
    if (u == 1) {
        for (auto& x : w)
            if (x-- != 0) break;
    } else if (u == -1) {
        for (auto& x : w)
            if (++x != 0) break;
    }
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = (w[i] >> 1) | (i + 1 < w.size() ? w[i + 1] << 63 : 0);
}

}  // namespace

bool ecIsInfinity(const TECurvebin& ec, const TECpointbin& P) { return gfIsZero(ec.ecgf, P.z); }

TECpointbin ecInfinity(const TECurvebin&) { return TECpointbin{}; }

TECpointbin ecNegate(const TECurvebin& ec, const TECpointbin& P)
{
    if (ecIsInfinity(ec, P)) return P;
    TECpointbin r = P;
    r.y = gfAdd(ec.ecgf, P.x, P.y);
    return r;
}

bool ecIsOnCurve(const TECurvebin& ec, const TECpointbin& P)
{
    const Tfield& f = ec.ecgf;
    if (!gfEqual(f, P.z, f.elone) || !gfIsReduced(f, P.x) || !gfIsReduced(f, P.y)) return false;
    // y^2 + xy = x^3 + a*x^2 + b
    const TGF2element x2 = gfSquare(f, P.x);
    TGF2element lhs = gfAdd(f, gfSquare(f, P.y), gfMul(f, P.x, P.y));
    TGF2element rhs = gfAdd(f, gfMul(f, x2, P.x), ec.b);
    if (ec.a) rhs = gfAdd(f, rhs, x2);
    return gfEqual(f, lhs, rhs);
}

TECpointbin ecDouble(const TECurvebin& ec, const TECpointbin& P)
{
    if (ecIsInfinity(ec, P)) return P;
    const Curve k = makeCurve(ec);
    Pt R;
    dbl(k, R, fromPoint(k, P));
    return toPoint(k, R);
}

TECpointbin ecAdd(const TECurvebin& ec, const TECpointbin& P, const TECpointbin& Q)
{
    if (ecIsInfinity(ec, P)) return Q;
    if (ecIsInfinity(ec, Q)) return P;
    const Curve k = makeCurve(ec);
    Pt R;
    addMixed(k, R, fromPoint(k, P), fromAffine(k, Q));
    if (isInf(k, R)) return ecInfinity(ec);
    return toPoint(k, R);
}

TECpointbin ecToAffine(const TECurvebin& ec, const TECpointbin& P)
{
    if (ecIsInfinity(ec, P)) return P;
    const Curve k = makeCurve(ec);
    Pt R;
    toAffine(k, R, fromPoint(k, P));
    return affineResult(ec, k, R);
}

TECpointbin ecMul(const TECurvebin& ec, const TECpointbin& P, const TBigInt& k)
{
    if (ecIsInfinity(ec, P)) return ecInfinity(ec);
    // The number of ladder steps follows from the order of the curve: a scalar below n takes as
    // many steps as any other; only a (public) scalar longer than n adds steps.
    const int bits = std::max(ec.EcOrder.bitLength(), k.bitLength());
    if (bits == 0) return ecInfinity(ec);
    const Curve cv = makeCurve(ec, true);
    const std::size_t words32 = static_cast<std::size_t>(bits + 31) / 32;
    std::vector<uint32_t> w32 = k.toWords(words32);
    std::vector<uint64_t> kw((words32 + 1) / 2, 0);
    for (std::size_t i = 0; i < w32.size(); ++i) kw[i / 2] |= uint64_t(w32[i]) << (32 * (i % 2));
    secureWipe(w32.data(), w32.size() * sizeof(uint32_t));
    Pt R = ladderMul(cv, fromAffine(cv, P), kw.data(), bits);
    secureWipe(kw.data(), kw.size() * sizeof(uint64_t));
    TECpointbin out = affineResult(ec, cv, R);
    secureWipe(&R, sizeof(R));
    gfWipeStackBelow();  // the ladder's and the field kernels' temporaries
    return out;
}

TECpointbin ecMulTwin(const TECurvebin& ec, const TBigInt& k1, const TBigInt& k2, const TECpointbin& P1,
                      const TECpointbin& P2)
{
    const Curve cv = makeCurve(ec);
    // Joint sparse form of (k1, k2), least significant digit first.
    std::vector<uint64_t> A = scalarWords(k1);
    std::vector<uint64_t> B = scalarWords(k2);
    std::vector<signed char> d1, d2;
    while (!wordsZero(A) || !wordsZero(B)) {
        const unsigned a8 = static_cast<unsigned>(A[0] & 7);
        const unsigned b8 = static_cast<unsigned>(B[0] & 7);
        int u1 = 0, u2 = 0;
        if (a8 & 1) {
            u1 = (a8 & 3) == 1 ? 1 : -1;
            if ((a8 == 3 || a8 == 5) && (b8 & 3) == 2) u1 = -u1;
        }
        if (b8 & 1) {
            u2 = (b8 & 3) == 1 ? 1 : -1;
            if ((b8 == 3 || b8 == 5) && (a8 & 3) == 2) u2 = -u2;
        }
        d1.push_back(static_cast<signed char>(u1));
        d2.push_back(static_cast<signed char>(u2));
        subHalve(A, u1);
        subHalve(B, u2);
    }
    if (d1.empty()) return ecInfinity(ec);

    // Table indexed by (u1 + 1) * 3 + (u2 + 1): u1*P1 + u2*P2.
    Pt T[9];
    const Pt p1 = fromAffine(cv, P1);
    const Pt p2 = fromAffine(cv, P2);
    setInfinity(cv, T[4]);
    T[7] = p1;                         // (1, 0)
    T[5] = p2;                         // (0, 1)
    Pt n2;
    negAffine(cv, n2, p2);
    addMixed(cv, T[8], p1, p2);        // (1, 1)  S
    addMixed(cv, T[6], p1, n2);        // (1, -1) D
    toAffineBatch(cv, &T[6], 3);       // T[6], T[7], T[8]
    negAffine(cv, T[1], T[7]);         // (-1, 0)
    negAffine(cv, T[3], T[5]);         // (0, -1)
    negAffine(cv, T[0], T[8]);         // (-1, -1) -S
    negAffine(cv, T[2], T[6]);         // (-1, 1)  -D

    std::size_t i = d1.size() - 1;
    Pt Q = T[(d1[i] + 1) * 3 + (d2[i] + 1)];
    while (i-- > 0) {
        dbl(cv, Q, Q);
        if (d1[i] || d2[i]) addMixed(cv, Q, Q, T[(d1[i] + 1) * 3 + (d2[i] + 1)]);
    }
    secureWipe(d1.data(), d1.size());
    secureWipe(d2.data(), d2.size());
    Pt R;
    toAffine(cv, R, Q);
    return affineResult(ec, cv, R);
}

TGF2element ecCompress(const TECurvebin& ec, const TECpointbin& P)
{
    const Tfield& f = ec.ecgf;
    if (gfIsZero(f, P.x)) return TGF2element{};
    const int t = gfTrace(f, gfMul(f, P.y, gfInverse(f, P.x)));
    TGF2element r = P.x;
    r.w[0] = (r.w[0] & ~uint32_t(1)) | static_cast<uint32_t>(t);
    return r;
}

bool ecDecompress(const TECurvebin& ec, const TGF2element& c, TECpointbin& P)
{
    const Tfield& f = ec.ecgf;
    // The compressed form relies on Tr(1) = 1 and on the half-trace, that is on an odd degree.
    if (f.Fdegree % 2 == 0 || !gfIsReduced(f, c)) return false;
    TECpointbin R;
    R.z = f.elone;
    if (gfIsZero(f, c)) {
        TGF2element y = ec.b;  // the square root of b: m-1 squarings
        for (int i = 1; i < f.Fdegree; ++i) y = gfSquare(f, y);
        R.y = y;
        if (!ecIsOnCurve(ec, R)) return false;  // see below
        P = R;
        return true;
    }
    const uint32_t kbit = c.w[0] & 1;
    TGF2element x = c;
    x.w[0] &= ~uint32_t(1);
    if (gfTrace(f, x) != (ec.a != 0 ? 1 : 0)) x.w[0] |= 1;
    if (gfIsZero(f, x)) return false;
    const TGF2element x2 = gfSquare(f, x);
    TGF2element w = gfAdd(f, gfMul(f, x2, x), ec.b);
    if (ec.a) w = gfAdd(f, w, x2);
    const TGF2element v = gfMul(f, w, gfInverse(f, x2));
    TGF2element one;
    one.w[0] = 1;
    TGF2element z;
    if (gfSolveQuadratic(f, one, v, z) == 0) return false;
    if (static_cast<uint32_t>(gfTrace(f, z)) != kbit) z = gfAdd(f, z, one);
    R.x = x;
    R.y = gfMul(f, z, x);
    // Explicit parameters may describe a reducible polynomial, where the steps above need not
    // give a point: only a point of the curve is handed out.
    if (!ecIsOnCurve(ec, R)) return false;
    P = R;
    return true;
}
