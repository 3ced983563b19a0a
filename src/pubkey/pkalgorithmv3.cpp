#include "pubkey/pkalgorithmv3.h"

#include <stdexcept>

#include "platform/tbigint.h"
#include "symmetric/HASHALGv3.h"

TPKalgorithm::TPKalgorithm() = default;

TPKalgorithm::~TPKalgorithm() = default;

void TPKalgorithm::update(std::span<const uint8_t> data, std::size_t offset, std::size_t length)
{
    if (offset > data.size() || length > data.size() - offset) throw std::out_of_range("update: range outside data");
    update(data.data() + offset, length);
}

void TPKalgorithm::update(std::span<const uint8_t> data, std::size_t length)
{
    update(data, 0, length);
}

void TPKalgorithm::update(const void*, std::size_t) {}

std::u16string TPKalgorithm::algorithmname() const { return algorithmDisplayName(falgorithmOID); }

int TPKalgorithm::getKeyID(std::vector<uint8_t>& pid) const
{
    pid = pkid;
    return static_cast<int>(pid.size());
}

int TPKalgorithm::getSbox(std::vector<uint8_t>& sb) const
{
    sb = sbox;
    return static_cast<int>(sb.size());
}

int TPKsignature::updateFromFile(const std::u16string&) { return -3; }

std::u16string algorithmDisplayName(const std::u16string&) { return u"UNKNOWN ALGORITHM"; }
int publicKeyFamily(const std::u16string&) { return -1; }
int parsePublicKeyInfo(std::span<const uint8_t>, std::vector<uint8_t>&, std::vector<uint8_t>&) { return -1; }
int parsePrivateKeyInfo(std::span<const uint8_t>, std::vector<uint8_t>&, std::vector<uint8_t>&) { return -1; }
std::vector<uint8_t> buildPrivateKeyInfo(std::span<const uint8_t>, std::span<const uint8_t>) { return {}; }
int getCurveIndex(std::span<const uint8_t>) { return -2; }
std::u16string dstuCurveOid(int) { return {}; }
void getRandomScalar(TBigInt&, int) {}
