#include "platform/HelperThreads.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace larkfold::platform {
namespace {

// The quota is read again at most this often: the fingerprinting asks before every large file,
// and reading it takes a dozen small files.
constexpr auto kQuotaKeptFor = std::chrono::seconds(2);
// Where cgroup v1 mounts its CPU controller, by the usual names.
constexpr const char* kCpuControllerFolders[] = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};

std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    std::string text;
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, std::size_t(count));
    ::close(fd);
    if (count < 0)
        return std::nullopt;
    return text;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

template <class Number>
std::optional<Number> numberOf(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool listsCpuController(std::string_view controllers)
{
    while (!controllers.empty()) {
        const std::size_t comma = std::min(controllers.find(','), controllers.size());
        if (controllers.substr(0, comma) == "cpu")
            return true;
        controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
    return false;
}

// The quota of the control group at `folder` (a folder of the cgroup file system), in cores.
std::optional<unsigned> quotaAt(const std::string& folder, bool version2)
{
    if (version2) {
        const auto text = readSmallFile(folder + "/cpu.max");
        return text ? quotaCores(*text) : std::nullopt;
    }
    const auto quota = readSmallFile(folder + "/cpu.cfs_quota_us");
    const auto period = readSmallFile(folder + "/cpu.cfs_period_us");
    if (!quota || !period)
        return std::nullopt;
    return quotaCores(std::string(trimmed(*quota)) + " " + std::string(trimmed(*period)));
}

// The least quota of the process's control group and those above it, of either cgroup version.
// A container that sees its own group as the root finds its quota there.
std::optional<unsigned> readQuotaCores()
{
    const auto groups = readSmallFile("/proc/self/cgroup");
    if (!groups)
        return std::nullopt;
    std::optional<unsigned> least;
    const auto take = [&](std::optional<unsigned> cores) {
        if (cores && (!least || *cores < *least))
            least = cores;
    };
    std::string_view lines = *groups;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        // "hierarchy:controllers:path"; cgroup v2's line has no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool version2 = controllers.empty();
        if (!version2 && !listsCpuController(controllers))
            continue;
        const std::string path(line.substr(second + 1));
        const std::vector<std::string> bases = version2 ? std::vector<std::string>{"/sys/fs/cgroup"}
                                                        : std::vector<std::string>(std::begin(kCpuControllerFolders),
                                                                                   std::end(kCpuControllerFolders));
        for (const std::string& base : bases) {
            // The group's own folder, then each one above it up to the root.
            for (std::string up = path == "/" ? std::string() : path;;) {
                take(quotaAt(base + up, version2));
                if (up.empty())
                    break;
                up.resize(std::min(up.rfind('/'), up.size() - 1));
            }
        }
    }
    return least;
}

// The quota, read again once kQuotaKeptFor has passed.
std::optional<unsigned> keptQuotaCores()
{
    static std::mutex mutex;
    static std::optional<std::chrono::steady_clock::time_point> readAt;
    static std::optional<unsigned> cores;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    if (!readAt || now - *readAt > kQuotaKeptFor) {
        cores = readQuotaCores();
        readAt = now;
    }
    return cores;
}

// Read once: glibc reads a file of /sys for it every time.
unsigned onlineCores()
{
    static const unsigned cores = unsigned(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    return cores;
}

} // namespace

std::optional<unsigned> quotaCores(std::string_view quotaAndPeriod)
{
    const std::string_view text = trimmed(quotaAndPeriod);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto quota = numberOf<long long>(text.substr(0, space));
    const auto period = numberOf<long long>(trimmed(text.substr(space + 1)));
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    return unsigned(std::clamp<long long>((*quota + *period - 1) / *period, 1, 1 << 20));
}

unsigned usableCores()
{
    unsigned cores = onlineCores();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = unsigned(std::max(1, CPU_COUNT(&set)));
    if (const auto granted = keptQuotaCores())
        cores = std::min(cores, *granted);
    return std::max(1u, cores);
}

std::size_t helperThreads(std::size_t wanted)
{
    return std::min<std::size_t>(wanted, usableCores() - 1);
}

} // namespace larkfold::platform
