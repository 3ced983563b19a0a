#include "pubkey/primeellipticav3.h"

// Implementation in progress: every constructor refuses its key for now.
const std::array<Tecdsaprimecurve, 5>& ecdsaPrimeCurves() { static const std::array<Tecdsaprimecurve, 5> t{}; return t; }
const std::array<Tsecdsaprimecurve, 11>& secPrimeCurves() { static const std::array<Tsecdsaprimecurve, 11> t{}; return t; }
Tgostpoint primeToAffine(const TGostcurve&, const Tgostpoint& P) { return P; }
Tgostpoint primeDouble(const TGostcurve&, const Tgostpoint& P) { return P; }
Tgostpoint primeAdd(const TGostcurve&, const Tgostpoint& P, const Tgostpoint&) { return P; }
Tgostpoint primeMul(const TGostcurve&, const Tgostpoint& P, const TBigInt&) { return P; }
Tgostpoint primeMulTwin(const TGostcurve&, const TBigInt&, const Tgostpoint& P1, const TBigInt&, const Tgostpoint&) { return P1; }
bool primeIsOnCurve(const TGostcurve&, const Tgostpoint&) { return false; }
int loadPrimeCurveParams(std::span<const uint8_t>, std::u16string&, TGostcurve&, bool&) { return -1; }
int decodePrimePoint(const TGostcurve&, std::span<const uint8_t>, Tgostpoint&) { return -1; }
TECDSAPrimesignature::TECDSAPrimesignature(const std::u16string&, std::span<const uint8_t>) { throw primeecdsaexception(PRIMEECDSA_MSG_SIGNATURE); }
TECDSAPrimesignature::TECDSAPrimesignature(std::span<const uint8_t>) { throw primeecdsaexception(PRIMEECDSA_MSG_VERIFICATION); }
TECDSAPrimesignature::~TECDSAPrimesignature() = default;
int TECDSAPrimesignature::sign(std::vector<uint8_t>&) { return 0; }
int TECDSAPrimesignature::verify(std::span<const uint8_t>) { return -1; }
int TECDSAPrimesignature::sign(std::vector<uint8_t>&, const std::u16string&) { return 0; }
int TECDSAPrimesignature::verify(std::span<const uint8_t>, const std::u16string&) { return -1; }
TGostcurve TECDSAPrimesignature::getCurve() const { return ec; }
Tgostpoint TECDSAPrimesignature::getPublickey() const { throw primeecdsaexception(PRIMEECDSA_MSG_NOT_VERIFIER); }
void TECDSAPrimesignature::setVariant(const char16_t*, std::unique_ptr<Thash>) {}
std::vector<uint8_t> TECDSAPrimesignature::finishDigest() { return {}; }
int TECDSAPrimesignature::ecdsaSign(std::span<const uint8_t>, std::vector<uint8_t>&) { return 0; }
int TECDSAPrimesignature::ecdsaVerify(std::span<const uint8_t>, std::span<const uint8_t>) { return -1; }
void TECDSAPrimesignature::loadPublicKeyInfo(std::span<const uint8_t>) {}
int TGost2001Signature::sign(std::vector<uint8_t>&) { return 0; }
int TGost2001Signature::verify(std::span<const uint8_t>) { return -1; }
int TGost2001Signature::gostSign(std::vector<uint8_t>&) { return 0; }
int TGost2001Signature::gostVerify(std::span<const uint8_t>) { return -1; }
#define STUB_VARIANT(C) \
    C::C(const std::u16string& pw, std::span<const uint8_t> d) : TECDSAPrimesignature(pw, d) {} \
    C::C(std::span<const uint8_t> i) : TECDSAPrimesignature(i) {}
STUB_VARIANT(TECDSAPrimesignaturesha256)
STUB_VARIANT(TECDSAPrimesignaturesha384)
STUB_VARIANT(TECDSAPrimesignaturesha512)
STUB_VARIANT(TECDSAPrimesignaturerecommended)
