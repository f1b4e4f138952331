#pragma once

#include "platform/RunningApplications.h"

#include <filesystem>

namespace larkfold::platform {

// Every process under a /proc root, in ascending process id, named from its "exe" link,
// "environ" and "cmdline"; its open files from the links in its "fd" folder.
class ProcRunningApplications final : public RunningApplications {
public:
    explicit ProcRunningApplications(std::filesystem::path procRoot = "/proc");
    std::vector<RunningApplication> list() override;
    std::vector<std::string> openFiles(pid_t pid) override;

    // What one process directory tells; the pid is left at 0.
    static RunningApplication describe(const std::filesystem::path& processDirectory);

private:
    std::filesystem::path m_procRoot;
};

} // namespace larkfold::platform
