#include "setup/CloudSyncDetector.h"

#include "platform/MountSource.h"
#include "platform/Paths.h"
#include "setup/RcloneConfig.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

namespace larkfold {
namespace {

namespace fs = std::filesystem;
using Provider = CloudSyncDetector::Provider;

struct ProviderName {
    Provider provider;
    const char* name;
};

constexpr ProviderName kProviderNames[] = {
    {Provider::dropbox, "Dropbox"},     {Provider::oneDrive, "OneDrive"}, {Provider::googleDrive, "Google Drive"},
    {Provider::box, "Box"},             {Provider::proton, "Proton Drive"}, {Provider::sync, "Sync.com"},
    {Provider::pCloud, "pCloud"},       {Provider::mega, "MEGA"},         {Provider::nextcloud, "Nextcloud"},
    {Provider::tresorit, "Tresorit"},   {Provider::rclone, "rclone"},
};

// A place in the home folder where a service's desktop client keeps what it syncs.
struct KnownLocation {
    // Relative to the home folder. In each name "*" stands for one or more characters and "#" for
    // any number of digits; neither matches a hidden name.
    std::string_view folder;
    Provider provider;
};

// What the Linux clients create (for OneDrive, the community client), searched in this order; the
// first location that holds a folder decides. Box, Proton Drive and Sync.com have no Linux client
// here, so a folder that is merely named like theirs (~/Sync is Syncthing's) is never taken for one.
constexpr KnownLocation kKnownLocations[] = {
    {"Dropbox", Provider::dropbox},
    // Dropbox's folders when a personal and a team account are linked.
    {"Dropbox (*)", Provider::dropbox},
    {"OneDrive", Provider::oneDrive},
    {"pCloudDrive", Provider::pCloud},
    {"MEGA", Provider::mega},
    {"MEGAsync", Provider::mega},
    // The second account's folder is "Nextcloud2", and so on.
    {"Nextcloud#", Provider::nextcloud},
    {"ownCloud#", Provider::nextcloud},
    {"Tresorit", Provider::tresorit},
    // Insync keeps one folder per account and service.
    {"Insync/*/Google Drive", Provider::googleDrive},
    {"Insync/*/OneDrive", Provider::oneDrive},
};

struct NamePrefix {
    std::string_view prefix;
    Provider provider;
};

// The folders in the session's gvfs folder that GNOME's online accounts mount, by name prefix.
constexpr NamePrefix kOnlineAccountDrives[] = {{"google-drive:", Provider::googleDrive}};

struct FileSystemType {
    std::string_view type;
    Provider provider;
};

// FUSE file systems of cloud clients, wherever they are mounted; rclone's remotes are told apart
// by its configuration.
constexpr FileSystemType kCloudFileSystems[] = {
    {"fuse.google-drive-ocamlfuse", Provider::googleDrive},
    {"fuse.onedriver", Provider::oneDrive},
    {"fuse.rclone", Provider::rclone},
};

// rclone's backends of the services above; any other remote is shown as rclone's.
constexpr FileSystemType kRcloneBackends[] = {
    {"drive", Provider::googleDrive}, {"onedrive", Provider::oneDrive}, {"dropbox", Provider::dropbox},
    {"box", Provider::box},           {"protondrive", Provider::proton}, {"pcloud", Provider::pCloud},
    {"mega", Provider::mega},
};

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

fs::path userHome()
{
    return fs::path(QFile::encodeName(QDir::homePath()).toStdString());
}

bool matchesPattern(std::string_view pattern, std::string_view name)
{
    if (pattern.empty())
        return name.empty();
    const std::string_view rest = pattern.substr(1);
    switch (pattern.front()) {
    case '*':
        for (std::size_t taken = 1; taken <= name.size(); ++taken) {
            if (matchesPattern(rest, name.substr(taken)))
                return true;
        }
        return false;
    case '#':
        for (std::size_t taken = 0;; ++taken) {
            if (matchesPattern(rest, name.substr(taken)))
                return true;
            if (taken == name.size() || name[taken] < '0' || name[taken] > '9')
                return false;
        }
    default:
        return !name.empty() && name.front() == pattern.front() && matchesPattern(rest, name.substr(1));
    }
}

bool nameMatches(std::string_view pattern, const std::string& name)
{
    if (name.starts_with('.') && !pattern.starts_with('.'))
        return false;
    return matchesPattern(pattern, name);
}

bool isPattern(std::string_view name)
{
    return name.find_first_of("*#") != std::string_view::npos;
}

std::vector<std::string_view> namesOf(std::string_view folder)
{
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        names.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> sortedEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The folders that a location's names stand for: each pattern is matched against the folder's
// entries, plain names are taken as they are (and may not exist).
std::vector<fs::path> placesOf(const fs::path& home, const KnownLocation& location)
{
    std::vector<fs::path> places{home};
    for (const std::string_view name : namesOf(location.folder)) {
        std::vector<fs::path> next;
        for (const fs::path& parent : places) {
            if (!isPattern(name)) {
                next.push_back(parent / name);
                continue;
            }
            for (const std::string& entry : sortedEntries(parent)) {
                if (nameMatches(name, entry) && isDirectory(parent / entry))
                    next.push_back(parent / entry);
            }
        }
        places = std::move(next);
    }
    return places;
}

// Whether `relative` (to the home folder) lies in the location, matched name by name.
bool liesIn(const fs::path& relative, const KnownLocation& location)
{
    auto part = relative.begin();
    for (const std::string_view name : namesOf(location.folder)) {
        if (part == relative.end() || !nameMatches(name, part->string()))
            return false;
        ++part;
    }
    return true;
}

std::optional<Provider> providerOfOnlineAccountDrive(const std::string& name)
{
    for (const NamePrefix& row : kOnlineAccountDrives) {
        if (name.starts_with(row.prefix))
            return row.provider;
    }
    return std::nullopt;
}

} // namespace

std::optional<Provider> CloudSyncDetector::providerOfFileSystem(const platform::MountEntry& mount,
                                                                std::shared_ptr<const RcloneConfig>& rclone) const
{
    const auto row = std::find_if(std::begin(kCloudFileSystems), std::end(kCloudFileSystems),
                                  [&](const FileSystemType& type) { return type.type == mount.fileSystemType; });
    if (row == std::end(kCloudFileSystems))
        return std::nullopt;
    if (row->provider != Provider::rclone || m_places.rcloneConfig.empty())
        return row->provider;
    // Read once per call, and only when an rclone mount needs it.
    if (!rclone)
        rclone = m_rclone ? m_rclone : std::make_shared<const RcloneConfig>(RcloneConfig::read(m_places.rcloneConfig));
    const auto backend = rclone->backendOf(mount.source);
    if (!backend)
        return Provider::rclone;
    if (backend->type == "webdav" && (backend->vendor == "nextcloud" || backend->vendor == "owncloud"))
        return Provider::nextcloud;
    for (const FileSystemType& service : kRcloneBackends) {
        if (service.type == backend->type)
            return service.provider;
    }
    return Provider::rclone;
}

namespace {

const platform::MountSource& noMounts()
{
    static const platform::TextMountSource none;
    return none;
}

} // namespace

CloudSyncDetector::Places CloudSyncDetector::Places::ofThisUser()
{
    const fs::path home = userHome();
    fs::path runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (!runtime.is_absolute())
        runtime = fs::path("/run/user") / std::to_string(::getuid());
    return {home, runtime, RcloneConfig::defaultFile(home)};
}

CloudSyncDetector::CloudSyncDetector(std::optional<fs::path> home)
    : CloudSyncDetector(home ? Places{*home, {}, {}} : Places::ofThisUser(),
                        home ? noMounts() : platform::systemMountSource())
{
}

CloudSyncDetector::CloudSyncDetector(Places places, const platform::MountSource& mounts)
    : m_places(std::move(places)), m_mounts(&mounts)
{
    m_places.home = platform::canonicalPath(m_places.home);
}

std::optional<Provider> CloudSyncDetector::provider(const fs::path& folder) const
{
    const fs::path path = platform::canonicalPath(folder);
    const fs::path& home = m_places.home;
    for (const KnownLocation& location : kKnownLocations) {
        if (platform::isSameOrBelow(path, home) && liesIn(path.lexically_relative(home), location))
            return location.provider;
        // The location itself may be a link (a synced folder moved to another disk), so a folder
        // chosen by its real path is recognised as well.
        for (const fs::path& place : placesOf(home, location)) {
            if (platform::isSameOrBelow(path, platform::canonicalPath(place)))
                return location.provider;
        }
    }
    if (const fs::path drives = m_places.runtimeFolder / "gvfs";
        !m_places.runtimeFolder.empty() && platform::isBelow(path, drives)) {
        if (const auto provider = providerOfOnlineAccountDrive(path.lexically_relative(drives).begin()->string()))
            return provider;
    }
    return providerOfMount(path);
}

std::optional<Provider> CloudSyncDetector::providerOfMount(const fs::path& path) const
{
    const std::vector<platform::MountEntry> mounts = m_mounts->mounts();
    const platform::MountEntry* mount = platform::findMountHolding(
        mounts, path.string(), [](const platform::MountEntry& entry) -> std::string_view { return entry.mountPoint; });
    if (!mount)
        return std::nullopt;
    std::shared_ptr<const RcloneConfig> rclone;
    return providerOfFileSystem(*mount, rclone);
}

void CloudSyncDetector::setRcloneConfig(std::shared_ptr<const RcloneConfig> config)
{
    m_rclone = std::move(config);
}

std::vector<CloudSyncDetector::AvailableProvider> CloudSyncDetector::availableProviders() const
{
    std::vector<AvailableProvider> found;
    std::set<fs::path> listed;
    const auto offer = [&](Provider provider, const fs::path& url) {
        const fs::path resolved = platform::canonicalPath(url);
        if (listed.contains(resolved) || !isDirectory(url))
            return;
        listed.insert(resolved);
        found.push_back({provider, url});
    };
    const fs::path& home = m_places.home;
    for (const KnownLocation& location : kKnownLocations) {
        for (const fs::path& place : placesOf(home, location))
            offer(location.provider, place);
    }
    if (!m_places.runtimeFolder.empty()) {
        const fs::path drives = m_places.runtimeFolder / "gvfs";
        for (const std::string& name : sortedEntries(drives)) {
            if (const auto provider = providerOfOnlineAccountDrive(name))
                offer(*provider, drives / name);
        }
    }
    std::shared_ptr<const RcloneConfig> rclone;
    for (const platform::MountEntry& mount : m_mounts->mounts()) {
        if (const auto provider = providerOfFileSystem(mount, rclone))
            offer(*provider, mount.mountPoint);
    }
    return found;
}

QString CloudSyncDetector::destinationWarning(Provider provider)
{
    static const QString advice = QStringLiteral("\n\nWe recommend using an external drive instead.");
    const QString name = displayName(provider);
    return QStringLiteral("This folder is synced with %1. Backing up here means every backup will upload to %1, "
                          "which can be slow and use significant bandwidth. Files may also be stored as "
                          "placeholders instead of real copies, which defeats the purpose of a backup.")
               .arg(name)
        + advice;
}

QString CloudSyncDetector::displayName(Provider provider)
{
    for (const ProviderName& row : kProviderNames) {
        if (row.provider == provider)
            return QString::fromLatin1(row.name);
    }
    return {};
}

std::optional<Provider> CloudSyncDetector::providerNamed(const QString& name)
{
    for (const ProviderName& row : kProviderNames) {
        if (name == QLatin1String(row.name))
            return row.provider;
    }
    return std::nullopt;
}

} // namespace larkfold
