/*
 * Suggests a backup profile by scoring signs of each kind of work and taking the top score if it
 * reaches a threshold. scoreFolder matches folder names, developer marker files, developer bundle
 * extensions and editor project files in a folder, and in up to descentLimit of its sub-folders
 * when it is the top level. The folder recommendation uses that score alone. The files
 * recommendation adds package-extension hits and a byte-share bonus backed by that evidence.
 * recommendProfileForScan feeds it a scan's names, sizes and root, with listFolder as the lister.
 */
#include "copy/ProfileRecommender.h"

#include "copy/FileNames.h"
#include "copy/PackageTables.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace larkfold {

namespace {

// One top-level sign (20) meets the folder threshold alone, one nested sign (12) doesn't, and two
// in different sub-folders (24) do. For files the threshold of 40 needs one package hit, or a
// top-level sign plus a byte bonus of at least 20.
constexpr double kTopLevelWeight = 20.0;
constexpr double kNestedWeight = 12.0;
constexpr double kPackageHitScore = 40.0;
constexpr double kFolderThreshold = 20.0;
constexpr double kFilesThreshold = 40.0;
constexpr double kShareBonusCap = 25.0;

using Table = std::map<std::string, BackupProfile, std::less<>>;

// Matched on a listed file's lower-cased extension; each hit adds kPackageHitScore to its kind.
const Table& packageExtensionProfiles()
{
    static const Table table{
        {"fcpbundle", BackupProfile::film},         {"fcpevent", BackupProfile::film},
        {"fcpproject", BackupProfile::film},        {"logicx", BackupProfile::music},
        {"band", BackupProfile::music},             {"photoslibrary", BackupProfile::photography},
        {"aplibrary", BackupProfile::photography},  {"lrlibrary", BackupProfile::photography},
    };
    return table;
}

const Table& profileFolderNames()
{
    // Matched on the whole folder name, with case as written.
    static const Table table{
        {"Render Files", BackupProfile::film},
        {"Optimized Media", BackupProfile::film},
        {"Proxy Media", BackupProfile::film},
        {"Adobe Premiere Pro Auto-Save", BackupProfile::film},
        {"Media Cache", BackupProfile::film},
        {"CacheClip", BackupProfile::film},
        {"Previews.lrdata", BackupProfile::photography},
        {"Smart Previews.lrdata", BackupProfile::photography},
        {"Freeze Files", BackupProfile::music},
        // Ardour keeps a session's recordings there; no other program names a folder so.
        {"interchange", BackupProfile::music},
        {"node_modules", BackupProfile::developer},
        {".git", BackupProfile::developer},
        {"DerivedData", BackupProfile::developer},
        {"Pods", BackupProfile::developer},
        {"__pycache__", BackupProfile::developer},
        {".gradle", BackupProfile::developer},
        {".swiftpm", BackupProfile::developer},
        {"target", BackupProfile::developer},
        {"vendor", BackupProfile::developer},
    };
    return table;
}

const Table& developerMarkerFiles()
{
    // Matched on a file's whole name with case as written, so "makefile" is not a sign.
    static const Table table = [] {
        Table markers;
        for (const char* name : {"Package.swift", "Podfile", "package.json", "yarn.lock", "pnpm-lock.yaml",
                                 "pyproject.toml", "requirements.txt", "Pipfile", "Cargo.toml", "go.mod", "pom.xml",
                                 "build.gradle", "build.gradle.kts", "Gemfile", "Makefile", "CMakeLists.txt"})
            markers.emplace(name, BackupProfile::developer);
        return markers;
    }();
    return table;
}

const std::set<std::string, std::less<>>& developerBundleExtensions()
{
    // Matched on a folder's lower-cased extension, so "App.XcodeProj" counts.
    static const std::set<std::string, std::less<>> extensions{"xcodeproj", "xcworkspace", "playground"};
    return extensions;
}

// The extension sets of the byte count, in the order they are tried.
struct MediaSet {
    std::set<std::string, std::less<>> extensions;
    BackupProfile profile;
    bool countsHalf;
};

const std::vector<MediaSet>& mediaSets()
{
    // The first set that lists an extension takes the file, so tiff and tif count as film and
    // never reach the photography set that also lists them.
    static const std::vector<MediaSet> sets{
        {{"mov", "mp4", "m4v", "mkv", "avi", "wmv", "mxf", "r3d", "braw", "ari", "arw", "raw", "dpx", "exr", "tiff",
          "tif", "prores", "dnxhd", "dnxhr"},
         BackupProfile::film, false},
        {{cameraRawExtensions().begin(), cameraRawExtensions().end()}, BackupProfile::photography, false},
        {{"jpg", "jpeg", "heic", "heif", "png", "psd", "psb", "tiff", "tif"}, BackupProfile::photography, true},
        {{"wav", "aif", "aiff", "flac", "alac", "caf", "mp3", "m4a", "ogg", "opus"}, BackupProfile::music, false},
        {{"swift", "m",    "h",    "mm",    "c",    "cpp",  "cc",    "hpp",  "js",   "jsx",  "ts",   "tsx",
          "vue",   "svelte", "py", "rb",    "go",   "rs",   "java",  "kt",   "scala", "clj", "php",  "lua",
          "pl",    "sh",   "bash", "zsh",   "json", "yaml", "yml",   "toml", "xml",  "gradle", "podspec", "lock"},
         BackupProfile::developer, false},
        {{"pdf", "doc", "docx", "rtf", "rtfd", "txt", "md", "pages", "numbers", "key", "xls", "xlsx", "ppt", "pptx",
          "odt", "ods", "odp"},
         BackupProfile::documents, false},
    };
    return sets;
}

std::string lowercasedExtension(std::string_view name)
{
    return lowerCased(pathExtension(name));
}

BackupProfile bestProfile(const ProfileScores& scores, double threshold)
{
    // Uses strict >, so among equal scores the first in iteration order wins. No scores, or a best
    // score below the threshold, gives standard.
    std::optional<std::pair<BackupProfile, double>> best;
    for (const auto& [profile, score] : scores)
        if (!best || score > best->second)
            best = {profile, score};
    return best && best->second >= threshold ? best->first : BackupProfile::standard;
}

double shareBonus(double share)
{
    // In this order, so the bonus is exactly 20.0 at a share of 0.65.
    double t = share - 0.5;
    t = t + t;
    t = t + 0.5;
    t = t * kShareBonusCap;
    // That is (share − 0.5) × 2 + 0.5, times 25: a share of 0.5 gives 12.5, and 0.75 or more is
    // held at the cap of 25.
    return std::min(t, kShareBonusCap);
}

} // namespace

std::optional<std::vector<FolderListingEntry>> listFolder(const std::filesystem::path& folder)
{
    // Returns none when the folder can't be opened; a read error ends the listing with what was
    // read so far.
    DIR* stream = ::opendir(folder.c_str());
    if (!stream)
        return std::nullopt;
    std::vector<FolderListingEntry> entries;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The listing's own type where it gives one: looking at each entry would cost a call apiece.
        bool isDirectory = entry->d_type == DT_DIR;
        // Only an unknown type is stat'ed, without following links, so a link to a folder is never
        // a folder here.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isDirectory = ::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                       && S_ISDIR(status.st_mode);
        }
        entries.push_back({std::string(name), isDirectory});
    }
    ::closedir(stream);
    return entries;
}

std::optional<std::int64_t> regularFileSize(const std::filesystem::path& file)
{
    struct stat status {};
    // lstat, so a link (even to a file) and anything not a regular file has no size.
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

void scoreFolder(const std::filesystem::path& folder, bool nested, const FolderLister& lister, ProfileScores& scores,
                 int descentLimit)
{
    const auto entries = lister(folder);
    if (!entries)
        return;
    const double weight = nested ? kNestedWeight : kTopLevelWeight;
    // A sub-folder is one piece of the whole: however many signs of one kind it holds (a small git
    // repository with its package.json, Makefile and node_modules), it counts once for that kind.
    // An editor's project files count once in any folder, so a folder of GIMP images is one hit.
    std::set<BackupProfile> counted;
    // At the top level only once-kinds are deduplicated: node_modules, .git and package.json there
    // give developer 60, but only 12 inside a sub-folder.
    const auto add = [&](BackupProfile profile, bool once) {
        if ((nested || once) && !counted.insert(profile).second)
            return;
        scores[profile] += weight;
    };
    int descents = 0;
    for (const FolderListingEntry& entry : *entries) {
        if (entry.isDirectory) {
            if (const auto hit = profileFolderNames().find(entry.name); hit != profileFolderNames().end())
                add(hit->second, false);
            if (developerBundleExtensions().contains(lowercasedExtension(entry.name)))
                add(BackupProfile::developer, false);
            // Every sub-folder counts toward the limit, matched or not.
            if (!nested && descents < descentLimit) {
                // A nested call never descends, so only the top folder's first descentLimit
                // sub-folders, in listing order, are looked into.
                scoreFolder(folder / entry.name, true, lister, scores, descentLimit);
                ++descents;
            }
        } else if (const auto marker = developerMarkerFiles().find(entry.name); marker != developerMarkerFiles().end()) {
            add(marker->second, false);
        } else if (const auto project = editorProjectProfile(entry.name)) {
            add(*project, true);
        }
    }
}

BackupProfile recommendProfileForFolder(const std::filesystem::path& folder, const FolderLister& lister)
{
    ProfileScores scores;
    scoreFolder(folder, false, lister, scores);
    return bestProfile(scores, kFolderThreshold);
}

BackupProfile recommendProfileForFiles(const std::vector<std::filesystem::path>& entries,
                                       const std::filesystem::path& folder, const FolderLister& lister,
                                       const FileSizeReader& sizeOf)
{
    return recommendProfileForFiles(
        entries.size(),
        [&](std::size_t index) {
            // Viewed in place: filename() would make a path that is gone once the view is used.
            const std::string_view text = entries[index].native();
            const std::size_t slash = text.rfind('/');
            return slash == std::string_view::npos ? text : text.substr(slash + 1);
        },
        [&](std::size_t index) { return sizeOf(entries[index]); }, folder, lister);
}

BackupProfile recommendProfileForFiles(std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt,
                                       const std::function<std::optional<std::int64_t>(std::size_t)>& sizeAt,
                                       const std::filesystem::path& folder, const FolderLister& lister)
{
    if (count == 0)
        return BackupProfile::standard;

    ProfileScores scores;
    std::set<BackupProfile> evidence;
    for (std::size_t index = 0; index < count; ++index) {
        // Each listed package counts separately, so two of one kind give 80.
        const auto hit = packageExtensionProfiles().find(lowercasedExtension(nameAt(index)));
        if (hit != packageExtensionProfiles().end()) {
            scores[hit->second] += kPackageHitScore;
            evidence.insert(hit->second);
        }
    }

    ProfileScores structure;
    // Scored apart so that every kind with any structural sign is known as evidence before bytes
    // are weighed.
    scoreFolder(folder, false, lister, structure);
    for (const auto& [profile, score] : structure) {
        if (score > 0.0) {
            scores[profile] += score;
            evidence.insert(profile);
        }
    }

    std::int64_t total = 0;
    std::map<BackupProfile, std::int64_t> bytes;
    for (std::size_t index = 0; index < count; ++index) {
        const auto size = sizeAt(index);
        if (!size || *size < 1)
            continue;
        // Every sized file goes into the total, media or not, so other files lower each share.
        total += *size;
        const std::string extension = lowercasedExtension(nameAt(index));
        for (const MediaSet& set : mediaSets()) {
            if (set.extensions.contains(extension)) {
                // A lone 100-byte JPEG adds 50 against a total of 100, a share of 0.5 and a bonus
                // of 12.5. An odd size rounds down, so a lone 101-byte one falls just under 0.5.
                bytes[set.profile] += set.countsHalf ? *size / 2 : *size;
                break;
            }
        }
    }

    if (total >= 1) {
        for (const auto& [profile, profileBytes] : bytes) {
            // With no evidence, the bonus (at most 25) can't reach kFilesThreshold alone. With
            // evidence, only an evidenced kind gains it: top-level node_modules (20) plus a
            // developer share of 0.75 (25) gives 45.
            const double share = static_cast<double>(profileBytes) / static_cast<double>(total);
            // Once a structure points somewhere, bytes only back that up.
            if (share >= 0.5 && (evidence.empty() || evidence.contains(profile)))
                scores[profile] += shareBonus(share);
        }
    }
    return bestProfile(scores, kFilesThreshold);
}

BackupProfile recommendProfileForScan(const SourceScan& scan)
{
    return recommendProfileForFiles(
        scan.entries.size(), [&](std::size_t index) { return scan.paths[index].name; },
        [&](std::size_t index) -> std::optional<std::int64_t> {
            const SourceEntry& entry = scan.entries[index];
            // A package's size counts neither in the total nor for any kind, though its name may
            // still score as a package hit.
            if (entry.isPackage)
                return std::nullopt;
            return entry.size;
        },
        scan.root, listFolder);
}

} // namespace larkfold
