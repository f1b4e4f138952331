#pragma once

#include "support/TempTree.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

class QProcess;

namespace larkfold::test {

// A file system made for one test and mounted at a folder of its own: an image file formatted and
// mounted through its FUSE driver (exFAT, FAT, NTFS, as on the USB sticks and disks people back up
// to), an ext4 image on a loop device, or a tmpfs. Unmounted, its driver ended and its image
// removed when the object goes; a driver outlives no test, even one that crashes.
//
//   MountedImage drive(MountedImage::Kind::exfat);
//   if (!drive.isMounted())
//       GTEST_SKIP() << drive.whyNot();
//
// It is not mounted only where it cannot be here: without root, without /dev/fuse, without the
// driver or mkfs tool, or for ext4Casefold without the kernel's casefold support. Anything else that
// stops it is a test failure.
class MountedImage {
public:
    enum class Kind {
        tmpfs,
        ext4,
        ext4Casefold, // path() is a folder with the casefold attribute
        exfat,        // mount.exfat-fuse
        fat,          // FAT32 through fusefat
        ntfs,         // ntfs-3g
    };

    explicit MountedImage(Kind kind, int megabytes = 64);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it is not mounted, for the skip message.
    const std::string& whyNot() const { return m_whyNot; }
    // Where to write: the mount point (for ext4Casefold a folder below it).
    const std::filesystem::path& path() const { return m_path; }
    // Unmounts, waits for the driver to write everything out and end, and mounts the image again,
    // as when a drive is plugged in again: what a driver kept only in memory is gone. False (with
    // a test failure) when it could not be mounted again.
    bool remount();
    // Takes the drive away at once, as the desktop does when it is pulled out: the mount point is
    // detached and left empty, and what a program still has open of it goes on working until
    // closed. Any thread; the driver is waited for when the object goes.
    void pull();
    // Ends the FUSE driver at once (SIGKILL), as when it crashes or is killed: the mount stays, and
    // whatever is done there fails with ENOTCONN, though a look at its paths may still be answered
    // from the kernel's cache for a moment. Any thread.
    void killDriver();

    static const char* name(Kind kind);
    // For INSTANTIATE_TEST_SUITE_P over kinds: the kind's name as a test name ("ext4withcasefold").
    static std::string testName(const ::testing::TestParamInfo<Kind>& info);

private:
    bool mount();
    void unmount();

    Kind m_kind;
    TempDir m_dir;
    std::filesystem::path m_image;
    std::filesystem::path m_mountPoint;
    std::filesystem::path m_path;
    std::unique_ptr<QProcess> m_driver; // FUSE kinds: the driver, run in the foreground
    std::atomic<qint64> m_driverProcess = 0;
    bool m_mounted = false;
    std::atomic<bool> m_pulled = false;
    std::string m_whyNot;
};

} // namespace larkfold::test
