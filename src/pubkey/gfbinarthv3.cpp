#include "pubkey/gfbinarthv3.h"

#include <algorithm>
#include <array>
#include <utility>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/bytecursor.h"
#include "platform/securewipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZEB_GF2_HAVE_X86 1
#endif

namespace gf2kernel {

namespace {

constexpr int DW = 2 * MAXW;  // words of a double-length value

// Clears a stack temporary that held words derived from the operands before its frame is given up
// (the operands may be secret: a nonce's multiples, a key's coordinates). Inline; the empty asm
// statement that takes the address and clobbers memory keeps the compiler from dropping the stores
// as dead. The multiplication and squaring kernels, which run many thousand times per signature
// and keep their products in registers where they can, are not wiped call by call (that cost up
// to 60 % of a multiplication): a multiplication by a secret scalar clears the stack below it once
// at its end instead (gfWipeStackBelow).
template <class T>
inline void wipeLocal(T& object)
{
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    asm volatile("" : : "r"(&object) : "memory");
}

// ---- word helpers --------------------------------------------------------------------------------

// Spreads the 32 bits of x over the even bit positions of a 64-bit word (bit t goes to bit 2t).
inline uint64_t spread32(uint64_t x)
{
    x &= 0xFFFFFFFFULL;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x << 2)) & 0x3333333333333333ULL;
    x = (x | (x << 1)) & 0x5555555555555555ULL;
    return x;
}

// r ^= t * x^pos, for a pos whose bits stay inside r (callers guarantee it).
inline void xorAt(uint64_t* r, uint64_t t, int pos)
{
    const int w = pos >> 6;
    const int s = pos & 63;
    r[w] ^= t << s;
    if (s) r[w + 1] ^= t >> (64 - s);
}

// Index of the highest set bit of an n-word value, -1 for zero.
inline int degreeOf(const uint64_t* a, int n)
{
    for (int i = n - 1; i >= 0; --i)
        if (a[i]) return 64 * i + 63 - std::countl_zero(a[i]);
    return -1;
}

// r ^= a * x^s, r of rn words, a of an words; bits beyond the rn words of r are dropped.
inline void xorShifted(uint64_t* r, int rn, const uint64_t* a, int an, int s)
{
    const int ws = s >> 6;
    const int bs = s & 63;
    for (int j = 0; j < an; ++j) {
        const int i = j + ws;
        if (i >= rn) break;
        r[i] ^= a[j] << bs;
        if (bs && i + 1 < rn) r[i + 1] ^= a[j] >> (64 - bs);
    }
}

// ---- reduction -----------------------------------------------------------------------------------

// Reduces the double-length value r (2*nw words) in place; afterwards only the low nw words can be
// non-zero and no bit at or above m is set.
void reduce(const Context& c, uint64_t* r)
{
    const int m = c.m;
    const int wm = m >> 6;
    const int bm = m & 63;
    const int top = 2 * c.nw - 1;
    if (c.wordwise) {
        for (int i = top; i > wm; --i) {
            const uint64_t t = r[i];
            r[i] = 0;
            const int base = 64 * i - m;
            xorAt(r, t, base);
            for (int e = 0; e < c.nexp; ++e) xorAt(r, t, base + c.exps[e]);
        }
        const uint64_t t = bm ? (r[wm] >> bm) : r[wm];
        r[wm] = bm ? (r[wm] & ((uint64_t(1) << bm) - 1)) : 0;
        xorAt(r, t, 0);
        for (int e = 0; e < c.nexp; ++e) xorAt(r, t, c.exps[e]);
        return;
    }
    if (!c.polyOk) {
        // No usable reduction polynomial (a description not built by initField): keep the low
        // m bits so that every operation still ends.
        for (int i = wm + 1; i <= top; ++i) r[i] = 0;
        r[wm] &= bm ? ((uint64_t(1) << bm) - 1) : 0;
        return;
    }
    // Generic: while deg(r) >= m, add primitive_poly * x^(deg - m).
    for (;;) {
        const int d = degreeOf(r, top + 1);
        if (d < m) break;
        xorShifted(r, top + 1, c.poly, c.nw, d - m);
    }
}

// The same reduction with a running time that does not depend on r: the word-wise form is already
// branch-free; the generic form adds primitive_poly * x^(i - m) under a mask for every bit i from the
// top of a double-length value down to m.
void reduceCt(const Context& c, uint64_t* r)
{
    if (c.wordwise || !c.polyOk) {
        reduce(c, r);
        return;
    }
    const int top = 2 * c.nw - 1;
    uint64_t shifted[DW];
    for (int i = 64 * top + 63; i >= c.m; --i) {
        const uint64_t mask = 0 - ((r[i >> 6] >> (i & 63)) & 1);
        std::memset(shifted, 0, sizeof shifted);
        xorShifted(shifted, top + 1, c.poly, c.nw, i - c.m);
        for (int w = 0; w <= top; ++w) r[w] ^= shifted[w] & mask;
    }
}

// ---- multiplication back ends --------------------------------------------------------------------

// Left-to-right comb with 4-bit windows on 64-bit words: r (2n words) = a * b. N > 0 fixes the
// word count at compile time; N = 0 takes it from n.
template <int N>
void mulCombT(const uint64_t* a, const uint64_t* b, uint64_t* r, int n)
{
    if constexpr (N > 0) n = N;
    uint64_t T[16][MAXW + 1];
    for (int i = 0; i <= n; ++i) T[0][i] = 0;
    for (int i = 0; i < n; ++i) T[1][i] = b[i];
    T[1][n] = 0;
    for (int u = 2; u < 16; u += 2) {
        // T[u] = T[u/2] * x, T[u+1] = T[u] + b
        const uint64_t* h = T[u >> 1];
        uint64_t carry = 0;
        for (int i = 0; i <= n; ++i) {
            T[u][i] = (h[i] << 1) | carry;
            carry = h[i] >> 63;
        }
        for (int i = 0; i <= n; ++i) T[u + 1][i] = T[u][i] ^ T[1][i];
    }
    uint64_t C[DW + 1];
    for (int i = 0; i < 2 * n + 1; ++i) C[i] = 0;
    for (int p = 15; p >= 0; --p) {
        for (int t = 0; t < n; ++t) {
            const uint64_t* row = T[(a[t] >> (4 * p)) & 15];
            for (int i = 0; i <= n; ++i) C[t + i] ^= row[i];
        }
        if (p) {
            for (int i = 2 * n; i > 0; --i) C[i] = (C[i] << 4) | (C[i - 1] >> 60);
            C[0] <<= 4;
        }
    }
    for (int i = 0; i < 2 * n; ++i) r[i] = C[i];
}

void mulComb(const uint64_t* a, const uint64_t* b, uint64_t* r, int n) { mulCombT<0>(a, b, r, n); }

// Left-to-right comb with 1-bit windows: every bit of a selects b through a mask, so that neither the
// instructions nor the memory addresses depend on the operands (the 4-bit comb above indexes its
// table by the nibbles of a). Used where an operand is secret and no carry-less multiply exists.
template <int N>
void mulCombCtT(const uint64_t* a, const uint64_t* b, uint64_t* r, int n)
{
    if constexpr (N > 0) n = N;
    uint64_t C[DW];
    for (int i = 0; i < 2 * n; ++i) C[i] = 0;
    for (int p = 63; p >= 0; --p) {
        for (int t = 0; t < n; ++t) {
            const uint64_t mask = 0 - ((a[t] >> p) & 1);
            for (int i = 0; i < n; ++i) C[t + i] ^= b[i] & mask;
        }
        if (p) {
            for (int i = 2 * n - 1; i > 0; --i) C[i] = (C[i] << 1) | (C[i - 1] >> 63);
            C[0] <<= 1;
        }
    }
    for (int i = 0; i < 2 * n; ++i) r[i] = C[i];
}

#ifdef ZEB_GF2_HAVE_X86
__attribute__((target("pclmul,sse2"))) void mulClmul(const uint64_t* a, const uint64_t* b, uint64_t* r, int n)
{
    // The 128-bit products a[i]*b[j] are accumulated per word i+j.
    __m128i even[DW];
    for (int i = 0; i < 2 * n; ++i) even[i] = _mm_setzero_si128();
    for (int i = 0; i < n; ++i) {
        const __m128i ai = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        for (int j = 0; j < n; ++j) {
            const __m128i bj = _mm_cvtsi64_si128(static_cast<long long>(b[j]));
            even[i + j] = _mm_xor_si128(even[i + j], _mm_clmulepi64_si128(ai, bj, 0x00));
        }
    }
    // even[k] holds a 128-bit product at word k: low half to r[k], high half to r[k+1].
    for (int i = 0; i < 2 * n; ++i) r[i] = 0;
    alignas(16) uint64_t v[2];
    for (int k = 0; k < 2 * n - 1; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(v), even[k]);
        r[k] ^= v[0];
        r[k + 1] ^= v[1];
    }
}

bool detectClmul()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) != 0;
}
#else
bool detectClmul() { return false; }
#endif

const bool kClmulAvailable = detectClmul();
std::atomic<bool> gUseClmul{kClmulAvailable};

inline void mulRaw(const uint64_t* a, const uint64_t* b, uint64_t* r, int n)
{
#ifdef ZEB_GF2_HAVE_X86
    if (gUseClmul.load(std::memory_order_relaxed)) {
        mulClmul(a, b, r, n);
        return;
    }
#endif
    mulComb(a, b, r, n);
}

inline void mulRawCt(const uint64_t* a, const uint64_t* b, uint64_t* r, int n)
{
#ifdef ZEB_GF2_HAVE_X86
    if (gUseClmul.load(std::memory_order_relaxed)) {
        mulClmul(a, b, r, n);
        return;
    }
#endif
    mulCombCtT<0>(a, b, r, n);
}

// ---- kernels specialised by word count (trinomial and pentanomial fields) -------------------------

// Word-wise reduction of a 2N-word value for a field with N = m div 64 + 1 words.
template <int N>
inline void reduceN(const Context& c, uint64_t* r)
{
    const int m = c.m;
    const int bm = m & 63;
    for (int i = 2 * N - 1; i >= N; --i) {
        const uint64_t t = r[i];
        r[i] = 0;
        const int base = 64 * i - m;
        xorAt(r, t, base);
        for (int e = 0; e < c.nexp; ++e) xorAt(r, t, base + c.exps[e]);
    }
    const uint64_t t = bm ? (r[N - 1] >> bm) : r[N - 1];
    r[N - 1] = bm ? (r[N - 1] & ((uint64_t(1) << bm) - 1)) : 0;
    xorAt(r, t, 0);
    for (int e = 0; e < c.nexp; ++e) xorAt(r, t, c.exps[e]);
}

template <int N>
void mulCombN(const Context& c, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    uint64_t t[2 * N];
    mulCombT<N>(a, b, t, N);
    reduceN<N>(c, t);
    for (int i = 0; i < N; ++i) out[i] = t[i];
}

template <int N>
void mulCombCtN(const Context& c, uint64_t* out, const uint64_t* a, const uint64_t* b)
{
    uint64_t t[2 * N];
    mulCombCtT<N>(a, b, t, N);
    reduceN<N>(c, t);
    for (int i = 0; i < N; ++i) out[i] = t[i];
}

template <int N>
void sqrN(const Context& c, uint64_t* out, const uint64_t* a)
{
    uint64_t t[2 * N];
    for (int i = 0; i < N; ++i) {
        t[2 * i] = spread32(a[i]);
        t[2 * i + 1] = spread32(a[i] >> 32);
    }
    reduceN<N>(c, t);
    for (int i = 0; i < N; ++i) out[i] = t[i];
}

#ifdef ZEB_GF2_HAVE_X86
template <int N>
__attribute__((target("pclmul,sse2"))) void mulClmulN(const Context& c, uint64_t* out, const uint64_t* a,
                                                      const uint64_t* b)
{
    __m128i acc[2 * N - 1];
    for (int k = 0; k < 2 * N - 1; ++k) acc[k] = _mm_setzero_si128();
    for (int i = 0; i < N; ++i) {
        const __m128i ai = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        for (int j = 0; j < N; ++j) {
            const __m128i bj = _mm_cvtsi64_si128(static_cast<long long>(b[j]));
            acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(ai, bj, 0x00));
        }
    }
    uint64_t t[2 * N];
    t[0] = 0;
    alignas(16) uint64_t v[2];
    for (int k = 0; k < 2 * N - 1; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(v), acc[k]);
        t[k] ^= v[0];
        t[k + 1] = v[1];
    }
    reduceN<N>(c, t);
    for (int i = 0; i < N; ++i) out[i] = t[i];
}

template <int N>
__attribute__((target("pclmul,sse2"))) void sqrClmulN(const Context& c, uint64_t* out, const uint64_t* a)
{
    uint64_t t[2 * N];
    alignas(16) uint64_t v[2];
    for (int i = 0; i < N; ++i) {
        const __m128i ai = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_clmulepi64_si128(ai, ai, 0x00));
        t[2 * i] = v[0];
        t[2 * i + 1] = v[1];
    }
    reduceN<N>(c, t);
    for (int i = 0; i < N; ++i) out[i] = t[i];
}
#endif

using MulFn = void (*)(const Context&, uint64_t*, const uint64_t*, const uint64_t*);
using SqrFn = void (*)(const Context&, uint64_t*, const uint64_t*);

template <int... I>
constexpr std::array<MulFn, sizeof...(I)> combTable(std::integer_sequence<int, I...>)
{
    return {&mulCombN<I + 1>...};
}
template <int... I>
constexpr std::array<MulFn, sizeof...(I)> combCtTable(std::integer_sequence<int, I...>)
{
    return {&mulCombCtN<I + 1>...};
}
template <int... I>
constexpr std::array<SqrFn, sizeof...(I)> sqrTable(std::integer_sequence<int, I...>)
{
    return {&sqrN<I + 1>...};
}
constexpr auto kCombMul = combTable(std::make_integer_sequence<int, MAXW>{});
constexpr auto kCombCtMul = combCtTable(std::make_integer_sequence<int, MAXW>{});
constexpr auto kSqr = sqrTable(std::make_integer_sequence<int, MAXW>{});
#ifdef ZEB_GF2_HAVE_X86
template <int... I>
constexpr std::array<MulFn, sizeof...(I)> clmulTable(std::integer_sequence<int, I...>)
{
    return {&mulClmulN<I + 1>...};
}
template <int... I>
constexpr std::array<SqrFn, sizeof...(I)> sqrClmulTable(std::integer_sequence<int, I...>)
{
    return {&sqrClmulN<I + 1>...};
}
constexpr auto kClmulMul = clmulTable(std::make_integer_sequence<int, MAXW>{});
constexpr auto kClmulSqr = sqrClmulTable(std::make_integer_sequence<int, MAXW>{});
#endif

}  // namespace

bool clmulAvailable() { return kClmulAvailable; }
bool useClmul(bool on)
{
    gUseClmul.store(on && kClmulAvailable);
    return gUseClmul.load();
}
bool clmulInUse() { return gUseClmul.load(); }

Context makeContext(const Tfield& f, bool constantTime)
{
    Context c;
    c.constantTime = constantTime;
    c.m = std::clamp<int>(f.Fdegree, 1, GF2_MAX_DEGREE);
    c.nw = c.m / 64 + 1;
    const int tb = c.m % 64;  // bits used in word nw-1
    c.topmask = tb ? ((uint64_t(1) << tb) - 1) : 0;
    const bool degreeOk = f.Fdegree == c.m;
    if (f.Fk >= 1) {
        // Trinomial or pentanomial: the polynomial follows from the exponents alone.
        if (degreeOk && gfFieldParamsValid(c.m, f.Fk, f.Fj, f.Fl)) {
            int n = 0;
            c.exps[n++] = f.Fk;
            if (f.Fj > 0) c.exps[n++] = f.Fj;
            if (f.Fl > 0) c.exps[n++] = f.Fl;
            c.nexp = n;
            bool farBelow = true;
            for (int i = 0; i < n; ++i) farBelow = farBelow && c.exps[i] <= c.m - 64;
            c.wordwise = farBelow;
            c.poly[c.m >> 6] |= uint64_t(1) << (c.m & 63);
            c.poly[0] |= 1;
            for (int i = 0; i < n; ++i) c.poly[c.exps[i] >> 6] |= uint64_t(1) << (c.exps[i] & 63);
        }
    } else if (degreeOk) {
        // Normal-basis description: reduction by its primitive_poly.
        for (int i = 0; i <= MAXW && 2 * i < GF2_WORDS; ++i)
            c.poly[i] = uint64_t(f.primitive_poly.w[2 * i]) |
                        (2 * i + 1 < GF2_WORDS ? uint64_t(f.primitive_poly.w[2 * i + 1]) << 32 : 0);
    }
    c.polyOk = degreeOf(c.poly, MAXW + 1) == c.m;
    if (c.wordwise) {
        const std::size_t idx = static_cast<std::size_t>(c.nw - 1);
        c.mulfn = constantTime ? kCombCtMul[idx] : kCombMul[idx];
        c.sqrfn = kSqr[idx];
#ifdef ZEB_GF2_HAVE_X86
        if (gUseClmul.load(std::memory_order_relaxed)) {
            c.mulfn = kClmulMul[idx];
            c.sqrfn = kClmulSqr[idx];
        }
#endif
    }
    return c;
}

void load(const Context& c, const TGF2element& a, Felem& out)
{
    uint64_t r[DW] = {};
    const int words32 = c.m / 32 + 1;
    for (int i = 0; i < words32; ++i) r[i >> 1] |= uint64_t(a.w[i]) << (32 * (i & 1));
    if (r[c.nw - 1] & ~c.topmask) reduce(c, r);
    for (int i = 0; i < MAXW; ++i) out.w[i] = i < c.nw ? r[i] : 0;
    wipeLocal(r);
}

void store(const Context& c, const Felem& a, TGF2element& out)
{
    for (int i = 0; i < GF2_WORDS; ++i) out.w[i] = 0;
    for (int i = 0; i < c.nw; ++i) {
        out.w[2 * i] = static_cast<uint32_t>(a.w[i]);
        if (2 * i + 1 < GF2_WORDS) out.w[2 * i + 1] = static_cast<uint32_t>(a.w[i] >> 32);
    }
    // Words above m div 32 are zero for a reduced element.
    for (int i = c.m / 32 + 1; i < GF2_WORDS; ++i) out.w[i] = 0;
}

void setZero(const Context& c, Felem& r)
{
    for (int i = 0; i < MAXW; ++i) r.w[i] = 0;
}

void setOne(const Context& c, Felem& r)
{
    setZero(c, r);
    r.w[0] = 1;
}

bool isZero(const Context& c, const Felem& a)
{
    uint64_t acc = 0;
    for (int i = 0; i < c.nw; ++i) acc |= a.w[i];
    return acc == 0;
}

bool equal(const Context& c, const Felem& a, const Felem& b)
{
    uint64_t acc = 0;
    for (int i = 0; i < c.nw; ++i) acc |= a.w[i] ^ b.w[i];
    return acc == 0;
}

void add(const Context& c, Felem& r, const Felem& a, const Felem& b)
{
    for (int i = 0; i < c.nw; ++i) r.w[i] = a.w[i] ^ b.w[i];
}

void mul(const Context& c, Felem& r, const Felem& a, const Felem& b)
{
    if (c.mulfn) {
        c.mulfn(c, r.w, a.w, b.w);
        return;
    }
    uint64_t t[DW];
    if (c.constantTime) {
        mulRawCt(a.w, b.w, t, c.nw);
        reduceCt(c, t);
    } else {
        mulRaw(a.w, b.w, t, c.nw);
        reduce(c, t);
    }
    for (int i = 0; i < c.nw; ++i) r.w[i] = t[i];
}

void sqr(const Context& c, Felem& r, const Felem& a)
{
    if (c.sqrfn) {
        c.sqrfn(c, r.w, a.w);
        return;
    }
    uint64_t t[DW];
    for (int i = 0; i < c.nw; ++i) {
        t[2 * i] = spread32(a.w[i]);
        t[2 * i + 1] = spread32(a.w[i] >> 32);
    }
    if (c.constantTime)
        reduceCt(c, t);
    else
        reduce(c, t);
    for (int i = 0; i < c.nw; ++i) r.w[i] = t[i];
}

void inv(const Context& c, Felem& r, const Felem& a)
{
    // Polynomial extended Euclid: u*g2 + ... keeps g1 * a = u (mod f).
    const int n = c.nw;  // bit m of f lies in word n-1
    uint64_t u[MAXW], v[MAXW], g1[MAXW], g2[MAXW];
    for (int i = 0; i < n; ++i) {
        u[i] = a.w[i];
        v[i] = c.poly[i];
        g1[i] = 0;
        g2[i] = 0;
    }
    g1[0] = 1;
    const auto wipeAll = [&] {
        wipeLocal(u);
        wipeLocal(v);
        wipeLocal(g1);
        wipeLocal(g2);
    };
    if (!c.polyOk) {
        setZero(c, r);
        wipeAll();
        return;
    }
    int du = degreeOf(u, n);
    int dv = degreeOf(v, n);
    while (du > 0) {
        int d = du - dv;
        if (d < 0) {
            for (int i = 0; i < n; ++i) {
                std::swap(u[i], v[i]);
                std::swap(g1[i], g2[i]);
            }
            std::swap(du, dv);
            d = -d;
        }
        xorShifted(u, n, v, n, d);
        xorShifted(g1, n, g2, n, d);
        du = degreeOf(u, n);
    }
    if (du < 0) {  // a was zero, or shares a factor with f: no inverse
        setZero(c, r);
        wipeAll();
        return;
    }
    for (int i = 0; i < n; ++i) r.w[i] = g1[i];
    for (int i = n; i < MAXW; ++i) r.w[i] = 0;
    // g1 has degree below m when f is irreducible; reduce defensively for any other polynomial.
    if (g1[n - 1] & ~c.topmask) {
        uint64_t t[DW] = {};
        for (int i = 0; i < n; ++i) t[i] = g1[i];
        reduce(c, t);
        for (int i = 0; i < n; ++i) r.w[i] = t[i];
        wipeLocal(t);
    }
    wipeAll();
}

void invConstTime(const Context& c, Felem& r, const Felem& a)
{
    // Itoh–Tsujii: a^-1 = a^(2^m - 2) = (b_(m-1))^2 with b_k = a^(2^k - 1), built along the bits
    // of m - 1 by b_(2k) = b_k^(2^k) * b_k and b_(k+1) = b_k^2 * a. The sequence of operations
    // depends on m alone.
    const int e = c.m - 1;
    int top = 0;
    while ((e >> (top + 1)) != 0) ++top;
    Felem b = a, t;
    int k = 1;
    for (int i = top - 1; i >= 0; --i) {
        t = b;
        for (int s = 0; s < k; ++s) sqr(c, t, t);
        mul(c, b, t, b);
        k *= 2;
        if ((e >> i) & 1) {
            sqr(c, b, b);
            mul(c, b, b, a);
            k += 1;
        }
    }
    sqr(c, r, b);
    for (int i = c.nw; i < MAXW; ++i) r.w[i] = 0;
    wipeLocal(b);
    wipeLocal(t);
}

bool irreducible(const Context& c)
{
    if (!c.polyOk) return false;
    const int m = c.m;
    Felem x;
    setZero(c, x);
    x.w[0] = 2;
    // x^(2^s) mod f
    auto frobenius = [&](int s) {
        Felem t = x;
        for (int i = 0; i < s; ++i) sqr(c, t, t);
        return t;
    };
    // Rabin's test: x^(2^m) = x, and gcd(x^(2^(m/p)) - x, f) = 1 for every prime p dividing m.
    if (!equal(c, frobenius(m), x)) return false;
    int rest = m;
    for (int p = 2; p <= rest; ++p) {
        if (rest % p != 0) continue;
        while (rest % p == 0) rest /= p;
        Felem g = frobenius(m / p), ginv;
        add(c, g, g, x);
        if (isZero(c, g)) return false;
        inv(c, ginv, g);  // zero when g shares a factor with f
        if (isZero(c, ginv)) return false;
    }
    return true;
}

int trace(const Context& c, const Felem& a)
{
    Felem t = a;
    for (int i = 1; i < c.m; ++i) {
        sqr(c, t, t);
        add(c, t, t, a);
    }
    return static_cast<int>(t.w[0] & 1);
}

void halfTrace(const Context& c, Felem& r, const Felem& a)
{
    Felem t = a;
    for (int i = 0; i < (c.m - 1) / 2; ++i) {
        sqr(c, t, t);
        sqr(c, t, t);
        add(c, t, t, a);
    }
    r = t;
}

}  // namespace gf2kernel

// ==== public field operations ====================================================================

using namespace gf2kernel;

namespace {

TGF2element fromFelem(const Context& c, const Felem& a)
{
    TGF2element r;
    store(c, a, r);
    return r;
}

Felem toFelem(const Context& c, const TGF2element& a)
{
    Felem r;
    load(c, a, r);
    return r;
}

int usedWords(const Tfield& f)
{
    return std::clamp<int>(f.Fdegree / 32 + 1, 1, GF2_WORDS);
}

void setBit(TGF2element& e, int bit)
{
    if (bit >= 0 && bit < 32 * GF2_WORDS) e.w[bit >> 5] |= uint32_t(1) << (bit & 31);
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Writes the DER length of n (shortest form; n < 65536) at the end of out.
void appendLength(std::vector<uint8_t>& out, std::size_t n)
{
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
}

// Copies an encoding into buffer at pos, growing it when needed.
void place(const std::vector<uint8_t>& enc, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    if (buffer.size() < pos + enc.size()) buffer.resize(pos + enc.size());
    std::copy(enc.begin(), enc.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    written = static_cast<int>(enc.size());
}

// INTEGER of a small non-negative value, minimal octets, 0x00 prefix when the top bit is set.
void appendSmallInteger(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t oct[5];
    int n = 0;
    int k = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
    if ((v >> (8 * (k - 1))) & 0x80) oct[n++] = 0;
    for (int i = k - 1; i >= 0; --i) oct[n++] = static_cast<uint8_t>(v >> (8 * i));
    out.push_back(0x02);
    out.push_back(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(oct[i]);
}

// tag, one-octet length, content (content below 128 octets).
std::vector<uint8_t> wrapShort(uint8_t tag, const std::vector<uint8_t>& content)
{
    std::vector<uint8_t> out(2 + content.size());
    out[0] = tag;
    out[1] = static_cast<uint8_t>(content.size());
    std::copy(content.begin(), content.end(), out.begin() + 2);
    return out;
}

// Reads tag and length (short, 0x81 or 0x82 form) at the cursor; content must fit in the data.
bool readTagLength(TByteCursor& cur, uint8_t& tag, std::size_t& len)
{
    uint8_t b = 0;
    if (!cur.readByte(tag) || !cur.readByte(b)) return false;
    if (b == 0x81 || b == 0x82) {
        uint32_t v = 0;
        if (!cur.readUint(b == 0x81 ? 1 : 2, v)) return false;
        len = v;
    } else {
        len = b;
    }
    return cur.has(static_cast<long long>(len));
}

// INTEGER of one or two content octets inside the cursor.
bool readSmallInteger(TByteCursor& cur, int& value)
{
    uint8_t tag = 0;
    std::size_t len = 0;
    if (!readTagLength(cur, tag, len) || tag != 0x02 || len < 1 || len > 2) return false;
    uint32_t v = 0;
    if (!cur.readUint(len, v)) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

bool gfFieldParamsValid(int m, int k, int j, int l)
{
    if (m < 2 || m > GF2_MAX_DEGREE) return false;
    if (k == 0 && j == 0 && l == 0) return true;  // normal basis
    if (k <= 0 || k >= m) return false;
    if (j == 0 && l == 0) return true;  // trinomial
    if (j <= 0 || l <= 0 || j >= m || l >= m) return false;
    return k != j && k != l && j != l;
}

Tfield initField(int m, int k, int j, int l)
{
    if (!gfFieldParamsValid(m, k, j, l)) throw gfexception();
    Tfield f;
    f.Fdegree = m;
    f.Fk = k;
    f.Fj = j;
    f.Fl = l;
    f._Gfdegree = m / 32;
    if (k >= 1) {
        setBit(f.elone, 0);
        setBit(f.primitive_poly, m);
        setBit(f.primitive_poly, k);
        setBit(f.primitive_poly, 0);
        if (j > 0) setBit(f.primitive_poly, j);
        if (l > 0) setBit(f.primitive_poly, l);
    } else {
        // Normal-basis description: f_0 = 1, f_1 = x + 1, f_(i+1) = x*f_i + f_(i-1); the unit
        // element has bits 0 .. m-1 set.
        TGF2element prev, cur;
        setBit(prev, 0);
        setBit(cur, 0);
        setBit(cur, 1);
        for (int i = 1; i < m; ++i) {
            TGF2element next = gfShiftLeft(f, cur, 1);
            for (int w = 0; w < GF2_WORDS; ++w) next.w[w] ^= prev.w[w];
            prev = cur;
            cur = next;
        }
        f.primitive_poly = cur;
        for (int b = 0; b < m; ++b) setBit(f.elone, b);
    }
    return f;
}

TGF2element gfFromHex(const Tfield&, std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(8 * GF2_WORDS)) throw gfexception();
    TGF2element r;
    std::size_t digit = 0;  // counted from the right
    for (std::size_t i = text.size(); i-- > 0; ++digit) {
        const int v = hexValue(text[i]);
        if (v < 0) throw gfexception();
        r.w[digit / 8] |= uint32_t(v) << (4 * (digit % 8));
    }
    return r;
}

std::string gfToHex(const Tfield& f, const TGF2element& a)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = usedWords(f) - 1; i >= 0; --i)
        for (int d = 7; d >= 0; --d) s.push_back(digits[(a.w[i] >> (4 * d)) & 15]);
    const auto nz = s.find_first_not_of('0');
    return nz == std::string::npos ? std::string("0") : s.substr(nz);
}

bool gfIsZero(const Tfield& f, const TGF2element& a)
{
    uint32_t acc = 0;
    for (int i = 0; i < usedWords(f); ++i) acc |= a.w[i];
    return acc == 0;
}

bool gfEqual(const Tfield& f, const TGF2element& a, const TGF2element& b)
{
    uint32_t acc = 0;
    for (int i = 0; i < usedWords(f); ++i) acc |= a.w[i] ^ b.w[i];
    return acc == 0;
}

bool gfIsReduced(const Tfield& f, const TGF2element& a)
{
    return gfDegree(f, a) < f.Fdegree;
}

TGF2element gfAdd(const Tfield& f, const TGF2element& a, const TGF2element& b)
{
    TGF2element r;
    for (int i = 0; i < usedWords(f); ++i) r.w[i] = a.w[i] ^ b.w[i];
    return r;
}

TGF2element gfSquare(const Tfield& f, const TGF2element& a)
{
    const Context c = makeContext(f);
    Felem x = toFelem(c, a);
    sqr(c, x, x);
    return fromFelem(c, x);
}

TGF2element gfMul(const Tfield& f, const TGF2element& a, const TGF2element& b)
{
    const Context c = makeContext(f);
    const Felem x = toFelem(c, a);
    const Felem y = toFelem(c, b);
    Felem r;
    mul(c, r, x, y);
    return fromFelem(c, r);
}

TGF2element gfInverse(const Tfield& f, const TGF2element& a)
{
    const Context c = makeContext(f);
    const Felem x = toFelem(c, a);
    Felem r;
    inv(c, r, x);
    return fromFelem(c, r);
}

TGF2element gfInverseConstTime(const Tfield& f, const TGF2element& a)
{
    const Context c = makeContext(f, true);
    const Felem x = toFelem(c, a);
    Felem r;
    invConstTime(c, r, x);
    return fromFelem(c, r);
}

bool gfIsIrreducible(const Tfield& f)
{
    if (f.Fdegree < 2 || f.Fdegree > GF2_MAX_DEGREE) return false;
    return irreducible(makeContext(f));
}

TGF2element gfShiftLeft(const Tfield&, const TGF2element& a, int s)
{
    if (s <= 0) return a;
    TGF2element r;
    const int ws = s / 32;
    const int bs = s % 32;
    for (int i = GF2_WORDS - 1; i >= ws; --i) {
        uint32_t v = a.w[i - ws] << bs;
        if (bs && i - ws - 1 >= 0) v |= a.w[i - ws - 1] >> (32 - bs);
        r.w[i] = v;
    }
    return r;
}

int gfDegree(const Tfield&, const TGF2element& a)
{
    for (int i = GF2_WORDS - 1; i >= 0; --i)
        if (a.w[i]) return 32 * i + 31 - std::countl_zero(a.w[i]);
    return -1;
}

int gfTrace(const Tfield& f, const TGF2element& a)
{
    const Context c = makeContext(f);
    return trace(c, toFelem(c, a));
}

TGF2element gfHalfTrace(const Tfield& f, const TGF2element& a)
{
    const Context c = makeContext(f);
    Felem r;
    halfTrace(c, r, toFelem(c, a));
    return fromFelem(c, r);
}

int gfSolveQuadratic(const Tfield& f, const TGF2element& u, const TGF2element& w, TGF2element& z)
{
    const Context c = makeContext(f);
    const Felem U = toFelem(c, u);
    const Felem W = toFelem(c, w);
    Felem Z;
    setZero(c, Z);
    int count;
    if (isZero(c, U)) {
        if (!isZero(c, W)) {
            Z = W;  // square root: m-1 squarings
            for (int i = 1; i < c.m; ++i) sqr(c, Z, Z);
        }
        count = 1;
    } else if (isZero(c, W)) {
        count = 2;
    } else {
        Felem ui, v;
        inv(c, ui, U);
        sqr(c, ui, ui);
        mul(c, v, W, ui);
        if (trace(c, v) == 1) {
            count = 0;
        } else {
            Felem h;
            halfTrace(c, h, v);
            mul(c, Z, U, h);
            count = 2;
        }
    }
    z = fromFelem(c, Z);
    return count;
}

std::vector<uint8_t> gfToOctets(const Tfield& f, const TGF2element& a)
{
    const int m = std::clamp<int>(f.Fdegree, 1, GF2_MAX_DEGREE);
    const int top = m / 32;
    const int topOctets = ((m % 32) + 7) / 8;
    std::vector<uint8_t> content;
    for (int o = topOctets - 1; o >= 0; --o) content.push_back(static_cast<uint8_t>(a.w[top] >> (8 * o)));
    for (int i = top - 1; i >= 0; --i)
        for (int o = 3; o >= 0; --o) content.push_back(static_cast<uint8_t>(a.w[i] >> (8 * o)));
    std::vector<uint8_t> out;
    out.reserve(content.size() + 4);
    out.push_back(0x04);
    appendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

void gfToOctets(const Tfield& f, const TGF2element& a, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    place(gfToOctets(f, a), buffer, pos, written);
}

int gfFromOctets(const Tfield&, std::span<const uint8_t> data, std::size_t pos, TGF2element& out)
{
    TByteCursor cur(data);
    if (!cur.seek(pos)) return 1;
    uint8_t tag = 0;
    std::size_t len = 0;
    if (!readTagLength(cur, tag, len) || tag != 0x04 || len > static_cast<std::size_t>(GF2_MAX_OCTETS)) return 1;
    std::span<const uint8_t> content;
    if (!cur.readBytes(len, content)) return 1;
    TGF2element r;
    // Octet t counted from the end (least significant) goes to word t/4, byte t%4.
    for (std::size_t t = 0; t < len; ++t) r.w[t / 4] |= uint32_t(content[len - 1 - t]) << (8 * (t % 4));
    out = r;
    return 0;
}

std::vector<uint8_t> encodeBinaryField(const Tfield& f)
{
    std::vector<uint8_t> inner;
    appendSmallInteger(inner, static_cast<uint32_t>(f.Fdegree));
    if (f.Fk >= 1 && f.Fj == 0 && f.Fl == 0) {
        appendSmallInteger(inner, static_cast<uint32_t>(f.Fk));
    } else if (f.Fk >= 1) {
        std::vector<uint8_t> penta;
        appendSmallInteger(penta, static_cast<uint32_t>(f.Fk));
        appendSmallInteger(penta, static_cast<uint32_t>(f.Fj));
        appendSmallInteger(penta, static_cast<uint32_t>(f.Fl));
        for (uint8_t b : wrapShort(0x30, penta)) inner.push_back(b);
    }
    return wrapShort(0x30, inner);
}

void encodeBinaryField(const Tfield& f, std::vector<uint8_t>& buffer, std::size_t pos, int& written)
{
    place(encodeBinaryField(f), buffer, pos, written);
}

int decodeBinaryField(std::span<const uint8_t> data, std::size_t pos, Tfield& out)
{
    TByteCursor outer(data);
    uint8_t tag = 0;
    if (!outer.seek(pos) || !outer.peekByte(tag) || tag != 0x30) return 7;
    std::size_t len = 0;
    if (!readTagLength(outer, tag, len)) return 1;
    std::span<const uint8_t> body;
    outer.readBytes(len, body);
    TByteCursor cur(body);
    int m = 0, k = 0, j = 0, l = 0;
    if (!readSmallInteger(cur, m)) return 1;
    uint8_t next = 0;
    if (cur.peekByte(next)) {
        if (next == 0x02) {
            if (!readSmallInteger(cur, k)) return 1;
        } else if (next == 0x30) {
            std::size_t plen = 0;
            if (!readTagLength(cur, next, plen)) return 1;
            std::span<const uint8_t> pbody;
            cur.readBytes(plen, pbody);
            TByteCursor pc(pbody);
            if (!readSmallInteger(pc, k) || !readSmallInteger(pc, j) || !readSmallInteger(pc, l)) return 1;
        }
    }
    if (!gfFieldParamsValid(m, k, j, l)) return 1;
    out = initField(m, k, j, l);
    return 0;
}

__attribute__((noinline)) void gfWipeStackBelow()
{
    // A frame of its own at the depth of the caller's callees: the buffer covers the frames of the
    // field and curve kernels that ran below the caller.
    unsigned char area[gfWipedStackBytes];
    secureWipe(area, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}
