#include "copy/StoredTimes.h"

#include <string>

namespace larkfold {
namespace {

constexpr long kNanosecondsPerSecond = 1'000'000'000;
// Times this close count as equal where the file system keeps them coarsely (FAT keeps 2 s).
constexpr std::int64_t kCoarseToleranceNanoseconds = 2 * std::int64_t(kNanosecondsPerSecond);
// Resolutions finer than this are cut exactly; anything coarser takes the tolerance.
constexpr long kFineResolutionNanoseconds = 1000;

// Odd seconds and all nines, so whatever a file system drops of it shows. A time the drive must
// keep: one it does not keep to within the coarse tolerance makes every other answer unbelievable.
constexpr std::timespec kFineProbe{1'700'000'001, kNanosecondsPerSecond - 1};
// Far beyond every file system's limits (ext4's end is 2446, FAT's 2107, 32-bit times' 2038).
constexpr std::time_t kLateProbeSeconds = std::time_t(1) << 40;
constexpr std::time_t kEarlyProbeSeconds = -(std::time_t(1) << 40);
// A drive that clamps gives its limit back for a time a day further out too; one that wraps does not.
constexpr std::time_t kClampCheckSeconds = 24 * 60 * 60;

// FAT and exFAT hold 1980-01-01 to 2107-12-31 in the drive's own local time, whatever zone that
// is (UTC-12 to UTC+14): a limit found outside the widest span is not the format's, and in its
// place goes one that every zone holds.
constexpr std::time_t kFatEarliestInAnyZone = 315'482'400;  // 1979-12-31 10:00 UTC
constexpr std::time_t kFatEarliestInEveryZone = 315'619'200; // 1980-01-02 00:00 UTC
constexpr std::time_t kFatLatestInAnyZone = 4'354'862'400;   // 2108-01-01 12:00 UTC
constexpr std::time_t kFatLatestInEveryZone = 4'354'732'800; // 2107-12-31 00:00 UTC

bool before(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool same(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// |a - b| > limit. In 128 bits: any two times a drive may hold, INT64_MIN seconds among them
// (tmpfs and btrfs keep such), are apart by less than 2^95 nanoseconds.
bool apartMoreThan(const std::timespec& a, const std::timespec& b, std::int64_t limitNanoseconds)
{
    __int128 difference = (__int128(a.tv_sec) - b.tv_sec) * kNanosecondsPerSecond + (__int128(a.tv_nsec) - b.tv_nsec);
    if (difference < 0)
        difference = -difference;
    return difference > limitNanoseconds;
}

// What the file system gives back for `time`; none when it cannot be set there.
std::optional<std::timespec> roundTrip(platform::FileSystem& fileSystem, const platform::File& file,
                                       const std::timespec& time)
{
    if (fileSystem.setTimes(file, time, time))
        return std::nullopt;
    const auto status = fileSystem.status(file);
    if (!status)
        return std::nullopt;
    return status->modificationTime;
}

// Whether the drive keeps `seconds`, to within the coarse tolerance; what it gave back goes to `answer`.
bool keeps(platform::FileSystem& fileSystem, const platform::File& file, std::time_t seconds,
           std::optional<std::timespec>* answer = nullptr)
{
    const std::timespec time{seconds, 0};
    const auto back = roundTrip(fileSystem, file, time);
    if (answer)
        *answer = back;
    return back && !apartMoreThan(*back, time, kCoarseToleranceNanoseconds);
}

// The last time the drive keeps on the way from `kept` (a time it keeps) to `probe`; none when it
// keeps `probe` too. A drive that clamps gives its limit back at once. One that wraps what it
// cannot hold (ntfs-3g, fusefat) gives a time that moved the wrong way, or one that is no clamp:
// its answers are not believed, and the limit is searched for between the two.
std::optional<std::timespec> limitTowards(platform::FileSystem& fileSystem, const platform::File& file,
                                          std::time_t kept, std::time_t probe)
{
    std::optional<std::timespec> answer;
    if (keeps(fileSystem, file, probe, &answer))
        return std::nullopt;
    const bool later = probe > kept;
    if (answer) {
        const std::time_t seconds = answer->tv_sec;
        const bool between = later ? seconds >= kept && seconds < probe : seconds <= kept && seconds > probe;
        // Only between the two, so a drive's answer near the ends of time_t cannot overflow here.
        const std::time_t further = !between ? seconds : later ? seconds + kClampCheckSeconds : seconds - kClampCheckSeconds;
        std::optional<std::timespec> again;
        if (between && (later ? further < probe : further > probe)) {
            keeps(fileSystem, file, further, &again);
            if (again && !apartMoreThan(*again, *answer, kCoarseToleranceNanoseconds))
                return *answer;
        }
    }
    std::time_t lost = probe;
    while (later ? lost - kept > 1 : kept - lost > 1) {
        const std::time_t middle = kept + (lost - kept) / 2;
        if (keeps(fileSystem, file, middle))
            kept = middle;
        else
            lost = middle;
    }
    std::optional<std::timespec> last;
    keeps(fileSystem, file, kept, &last);
    return last ? *last : std::timespec{kept, 0};
}

} // namespace

StoredTimes StoredTimes::exact(std::optional<std::timespec> earliest, std::optional<std::timespec> latest)
{
    StoredTimes times;
    times.m_coarse = false;
    times.m_keptThroughRename = true;
    times.m_earliest = earliest;
    times.m_latest = latest;
    return times;
}

StoredTimes StoredTimes::probe(platform::FileSystem& fileSystem, const platform::Directory& folder)
{
    const std::string name = platform::temporaryNameFor("time-probe");
    const platform::DriveFormat format = fileSystem.driveFormat(folder);
    StoredTimes times;
    auto file = fileSystem.openFile(folder, name, platform::OpenMode::createNew, 0600);
    if (!file) {
        times.boundTo(format);
        return times;
    }
    const auto fine = roundTrip(fileSystem, *file, kFineProbe);
    if (fine && !apartMoreThan(*fine, kFineProbe, kCoarseToleranceNanoseconds)) {
        if (fine->tv_sec == kFineProbe.tv_sec && fine->tv_nsec <= kFineProbe.tv_nsec
            && kFineProbe.tv_nsec - fine->tv_nsec < kFineResolutionNanoseconds) {
            times.m_coarse = false;
            // All nines cut to a resolution that divides a second leave one less than it.
            times.m_resolutionNanoseconds = kFineProbe.tv_nsec - fine->tv_nsec + 1;
        }
        times.m_latest = limitTowards(fileSystem, *file, kFineProbe.tv_sec, kLateProbeSeconds);
        times.m_earliest = limitTowards(fileSystem, *file, kFineProbe.tv_sec, kEarlyProbeSeconds);
    }
    // The way a copy goes: its time set on the open file, then closed and renamed into place.
    const bool set = !fileSystem.setTimes(*file, kFineProbe, kFineProbe);
    file->close();
    std::string left = name;
    const std::string renamed = platform::temporaryNameFor("time-probe");
    if (set && !fileSystem.rename(folder, name, folder, renamed, platform::RenameMode::replace)) {
        left = renamed;
        if (const auto after = fileSystem.status(folder, renamed))
            times.m_keptThroughRename = !times.differ(kFineProbe, after->modificationTime);
    }
    fileSystem.removeFile(folder, left);
    times.boundTo(format);
    return times;
}

void StoredTimes::boundTo(platform::DriveFormat format)
{
    if (format != platform::DriveFormat::fat && format != platform::DriveFormat::exfat)
        return;
    // Both keep a modification time to 2 seconds on the disk, whatever a driver shows meanwhile.
    m_coarse = true;
    if (!m_earliest || m_earliest->tv_sec < kFatEarliestInAnyZone)
        m_earliest = std::timespec{kFatEarliestInEveryZone, 0};
    if (!m_latest || m_latest->tv_sec > kFatLatestInAnyZone)
        m_latest = std::timespec{kFatLatestInEveryZone, 0};
}

std::optional<std::timespec> StoredTimes::heldInstead(std::timespec time) const
{
    if (m_latest && before(*m_latest, time))
        return *m_latest;
    if (m_earliest && before(time, *m_earliest))
        return *m_earliest;
    return std::nullopt;
}

std::timespec StoredTimes::stored(std::timespec time) const
{
    if (const auto held = heldInstead(time))
        return *held;
    if (!m_coarse && m_resolutionNanoseconds > 1)
        time.tv_nsec -= time.tv_nsec % m_resolutionNanoseconds;
    return time;
}

bool StoredTimes::differ(std::timespec source, std::timespec copy) const
{
    const std::timespec expected = stored(source);
    if (m_coarse)
        return apartMoreThan(copy, expected, kCoarseToleranceNanoseconds);
    return !same(copy, expected);
}

} // namespace larkfold
