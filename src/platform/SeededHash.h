#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace larkfold::platform {

// A string hash under a key drawn once per process (SipHash-1-3). For tables keyed by names or
// paths read from a drive that anyone may have prepared: std::hash has the same seed in every
// process, so names chosen to share one slot would make every lookup walk them all.
std::size_t seededHash(std::string_view text);

// The same as a hasher for the unordered containers; looks up by string_view as well.
struct SeededStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return seededHash(text); }
    std::size_t operator()(const std::string& text) const { return seededHash(text); }
};

} // namespace larkfold::platform
