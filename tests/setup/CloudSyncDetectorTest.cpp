/*
 * Tests CloudSyncDetector against real temporary folder trees: which cloud client, if any, a
 * folder belongs to, which synced folders a home holds, and how provider names and warnings read.
 * A detector is built either from a home folder alone, or from a home, a run folder and an rclone
 * configuration path together with a mount table given as text. provider() answers for one folder,
 * and availableProviders() lists the folders found. TempTree sets up links, folders not yet made,
 * and files standing where folders would be. Expected lists use canonical paths wherever the
 * detector resolves links.
 */
#include "setup/CloudSyncDetector.h"

#include "platform/MountSource.h"
#include "platform/Paths.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace larkfold;
using larkfold::platform::TextMountSource;
using larkfold::test::TempTree;
using Provider = CloudSyncDetector::Provider;
using Available = CloudSyncDetector::AvailableProvider;
namespace fs = std::filesystem;

namespace {

// One folder to ask about and the provider the detector should name for it; an empty optional
// means the folder must not count as synced.
struct Case {
    const char* folder; // relative to the tree
    std::optional<Provider> expected;
};

// Asks the detector about each case's folder in turn; SCOPED_TRACE puts that folder into any
// failure message, since one call checks dozens of folders through the same expectation line.
void expectProviders(const CloudSyncDetector& detector, const TempTree& tree, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(detector.provider(tree.path(c.folder)), c.expected);
    }
}

} // namespace

TEST(CloudSyncDetector, RecognisesTheFoldersOfLinuxClients)
{
    // A trailing slash makes a folder. Real client folder names are mixed with look-alikes: a
    // longer name after a space, the same name under an unrelated parent, and names used only by
    // clients of other platforms. This lets both acceptance and rejection be checked.
    TempTree tree{{"home/Dropbox/Photos/", ""},  {"home/Dropbox Archive/", ""}, {"home/Nextcloud/Work/", ""},
                  {"home/ownCloud/", ""},        {"home/pCloudDrive/", ""},     {"home/MEGA/", ""},
                  {"home/Tresorit/Team/", ""},   {"home/Sync/", ""},            {"home/Box/", ""},
                  {"home/Google Drive/", ""},    {"home/ProtonDrive/", ""},     {"home/Documents/", ""},
                  {"home/Library/CloudStorage/Dropbox-Me/", ""},
                  {"home/Library/Mobile Documents/com~apple~CloudDocs/", ""},
                  {"elsewhere/Dropbox/", ""},    {"data/onedrive/Notes/", ""},  {"data/team/", ""},
                  {"home/Insync/me@example.com/Google Drive/Docs/", ""}};
    // Absolute and relative links point into synced folders, so provider() must resolve links
    // before matching names; the relative target "../Nextcloud" resolves against home/Links to
    // home/Nextcloud.
    tree.symlink("home/Links/photos", tree.path("home/Dropbox/Photos"));
    tree.symlink("home/Links/cloud", "../Nextcloud");
    tree.symlink("home/OneDrive", tree.path("data/onedrive")); // the synced folder moved to another disk
    // These links lead from home to folders outside it, so data/onedrive and data/team are
    // expected to count as synced even when named by their real paths.
    tree.symlink("home/Dropbox (Acme)", tree.path("data/team"));
    // homelink names the home folder through a link and serves below as the detector's home.
    tree.symlink("homelink", "home");

    // The home folder is normalised too, so one reached through a link reads the same.
    for (const char* home : {"home", "homelink"}) {
        SCOPED_TRACE(home);
        const CloudSyncDetector detector(tree.path(home));
        // Several rules are expected here. A folder not yet made below a synced one still counts.
        // ".." is resolved before matching, so home/Dropbox/../Dropbox Archive is the unsynced
        // sibling. A bracketed account name must be non-empty and must end the folder name. A
        // number may follow Nextcloud or ownCloud, but a word or a space may not. MEGAsync counts
        // as MEGA and ownCloud as Nextcloud. Under Insync, only a service folder inside an account
        // folder counts, and .trash does not.
        expectProviders(detector, tree,
                        {
                            {"home/Dropbox", Provider::dropbox},
                            {"home/Dropbox/Photos", Provider::dropbox},
                            {"home/Dropbox/not yet made/deeper", Provider::dropbox},
                            {"home/Dropbox Archive", std::nullopt},
                            {"home/Dropbox/../Dropbox Archive", std::nullopt},
                            {"home/Links/photos", Provider::dropbox},
                            {"home/Links/cloud/Work", Provider::nextcloud},
                            {"homelink/Dropbox/Photos", Provider::dropbox},
                            {"home/ownCloud", Provider::nextcloud},
                            {"home/pCloudDrive", Provider::pCloud},
                            {"home/MEGA", Provider::mega},
                            {"home/Tresorit/Team", Provider::tresorit},
                            {"home/OneDrive/Notes", Provider::oneDrive},
                            {"data/onedrive/Notes", Provider::oneDrive},
                            // A personal and a team account linked together.
                            {"home/Dropbox (Personal)/Photos", Provider::dropbox},
                            {"home/Dropbox (Acme Inc.)", Provider::dropbox},
                            {"data/team/Plans", Provider::dropbox},
                            {"home/Dropbox ()", std::nullopt},
                            {"home/Dropbox (Personal) old", std::nullopt},
                            {"home/MEGAsync/Music", Provider::mega},
                            // Further accounts of one client are numbered.
                            {"home/Nextcloud2", Provider::nextcloud},
                            {"home/Nextcloud12/Work", Provider::nextcloud},
                            {"home/ownCloud3", Provider::nextcloud},
                            {"home/Nextcloud Old", std::nullopt},
                            {"home/Nextcloudy", std::nullopt},
                            {"home/Insync/me@example.com/Google Drive/Docs", Provider::googleDrive},
                            {"home/Insync/work@example.com/OneDrive", Provider::oneDrive},
                            {"home/Insync/me@example.com", std::nullopt},
                            {"home/Insync/me@example.com/Other", std::nullopt},
                            {"home/Insync/.trash/Google Drive", std::nullopt},
                            // No Linux client: a folder merely named like theirs is not a synced one.
                            {"home/Sync", std::nullopt},
                            {"home/Box", std::nullopt},
                            {"home/Google Drive", std::nullopt},
                            {"home/ProtonDrive", std::nullopt},
                            {"home/Library/CloudStorage/Dropbox-Me", std::nullopt},
                            {"home/Library/Mobile Documents/com~apple~CloudDocs", std::nullopt},
                            {"home", std::nullopt},
                            {"home/Documents", std::nullopt},
                            {"elsewhere/Dropbox", std::nullopt},
                        });
    }
    // The file system root lies above home rather than inside any synced folder, so it must come
    // back empty.
    EXPECT_EQ(CloudSyncDetector(tree.path("home")).provider("/"), std::nullopt);
}

TEST(CloudSyncDetector, ListsEachCloudFolderOnce)
{
    // Nextcloud3 and MEGA are plain files, so they must be skipped. Sync, Box and the other
    // platforms' layouts must not be listed either.
    TempTree tree{{"home/Dropbox/", ""},
                  {"home/Dropbox (Personal)/", ""},
                  {"home/Dropbox (Acme)/", ""},
                  {"home/Nextcloud/", ""},
                  {"home/Nextcloud2/", ""},
                  {"home/Nextcloud3", "a file, not a folder"},
                  {"home/Insync/me@example.com/Google Drive/", ""},
                  {"home/Insync/me@example.com/OneDrive/", ""},
                  {"home/MEGA", "a file, not a folder"},
                  {"home/Sync/", ""},
                  {"home/Box/", ""},
                  {"home/Library/CloudStorage/Dropbox-Me/", ""},
                  {"home/Library/Mobile Documents/com~apple~CloudDocs/", ""}};
    // Listing ownCloud as well would repeat the Nextcloud folder, so the expectation holds
    // Nextcloud alone.
    tree.symlink("home/ownCloud", "Nextcloud"); // one folder under two names
    // Listed paths are canonical, so the expectation is built on the resolved home rather than the
    // raw temporary path, which may itself pass through a link.
    const fs::path home = platform::canonicalPath(tree.path("home"));
    // EXPECT_EQ compares whole vectors, so order is checked too. The Dropbox folders come first,
    // in name order, then the Nextcloud ones, then the two Insync folders.
    EXPECT_EQ(CloudSyncDetector(tree.path("home")).availableProviders(),
              (std::vector<Available>{{Provider::dropbox, home / "Dropbox"},
                                      {Provider::dropbox, home / "Dropbox (Acme)"},
                                      {Provider::dropbox, home / "Dropbox (Personal)"},
                                      {Provider::nextcloud, home / "Nextcloud"},
                                      {Provider::nextcloud, home / "Nextcloud2"},
                                      {Provider::googleDrive, home / "Insync/me@example.com/Google Drive"},
                                      {Provider::oneDrive, home / "Insync/me@example.com/OneDrive"}}));

    // A home with no synced folder must give an empty list rather than an error.
    TempTree empty{{"home/Documents/", ""}};
    EXPECT_TRUE(CloudSyncDetector(empty.path("home")).availableProviders().empty());
}

namespace {

// Builds one line in the field layout of /proc/self/mountinfo: mount id, parent 1, device 0:id,
// root /, the mount point and its options, the "-" separator, then type, source and super options.
// For id 3 at /mnt/gdrive it gives "3 1 0:3 / /mnt/gdrive rw - fuse.rclone gdrive: rw".
std::string mountLine(int id, const fs::path& mountPoint, const std::string& type, const std::string& source)
{
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + mountPoint.string() + " rw - " + type + " "
           + source + " rw\n";
}

} // namespace

// The drives of GNOME's online accounts and the mounts of cloud clients, wherever they are mounted.
TEST(CloudSyncDetector, RecognisesCloudDrivesAndMounts)
{
    // The gvfs folder holds one Google Drive share and one sftp share, and only the first is a
    // cloud drive. Most mnt folders become rclone mounts below, while media/usb becomes an
    // ordinary vfat mount.
    TempTree tree{{"home/Documents/", ""},
                  {"run/gvfs/google-drive:host=gmail.com,user=me/0AbC/", ""},
                  {"run/gvfs/sftp:host=server/", ""},
                  {"mnt/gdrive/Photos/", ""},
                  {"mnt/secret/", ""},
                  {"mnt/nas/", ""},
                  {"mnt/s3/", ""},
                  {"mnt/wrapped-loop/", ""},
                  {"mnt/cloud/", ""},
                  {"home/OneDrive/", ""},
                  {"home/GoogleDrive/", ""},
                  {"media/usb/", ""}};
    // Each INI-style section names an rclone remote and its type. vault is a crypt remote wrapping
    // gdrive, cloud is WebDAV with the nextcloud vendor, bucket is S3, and loop is an alias that
    // points at itself, which is expected to end as rclone.
    tree.write("rclone.conf", "# a comment\n"
                              "[gdrive]\ntype = drive\nscope = drive\n\n"
                              "[vault]\ntype = crypt\nremote = gdrive:encrypted\n"
                              "[cloud]\ntype = webdav\nvendor = nextcloud\nurl = https://cloud.example.com\n"
                              "[bucket]\ntype = s3\n"
                              "[loop]\ntype = alias\nremote = loop:\n");
    // Mount 4's source carries a braced suffix after the remote name. Mount 7 uses a remote given
    // inline with no configured name. Mounts 9 and 10 are cloud clients known only by their FUSE
    // type.
    const TextMountSource mounts(
        mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, tree.path("run/gvfs"), "fuse.gvfsd-fuse", "gvfsd-fuse")
        + mountLine(3, tree.path("mnt/gdrive"), "fuse.rclone", "gdrive:")
        + mountLine(4, tree.path("mnt/secret"), "fuse.rclone", "vault{a1B2c}:")
        + mountLine(5, tree.path("mnt/cloud"), "fuse.rclone", "cloud:Documents")
        + mountLine(6, tree.path("mnt/s3"), "fuse.rclone", "bucket:photos")
        + mountLine(7, tree.path("mnt/nas"), "fuse.rclone", ":sftp,host=nas:")
        + mountLine(8, tree.path("mnt/wrapped-loop"), "fuse.rclone", "loop:")
        + mountLine(9, tree.path("home/OneDrive"), "fuse.onedriver", "onedriver")
        + mountLine(10, tree.path("home/GoogleDrive"), "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse")
        + mountLine(11, tree.path("media/usb"), "vfat", "/dev/sdb1"));
    // The second path is the run folder holding the gvfs mount, and the third is the rclone
    // configuration to read.
    const CloudSyncDetector detector({tree.path("home"), tree.path("run"), tree.path("rclone.conf")}, mounts);
    // A gvfs Google Drive share counts from its own top folder downward, but the gvfs mount itself
    // does not; an rclone mount counts for folders below it as well.
    expectProviders(detector, tree,
                    {
                        {"run/gvfs/google-drive:host=gmail.com,user=me", Provider::googleDrive},
                        {"run/gvfs/google-drive:host=gmail.com,user=me/0AbC", Provider::googleDrive},
                        {"run/gvfs/sftp:host=server", std::nullopt},
                        {"run/gvfs", std::nullopt},
                        {"mnt/gdrive/Photos", Provider::googleDrive},
                        // Through crypt to Google Drive; the mark of overridden options is no part of the name.
                        {"mnt/secret", Provider::googleDrive},
                        {"mnt/cloud", Provider::nextcloud},
                        // A service of its own or an unknown one: rclone's.
                        {"mnt/s3", Provider::rclone},
                        {"mnt/nas", Provider::rclone},
                        {"mnt/wrapped-loop", Provider::rclone},
                        {"home/OneDrive", Provider::oneDrive},
                        {"home/GoogleDrive", Provider::googleDrive},
                        {"media/usb", std::nullopt},
                        {"home/Documents", std::nullopt},
                    });

    // Without its configuration every rclone mount is rclone's.
    const CloudSyncDetector unconfigured({tree.path("home"), tree.path("run"), tree.path("missing.conf")}, mounts);
    // With the configuration file missing, gdrive's type can't be learned, so even the Google
    // Drive remote falls back to rclone instead of failing.
    EXPECT_EQ(unconfigured.provider(tree.path("mnt/gdrive")), Provider::rclone);

    const fs::path home = platform::canonicalPath(tree.path("home"));
    const auto listed = detector.availableProviders();
    // home/OneDrive is found by its folder name, so it comes first with a canonical path and is
    // not listed again for its mount. home/GoogleDrive has no client folder name, so it appears
    // only as a mount, in mount table order, with its path as written.
    EXPECT_EQ(listed,
              (std::vector<Available>{
                  {Provider::oneDrive, home / "OneDrive"}, // a home folder first, though mounted
                  {Provider::googleDrive, tree.path("run/gvfs/google-drive:host=gmail.com,user=me")},
                  {Provider::googleDrive, tree.path("mnt/gdrive")},
                  {Provider::googleDrive, tree.path("mnt/secret")},
                  {Provider::nextcloud, tree.path("mnt/cloud")},
                  {Provider::rclone, tree.path("mnt/s3")},
                  {Provider::rclone, tree.path("mnt/nas")},
                  {Provider::rclone, tree.path("mnt/wrapped-loop")},
                  {Provider::googleDrive, tree.path("home/GoogleDrive")},
              }));
}

TEST(CloudSyncDetector, NamesAndWarnings)
{
    // Each provider's display name; providerNamed must turn that exact text back into the same
    // provider.
    const std::pair<Provider, const char*> names[] = {
        {Provider::dropbox, "Dropbox"},     {Provider::oneDrive, "OneDrive"},   {Provider::googleDrive, "Google Drive"},
        {Provider::box, "Box"},             {Provider::proton, "Proton Drive"}, {Provider::sync, "Sync.com"},
        {Provider::pCloud, "pCloud"},       {Provider::mega, "MEGA"},           {Provider::nextcloud, "Nextcloud"},
        {Provider::tresorit, "Tresorit"},   {Provider::rclone, "rclone"},
    };
    for (const auto& [provider, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CloudSyncDetector::displayName(provider), QString::fromUtf8(name));
        EXPECT_EQ(CloudSyncDetector::providerNamed(QString::fromUtf8(name)), provider);
    }
    // Matching is exact: other case, a trailing space, an unknown service and the empty string all
    // give no provider.
    for (const char* other : {"dropbox", "Dropbox ", "iCloud Drive", ""})
        EXPECT_EQ(CloudSyncDetector::providerNamed(QString::fromUtf8(other)), std::nullopt) << other;

    // The full warning is compared word for word for one provider, whose display name appears
    // twice in it.
    EXPECT_EQ(CloudSyncDetector::destinationWarning(Provider::sync),
              QStringLiteral("This folder is synced with Sync.com. Backing up here means every backup will upload to "
                             "Sync.com, which can be slow and use significant bandwidth. Files may also be stored as "
                             "placeholders instead of real copies, which defeats the purpose of a backup.\n\nWe "
                             "recommend using an external drive instead."));
}
