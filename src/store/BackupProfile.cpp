/*
 * Builds the fixed name sets that decide what a backup skips: drive system folders, desktop
 * clutter, the program's own marker files, and each profile's excluded names and extensions. Each
 * set is a function-local static, built on the first call and returned by reference after that.
 * Every profile adds the system names to its names, but not to its extensions.
 */
#include "store/BackupProfile.h"

#include <initializer_list>

namespace larkfold {
namespace {

// Copies each string into the set; a name given twice is stored once.
NameSet makeSet(std::initializer_list<const char*> items)
{
    NameSet set;
    for (const char* item : items)
        set.emplace(item);
    return set;
}

// Only `names` gains the system names. For example, the plain profile ends with the six system
// names and no extensions.
ProfileExclusions withSystemNames(std::initializer_list<const char*> names, std::initializer_list<const char*> extensions)
{
    ProfileExclusions result{makeSet(names), makeSet(extensions)};
    // Inserting a name that is already present leaves the set unchanged.
    result.names.insert(systemExclusionNames().begin(), systemExclusionNames().end());
    return result;
}

} // namespace

const NameSet& systemExclusionNames()
{
    // The language builds a function-local static once, even when the first calls come from
    // several threads at once.
    static const NameSet names = makeSet({".Spotlight-V100", ".Trashes", ".fseventsd", ".TemporaryItems",
                                          ".DocumentRevisions-V100", "lost+found"});
    return names;
}

bool isSystemExclusionName(std::string_view name)
{
    // The transparent hash lets a string_view be looked up without building a std::string.
    // ".Trash-1000" is not in the set, but it matches by prefix.
    return systemExclusionNames().contains(name) || name.starts_with(kTrashFolderPrefix);
}

const NameSet& desktopClutterFileNames()
{
    static const NameSet names = makeSet({".DS_Store", "Thumbs.db", "desktop.ini"});
    return names;
}

const NameSet& larkfoldMarkerFileNames()
{
    // The names come from the header's string_view constants, so they are converted to std::string
    // here rather than passed through makeSet.
    static const NameSet names{std::string(kCheckpointFileName), std::string(kHashesFileName),
                               std::string(kLastCheckFileName), std::string(kLockFileName)};
    return names;
}

const ProfileExclusions& exclusions(BackupProfile profile)
{
    // The first call builds all five sets, whichever profile it asks for.
    static const ProfileExclusions plain = withSystemNames({}, {});
    static const ProfileExclusions film = withSystemNames(
        {"Render Files", "Audio Render Files", "Optimized Media", "Proxy Media", "Transcoded Media",
         "Common Cache Files", "Adobe Premiere Pro Auto-Save", "Adobe Premiere Pro Preview Files",
         "Adobe After Effects Auto-Save", "Adobe Audition Auto-Save", "Media Cache", "Media Cache Files",
         "CacheClip", "Optimized Clips"},
        {"pek", "cfa", "ims", "mpgindex", "tmp"});
    static const ProfileExclusions photography = withSystemNames(
        {"Previews.lrdata", "Smart Previews.lrdata", "Helper.lrdata", "Cache", "Proxies", "Thumbnails"},
        {"lrdata"});
    static const ProfileExclusions music = withSystemNames({"Freeze Files", "Bounces", "Movie Files"}, {"asd"});
    static const ProfileExclusions developer = withSystemNames(
        {"node_modules", ".next", ".nuxt", ".turbo", ".vercel", "__pycache__", ".pytest_cache", ".mypy_cache", ".tox",
         "venv", ".venv", "env", ".env", ".gradle", "target", "vendor", "build", "dist", "out", "bin", "obj",
         "DerivedData", ".swiftpm", ".cache", ".turbo-cache", ".bundle", "tmp", "Pods"},
        {"pyc", "pyo", "o", "obj", "class", "swiftmodule", "swiftdoc", "dSYM", "log"});

    // The standard and documents profiles share one set.
    switch (profile) {
    case BackupProfile::standard:
    case BackupProfile::documents: return plain;
    case BackupProfile::film: return film;
    case BackupProfile::photography: return photography;
    case BackupProfile::music: return music;
    case BackupProfile::developer: return developer;
    }
    // Reached only for a value outside the enumerators, such as a cast integer; it falls back to
    // the plain set.
    return plain;
}

} // namespace larkfold
