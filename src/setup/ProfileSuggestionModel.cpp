/*
 * Holds the text and actions of the sheet that suggests a backup profile for a new pair. Its state
 * is one recommended profile, the pair's name and total size, two visibility flags that signal
 * only when they change, and accept and decline callbacks that may be empty. The static functions
 * turn a profile into its symbol name, headline, description, bullets and technical lines. The
 * technical lines list up to ten excluded names with Linux users' names first, each editor's
 * caches beside its project files, and up to ten excluded extensions. applySuggestion writes a
 * chosen profile back to the stored pair.
 */
#include "setup/ProfileSuggestionModel.h"

#include "copy/ExclusionFilter.h"
#include "copy/PackageTables.h"
#include "platform/ByteCount.h"
#include "store/ConfigStore.h"
#include "store/StoredEnum.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {
namespace {

// The most names or extensions written out in the technical lines. Extra names are counted as "(+N
// more)"; extra extensions are dropped without a count.
constexpr qsizetype kListedExclusionCount = 10;

// Byte order of UTF-8 is code-point order, so upper case sorts before lower case and "." before letters.
std::vector<std::string> sorted(const NameSet& set)
{
    // Example: {"node_modules", ".git", "Bounces"} sorts to ".git", "Bounces", "node_modules",
    // since '.' < 'B' < 'n' in byte order.
    std::vector<std::string> items(set.begin(), set.end());
    std::sort(items.begin(), items.end());
    return items;
}

// Names that only other systems' applications and drives make. A Linux user's folders hold the
// others, so those are listed first.
bool isOtherSystemsName(std::string_view name)
{
    // Built once, on the first call, and shared by later calls.
    static const NameSet applicationNames{"Audio Render Files", "Bounces",         "Common Cache Files",
                                          "DerivedData",        "Freeze Files",    "Helper.lrdata",
                                          "Media Cache",        "Media Cache Files", "Movie Files",
                                          "Optimized Media",    "Pods",            "Previews.lrdata",
                                          "Proxy Media",        "Render Files",    "Smart Previews.lrdata",
                                          "Transcoded Media"};
    // Any name beginning with "Adobe " counts, whatever follows.
    if (applicationNames.contains(name) || name.starts_with("Adobe "))
        return true;
    // Of the drives' own folders, Linux makes lost+found and the per-user trash.
    return isSystemExclusionName(name) && name != "lost+found" && !name.starts_with(kTrashFolderPrefix);
}

// Code-point order, the names a Linux user's folders hold before the other systems' names, the
// drives' folders of other systems last: they would otherwise fill the first places.
std::vector<std::string> linuxNamesFirst(const NameSet& set)
{
    // Rank 0 is for names a Linux user's folders hold, 1 for other systems' application names, and
    // 2 for names that are both other systems' names and drive-level system names.
    const auto rank = [](const std::string& name) {
        if (!isOtherSystemsName(name))
            return 0;
        return isSystemExclusionName(name) ? 2 : 1;
    };
    std::vector<std::string> items = sorted(set);
    // stable_sort keeps code-point order within each rank. A rank-0 name therefore moves ahead of
    // "Bounces" (rank 1) even when it sorts after it.
    std::stable_sort(items.begin(), items.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return items;
}

QString text(std::string_view name)
{
    // Uses the view's explicit length, so the view need not end in a null; the bytes are read as
    // UTF-8.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QStringList firstListed(const std::vector<std::string>& items, const QString& prefix)
{
    QStringList listed;
    // At most kListedExclusionCount items, each with `prefix` in front: with "." the extension
    // "tmp" becomes ".tmp".
    const auto count = std::min<std::size_t>(items.size(), kListedExclusionCount);
    for (std::size_t i = 0; i < count; ++i)
        listed << prefix + text(items[i]);
    return listed;
}

} // namespace

ProfileSuggestionModel::ProfileSuggestionModel(BackupProfile recommended, QString pairName, qint64 totalBytes,
                                               std::function<void()> onAccept, std::function<void()> onDecline,
                                               QObject* parent)
    : QObject(parent)
    , m_recommended(recommended)
    , m_pairName(std::move(pairName))
    , m_totalBytes(totalBytes)
    , m_onAccept(std::move(onAccept))
    , m_onDecline(std::move(onDecline))
{
}

QString ProfileSuggestionModel::sizeText() const
{
    // The pair's total size as a byte count for the sheet.
    return platform::formatByteCount(m_totalBytes);
}

QString ProfileSuggestionModel::acceptTitle() const
{
    // A standard recommendation only confirms what would happen anyway, so its button says OK; any
    // other profile's button offers to set it up.
    return m_recommended == BackupProfile::standard ? QStringLiteral("OK") : QStringLiteral("Set it up");
}

QString ProfileSuggestionModel::declineTitle()
{
    return QStringLiteral("Use defaults");
}

QString ProfileSuggestionModel::changeSectionTitle()
{
    return QStringLiteral("What does this change?");
}

QString ProfileSuggestionModel::technicalDetailsTitle() const
{
    // The title names the action the button will take, so it flips with the current flag.
    return m_showTechnicalDetails ? QStringLiteral("Hide technical details") : QStringLiteral("Show technical details");
}

void ProfileSuggestionModel::setShowWhatThisChanges(bool show)
{
    // Signals only on a real change, so a binding that writes back the value it just received does
    // not loop.
    if (m_showWhatThisChanges == show)
        return;
    m_showWhatThisChanges = show;
    emit showWhatThisChangesChanged(show);
}

void ProfileSuggestionModel::setShowTechnicalDetails(bool show)
{
    if (m_showTechnicalDetails == show)
        return;
    m_showTechnicalDetails = show;
    emit showTechnicalDetailsChanged(show);
}

void ProfileSuggestionModel::accept()
{
    // With an empty callback, accepting or declining does nothing.
    if (m_onAccept)
        m_onAccept();
}

void ProfileSuggestionModel::decline()
{
    if (m_onDecline)
        m_onDecline();
}

QString ProfileSuggestionModel::symbolName(BackupProfile profile)
{
    switch (profile) {
    case BackupProfile::standard: return QStringLiteral("folder");
    case BackupProfile::film: return QStringLiteral("film");
    case BackupProfile::photography: return QStringLiteral("photo.stack");
    case BackupProfile::music: return QStringLiteral("music.note");
    case BackupProfile::developer: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case BackupProfile::documents: return QStringLiteral("doc.text");
    }
    // Reached only for a value outside the listed enumerators, which then gets the standard
    // symbol.
    return QStringLiteral("folder");
}

QString ProfileSuggestionModel::headline(BackupProfile profile, const QString& pairName)
{
    switch (profile) {
    // Example: pair name Photos gives: Ready to back up "Photos."
    case BackupProfile::standard: return QStringLiteral("Ready to back up \"") + pairName + QStringLiteral(".\"");
    case BackupProfile::film: return QStringLiteral("Looks like a film project.");
    case BackupProfile::photography: return QStringLiteral("Looks like a photo library.");
    case BackupProfile::music: return QStringLiteral("Looks like a music project.");
    case BackupProfile::developer: return QStringLiteral("Looks like a code project.");
    case BackupProfile::documents: return QStringLiteral("Looks like documents.");
    }
    return {};
}

QString ProfileSuggestionModel::profileDescription(BackupProfile profile)
{
    switch (profile) {
    case BackupProfile::standard:
        return QStringLiteral("Backs up this folder normally, without the version-control, dependency and build "
                              "folders every backup leaves out.");
    case BackupProfile::film:
        return QStringLiteral("Optimised for video work — skips the caches and proxies your editors recreate "
                              "automatically.");
    case BackupProfile::photography:
        return QStringLiteral("Optimised for photo libraries — skips preview thumbnails and caches your apps rebuild.");
    case BackupProfile::music:
        return QStringLiteral("Optimised for music projects — skips freeze files and bounces that get recreated.");
    case BackupProfile::developer:
        return QStringLiteral("Optimised for code projects — skips dependencies and build files that get rebuilt "
                              "anyway.");
    case BackupProfile::documents: return QStringLiteral("Standard backup behavior for documents and files.");
    }
    return {};
}

// No Linux editor keeps a project as one folder that the package tables know, so no profile here
// promises to copy projects whole. The bullets say what the profile leaves out beyond what every
// backup does, and where: an editor's cache only beside its project file, the other names
// wherever they are. They promise nothing about the folder's size or number of files.
QStringList ProfileSuggestionModel::changeBullets(BackupProfile profile)
{
    switch (profile) {
    // Standard and documents share one bullet, since both leave out only what every backup does.
    case BackupProfile::standard:
    case BackupProfile::documents:
        return {QStringLiteral("Normal backup — every file in this folder is included, except what every backup "
                               "leaves out: version-control folders (.git, .svn, .hg), dependency and build folders "
                               "(node_modules, build, Pods, __pycache__ and the like), .env.local files and system "
                               "clutter (.DS_Store, Thumbs.db).")};
    case BackupProfile::film:
        return {QStringLiteral("Skips the proxy clips and thumbnails your editors make again on their own: the proxy "
                               "and thumbs folders beside a Kdenlive project (.kdenlive) and the proxies folder "
                               "beside a Shotcut project (.mlt). Folders with those names anywhere else are backed "
                               "up."),
                QStringLiteral("Skips DaVinci Resolve's CacheClip folder, Optimized Clips folders, the render "
                               "caches, media caches and auto-save folders of editors on other systems (Render "
                               "Files, Media Cache and the like), and temporary and cache files (.tmp, .pek, .cfa, "
                               ".ims, .mpgindex), wherever they are."),
                QStringLiteral("Your footage and your Kdenlive, Shotcut, Olive and Blender projects are backed up as "
                               "always.")};
    case BackupProfile::photography:
        return {QStringLiteral("Skips digiKam's thumbnail database (thumbnails-digikam.db) beside its collection "
                               "(digikam4.db)."),
                QStringLiteral("Skips everything named Cache, Proxies or Thumbnails, .lrdata files and the preview "
                               "folders of other systems' photo apps (Previews.lrdata and the like), wherever they "
                               "are."),
                QStringLiteral("Your photos, GIMP and Krita images and the edits beside them (darktable's .xmp and "
                               "RawTherapee's .pp3 files) are backed up as always.")};
    case BackupProfile::music:
        return {QStringLiteral("Skips Ardour's waveform peaks: the peaks folder beside a session (.ardour). A peaks "
                               "folder anywhere else is backed up."),
                QStringLiteral("Skips everything named Freeze Files, Bounces or Movie Files and analysis files "
                               "(.asd), wherever they are."),
                QStringLiteral("Your recordings and sessions (Ardour, Audacity, LMMS and the like) are backed up as "
                               "always.")};
    case BackupProfile::developer:
        return {QStringLiteral("Also skips what a normal backup keeps but your tools rebuild: dist, target, out and "
                               "vendor folders, virtual environments (venv, .venv), .gradle caches and compiled "
                               "files (.o, .class, .pyc)."),
                QStringLiteral("Your source files are backed up as always.")};
    }
    return {};
}

QStringList ProfileSuggestionModel::technicalLines(BackupProfile profile)
{
    // Uses the profile's own exclusions; the two-argument form accepts any exclusion set, such as
    // a customised one.
    return technicalLines(profile, exclusions(profile));
}

QStringList ProfileSuggestionModel::technicalLines(BackupProfile profile, const ProfileExclusions& excluded)
{
    const std::string_view name = storedString(profile);
    // The first line names the profile by its stored string, and the standard profile gets that
    // line alone.
    QStringList lines{QStringLiteral("Profile: ") + QString::fromLatin1(name.data(), qsizetype(name.size()))};
    if (profile == BackupProfile::standard)
        return lines;

    // The list opens with names a Linux user would recognise, so they fill the ten places first.
    const std::vector<std::string> names = linuxNamesFirst(excluded.names);
    if (!names.empty()) {
        QString line = QStringLiteral("Excluded folders: ") + firstListed(names, {}).join(QStringLiteral(", "));
        // Example: 13 names list the first 10, followed by " (+3 more)".
        if (names.size() > std::size_t(kListedExclusionCount))
            line += QStringLiteral(" (+%1 more)").arg(names.size() - std::size_t(kListedExclusionCount));
        lines << line;
    }
    // An editor's caches, only where they lie beside its project file.
    const ExclusionFilter filter = ExclusionFilter::forProfile(profile);
    // Each caching editor gets one line. The project is named by its file name when it has one,
    // else by its extensions: extensions "a" and "b" give ".a or .b files".
    for (const EditorProject* editor : filter.cachingEditors()) {
        QStringList projects;
        for (const std::string_view extension : editor->extensions)
            projects << QStringLiteral(".") + text(extension);
        const QString beside = editor->fileName.empty()
            ? projects.join(QStringLiteral(" or ")) + QStringLiteral(" files")
            : text(editor->fileName);
        QStringList caches;
        // Cache folder names come first, then cache file names, each in the editor's own order.
        for (const auto* names : {&editor->cacheFolders, &editor->cacheFiles}) {
            for (const std::string_view name : *names)
                caches << text(name);
        }
        lines << QStringLiteral("Excluded beside %1: %2").arg(beside, caches.join(QStringLiteral(", ")));
    }
    // Extensions get plain code-point order, with no Linux-first ranking and no count of the rest.
    const std::vector<std::string> extensions = sorted(excluded.extensions);
    if (!extensions.empty())
        lines << QStringLiteral("Excluded extensions: ")
                + firstListed(extensions, QStringLiteral(".")).join(QStringLiteral(", "));
    return lines;
}

bool ProfileSuggestionModel::applySuggestion(ConfigStore& store, const QUuid& pairId, BackupProfile profile)
{
    // Looks the pair up by id. When none matches, it returns false and the store is left
    // untouched.
    const auto& pairs = store.pairs();
    const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const BackupPair& pair) { return pair.id == pairId; });
    if (found == pairs.end())
        return false;
    // Copied before the update, since `found` points into the store's own list, which updatePair
    // may change. didSuggestProfile is set along with the profile.
    BackupPair pair = *found;
    pair.profile = profile;
    pair.didSuggestProfile = true;
    store.updatePair(pair);
    return true;
}

} // namespace larkfold
