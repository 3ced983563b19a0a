#pragma once
// Points of the binary curves y^2 + xy = x^3 + a*x^2 + b over GF(2^m) (polynomial basis):
// López–Dahab projective coordinates, doubling, mixed addition, scalar and twin multiplication,
// and the DSTU 4145-2002 point compression.
//
// A point (X, Y, Z) stands for the affine point (X/Z, Y/Z^2); an affine point has Z = 1 and the
// point at infinity is any triple with Z = 0. The multiplications return the point at infinity
// as the all-zero triple. The negative of (x, y) is (x, x + y).
#include <cstdint>
#include <vector>

#include "platform/tbigint.h"
#include "pubkey/gfbinarthv3.h"

struct TECpointbin {
    TGF2element x;
    TGF2element y;
    TGF2element z;
    bool operator==(const TECpointbin& other) const = default;
};

using Tmultable = std::vector<TECpointbin>;

struct TECurvebin {
    Tfield ecgf;
    int32_t a = 0;            // 0 or 1
    TGF2element b;
    TBigInt EcOrder;          // n, the order of the base point
    TECpointbin BasePoint;    // affine
    Tmultable exptable;       // room for precomputed multiples of the base point (not used)
    int32_t EC_w = 0;
    int32_t EC_d = 0;
};

// True when z is zero.
bool ecIsInfinity(const TECurvebin& ec, const TECpointbin& P);
// The point at infinity (all coordinates zero).
TECpointbin ecInfinity(const TECurvebin& ec);
// (x, x + y) for an affine point; infinity stays infinity.
TECpointbin ecNegate(const TECurvebin& ec, const TECpointbin& P);
// True when the affine point (z = 1) with reduced coordinates satisfies the curve equation.
bool ecIsOnCurve(const TECurvebin& ec, const TECpointbin& P);

// 2P in projective coordinates (P itself when z = 0).
TECpointbin ecDouble(const TECurvebin& ec, const TECpointbin& P);
// P + Q with P projective and Q affine. P at infinity gives Q, Q at infinity gives P; P = Q gives
// the doubling of P and P = -Q the point at infinity.
TECpointbin ecAdd(const TECurvebin& ec, const TECpointbin& P, const TECpointbin& Q);
// The same point with z = 1 (unchanged when z = 0).
TECpointbin ecToAffine(const TECurvebin& ec, const TECpointbin& P);
// k*P as an affine point, P affine (k = 0 or P at infinity: the point at infinity). Built for secret
// scalars: a Montgomery ladder with max(bit length of EcOrder, bit length of k) steps, conditional
// swaps instead of branches and a constant-time inversion, so that for k below 2^bitlength(n) the
// time and the memory accesses do not depend on k. A negative k counts by its magnitude.

TECpointbin ecMul(const TECurvebin& ec, const TECpointbin& P, const TBigInt& k);
// k1*P1 + k2*P2 as an affine point; P1, P2 affine, k1, k2 >= 0 (both 0: the point at infinity).
TECpointbin ecMulTwin(const TECurvebin& ec, const TBigInt& k1, const TBigInt& k2, const TECpointbin& P1,
                      const TECpointbin& P2);

// DSTU 4145-2002 compressed form of an affine point: x with bit 0 replaced by Tr(y/x)
// (zero for x = 0).
TGF2element ecCompress(const TECurvebin& ec, const TECpointbin& P);
// The affine point whose compressed form is c. False (P untouched) when the field degree is even
// (the compressed form is not defined there), when c has bits at or above m, when the x it gives
// is zero, or when no y exists (also when the result would not satisfy the curve equation, as
// with a reducible polynomial from explicit parameters).
bool ecDecompress(const TECurvebin& ec, const TGF2element& c, TECpointbin& P);
