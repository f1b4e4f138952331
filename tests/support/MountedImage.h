#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace larkfold::test {

// A file system made for a test and mounted on a folder: ext4 in an image through a loop device,
// tmpfs, or exFAT, FAT and NTFS images through their FUSE drivers (exfat-fuse, fusefat, ntfs-3g,
// the last with windows_names as desktops mount it). Mounting needs root; call it inside
// runInPrivateMountNamespace so that nothing outlives the test. Unmounted when the object goes.
class MountedImage {
public:
    enum class Kind { ext4, tmpfs, exfat, fat, ntfs };

    // Makes the file system (its image in `imageFolder`) and mounts it on `mountPoint`; none, with
    // the failing command in `error`, when that fails.
    static std::optional<MountedImage> mount(Kind kind, const std::filesystem::path& imageFolder,
                                             const std::filesystem::path& mountPoint, std::string* error = nullptr);
    // Whether the kind goes through FUSE, which needs /dev/fuse.
    static bool needsFuse(Kind kind);
    static bool fuseAvailable();
    static const char* name(Kind kind);

    MountedImage(MountedImage&& other) noexcept;
    MountedImage& operator=(MountedImage&&) = delete;
    ~MountedImage();

private:
    MountedImage(std::filesystem::path mountPoint, std::string loopDevice)
        : m_mountPoint(std::move(mountPoint)), m_loopDevice(std::move(loopDevice))
    {
    }

    std::filesystem::path m_mountPoint; // empty once moved from
    std::string m_loopDevice;           // detached after the unmount, where one was set up by hand
};

} // namespace larkfold::test
