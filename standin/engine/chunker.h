#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessellor {

// Content-defined chunking with a gear rolling hash: a boundary falls where the hash of
// the last 64 bytes has its top bits clear, so an insertion early in a file moves only
// the boundaries near it and the rest of the file still deduplicates. Chunks are at
// least kMinSize (except a file's last one), at most kMaxSize, about 1.25 MiB on average.
class Chunker {
public:
    static constexpr size_t kMinSize = 256 * 1024;
    static constexpr size_t kMaxSize = 4 * 1024 * 1024;

    explicit Chunker(uint64_t seed);

    // Length of the next chunk at the start of `data`, or 0 when more data is needed to
    // decide (only when !atEnd). With atEnd, every byte ends up in some chunk.
    size_t NextCut(const uint8_t* data, size_t size, bool atEnd) const;

private:
    std::array<uint64_t, 256> m_gear{};
};

}  // namespace tessellor
