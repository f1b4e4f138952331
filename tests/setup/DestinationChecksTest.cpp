/*
 * Tests DestinationChecks, the checks on a folder chosen as a backup destination or offsite
 * folder. They cover nesting with sources, names for new backup pairs, alerts for cloud-synced
 * folders and for system-disk folders where a drive is missing, and refusals for folders a backup
 * can't work in. Pure rules are called as static functions on paths. The rest need a
 * DestinationChecks built from a CloudSyncDetector, a mount source and, for space and write
 * checks, volume information. Tests that mount real tmpfs file systems do so in a private mount
 * namespace and skip themselves where that isn't allowed.
 */
#include "setup/DestinationChecks.h"

#include "platform/fakes/FakeVolumeInfo.h"
#include "platform/linux/LinuxVolumeInfo.h"
#include "platform/linux/ProcMountSource.h"
#include "store/BackupPair.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// A mount table holding only the root file system, so no folder of the temporary tree sits on a
// mount of its own.
const platform::TextMountSource kRootOnly("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");

// Builds a pair with a fresh id, the given name and destination, and a source path whose last
// component is the name; that source is never created on disk.
BackupPair pairNamed(const char* name, const fs::path& destination)
{
    BackupPair pair;
    pair.id = QUuid::createUuid();
    pair.name = QString::fromUtf8(name);
    pair.sourceURL = "/home/someone" / fs::path(name);
    pair.destinationURL = destination;
    return pair;
}

} // namespace

TEST(DestinationChecks, RefusesFoldersNestedWithASource)
{
    // Volumes/Work and Volumes/Work Backup share a text prefix but neither holds the other, so
    // nesting must compare whole path components rather than strings.
    TempTree tree{{"a/Photos/Backup/", ""}, {"a/Docs/", ""}, {"Volumes/Work/", ""}, {"Volumes/Work Backup/", ""}};
    // One link reaches inside a source and another names a source, so both sides must be resolved
    // before they are compared.
    tree.symlink("links/intoPhotos", tree.path("a/Photos/Backup"));
    tree.symlink("links/photosAlias", tree.path("a/Photos"));
    const auto at = [&](const char* relative) { return tree.path(relative); };

    // Each case gives the sources, the folder tried, and the message expected for that folder as a
    // destination and as an offsite folder; an empty optional means no refusal.
    struct Case {
        std::vector<const char*> sources;
        const char* folder;
        std::optional<QString> destination; // the message for it as a destination
        std::optional<QString> offsite;     // and as an offsite folder
    } cases[] = {
        {{"a/Photos"}, "a/Photos/Backup", "The destination can't be inside \"Photos\".",
         "The offsite folder can't be inside \"Photos\"."},
        {{"a/Photos"}, "a", "\"Photos\" can't be inside the destination.",
         "\"Photos\" can't be inside the offsite folder."},
        {{"a/Photos"}, "a/Photos", "The destination can't be inside \"Photos\".",
         "The offsite folder can't be inside \"Photos\"."},
        {{"a/Photos"}, "a/Photos/.", "The destination can't be inside \"Photos\".", {}},
        {{"a/Photos"}, "a/Photos/Backup/..", "The destination can't be inside \"Photos\".", {}},
        {{"a/Photos/"}, "a/Photos/Backup", "The destination can't be inside \"Photos\".", {}},
        {{"Volumes/Work"}, "Volumes/Work Backup", std::nullopt, std::nullopt},
        {{"a/Docs"}, "a/Photos", std::nullopt, std::nullopt},
        // The first nested source in the list decides.
        {{"a/Docs", "a/Photos"}, "a/Photos/Backup", "The destination can't be inside \"Photos\".", {}},
        {{"a/Photos", "a/Docs"}, "a", "\"Photos\" can't be inside the destination.", {}},
        // Links are resolved; the message names the source as the user chose it.
        {{"a/Photos"}, "links/intoPhotos", "The destination can't be inside \"Photos\".",
         "The offsite folder can't be inside \"Photos\"."},
        {{"links/photosAlias"}, "a/Photos/Backup", "The destination can't be inside \"photosAlias\".", {}},
        {{"links/photosAlias"}, "a", "\"photosAlias\" can't be inside the destination.", {}},
    };
    // A folder equal to a source counts as inside it, and ".", ".." and a source's trailing slash
    // are normalised away before comparing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<fs::path> sources;
        for (const char* source : c.sources)
            sources.push_back(at(source));
        EXPECT_EQ(DestinationChecks::destinationNestingMessage(sources, at(c.folder)), c.destination);
        // The offsite check runs when an offsite message is given or when no destination message
        // is expected. Cases with a destination message and {} for offsite check the destination
        // wording only.
        if (c.offsite || !c.destination) {
            EXPECT_EQ(DestinationChecks::offsiteNestingMessage(sources, at(c.folder)), c.offsite);
        }
    }
}

TEST(DestinationChecks, NewPairsGetFolderNamesNoOtherPairAtTheirDestinationHas)
{
    // driveLink names drive through a link, so Photos, work and Docs all back up to one place
    // while Music backs up elsewhere.
    TempTree tree{{"drive/Larkfold/", ""}, {"other/", ""}, {"fresh/", ""}};
    tree.symlink("driveLink", "drive");
    const fs::path drive = tree.path("drive");
    const std::vector<BackupPair> pairs = {
        pairNamed("Photos", drive),
        pairNamed("work", drive / "Larkfold"), // the same "Larkfold" folder, named directly
        pairNamed("Docs", tree.path("driveLink")),
        pairNamed("Music", tree.path("other")),
    };
    // A name already taken, compared without regard to case, gets the next free number from 2 and
    // keeps the source's own spelling. Names handed out earlier in the same call count as taken,
    // so "/x/Photos" and "/y/photos" become "Photos 2" and "photos 3". Leading dots are dropped
    // and a trailing slash is ignored. Music is free at drive because its pair backs up elsewhere.
    struct Case {
        fs::path destination;
        std::vector<fs::path> sources;
        std::vector<QString> names;
    } cases[] = {
        {drive,
         {"/x/Photos", "/y/photos", "/z/Work", "/w/Music", "/v/Docs", "/u/..hidden", "/t/Notes/"},
         {"Photos 2", "photos 3", "Work 2", "Music", "Docs 2", "hidden", "Notes"}},
        {drive / "Larkfold", {"/x/Photos"}, {"Photos 2"}},
        {tree.path("fresh"), {"/a/Photos", "/b/Photos", "/c/PHOTOS"}, {"Photos", "Photos 2", "PHOTOS 3"}},
        {tree.path("other"), {"/a/music", "/b/Photos"}, {"music 2", "Photos"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.string());
        EXPECT_EQ(DestinationChecks::newPairNames(c.sources, c.destination, pairs), c.names);
    }
}

TEST(DestinationChecks, AFolderThatACloudServiceSyncsGetsAnAlert)
{
    TempTree tree{{"home/Dropbox/Backups/", ""}, {"home/Documents/", ""}};
    // The detector's home holds a Dropbox folder, so a folder inside it is expected to get exactly
    // one alert.
    const DestinationChecks checks(CloudSyncDetector(tree.path("home")), kRootOnly);
    // The warning is split into parts: the title is its first sentence without the full stop, and
    // the informative text is the rest, which is checked by removing that sentence from the full
    // warning.
    EXPECT_EQ(checks.destinationAlerts(tree.path("home/Dropbox/Backups")),
              (std::vector<FolderAlert>{{"This folder is synced with Dropbox",
                                         CloudSyncDetector::destinationWarning(CloudSyncDetector::Provider::dropbox)
                                             .remove("This folder is synced with Dropbox. "),
                                         "Choose Another Folder", "Use Anyway"}}));
    // An unsynced folder gives no alert at all.
    EXPECT_TRUE(checks.destinationAlerts(tree.path("home/Documents")).empty());
}

// Real tmpfs mounts in a private namespace: one over /mnt stands for the system disk's folder
// there, one below it for a plugged-in drive.
TEST(DestinationChecks, AFolderWhereADriveIsMissingGetsAnAlert)
{
    TempTree tree{{"home/", ""}, {"local/Backups/", ""}};
    // Runs the lambda in a private mount namespace so the tmpfs mounts stay out of the rest of the
    // system; its string comes back as the outcome, which is empty when that isn't possible.
    const auto outcome = larkfold::test::runInPrivateMountNamespace([&] {
        // Mounting needs privileges a test run may lack, so a failure reports "skip" rather than
        // failing.
        if (::mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0)
            return std::string("skip");
        fs::create_directories("/mnt/usb/Backups");
        const platform::ProcMountSource mounts;
        const DestinationChecks checks(CloudSyncDetector(tree.path("home")), mounts);
        std::string answers;
        // Each probe appends 1 or 0 for whether a system-disk alert is given. It adds "?" if the
        // alert's text differs from the expected one, and "!" if destinationAlerts doesn't hold
        // the same number of alerts. Any mismatch therefore changes the final string.
        const auto probe = [&](const fs::path& folder) {
            const auto alert = checks.systemDiskAlert(folder);
            answers += alert ? '1' : '0';
            if (alert && *alert != FolderAlert{"This folder is on the computer's own disk, not on a drive.", "",
                                               "Choose Another Folder", "Use Anyway"})
                answers += '?';
            if (checks.destinationAlerts(folder).size() != (alert ? 1u : 0u))
                answers += '!';
        };
        probe("/mnt/usb/Backups"); // the drive's folder, but the drive is not there
        probe(tree.path("local/Backups"));
        probe("/mnt"); // the media folder itself
        // A folder that doesn't exist gives no alert, unlike an existing one on the system disk
        // below /mnt.
        probe("/mnt/usb/Missing");
        // A link from the temporary tree into the drive's folder must be resolved, so it gets the
        // same alert as the folder itself.
        fs::create_symlink("/mnt/usb/Backups", tree.path("local/toDrive"));
        probe(tree.path("local/toDrive"));
        // Once a file system is mounted at /mnt/usb, the folder lies on a drive, so both it and
        // the link through it lose the alert.
        if (::mount("tmpfs", "/mnt/usb", "tmpfs", 0, "size=1m") != 0)
            return std::string("skip");
        fs::create_directories("/mnt/usb/Backups");
        probe("/mnt/usb/Backups"); // plugged in
        probe(tree.path("local/toDrive"));
        return answers;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*outcome, "1000100");
}

TEST(DestinationChecks, TheCloudAlertNamesTheServiceOnce)
{
    TempTree tree{{"home/Dropbox/Backups/", ""}};
    const DestinationChecks checks(CloudSyncDetector(tree.path("home")), kRootOnly);
    // The title names the service and the informative text must not repeat it, so the phrase
    // appears exactly once across both.
    const auto alert = checks.cloudFolderAlert(tree.path("home/Dropbox/Backups"));
    ASSERT_TRUE(alert.has_value());
    const QString shown = alert->message + u'\n' + alert->informativeText;
    EXPECT_EQ(shown.count(QStringLiteral("synced with Dropbox")), 1) << shown.toStdString();
    EXPECT_TRUE(alert->informativeText.startsWith("Backing up here means every backup will upload to Dropbox"));
}

// The windows ask the checks on their own thread: rclone's configuration, which a FIFO or a slow
// disk may stand for, is read on another and named in the alerts once it is in.
TEST(DestinationChecks, RcloneConfigurationIsReadOffTheWindowsThread)
{
    TempTree tree{{"home/", ""}, {"mnt/gdrive/", ""}};
    tree.write("rclone.conf", "[gdrive]\ntype = drive\n");
    // Opening a FIFO for reading blocks until a writer appears, and none is attached here, so it
    // stands for a configuration that can't be read promptly.
    ASSERT_EQ(::mkfifo(tree.path("fifo.conf").c_str(), 0600), 0);
    const platform::TextMountSource mounts("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:2 / " + tree.path("mnt/gdrive").string()
                                           + " rw - fuse.rclone gdrive: rw\n");
    for (const char* file : {"rclone.conf", "fifo.conf"}) {
        SCOPED_TRACE(file);
        // The detector gets an empty run folder, and one mount table serves both the detector and
        // the checks.
        DestinationChecks checks(CloudSyncDetector({tree.path("home"), {}, tree.path(file)}, mounts), mounts);
        QObject window;
        bool read = false;
        // The callback sets read once loading ends. Until then, cloudFolderAlert must answer from
        // what is already known, which names rclone.
        checks.readRcloneConfigOffMainThread(window, [&] { read = true; });
        const auto synced = [&] { return checks.cloudFolderAlert(tree.path("mnt/gdrive")).value_or(FolderAlert{}).message; };
        EXPECT_EQ(synced(), "This folder is synced with rclone") << "not read yet";
        // spinUntil runs the event loop for up to 60000 ms; the callback is expected to come even
        // for the FIFO.
        ASSERT_TRUE(test::spinUntil([&] { return read; }, test::timeLimit(60000)));
        // Only a configuration actually read names Google Drive; with the FIFO the mount stays
        // rclone's.
        EXPECT_EQ(synced(), std::string(file) == "rclone.conf" ? "This folder is synced with Google Drive"
                                                                 : "This folder is synced with rclone");
    }
}

// The backup run's own rules, asked before any pair exists: each refusal in the run's words.
TEST(DestinationChecks, RefusesFoldersNoBackupCanWorkIn)
{
    TempTree tree{{"a/Photos/", ""}, {"drive/", ""}, {"small/", ""}};
    tree.symlink("toDrive", tree.path("drive"));
    platform::FakeVolumeInfo volumes;
    // The second VolumeSpace number is the free space. small's 264,300,000 bytes show as 264.3 MB
    // left. drive's 524,288,000 bytes equal the margin, shown as 524.3 MB, and the cases below
    // expect that to be enough.
    volumes.setVolume({tree.path("small"), platform::VolumeSpace{300'000'000, 264'300'000}, 7, false});
    volumes.setVolume({tree.path("drive"), platform::VolumeSpace{2'000'000'000, 524'288'000}, 8, false});
    const DestinationChecks checks(CloudSyncDetector(tree.path("home")), kRootOnly, volumes);
    const std::vector<fs::path> photos{tree.path("a/Photos")};
    struct Case {
        fs::path destination;
        std::optional<QString> refusal;
    } cases[] = {
        {tree.path("drive"), std::nullopt}, // exactly the margin is enough
        {tree.path("toDrive"), std::nullopt}, // written through the link
        {tree.path("a/Photos/Backup"), "The destination can't be inside \"Photos\"."},
        {"/usr/local/share", "Destination is a protected system folder. Choose a different destination."},
        {"/usr/local/share/backups", "Destination is a protected system folder. Choose a different destination."},
        {tree.path("small"), "The backup drive is running low on space. Larkfold keeps at least 524.3 MB free on "
                             "it. Free up space or remove old backups. Only 264.3 MB left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.string());
        // A link to drive is judged by its target's volume, and a protected folder is refused even
        // for a path below it.
        EXPECT_EQ(checks.destinationRefusal(photos, c.destination, {"Photos"}), c.refusal);
    }
}

TEST(DestinationChecks, AnOffsiteFolderStaysClearOfTheDestinationsLarkfoldFolder)
{
    // drive already holds a Larkfold folder, and named/Larkfold is a destination that is itself
    // such a folder.
    TempTree tree{{"a/Photos/", ""}, {"drive/Larkfold/Photos/", ""}, {"named/Larkfold/", ""}, {"cloud/", ""}};
    tree.symlink("toDrive", tree.path("drive"));
    const std::vector<fs::path> photos{tree.path("a/Photos")};
    const QString inside = "The offsite folder can't be inside the destination's \"Larkfold\" folder.";
    const QString holds = "The offsite folder can't hold the destination's \"Larkfold\" folder.";
    struct Case {
        const char* destination;
        const char* offsite;
        std::optional<QString> refusal;
    } cases[] = {
        {"drive", "cloud", std::nullopt},
        {"drive", "drive/Offsite", std::nullopt}, // beside the "Larkfold" folder
        {"drive", "drive", holds},                 // would share the very backup folder
        {"drive", "drive/Larkfold", inside},
        {"drive", "drive/Larkfold/Photos", inside},
        {"drive", "toDrive/Larkfold/Photos", inside}, // through a link
        {"named/Larkfold", "named/Larkfold/Photos", inside}, // a destination that is the "Larkfold" folder
        {"named/Larkfold", "named", holds},
        {"drive", "a/Photos/Cloud", "The offsite folder can't be inside \"Photos\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " " + c.offsite);
        // The offsite folder may sit beside the destination's Larkfold folder but not inside or
        // above it; the destination itself counts as above. Links are resolved, and a folder
        // nested with a source gets the source wording instead.
        EXPECT_EQ(DestinationChecks::offsiteRefusal(photos, tree.path(c.destination), tree.path(c.offsite)), c.refusal);
    }
}

// A real read-only mount and a real 300 MB file system, in a private mount namespace.
TEST(DestinationChecks, ARealReadOnlyMountAndASmallStickAreRefused)
{
    TempTree tree{{"home/", ""}, {"Photos/", ""}, {"stick/", ""}, {"readonly/", ""}};
    const fs::path stick = tree.path("stick");
    const fs::path readonly = tree.path("readonly");
    // stick gets a 300 MB tmpfs and readonly a 1 GB one, which is remounted read-only once its
    // Backups folder exists.
    const auto outcome = larkfold::test::runInPrivateMountNamespace([&] {
        if (::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=300m") != 0
            || ::mount("tmpfs", readonly.c_str(), "tmpfs", 0, "size=1g") != 0)
            return std::string("skip");
        fs::create_directories(readonly / "Backups");
        // Remounting only after creating Backups leaves a folder that exists but can't be written.
        if (::mount(nullptr, readonly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("skip");
        const platform::ProcMountSource mounts;
        // Real volume information over the same mount table, in place of the fake used elsewhere.
        const platform::LinuxVolumeInfo volumes(mounts);
        const DestinationChecks checks(CloudSyncDetector(tree.path("home")), mounts, volumes);
        const std::vector<fs::path> sources{tree.path("Photos")};
        std::string answers;
        // The read-only folder is refused by a failed test write, quoting the system's error text.
        // The stick is refused for space: 300 × 1,048,576 = 314,572,800 bytes shows as 314.6 MB,
        // below the 524.3 MB margin.
        for (const fs::path& destination : {readonly / "Backups", stick})
            answers += checks.destinationRefusal(sources, destination, {"Photos"}).value_or("none").toStdString() + '\n';
        // The space refusal must leave nothing behind on the stick.
        answers += fs::is_empty(stick) ? "stick untouched" : "stick written";
        return answers;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*outcome, "Destination folder is not writable — check permissions or disk space. Writing a test file "
                        "there failed: Read-only file system.\n"
                        "The backup drive is running low on space. Larkfold keeps at least 524.3 MB free on it. Free "
                        "up space or remove old backups. Only 314.6 MB left.\n"
                        "stick untouched");
}
