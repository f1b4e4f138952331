#include "support/MountedImage.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace larkfold::test {
namespace {

constexpr const char* kImageSize = "64M";

std::string quoted(const std::filesystem::path& path)
{
    std::string text = "'";
    for (const char c : path.native())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs a shell command with the system folders on the path, its output dropped; false when it fails.
bool run(const std::string& command)
{
    const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\"; (" + command + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// What a command prints, its last newline dropped; empty when it fails.
std::string output(const std::string& command)
{
    const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + " 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    std::array<char, 256> buffer;
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), got);
    if (::pclose(pipe) != 0)
        return {};
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

bool MountedImage::needsFuse(Kind kind)
{
    return kind == Kind::exfat || kind == Kind::fat || kind == Kind::ntfs;
}

bool MountedImage::fuseAvailable()
{
    return ::access("/dev/fuse", R_OK | W_OK) == 0;
}

const char* MountedImage::name(Kind kind)
{
    switch (kind) {
    case Kind::ext4: return "ext4";
    case Kind::tmpfs: return "tmpfs";
    case Kind::exfat: return "exFAT";
    case Kind::fat: return "FAT";
    case Kind::ntfs: return "NTFS";
    }
    return "?";
}

std::optional<MountedImage> MountedImage::mount(Kind kind, const std::filesystem::path& imageFolder,
                                                const std::filesystem::path& mountPoint, std::string* error)
{
    const std::filesystem::path image = imageFolder / (std::string(name(kind)) + ".img");
    const std::string img = quoted(image);
    const std::string at = quoted(mountPoint);
    const std::string make = std::string("truncate -s ") + kImageSize + " " + img + " && ";
    std::string command;
    std::string loopDevice;
    switch (kind) {
    case Kind::ext4: command = make + "mkfs.ext4 -q -F " + img + " && mount -o loop " + img + " " + at; break;
    case Kind::tmpfs: command = "mount -t tmpfs -o size=" + std::string(kImageSize) + " tmpfs " + at; break;
    case Kind::fat: command = make + "mkfs.vfat " + img + " && fusefat -o rw+ " + img + " " + at; break;
    case Kind::ntfs: command = make + "mkfs.ntfs -F -Q " + img + " && ntfs-3g -o windows_names " + img + " " + at; break;
    case Kind::exfat:
        // exfat-fuse takes only a block device.
        if (!run(make + "mkfs.exfat " + img) || (loopDevice = output("losetup -f --show " + img)).empty()) {
            command = "false";
            break;
        }
        command = "mount.exfat-fuse " + loopDevice + " " + at;
        break;
    }
    if (!run(command)) {
        if (!loopDevice.empty())
            run("losetup -d " + loopDevice);
        if (error)
            *error = command;
        return std::nullopt;
    }
    return MountedImage(mountPoint, loopDevice);
}

MountedImage::MountedImage(MountedImage&& other) noexcept
    : m_mountPoint(std::move(other.m_mountPoint)), m_loopDevice(std::move(other.m_loopDevice))
{
    other.m_mountPoint.clear();
    other.m_loopDevice.clear();
}

MountedImage::~MountedImage()
{
    if (m_mountPoint.empty())
        return;
    // A FUSE driver ends with its mount; a lazy unmount would leave it running.
    run("umount " + quoted(m_mountPoint));
    if (!m_loopDevice.empty())
        run("losetup -d " + m_loopDevice);
}

} // namespace larkfold::test
