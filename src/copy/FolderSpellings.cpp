/*
 * Answers, for folders under one root, which listed name a drive would take for a given name,
 * reading each folder from the drive only once. listing() reads a folder on its first request and
 * keeps it for the rest of the run. Each Listing holds its names in listing order and three maps
 * from a key to the positions holding it: canonical, case-folded and upper-cased. renamed and
 * removed keep a cached listing in step with the run's own changes. A removed name is emptied
 * rather than erased, so the positions stored in the maps stay valid. otherSpellingIn skips the
 * cache and compares every name of one open folder directly.
 */
#include "copy/FolderSpellings.h"

#include "copy/NameFolding.h"

#include <limits>

namespace larkfold {
namespace {

// Built once, on first use, and shared, so keys made when indexing and keys made when looking up
// come from the same folding.
const NameFolding& caseFolded()
{
    static const NameFolding folding(NameFolding::CaseRule::caseFold, true, true);
    return folding;
}

const NameFolding& upperCased()
{
    static const NameFolding folding(NameFolding::CaseRule::upperCase, true, true);
    return folding;
}

} // namespace

FolderSpellings::Listing::Listing(std::vector<std::string> names) : m_names(std::move(names))
{
    for (std::uint32_t position = 0; position < m_names.size(); ++position)
        index(position);
}

void FolderSpellings::Listing::index(std::uint32_t position)
{
    const std::string& name = m_names[position];
    // Positions are appended in increasing order, here and through add, so each vector stays
    // ascending; otherSpelling relies on that to stop at its first match.
    m_canonical[NameFolding::canonicalKey(name)].push_back(position);
    m_folded[caseFolded().key(name)].push_back(position);
    m_upperCased[upperCased().key(name)].push_back(position);
}

bool FolderSpellings::Listing::holds(std::string_view name) const
{
    const auto found = m_canonical.find(NameFolding::canonicalKey(name));
    if (found == m_canonical.end())
        return false;
    // Removed names linger as empty strings under their old keys, so a key match alone does not
    // prove the name is still there.
    for (const std::uint32_t position : found->second) {
        if (!m_names[position].empty())
            return true;
    }
    return false;
}

std::optional<FolderSpellings::Spelling> FolderSpellings::Listing::otherSpelling(std::string_view name) const
{
    std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
    // Walks one key's positions in ascending order and takes the first live name spelled
    // differently, if it comes before the best found so far. For names ["Foo", "foo", "FOO"] asked
    // about "foo", the folded pass gives position 0.
    const auto earliest = [&](const Positions& positions, const std::string& key) {
        const auto found = positions.find(key);
        if (found == positions.end())
            return;
        for (const std::uint32_t position : found->second) {
            const std::string& other = m_names[position];
            if (position < first && !other.empty() && other != name) {
                first = position;
                return;
            }
        }
    };
    // The two foldings can join different pairs of names, so both are tried and the earlier
    // position wins.
    earliest(m_folded, caseFolded().key(name));
    earliest(m_upperCased, upperCased().key(name));
    if (first == std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return Spelling{m_names[first], first};
}

void FolderSpellings::Listing::add(std::string_view name)
{
    m_names.emplace_back(name);
    index(std::uint32_t(m_names.size() - 1));
}

void FolderSpellings::Listing::remove(std::string_view name)
{
    // Only exact byte matches are cleared, found through the folded key. A canonically equivalent
    // but differently encoded spelling stays.
    const auto found = m_folded.find(caseFolded().key(name));
    if (found == m_folded.end())
        return;
    for (const std::uint32_t position : found->second) {
        if (m_names[position] == name)
            m_names[position].clear();
    }
}

platform::PosixResult<FolderSpellings::Listing*> FolderSpellings::listing(std::string_view parent)
{
    // References to values of an unordered_map survive rehashing, so the returned pointer stays
    // valid while other folders are added.
    if (const auto known = m_listings.find(parent); known != m_listings.end())
        return &known->second;
    const auto folder = m_fileSystem.openDirectory(m_root, std::string(parent));
    // A failure is not cached: the next question about this folder tries the drive again.
    if (!folder)
        return folder.error();
    auto names = m_fileSystem.listDirectory(*folder);
    if (!names)
        return names.error();
    return &m_listings.try_emplace(std::string(parent), std::move(*names)).first->second;
}

bool FolderSpellings::holds(std::string_view parent, std::string_view name)
{
    const auto folder = listing(parent);
    // A folder that cannot be listed counts as not holding the name.
    return folder && (*folder)->holds(name);
}

platform::PosixResult<std::optional<FolderSpellings::Spelling>>
FolderSpellings::otherSpelling(std::string_view parent, std::string_view name)
{
    const auto folder = listing(parent);
    if (!folder)
        return folder.error();
    return (*folder)->otherSpelling(name);
}

std::optional<std::string> FolderSpellings::otherSpellingIn(platform::FileSystem& fileSystem,
                                                            const platform::Directory& folder, std::string_view name)
{
    // A listing failure reads as "no other spelling".
    const auto names = fileSystem.listDirectory(folder);
    if (!names)
        return std::nullopt;
    const std::string foldedKey = caseFolded().key(name);
    const std::string upperKey = upperCased().key(name);
    // The first such name in listing order wins.
    for (const std::string& other : *names) {
        if (other != name && (caseFolded().key(other) == foldedKey || upperCased().key(other) == upperKey))
            return other;
    }
    return std::nullopt;
}

void FolderSpellings::renamed(std::string_view parent, std::string_view from, std::string_view to)
{
    const auto folder = m_listings.find(parent);
    // A folder not yet listed needs no update: the drive shows the change when it is first read.
    if (folder == m_listings.end())
        return;
    // Remove comes before add, so renaming a name to itself leaves it present once, at a new
    // position.
    folder->second.remove(from);
    folder->second.add(to);
}

void FolderSpellings::removed(std::string_view parent, std::string_view name)
{
    if (const auto folder = m_listings.find(parent); folder != m_listings.end())
        folder->second.remove(name);
}

} // namespace larkfold
