#pragma once
// The DSTU 4145-2002 tables: reduction polynomials by field degree and the eleven named
// polynomial-basis curves (codes 0 to 10), and the DER forms of an explicit curve (ECBinary) in
// its big-endian and little-endian encodings.
//
// ECBinary ::= SEQUENCE { BinaryField, INTEGER a, OCTET STRING b, INTEGER n, OCTET STRING bp }
// where bp is the compressed base point, or NULL when the base point is the point at infinity.
// The little-endian encoding reverses the content octets of b and bp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"

constexpr int DSTU_FIELD_COUNT = 61;
constexpr int DSTU_CURVE_COUNT = 11;

struct Tdefaultcurves {
    int32_t fdegree;
    int32_t a;
    const char* b;
    const char* n;
    const char* bpx;
    const char* bpy;
};

// Field table: one row per supported degree (every prime from 163 to 509, and 571); only
// Fdegree, Fk, Fj and Fl are filled.
const std::array<Tfield, DSTU_FIELD_COUNT>& dstuFieldTable();
// The named-curve rows, indexed by curve code.
const std::array<Tdefaultcurves, DSTU_CURVE_COUNT>& dstuCurveTable();

// The field of degree m built with initField from its table row; false when m is not in the table.
bool getFieldByDegree(int m, Tfield& field);
// The curve of code 0 .. 10 (built once, handed out as a copy); false for any other code.
bool getDstuCurve(int code, TECurvebin& curve);
// "1.2.804.2.1.1.1.1.3.1.1.2." followed by the code; empty for a code outside 0 .. 10.
std::u16string dstuCurveOID(int code);
// The code of a polynomial-basis curve OID, or -1.
int dstuCurveCode(std::u16string_view oid);

// True when explicit parameters describe a curve fit for keys: an irreducible reduction polynomial,
// b != 0, an order n that is a probable prime, and a base point on the curve with n*P = O. The named
// curves satisfy this by construction; decodeCurveParams does not check it.
bool dstuCurveParamsValid(const TECurvebin& ec);

// Explicit curve at buffer[pos] (the buffer grows when needed); written = octets written.
void encodeCurveParams(const TECurvebin& ec, std::vector<uint8_t>& buffer, std::size_t pos, int& written);
void encodeCurveParamsLE(const TECurvebin& ec, std::vector<uint8_t>& buffer, std::size_t pos, int& written);
std::vector<uint8_t> encodeCurveParams(const TECurvebin& ec);
std::vector<uint8_t> encodeCurveParamsLE(const TECurvebin& ec);

// Explicit curve at data[pos] into ec. Result 0; -1 not a SEQUENCE (or the SEQUENCE runs past the
// data); otherwise the first failing step's code: decodeBinaryField (7 or 1; 1 also for a
// normal-basis field, which the curve arithmetic does not handle), INTEGER a (7),
// gfFromOctets for b (1, also for a b with bits at or above m), decodeBigInteger for n (-1),
// base point: 1 when it is neither an OCTET STRING nor NULL, when its element fails to decode or
// when decompression fails. Every element is read inside the SEQUENCE content.
int decodeCurveParams(std::span<const uint8_t> data, std::size_t pos, TECurvebin& ec);
int decodeCurveParamsLE(std::span<const uint8_t> data, std::size_t pos, TECurvebin& ec);
