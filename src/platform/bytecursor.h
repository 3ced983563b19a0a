#pragma once
// The one bounds-checked view every reader uses: all positions and lengths taken from input
// are checked here, overflow-safe, before any byte is touched.
#include <cstddef>
#include <cstdint>
#include <span>

// Are `count` bytes available at `pos` in a buffer of `size` bytes? (negative values: no)
constexpr bool bytesAvailable(std::size_t size, long long pos, long long count)
{
    if (pos < 0 || count < 0) return false;
    const auto upos = static_cast<unsigned long long>(pos);
    const auto ucount = static_cast<unsigned long long>(count);
    return upos <= size && ucount <= size - upos;
}

class TByteCursor {
public:
    TByteCursor() = default;
    explicit TByteCursor(std::span<const uint8_t> data, std::size_t pos = 0) : fdata(data), fpos(pos) {}

    std::span<const uint8_t> data() const { return fdata; }
    std::size_t pos() const { return fpos; }
    std::size_t remaining() const { return fpos <= fdata.size() ? fdata.size() - fpos : 0; }
    bool empty() const { return remaining() == 0; }
    bool has(long long count) const { return bytesAvailable(fdata.size(), static_cast<long long>(fpos), count); }

    // Each reader returns false (and leaves the cursor where it was) when the data runs out.
    bool readByte(uint8_t& out)
    {
        if (!has(1)) return false;
        out = fdata[fpos++];
        return true;
    }
    bool peekByte(uint8_t& out) const
    {
        if (!has(1)) return false;
        out = fdata[fpos];
        return true;
    }
    bool readBytes(std::size_t count, std::span<const uint8_t>& out)
    {
        if (!has(static_cast<long long>(count))) return false;
        out = fdata.subspan(fpos, count);
        fpos += count;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (!has(static_cast<long long>(count))) return false;
        fpos += count;
        return true;
    }
    bool seek(std::size_t pos)
    {
        if (pos > fdata.size()) return false;
        fpos = pos;
        return true;
    }
    // Big-endian unsigned value of `count` (1..4) bytes.
    bool readUint(std::size_t count, uint32_t& out)
    {
        if (count == 0 || count > 4 || !has(static_cast<long long>(count))) return false;
        uint32_t v = 0;
        for (std::size_t i = 0; i < count; ++i) v = (v << 8) | fdata[fpos + i];
        fpos += count;
        out = v;
        return true;
    }

private:
    std::span<const uint8_t> fdata;
    std::size_t fpos = 0;
};
