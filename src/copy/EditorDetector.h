#pragma once

#include "platform/RunningApplications.h"
#include "platform/SeededHash.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace larkfold {

// Display names of editors, without duplicates, in plain byte order.
using EditorNames = std::vector<std::string>;

// The running editors and the files they hold open, asked once per backup run.
struct RunningEditorFiles {
    EditorNames editorNames;
    // Each absolute path an editor's process holds open, as the kernel names it, with the editors
    // that hold it.
    std::unordered_map<std::string, EditorNames> openPaths;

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

// Finds the running editors and the files each of their processes holds open. Never fails.
RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications);

// The files below one folder that running editors hold open, by path relative to the folder, so
// that a run looks each file it copies up once, without touching the disk.
class HeldFiles {
public:
    HeldFiles() = default;
    // `root` as the kernel names it: symbolic links resolved.
    HeldFiles(const RunningEditorFiles& editors, const std::filesystem::path& root);

    bool empty() const { return m_holders.empty(); }
    // The editors that hold `relative` (bytes, "/" between components) open or, for a folder
    // taken whole, anything inside it; null when none does.
    const EditorNames* holders(std::string_view relative) const;

private:
    std::unordered_map<std::string, EditorNames, platform::SeededStringHash, std::equal_to<>> m_holders;
};

} // namespace larkfold
