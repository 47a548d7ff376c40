#include "chunker.h"

namespace tessellor {
namespace {

// Top 20 bits: one boundary per MiB on average past the minimum size. The top bits of a
// gear hash depend on the last 64 bytes, the low ones on the last few only.
constexpr uint64_t kMask = 0xFFFFF00000000000ULL;

uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

Chunker::Chunker(uint64_t seed)
{
    uint64_t state = seed;
    for (auto& value : m_gear)
        value = SplitMix64(state);
}

size_t Chunker::NextCut(const uint8_t* data, size_t size, bool atEnd) const
{
    if (size <= kMinSize)
        return atEnd ? size : 0;
    const size_t limit = size < kMaxSize ? size : kMaxSize;
    uint64_t hash = 0;
    for (size_t i = kMinSize; i < limit; ++i) {
        hash = (hash << 1) + m_gear[data[i]];
        if ((hash & kMask) == 0)
            return i + 1;
    }
    if (limit == kMaxSize)
        return kMaxSize;
    return atEnd ? size : 0;
}

}  // namespace tessellor
