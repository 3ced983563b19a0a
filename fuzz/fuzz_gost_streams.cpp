// Streaming consistency of GOST 34.311-95 and GOST 28147-89: the input gives a key, an IV, split
// points and a message. Hashing in pieces must equal hashing in one piece, CFB must keep the length
// and decrypt back, ECB must pad to whole blocks and decrypt back. None of these operations has a
// declared failure for well-sized keys, so any exception or mismatch aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

namespace {

// Feeds msg in pieces whose sizes come from the split bytes.
template <class Sink>
void feedSplit(Sink&& sink, const std::vector<uint8_t>& msg, const uint8_t* splits, std::size_t nsplits)
{
    std::size_t pos = 0, k = 0;
    while (pos < msg.size()) {
        // Empty pieces are fed too, but every round of the split table advances by at least one octet.
        std::size_t n = nsplits ? splits[k % nsplits] % 80 : msg.size();
        if (nsplits && k % nsplits == nsplits - 1 && n == 0) n = 1;
        ++k;
        if (n > msg.size() - pos) n = msg.size() - pos;
        sink(msg.data() + pos, n);
        pos += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 41) return 0;
    const uint8_t flags = data[0];
    const std::vector<uint8_t> key(data + 1, data + 33);
    const std::vector<uint8_t> iv(data + 33, data + 41);
    const std::size_t nsplits = size > 41 ? data[41] % 8 : 0;
    const uint8_t* splits = data + 42;
    const std::size_t start = 42 + nsplits;
    if (start > size) return 0;
    const std::vector<uint8_t> msg(data + start, data + size);
    const TPackedSbox& sbox = (flags & 1) ? gostTestSbox : gostDefaultSbox;

    try {
        Tgosthash whole(sbox, key), pieces(sbox, key);
        whole.update(msg);
        feedSplit([&](const uint8_t* p, std::size_t n) { pieces.update(p, n); }, msg, splits, nsplits);
        if (whole.doFinal() != pieces.doFinal()) abort();

        TgostcipherCFB enc(key, 0, iv, sbox), dec(key, 1, iv, sbox);
        feedSplit([&](const uint8_t* p, std::size_t n) { enc.update(p, n); }, msg, splits, nsplits);
        const std::vector<uint8_t> ct = enc.DoFinal();
        if (ct.size() != msg.size()) abort();
        feedSplit([&](const uint8_t* p, std::size_t n) { dec.update(p, n); }, ct, splits, nsplits);
        if (dec.DoFinal() != msg) abort();

        Tgostcipher ecbEnc(key, 0, sbox), ecbDec(key, 1, sbox);
        feedSplit([&](const uint8_t* p, std::size_t n) { ecbEnc.update(p, n); }, msg, splits, nsplits);
        const std::vector<uint8_t> ect = ecbEnc.DoFinal();
        if (ect.size() != (msg.size() / 8 + 1) * 8) abort();
        ecbDec.update(ect);
        if (ecbDec.DoFinal() != msg) abort();
    } catch (...) {
        abort();
    }
    return 0;
}
