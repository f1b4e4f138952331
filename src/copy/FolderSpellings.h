#pragma once

// The names the folders of a backup hold, as the drive's listing spells them, for telling which of
// them the drive takes for a name it is asked about. Each folder is listed once, the first time
// it is asked about, and that listing serves every name in it: a folder of thousands of names
// spelled otherwise costs one listing, not one per name. Listed, not looked up: a drive's driver
// may answer a look-up of one spelling from what it found there under another before that left
// (exfat-fuse and fusefat do).

#include "platform/FileSystem.h"
#include "platform/SeededHash.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace larkfold {

class FolderSpellings {
public:
    FolderSpellings(platform::FileSystem& fileSystem, const platform::Directory& root)
        : m_fileSystem(fileSystem), m_root(root)
    {
    }

    // A name of a folder, and its place in the folder's listing.
    struct Spelling {
        std::string name;
        std::size_t place = 0;
    };

    // The first name in the folder `parent` (relative to the root, "" for the root itself), other
    // than `name`, that a drive by the look of it takes for `name`: one that either way of folding
    // case joins with it, normalisation and trailing dots folded too. The folder's error when it
    // cannot be listed.
    platform::PosixResult<std::optional<Spelling>> otherSpelling(std::string_view parent, std::string_view name);

    // The same for one folder already open, listed for this question alone.
    static std::optional<std::string> otherSpellingIn(platform::FileSystem& fileSystem,
                                                      const platform::Directory& folder, std::string_view name);

    // Whether the folder `parent` holds `name` spelled so, canonically equivalent spellings
    // (precomposed or decomposed accents) counting as one. False where it cannot be listed.
    bool holds(std::string_view parent, std::string_view name);

    // What the run changed in a folder since it was listed.
    void renamed(std::string_view parent, std::string_view from, std::string_view to);
    void removed(std::string_view parent, std::string_view name);

private:
    // One folder's names in the listing's order, found by their keys.
    class Listing {
    public:
        explicit Listing(std::vector<std::string> names);
        bool holds(std::string_view name) const;
        std::optional<Spelling> otherSpelling(std::string_view name) const;
        void add(std::string_view name);
        void remove(std::string_view name);

    private:
        using Positions = std::unordered_map<std::string, std::vector<std::uint32_t>, platform::SeededStringHash,
                                             std::equal_to<>>;
        void index(std::uint32_t position);

        std::vector<std::string> m_names; // a removed name stays, emptied, to keep the positions
        Positions m_canonical;
        Positions m_folded;
        Positions m_upperCased;
    };

    platform::PosixResult<Listing*> listing(std::string_view parent);

    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_root;
    std::unordered_map<std::string, Listing, platform::SeededStringHash, std::equal_to<>> m_listings;
};

} // namespace larkfold
