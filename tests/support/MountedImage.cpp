#include "support/MountedImage.h"

#include "support/TimeLimit.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkfold::test {
namespace {

namespace fs = std::filesystem;

// Bounds for a slow machine, never waited out on a working one.
const int kCommandTimeoutMilliseconds = timeLimit(120'000);
const auto kMountTimeout = timeLimit(std::chrono::seconds(60));
constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool isFuse(MountedImage::Kind kind)
{
    using Kind = MountedImage::Kind;
    return kind == Kind::exfat || kind == Kind::fat || kind == Kind::ntfs;
}

QString findTool(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return found;
}

// The tools a kind needs: its mkfs first, then its mounting tools.
QStringList toolsFor(MountedImage::Kind kind)
{
    switch (kind) {
    case MountedImage::Kind::tmpfs:
        return {};
    case MountedImage::Kind::ext4:
        return {"mkfs.ext4", "mount"};
    case MountedImage::Kind::ext4Casefold:
        return {"mkfs.ext4", "mount", "chattr"};
    case MountedImage::Kind::exfat:
        return {"mkfs.exfat", "mount.exfat-fuse", "losetup"};
    case MountedImage::Kind::fat:
        return {"mkfs.vfat", "fusefat"};
    case MountedImage::Kind::ntfs:
        return {"mkfs.ntfs", "ntfs-3g"};
    }
    return {};
}

// Runs a tool to its end; its output goes to `output`.
bool runTool(const QString& program, const QStringList& arguments, std::string* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(findTool(program), arguments);
    const bool ended = process.waitForFinished(kCommandTimeoutMilliseconds);
    if (output)
        *output = (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")).toStdString()
                + process.readAll().toStdString();
    if (!ended)
        process.kill();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Whether a file system is mounted at `folder` (its device differs from its parent's).
bool isMountPoint(const fs::path& folder)
{
    struct stat own {}, parent {};
    return ::stat(folder.c_str(), &own) == 0 && ::stat(folder.parent_path().c_str(), &parent) == 0
        && own.st_dev != parent.st_dev;
}

std::string readLog(const fs::path& log)
{
    return "driver output: " + readFile(log);
}

} // namespace

const char* MountedImage::name(Kind kind)
{
    switch (kind) {
    case Kind::tmpfs: return "tmpfs";
    case Kind::ext4: return "ext4";
    case Kind::ext4Casefold: return "ext4 with casefold";
    case Kind::exfat: return "exFAT";
    case Kind::fat: return "FAT";
    case Kind::ntfs: return "NTFS";
    }
    return "";
}

std::string MountedImage::testName(const ::testing::TestParamInfo<Kind>& info)
{
    std::string text = name(info.param);
    std::erase_if(text, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return text;
}

MountedImage::MountedImage(Kind kind, int megabytes) : m_kind(kind)
{
    m_mountPoint = m_dir / "mnt";
    m_path = m_mountPoint;
    fs::create_directories(m_mountPoint);
    const std::string label = name(kind);
    if (::geteuid() != 0) {
        m_whyNot = "mounting " + label + " needs root";
        return;
    }
    if (isFuse(kind) && !fs::exists("/dev/fuse")) {
        m_whyNot = "no /dev/fuse here for the " + label + " driver";
        return;
    }
    for (const QString& tool : toolsFor(kind)) {
        if (findTool(tool).isEmpty()) {
            m_whyNot = tool.toStdString() + " is not installed (scripts/deps installs it)";
            return;
        }
    }
    if (kind == Kind::tmpfs) {
        m_whyNot = "cannot mount a tmpfs here";
        m_mounted = ::mount("tmpfs", m_mountPoint.c_str(), "tmpfs", 0,
                            ("size=" + std::to_string(megabytes) + "m").c_str()) == 0;
        return;
    }

    m_image = m_dir / "image";
    writeFile(m_image, "");
    fs::resize_file(m_image, std::uintmax_t(megabytes) * 1024 * 1024);
    const QString image = QString::fromStdString(m_image.native());
    std::string output;
    bool made = false;
    switch (kind) {
    case Kind::ext4:
        made = runTool("mkfs.ext4", {"-q", "-F", image}, &output);
        break;
    case Kind::ext4Casefold:
        made = runTool("mkfs.ext4", {"-q", "-F", "-O", "casefold", image}, &output);
        if (!made) {
            m_whyNot = "mkfs.ext4 cannot make a casefold file system here";
            return;
        }
        break;
    case Kind::exfat:
        made = runTool("mkfs.exfat", {image}, &output);
        break;
    case Kind::fat:
        // FAT32, as USB sticks come (fusefat also loses files in large FAT16 folders).
        made = runTool("mkfs.vfat", {"-F", "32", image}, &output);
        break;
    case Kind::ntfs:
        made = runTool("mkfs.ntfs", {"-F", "-Q", image}, &output);
        break;
    case Kind::tmpfs:
        break;
    }
    if (!made) {
        ADD_FAILURE() << "could not make the " << label << " image: " << output;
        m_whyNot = "could not make the " + label + " image";
        return;
    }
    mount();
}

MountedImage::~MountedImage()
{
    unmount();
}

bool MountedImage::mount()
{
    const std::string label = name(m_kind);
    const QString image = QString::fromStdString(m_image.native());
    const QString mountPoint = QString::fromStdString(m_mountPoint.native());
    std::string output;

    if (m_kind == Kind::ext4 || m_kind == Kind::ext4Casefold) {
        // The kernel's own driver: without loop devices or casefold support it cannot be had here.
        if (!runTool("mount", {"-o", "loop", image, mountPoint}, &output)) {
            m_whyNot = "cannot mount the " + label + " image here (" + output + ")";
            return false;
        }
        m_mounted = true;
        if (m_kind == Kind::ext4Casefold) {
            m_path = m_mountPoint / "folded";
            // The attribute is set on an empty folder only, and stays with it.
            if (fs::create_directory(m_path) && !runTool("chattr", {"+F", QString::fromStdString(m_path.native())}, &output)) {
                m_whyNot = "the kernel cannot fold case on ext4 here (" + output + ")";
                unmount();
                return false;
            }
        }
        return true;
    }

    QString driver;
    QStringList arguments;
    QString device;
    switch (m_kind) {
    case Kind::exfat:
        // It takes only a block device.
        if (!runTool("losetup", {"--find", "--show", image}, &output)) {
            m_whyNot = "no loop device for the exFAT driver here (" + output + ")";
            return false;
        }
        device = QString::fromStdString(output.substr(output.rfind(": ") + 2)).trimmed();
        driver = "mount.exfat-fuse";
        arguments = {"-d", device, mountPoint}; // -d keeps it in the foreground
        break;
    case Kind::fat:
        driver = "fusefat";
        arguments = {"-f", "-o", "rw+", image, mountPoint};
        break;
    case Kind::ntfs:
        driver = "ntfs-3g";
        arguments = {"-o", "no_detach,windows_names", image, mountPoint}; // as desktops mount NTFS
        break;
    default:
        return false;
    }

    // Run in the foreground as a child that ends with this process (ending, it unmounts), so that
    // unmounting can wait for it to have written everything to the image.
    const fs::path log = m_dir / "driver.log";
    m_driver = std::make_unique<QProcess>();
    m_driver->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The exFAT driver stays in the foreground only while it logs every call.
    m_driver->setProcessChannelMode(QProcess::MergedChannels);
    m_driver->setStandardOutputFile(m_kind == Kind::exfat ? QProcess::nullDevice() : QString::fromStdString(log.native()));
    m_driver->start(findTool(driver), arguments);
    const auto deadline = std::chrono::steady_clock::now() + kMountTimeout;
    while (!isMountPoint(m_mountPoint) && m_driver->state() != QProcess::NotRunning
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval); // a FUSE driver tells nobody when its mount is up
    // Detached now, a loop device goes once the driver lets go of it.
    if (!device.isEmpty())
        runTool("losetup", {"-d", device});
    if (!isMountPoint(m_mountPoint)) {
        ADD_FAILURE() << "the " << label << " driver did not mount the image; " << readLog(log);
        m_whyNot = "the " + label + " driver did not mount the image";
        m_driver->kill();
        m_driver->waitForFinished(kCommandTimeoutMilliseconds);
        m_driver.reset();
        return false;
    }
    m_mounted = true;
    m_driverProcess = m_driver->processId();
    return true;
}

void MountedImage::killDriver()
{
    if (const qint64 process = m_driverProcess.exchange(0); process > 0 && ::kill(pid_t(process), SIGKILL) != 0)
        ADD_FAILURE() << "could not end the " << name(m_kind) << " driver: " << std::strerror(errno);
}

void MountedImage::pull()
{
    if (m_mounted && !m_pulled.exchange(true) && ::umount2(m_mountPoint.c_str(), MNT_DETACH) != 0)
        ADD_FAILURE() << "could not detach the " << name(m_kind) << " image: " << std::strerror(errno);
}

void MountedImage::unmount()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    m_path = m_mountPoint;
    // Pulled, the file system goes, and its driver ends, once nothing holds it open any more.
    if (!m_pulled.exchange(false) && ::umount2(m_mountPoint.c_str(), 0) != 0) {
        // Something of the test still holds a file or folder open there: detached, the file system
        // stays until that is closed, and a driver is stopped rather than waited for.
        ADD_FAILURE() << "could not unmount the " << name(m_kind) << " image: " << std::strerror(errno);
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        if (m_driver)
            m_driver->terminate();
    }
    m_driverProcess = 0;
    if (m_driver) {
        if (!m_driver->waitForFinished(kCommandTimeoutMilliseconds)) {
            ADD_FAILURE() << "the " << name(m_kind) << " driver did not end after unmounting";
            m_driver->kill();
            m_driver->waitForFinished(kCommandTimeoutMilliseconds);
        }
        m_driver.reset();
    }
}

bool MountedImage::remount()
{
    unmount();
    if (mount())
        return true;
    ADD_FAILURE() << "could not mount the " << name(m_kind) << " image again: " << m_whyNot;
    return false;
}

} // namespace larkfold::test
