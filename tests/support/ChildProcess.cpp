/*
 * Runs test work in a forked child under some restriction and returns the text that work produces.
 * Each public runner gives runInChild a `prepare` step, which sets up the restriction in the child
 * before `work` runs. The restriction may be dropping to nobody, a private namespace, an alarm, an
 * address-space limit or a CPU mask. The child writes its result into a pipe, which the parent
 * reads to the end before reaping the child. A failed step, a non-zero exit or death by a signal
 * all come back as no value, and two helpers read /proc for this process's threads and mapped
 * bytes.
 */
#include "support/ChildProcess.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkfold::test {
namespace {

constexpr uid_t kNobodyId = 65534;

// Loops because write may take only part of the bytes; an error or a zero-byte write stops it with
// false.
bool writeAll(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Forks; the child runs `prepare` (false: give up) and then `work`, whose text comes back through a pipe.
std::optional<std::string> runInChild(const std::function<bool()>& prepare, const std::function<std::string()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    // In the child, a failed prepare exits 2 and a failed write of the result exits 3; the parent
    // turns either into no value.
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!prepare())
            ::_exit(2);
        ::_exit(writeAll(pipeFds[1], work()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    // The parent has closed its write end, so once the child's end closes too the read below sees
    // end of file.
    std::string result;
    char buffer[4096];
    // Reads everything before waiting, since a child with more output than the pipe holds would
    // block in write and never exit.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, such as the alarm of runWithin or runOnCores, fails WIFEXITED.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<std::string> runUnprivileged(const std::function<std::string()>& work)
{
    // Not root: permissions already apply, so work runs in this process without a fork.
    if (::geteuid() != 0)
        return work();
    return runInChild(
        [] {
            // Groups first, then gid, then uid: once the uid is no longer root the process may not
            // change its groups or gid.
            return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobodyId, kNobodyId, kNobodyId) == 0
                && ::setresuid(kNobodyId, kNobodyId, kNobodyId) == 0;
        },
        work);
}

std::optional<std::string> runInPrivateMountNamespace(const std::function<std::string()>& work)
{
    return runInChild(
        [] {
            // Private propagation keeps the child's mounts from reaching the host's namespace.
            return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        },
        work);
}

std::optional<std::string> runInPrivateUserNamespace(const std::function<std::string()>& work)
{
    return runInChild([] { return ::unshare(CLONE_NEWUSER) == 0; }, work);
}

std::optional<std::string> runWithin(std::chrono::seconds limit, const std::function<std::string()>& work)
{
    // SIGALRM's default action ends the child, which the parent then sees as a death by signal.
    return runInChild(
        [limit] {
            ::alarm(static_cast<unsigned>(limit.count()));
            return true;
        },
        work);
}

std::optional<std::string> runWithAddressSpaceLimit(std::uint64_t bytes, const std::function<std::string()>& work)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return runInChild([] { return true; }, work);
#else
    return runInChild(
        [bytes] {
            // Soft and hard limit alike, so the child cannot raise it back.
            const rlimit limit{bytes, bytes};
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        },
        work);
#endif
}

std::optional<std::string> runOnCores(unsigned cores, const std::function<std::string()>& work)
{
    return runInChild(
        [cores] {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
                return false;
            cpu_set_t chosen;
            CPU_ZERO(&chosen);
            unsigned taken = 0;
            // Takes the lowest-numbered allowed CPUs: allowed {2, 3, 5} with cores 2 gives {2, 3},
            // while cores 4 takes only three and prepare fails.
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &chosen);
                    ++taken;
                }
            }
            ::alarm(60);
            return taken == cores && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
        },
        work);
}

std::size_t threadsOfThisProcess()
{
    // Each entry of /proc/self/task is one thread.
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator()));
}

std::uint64_t mappedBytes()
{
    std::ifstream status("/proc/self/status");
    // A line such as "VmSize:   123456 kB": stoull skips the spaces after the seven-character
    // label and stops at " kB", giving 123456 × 1024 bytes; with no such line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

} // namespace larkfold::test
