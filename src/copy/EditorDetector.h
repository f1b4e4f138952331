#pragma once

#include "platform/RunningApplications.h"

#include <QByteArray>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace larkfold {

// The running editors and the files they hold open, asked once per backup run.
struct RunningEditorFiles {
    // Display names of the running editors, without duplicates, in plain byte order.
    std::vector<std::string> editorNames;
    // Absolute paths the editors' processes hold open, as the open-file lister spells them.
    std::unordered_set<std::string> openPaths;

    bool operator==(const RunningEditorFiles&) const = default;
};

// A creative editor, by the names its processes show.
struct EditorApplication {
    // The unit in which its deferred files are counted and shown ("Kdenlive").
    std::string_view displayName;
    // Its desktop-file and flatpak ids.
    std::vector<std::string_view> applicationIds;
    // Its executables, and scripts run by an interpreter; a version may follow each name.
    std::vector<std::string_view> programs;
};

// The editors of the desktop's video, audio and image programs.
const std::vector<EditorApplication>& editorApplications();

// The display name of the editor a process runs, or none.
std::optional<std::string_view> editorNameOf(const platform::RunningApplication& application);

// The answer when no listed editor runs.
const RunningEditorFiles& noRunningEditors();

// Lists the files that the processes in `pids` (decimal ids joined by ",") hold open.
using OpenFileLister = std::function<std::unordered_set<std::string>(const std::string& pids)>;

// Finds the running editors and, with one lister call for all of them, their open files.
// The lister is not called when no editor runs. Never fails.
RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications);
RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications, const OpenFileLister& lister);

// Runs lsof from PATH for the processes, stopped after `timeLimit`. Every failure gives an empty set.
std::unordered_set<std::string> openFilePaths(const std::string& pids,
                                              std::chrono::milliseconds timeLimit = std::chrono::seconds(5));

// The absolute paths among the name fields of lsof's "-F n" output; empty when the output is
// not valid UTF-8.
std::unordered_set<std::string> parseOpenFilePaths(const QByteArray& output);

// Whether a file, or anything inside it when it is a folder, is held open. Always false when
// no editor runs.
bool isOpenInEditor(const std::filesystem::path& file, const std::vector<std::string>& editorNames,
                    const std::unordered_set<std::string>& openPaths);

} // namespace larkfold
