/*
 * Starts a shell that opens the given files on descriptors 3 upward, then execs a renamed copy of
 * sleep for 600 seconds. The process thus shows the editor's name while holding the files. quit()
 * and the destructor kill it and wait.
 */
#include "support/EditorStandIn.h"

#include "support/EventLoop.h"

#include <QStandardPaths>

namespace larkfold::test {

EditorStandIn::EditorStandIn(const std::string& program, const std::vector<std::filesystem::path>& files)
{
    // A copy, not a link: a link would show sleep's own name.
    const std::filesystem::path tool = m_tools.path(program);
    std::filesystem::copy_file(QStandardPaths::findExecutable(QStringLiteral("sleep")).toStdString(), tool);
    // The shell opens the files, then becomes the tool, which keeps them.
    QString script;
    QStringList arguments{QStringLiteral("-c"), {}, QString::fromStdString(tool.native())};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // For two files the script reads: exec 3<"$1"; exec 4<"$2"; exec "$0" 600, with $0 the
        // tool and $1, $2 the files.
        script += QStringLiteral("exec %1<\"$%2\"; ").arg(i + 3).arg(i + 1);
        arguments << QString::fromStdString(files[i].native());
    }
    arguments[1] = script + QStringLiteral("exec \"$0\" 600");
    m_process.start(QStringLiteral("/bin/sh"), arguments);
    if (!m_process.waitForStarted(timeLimit(30000)))
        return;
    const std::string exe = "/proc/" + std::to_string(pid()) + "/exe";
    // Only once /proc shows the tool as the executable has the last exec run, with every file
    // open.
    m_holding = spinUntil([&] {
        std::error_code error;
        return std::filesystem::read_symlink(exe, error) == std::filesystem::canonical(tool, error);
    }, timeLimit(30000));
}

EditorStandIn::~EditorStandIn()
{
    quit();
}

void EditorStandIn::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(timeLimit(30000));
}

} // namespace larkfold::test
