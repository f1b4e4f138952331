#pragma once

#include "support/TempTree.h"

#include <QProcess>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace larkfold::test {

// A real process that runs under an editor's program name (a copy of sleep called `program`,
// "audacity" say) and holds `files` open until it is stopped or destroyed.
class EditorStandIn {
public:
    EditorStandIn(const std::string& program, const std::vector<std::filesystem::path>& files);
    ~EditorStandIn();
    EditorStandIn(const EditorStandIn&) = delete;
    EditorStandIn& operator=(const EditorStandIn&) = delete;

    // False when it could not be started or did not get its files open in time.
    bool isHolding() const { return m_holding; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    // Ends it, as quitting the editor does, and waits until it has gone.
    void quit();

private:
    TempTree m_tools;
    QProcess m_process;
    bool m_holding = false;
};

} // namespace larkfold::test
