#include "pubkey/gost34310v3.h"

// Implementation in progress: every constructor refuses its key for now.
int loadGost34310Params(std::span<const uint8_t>, std::u16string&, TGaloisfield&, std::vector<uint8_t>&) { return -1; }
Tgost34310signature::Tgost34310signature(const std::u16string&, std::span<const uint8_t>) { throw gost34310exception(GOST34310_MSG_SIGNING); }
Tgost34310signature::Tgost34310signature(std::span<const uint8_t>) { throw gost34310exception(GOST34310_MSG_VERIFYING); }
Tgost34310signature::~Tgost34310signature() = default;
int Tgost34310signature::sign(std::vector<uint8_t>&) { return 0; }
int Tgost34310signature::verify(std::span<const uint8_t>) { return -1; }
int Tgost34310signature::sign(std::vector<uint8_t>&, const std::u16string&) { return 0; }
int Tgost34310signature::verify(std::span<const uint8_t>, const std::u16string&) { return -1; }
TGaloisfield Tgost34310signature::getGF() const { return gf; }
std::unique_ptr<TBigInt> Tgost34310signature::getPK() const { return std::make_unique<TBigInt>(pk); }
void Tgost34310signature::loadPublicKeyInfo(std::span<const uint8_t>) {}
void Tgost34310signature::makeHash() {}
