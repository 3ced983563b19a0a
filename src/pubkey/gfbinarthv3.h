#pragma once
// Arithmetic in GF(2^m) with a polynomial basis: fixed-size elements, field descriptions,
// the field operations and the DER forms of an element and of a field description.
//
// Elements are plain 44-word records passed by value. Every operation reads only the words
// 0 .. m div 32 of its inputs; multiplication, squaring and inversion return reduced results.
// Inputs are expected reduced (no bit at or above m); nothing here reads or writes outside
// the 44 words whatever the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/zebexception.h"

constexpr int GF2_WORDS = 44;        // 32-bit words of an element (room for a double-length product)
constexpr int GF2_MAX_DEGREE = 703;  // largest m whose double-length product fits in GF2_WORDS
constexpr int GF2_MAX_OCTETS = 176;  // largest content accepted by gfFromOctets

// Raised by gfFromHex for a text that is not hexadecimal or does not fit an element, and by
// initField for parameters that describe no usable field.
class gfexception : public zebexception {
public:
    static constexpr const char* message = "Invalid binary field data";
    gfexception() : zebexception(message) {}
};

// Polynomial over GF(2): word i holds the coefficients of x^(32i) .. x^(32i+31), bit 0 first.
struct TGF2element {
    uint32_t w[GF2_WORDS] = {};

    uint32_t& operator[](std::size_t i) { return w[i]; }
    const uint32_t& operator[](std::size_t i) const { return w[i]; }
    bool operator==(const TGF2element& other) const = default;  // all 44 words
};

// Field description. Fk = 0 marks a normal-basis field (no reduction trinomial/pentanomial).
struct Tfield {
    int32_t Fdegree = 0;
    int32_t Fk = 0;
    int32_t Fj = 0;
    int32_t Fl = 0;
    int32_t _Gfdegree = 0;  // m div 32
    TGF2element primitive_poly;
    TGF2element elone;
    TGF2element elzero;
};

// True when (m, k, j, l) describes a field this arithmetic handles: 2 <= m <= GF2_MAX_DEGREE and
// either a trinomial (0 < k < m, j = l = 0), a pentanomial (0 < k < j < l < m) or, with
// k = j = l = 0, a normal-basis field.
bool gfFieldParamsValid(int m, int k, int j, int l);

// Builds the field description; throws gfexception when gfFieldParamsValid is false.
Tfield initField(int m, int k, int j, int l);

// Element from hexadecimal text, most significant digit first (either case; no prefix, no
// spaces). An empty text gives zero. Throws gfexception for a non-hex character or more than
// 8 * GF2_WORDS digits.
TGF2element gfFromHex(const Tfield& f, std::string_view text);
// Lower-case hexadecimal of words 0 .. m div 32 without leading zeros ("0" for zero).
std::string gfToHex(const Tfield& f, const TGF2element& a);

bool gfIsZero(const Tfield& f, const TGF2element& a);
bool gfEqual(const Tfield& f, const TGF2element& a, const TGF2element& b);
// True when a has no bit at or above m (in any of the 44 words).
bool gfIsReduced(const Tfield& f, const TGF2element& a);

TGF2element gfAdd(const Tfield& f, const TGF2element& a, const TGF2element& b);
TGF2element gfSquare(const Tfield& f, const TGF2element& a);
TGF2element gfMul(const Tfield& f, const TGF2element& a, const TGF2element& b);
// a^-1; zero (and any element with no inverse modulo primitive_poly) gives zero.
TGF2element gfInverse(const Tfield& f, const TGF2element& a);
// The same in a time independent of a (Itoh–Tsujii exponentiation to 2^m - 2), for secret values;
// meaningful only when primitive_poly is irreducible. Zero gives zero.
TGF2element gfInverseConstTime(const Tfield& f, const TGF2element& a);
// True when primitive_poly is irreducible over GF(2) (Rabin's test), i.e. f describes a field.
bool gfIsIrreducible(const Tfield& f);
// a * x^s, not reduced; bits shifted beyond the 44 words are lost. Negative s gives a.
TGF2element gfShiftLeft(const Tfield& f, const TGF2element& a, int s);
// Index of the highest set bit of a (all 44 words); -1 for zero.
int gfDegree(const Tfield& f, const TGF2element& a);
// Tr(a), 0 or 1.
int gfTrace(const Tfield& f, const TGF2element& a);
// H(a) = sum of a^(2^(2i)), i = 0 .. (m-1)/2 (meaningful for odd m).
TGF2element gfHalfTrace(const Tfield& f, const TGF2element& a);
// Solves z^2 + u*z = w; returns the number of solutions (0, 1 or 2) and one solution in z
// (zero when there is none).
int gfSolveQuadratic(const Tfield& f, const TGF2element& u, const TGF2element& w, TGF2element& z);

// DER OCTET STRING of the element: ceil(m/8) content octets, most significant first.
std::vector<uint8_t> gfToOctets(const Tfield& f, const TGF2element& a);
// The same written at buffer[pos] (the buffer grows when needed); written = octets written.
void gfToOctets(const Tfield& f, const TGF2element& a, std::vector<uint8_t>& buffer, std::size_t pos, int& written);
// Element from the OCTET STRING at data[pos]. Result 0, or 1 for a tag other than 4, a length
// that runs past the data, or more than GF2_MAX_OCTETS content octets. Not reduced, and the
// length is not compared with m.
int gfFromOctets(const Tfield& f, std::span<const uint8_t> data, std::size_t pos, TGF2element& out);

// BinaryField: SEQUENCE { INTEGER m } (normal basis), SEQUENCE { INTEGER m, INTEGER k }
// (trinomial) or SEQUENCE { INTEGER m, SEQUENCE { INTEGER k, INTEGER j, INTEGER l } }.
void encodeBinaryField(const Tfield& f, std::vector<uint8_t>& buffer, std::size_t pos, int& written);
std::vector<uint8_t> encodeBinaryField(const Tfield& f);
// Result 0; 7 when the element is not a SEQUENCE; 1 when m is not an INTEGER, when an integer
// has no content or more than two content octets, when an element runs past the data or the
// SEQUENCE, or when the parameters fail gfFieldParamsValid.
int decodeBinaryField(std::span<const uint8_t> data, std::size_t pos, Tfield& out);

// Word-level kernels on 64-bit words, shared with the curve arithmetic (ecbinarthv3). Results
// equal those of the operations above; the multiplication uses carry-less multiply
// instructions when the processor has them, the portable comb otherwise.
// Overwrites gfWipedStackBytes of the stack below the caller's frame: called at the end of a
// computation with a secret (a multiplication by a nonce), it clears the temporaries that the
// field and curve kernels left in the frames they used below it.
inline constexpr std::size_t gfWipedStackBytes = 16384;
void gfWipeStackBelow();

namespace gf2kernel {

constexpr int MAXW = 11;  // 64-bit words of an element of degree at most GF2_MAX_DEGREE

struct Felem {
    uint64_t w[MAXW];
};

// Reduction data of one field, derived from a Tfield.
struct Context {
    int m = 0;
    int nw = 0;               // 64-bit words of an element: m div 64 + 1
    uint64_t topmask = 0;     // valid bits of word nw-1
    bool wordwise = false;    // trinomial/pentanomial with its middle terms far enough below m
    int nexp = 0;             // exponents folded besides x^0 (k, j, l)
    int exps[3] = {0, 0, 0};
    uint64_t poly[MAXW + 1] = {};  // primitive_poly (bit m included), for the generic reduction
    bool polyOk = false;           // primitive_poly has degree m
    // Operations for secret operands: multiplication without table lookups by operand bits and
    // reduction without branches on the value (set by makeContext on request).
    bool constantTime = false;
    // Multiply and square specialised for this word count and back end (set by makeContext for
    // trinomial and pentanomial fields; null: the general code).
    void (*mulfn)(const Context&, uint64_t* r, const uint64_t* a, const uint64_t* b) = nullptr;
    void (*sqrfn)(const Context&, uint64_t* r, const uint64_t* a) = nullptr;
};

// constantTime: every mul, sqr and reduction through this context runs in a time and with memory
// accesses independent of the operands' values (the carry-less multiply is already so; the
// portable comb is replaced by a masked one).
Context makeContext(const Tfield& f, bool constantTime = false);

// Reads words 0 .. m div 32 of a and reduces them.
void load(const Context& c, const TGF2element& a, Felem& out);
// Writes a reduced element; words above m div 32 are zero.
void store(const Context& c, const Felem& a, TGF2element& out);

void setZero(const Context& c, Felem& r);
void setOne(const Context& c, Felem& r);
bool isZero(const Context& c, const Felem& a);
bool equal(const Context& c, const Felem& a, const Felem& b);
void add(const Context& c, Felem& r, const Felem& a, const Felem& b);
void mul(const Context& c, Felem& r, const Felem& a, const Felem& b);
void sqr(const Context& c, Felem& r, const Felem& a);
void inv(const Context& c, Felem& r, const Felem& a);  // zero for zero (extended Euclid: variable time)
// a^-1 by Itoh–Tsujii: m - 1 squarings and about log2(m) multiplications whatever a is; zero for
// zero. Needs an irreducible primitive_poly.
void invConstTime(const Context& c, Felem& r, const Felem& a);
// True when primitive_poly is irreducible (Rabin's test).
bool irreducible(const Context& c);
int trace(const Context& c, const Felem& a);
void halfTrace(const Context& c, Felem& r, const Felem& a);

// Multiplier back end: true when the carry-less multiply path is available on this processor.
bool clmulAvailable();
// Selects the back end for the calling process (tests and benchmarks compare the two);
// asking for clmul where it is unavailable keeps the portable comb. Returns the one in use.
// A Context keeps the back end that was in use when makeContext built it.
bool useClmul(bool on);
bool clmulInUse();

}  // namespace gf2kernel
