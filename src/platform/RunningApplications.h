#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold::platform {

// One process as it tells of itself; each name is empty where it tells nothing. The braced
// defaults let a caller name only the fields it needs ({.pid = 4, .executable = "gimp"}).
struct RunningApplication {
    pid_t pid = 0;
    // The desktop entry it was launched from (GIO_LAUNCHED_DESKTOP_FILE), without folder and ".desktop".
    std::string desktopFileId{};
    // Its flatpak's application id (FLATPAK_ID), inside a sandbox.
    std::string flatpakId{};
    // The file name of the program it runs; empty when the process cannot be read.
    std::string executable{};
    // Under an interpreter (python3, perl, bash, …): the file name of the script, or the module, it runs.
    std::string script{};

    bool operator==(const RunningApplication&) const = default;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<RunningApplication> list() = 0;
    // The absolute paths of the files `pid` holds open, as the kernel names them (symbolic links
    // resolved); empty when they cannot be read (another user's process, one that has ended).
    virtual std::vector<std::string> openFiles(pid_t pid) = 0;
};

// The programs running on this computer, as /proc lists them.
std::unique_ptr<RunningApplications> makeSystemRunningApplications();

// Whether a program's name is `name` itself or `name` with a version after it, as installed
// side by side ("ardour8", "gimp-2.10", "python3.11", "ardour-7.3.0~ds0"; not "darktable-cli").
bool isNameOrVersionOf(std::string_view candidate, std::string_view name);

} // namespace larkfold::platform
