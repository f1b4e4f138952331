#include "platform/linux/ProcRunningApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace larkfold::platform {

namespace {

// Programs that run another program's script: an editor written in Python runs as python3.
constexpr std::string_view kInterpreters[] = {"python", "perl", "ruby", "bash", "sh", "dash"};

// Interpreter options that take the next argument as their value.
constexpr std::string_view kOptionsWithValue[] = {"-W", "-X", "-o", "-O", "+O", "+o"};

std::optional<std::string> readLink(const std::filesystem::path& link)
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return std::nullopt;
    target.resize(static_cast<size_t>(length));
    return target;
}

std::string readSmallFile(const std::filesystem::path& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

std::optional<std::string_view> environmentValue(std::string_view environ, std::string_view name)
{
    size_t start = 0;
    while (start < environ.size()) {
        size_t end = environ.find('\0', start);
        if (end == std::string_view::npos)
            end = environ.size();
        const std::string_view entry = environ.substr(start, end - start);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

std::string baseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The script an interpreter runs, from its arguments after its own name: the first one that is
// not an option, or the module of "-m"; none when it runs a command given inline ("-c", "-e").
std::string scriptOf(std::string_view cmdline)
{
    std::vector<std::string_view> arguments;
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string_view::npos)
            end = cmdline.size();
        arguments.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-c" || argument == "-e" || argument == "-E" || argument == "-")
            return {};
        if (argument == "-m" || argument == "--")
            return i + 1 < arguments.size() ? baseName(arguments[i + 1]) : std::string();
        if (std::find(std::begin(kOptionsWithValue), std::end(kOptionsWithValue), argument) != std::end(kOptionsWithValue))
            ++i;
        else if (!argument.starts_with('-') && !argument.starts_with('+'))
            return baseName(argument);
    }
    return {};
}

} // namespace

ProcRunningApplications::ProcRunningApplications(std::filesystem::path procRoot)
    : m_procRoot(std::move(procRoot))
{
}

RunningApplication ProcRunningApplications::describe(const std::filesystem::path& processDirectory)
{
    RunningApplication application;
    // Kernel threads and other users' processes have no readable executable; their open files
    // are out of reach anyway.
    std::optional<std::string> exe = readLink(processDirectory / "exe");
    if (!exe)
        return application;
    constexpr std::string_view kDeleted = " (deleted)"; // the binary was replaced while running
    if (exe->ends_with(kDeleted))
        exe->resize(exe->size() - kDeleted.size());
    application.executable = baseName(*exe);

    // Children inherit these from the process that was launched: a program started from a terminal
    // carries the terminal's desktop entry, so every name is kept, not the first found.
    const std::string environ = readSmallFile(processDirectory / "environ");
    if (auto desktopFile = environmentValue(environ, "GIO_LAUNCHED_DESKTOP_FILE")) {
        application.desktopFileId = baseName(*desktopFile);
        constexpr std::string_view kSuffix = ".desktop";
        if (application.desktopFileId.ends_with(kSuffix))
            application.desktopFileId.resize(application.desktopFileId.size() - kSuffix.size());
    }
    if (auto flatpak = environmentValue(environ, "FLATPAK_ID"))
        application.flatpakId = std::string(*flatpak);

    const bool interpreted = std::any_of(std::begin(kInterpreters), std::end(kInterpreters), [&](std::string_view name) {
        return isNameOrVersionOf(application.executable, name);
    });
    if (interpreted)
        application.script = scriptOf(readSmallFile(processDirectory / "cmdline"));
    return application;
}

std::vector<RunningApplication> ProcRunningApplications::list()
{
    std::vector<RunningApplication> result;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto [ptr, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || ptr != name.data() + name.size() || pid < 1)
            continue;
        RunningApplication application = describe(it->path());
        application.pid = pid;
        result.push_back(std::move(application));
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return result;
}

std::vector<std::string> ProcRunningApplications::openFiles(pid_t pid)
{
    std::vector<std::string> files;
    const std::string folder = (m_procRoot / std::to_string(pid) / "fd").native();
    DIR* descriptors = ::opendir(folder.c_str());
    if (!descriptors)
        return files;
    std::string target(4096, '\0');
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target.data(), target.size());
        // Sockets, pipes and other objects without a path read "socket:[…]" and the like.
        if (length > 0 && static_cast<size_t>(length) < target.size() && target[0] == '/')
            files.emplace_back(target.data(), static_cast<size_t>(length));
    }
    ::closedir(descriptors);
    return files;
}

std::unique_ptr<RunningApplications> makeSystemRunningApplications()
{
    return std::make_unique<ProcRunningApplications>();
}

} // namespace larkfold::platform
