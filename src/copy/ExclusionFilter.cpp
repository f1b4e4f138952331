/*
 * Decides whether a walked entry is left out of a backup by its name, using sets of exact names,
 * name prefixes, star patterns and extensions. `forProfile` builds the filter from the default
 * sets plus the profile's own, and records the editors whose caches the profile skips.
 * `shouldExclude` tries exact names and prefixes on every entry, but patterns and extensions only
 * on files. For a tree entry it also drops an editor cache found beside that editor's project
 * file.
 */
#include "copy/ExclusionFilter.h"

#include "copy/FileNames.h"
#include "copy/PackageTables.h"
#include "platform/TreeWalker.h"

#include <algorithm>

namespace larkfold {
namespace {

// `loweredName` and `loweredPattern` are both lower case already.
bool matchesLowered(std::string_view loweredName, std::string_view loweredPattern)
{
    // Without a star the pattern must equal the whole lowered name, so "thumbs.db" matches only
    // that name.
    if (loweredPattern.find('*') == std::string_view::npos)
        return loweredName == loweredPattern;

    // A pattern that does not begin or end with a star pins its first or last part to that end of
    // the name.
    const bool anchoredStart = loweredPattern.front() != '*';
    const bool anchoredEnd = loweredPattern.back() != '*';
    std::size_t cursor = 0;
    std::size_t partStart = 0;
    // Each star-free part is searched for from just past the previous match. For ".env.*.local" on
    // ".env.dev.local", ".env." is found at 0, and ".local" is found at 8, ending at the name's
    // length of 14.
    for (std::size_t index = 0;; ++index) {
        const std::size_t star = loweredPattern.find('*', partStart);
        const bool last = star == std::string_view::npos;
        const std::string_view part =
            loweredPattern.substr(partStart, last ? std::string_view::npos : star - partStart);
        // An empty part comes from a leading, trailing or doubled star and matches anything.
        if (!part.empty()) {
            const std::size_t found = loweredName.find(part, cursor);
            if (found == std::string_view::npos)
                return false;
            if (index == 0 && anchoredStart && found != 0)
                return false;
            if (last && anchoredEnd && found + part.size() != loweredName.size())
                return false;
            cursor = found + part.size();
        }
        if (last)
            return true;
        partStart = star + 1;
    }
}

} // namespace

ExclusionFilter::ExclusionFilter(NameSet excludedNames, NameSet excludedFilePatterns, NameSet excludedExtensions,
                                 BackupProfile profile, std::vector<std::string> excludedNamePrefixes)
    : m_names(std::move(excludedNames))
    , m_patterns(std::move(excludedFilePatterns))
    , m_extensions(std::move(excludedExtensions))
    , m_profile(profile)
    , m_prefixes(std::move(excludedNamePrefixes))
{
    // The patterns are lowered once here, so each call lowers only the name.
    for (const std::string& pattern : m_patterns)
        m_loweredPatterns.push_back(lowerCased(pattern));
}

// Profile names are added to the defaults. Patterns are the defaults alone, extensions are the
// profile's alone, and the trash prefix is the only name prefix.
ExclusionFilter ExclusionFilter::forProfile(BackupProfile profile)
{
    const ProfileExclusions& sets = exclusions(profile);
    NameSet names = defaultExcludedNames();
    names.insert(sets.names.begin(), sets.names.end());
    ExclusionFilter filter(std::move(names), defaultExcludedPatterns(), sets.extensions, profile,
                           {std::string(kTrashFolderPrefix)});
    for (const EditorProject& editor : editorProjects()) {
        if (editor.kind == profile && editor.keepsCaches())
            filter.m_cachingEditors.push_back(&editor);
    }
    return filter;
}

const NameSet& ExclusionFilter::defaultExcludedNames()
{
    // Looked up exactly, so the case of a name matters here, unlike for patterns.
    static const NameSet names{".git",        ".svn",          ".hg",         "node_modules",     ".npm",
                               ".yarn",       "DerivedData",   "build",       "Build",            "Pods",
                               ".cocoapods",  ".DS_Store",     ".Spotlight-V100", ".Trashes",     ".fseventsd",
                               "__pycache__", ".pytest_cache", ".mypy_cache", ".env.local",       ".Larkfold-Trash"};
    return names;
}

const NameSet& ExclusionFilter::defaultExcludedPatterns()
{
    static const NameSet patterns{"*.xcuserstate", ".env.*.local", "Thumbs.db", "desktop.ini"};
    return patterns;
}

bool ExclusionFilter::shouldExclude(std::string_view name, bool isDirectory) const
{
    if (m_names.contains(name))
        return true;
    for (const std::string& prefix : m_prefixes) {
        if (name.starts_with(prefix))
            return true;
    }
    // A folder is excluded only by exact name or prefix. Patterns and extensions apply to files.
    if (isDirectory)
        return false;
    if (!m_loweredPatterns.empty()) {
        const std::string loweredName = lowerCased(name);
        for (const std::string& pattern : m_loweredPatterns) {
            if (matchesLowered(loweredName, pattern))
                return true;
        }
    }
    const std::string_view extension = pathExtension(name);
    // The extension is lowered before lookup, so the extension set is matched regardless of case.
    return !extension.empty() && m_extensions.contains(lowerCased(extension));
}

bool ExclusionFilter::shouldExclude(const platform::TreeEntry& entry) const
{
    return shouldExclude(entry.name(), entry.type() == platform::EntryType::directory) || isEditorCache(entry);
}

bool ExclusionFilter::isEditorCache(const platform::TreeEntry& entry) const
{
    const std::string_view name = entry.name();
    const bool isDirectory = entry.type() == platform::EntryType::directory;
    for (const EditorProject* editor : m_cachingEditors) {
        // Folders are looked up among the editor's cache folders and files among its cache files.
        // A match counts only when the entry's folder also lists one of that editor's project
        // files.
        const auto& caches = isDirectory ? editor->cacheFolders : editor->cacheFiles;
        if (std::find(caches.begin(), caches.end(), name) != caches.end()
            && entry.folderListsFile([editor](std::string_view sibling) { return editor->isProjectFile(sibling); }))
            return true;
    }
    return false;
}

bool ExclusionFilter::matches(std::string_view name, std::string_view pattern)
{
    // Lowers both sides, so callers may pass a pattern in any case.
    return matchesLowered(lowerCased(name), lowerCased(pattern));
}

} // namespace larkfold
