#include "pubkey/dsasignaturev3.h"

// Implementation in progress: every constructor refuses its key for now.
uint32_t TGaloisfield::GenX() const { return 0; }
uint32_t TGaloisfield::GenC() const { return 0; }
void TGaloisfield::setGenX(uint32_t) {}
void TGaloisfield::setGenC(uint32_t) {}
int loadDsaParams(std::span<const uint8_t>, std::u16string&, TGaloisfield&) { return -1; }
bool decodeRSPair(std::span<const uint8_t>, TBigInt&, TBigInt&) { return false; }
std::vector<uint8_t> encodeRSPair(const TBigInt&, const TBigInt&) { return {}; }
Tdsasignature::Tdsasignature(const std::u16string&, std::span<const uint8_t>) { throw dsaexception(DSA_MSG_SIGNING); }
Tdsasignature::Tdsasignature(std::span<const uint8_t>) { throw dsaexception(DSA_MSG_VERIFICATION); }
Tdsasignature::~Tdsasignature() = default;
int Tdsasignature::sign(std::vector<uint8_t>&) { return 0; }
int Tdsasignature::verify(std::span<const uint8_t>) { return -1; }
int Tdsasignature::sign(std::vector<uint8_t>&, const std::u16string&) { return 0; }
int Tdsasignature::verify(std::span<const uint8_t>, const std::u16string&) { return -1; }
TGaloisfield Tdsasignature::getGF() const { return gf; }
std::unique_ptr<TBigInt> Tdsasignature::getPK() const { return std::make_unique<TBigInt>(pk); }
void Tdsasignature::loadPublicKeyInfo(std::span<const uint8_t>) {}
