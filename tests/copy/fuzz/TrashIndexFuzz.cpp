// Fuzz target: a trash index as anyone may have written it on a drive. Whatever its bytes, reading
// it ends, and what it says of a path never leads anywhere but that path with at most one of its
// names changed (the one the trash renamed): never into another folder, never up.

#include "copy/TrashIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Names joined by single "/", as the paths a listing of the trash asks about are.
bool isPlain(std::string_view path)
{
    const auto parts = components(path);
    return std::none_of(parts.begin(), parts.end(),
                        [](std::string_view part) { return part.empty() || part == "." || part == ".."; });
}

bool leadsOnlyWhereAsked(std::string_view asked, std::string_view origin)
{
    const auto askedParts = components(asked);
    const auto originParts = components(origin);
    if (askedParts.size() != originParts.size())
        return false;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < originParts.size(); ++i)
        changed += originParts[i] != askedParts[i] ? 1 : 0;
    return changed <= 1 && isPlain(origin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const larkfold::TrashIndex index = larkfold::TrashIndex::parse(bytes);
    // Every path a line names, as it stands, and something inside it.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        const std::string_view path = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        for (const std::string& asked : {std::string(path), std::string(path) + "/inside"}) {
            const auto origin = isPlain(asked) ? index.originOf(asked) : std::nullopt;
            if (origin && !leadsOnlyWhereAsked(asked, origin->pathInBackup))
                std::abort();
        }
    }
    return 0;
}
