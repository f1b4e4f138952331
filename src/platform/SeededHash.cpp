/*
 * Hashes a string with SipHash-1-3 under a 128-bit key drawn on first use and kept for the
 * process's life. Each 8-byte word gets one compression round, the tail gets one more, and three
 * finalisation rounds follow.
 */
#include "platform/SeededHash.h"

#include <QRandomGenerator>

#include <cstdint>
#include <cstring>

namespace larkfold::platform {

namespace {

struct HashKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

const HashKey& processHashKey()
{
    // A function-local static is initialised once even with several threads, so every call in a
    // process hashes with the same key.
    static const HashKey key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    return key;
}

constexpr std::uint64_t rotateLeft(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

} // namespace

std::size_t seededHash(std::string_view path)
{
    const HashKey& key = processHashKey();
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    const auto round = [&] {
        v0 += v1;
        v1 = rotateLeft(v1, 13);
        v1 ^= v0;
        v0 = rotateLeft(v0, 32);
        v2 += v3;
        v3 = rotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotateLeft(v1, 17);
        v1 ^= v2;
        v2 = rotateLeft(v2, 32);
    };
    const char* at = path.data();
    const char* const wholeWordsEnd = at + (path.size() & ~std::size_t(7));
    for (; at != wholeWordsEnd; at += 8) {
        std::uint64_t word;
        // memcpy reads the word in host byte order and needs no alignment.
        std::memcpy(&word, at, sizeof word);
        v3 ^= word;
        round();
        v0 ^= word;
    }
    // The low byte of the length fills the top byte and the 0 to 7 leftover bytes fill the low
    // ones, so an 11-byte text hashes one word, then a tail of 3 bytes.
    std::uint64_t last = std::uint64_t(path.size()) << 56;
    for (std::size_t i = 0; i < (path.size() & 7); ++i)
        last |= std::uint64_t(static_cast<unsigned char>(at[i])) << (8 * i);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return std::size_t(v0 ^ v1 ^ v2 ^ v3);
}

} // namespace larkfold::platform
