#include "platform/SiblingTemporary.h"

#include "platform/FileSystemShared.h"
#include "platform/Utf8.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/random.h>

namespace larkfold::platform {

namespace {

constexpr std::size_t kNameMaxBytes = 255;
constexpr std::size_t kRandomHexDigits = 8;

// Temporary names need to differ from each other and be hard to guess ahead, not to be secret:
// one random seed per process, then a counter through a mixing function, rather than a system
// call per name. A name that is taken anyway fails the exclusive create and is drawn again.
std::uint32_t randomWord()
{
    static const std::uint64_t seed = [] {
        std::uint64_t value = 0;
        if (::getrandom(&value, sizeof value, 0) != sizeof value)
            value = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return value;
    }();
    static std::atomic<std::uint64_t> counter{0};
    // splitmix64
    std::uint64_t z = seed + (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 32);
}

} // namespace

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    while (!path.empty() && (!path.has_filename() || path.filename() == "."))
        path = path.parent_path();
    return path;
}

std::filesystem::path siblingTemporary(const std::filesystem::path& relative)
{
    const auto path = withoutTrailingSeparator(relative);
    return path.parent_path() / temporaryNameFor(path.filename().native());
}

std::string temporaryNameFor(std::string_view finalName)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(kTemporaryPrefix);
    std::uint32_t word = randomWord();
    for (std::size_t i = 0; i < kRandomHexDigits; ++i, word >>= 4)
        name += kHex[word & 0xF];
    name += '-';
    return prefixedName(name, finalName);
}

std::string prefixedName(std::string_view prefix, std::string_view name)
{
    std::string result(prefix);
    const std::size_t room = kNameMaxBytes > prefix.size() ? kNameMaxBytes - prefix.size() : 0;
    if (name.size() <= room)
        return result.append(name);
    std::string_view kept = cutBeforeCharacter(name, room);
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' '))
        kept.remove_suffix(1);
    return result.append(kept);
}

} // namespace larkfold::platform
