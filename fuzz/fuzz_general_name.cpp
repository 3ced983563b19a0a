// General names: the first input byte picks the reader (one name, a list, subtrees); only
// generalnamesexception may come out, also when what was read is written and read again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "x509/generalnamesunitv3.h"

namespace {

template <class T>
void roundTrip(std::span<const uint8_t> input)
{
    try {
        const T value(input, 0);
        const auto encoded = value.getEncoded();
        const T back(encoded, 0);
        if (back.getEncoded() != encoded) std::abort();
    } catch (const generalnamesexception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::span<const uint8_t> input(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: roundTrip<TgeneralName>(input); break;
    case 1: roundTrip<Tgeneralnames>(input); break;
    default: roundTrip<TgeneralSubtrees>(input); break;
    }
    return 0;
}
