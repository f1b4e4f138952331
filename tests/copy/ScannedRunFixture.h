#pragma once

// A run as archival finds it after the copy loop, for the tests of archival's steps.

#include "copy/BackupScans.h"
#include "copy/CopyRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace larkfold::test {

// A source and its backup folder as archival finds them after the copy loop: both sides scanned,
// nothing copied.
class ScannedRun {
public:
    ScannedRun(const std::filesystem::path& source, const std::filesystem::path& backup, const std::filesystem::path& trash)
        : run(source, backup, trash, m_filter, m_progress, m_cancel)
    {
        auto& fileSystem = platform::systemFileSystem();
        run.startTime = QDateTime::currentDateTime();
        auto sourceDir = fileSystem.openDirectory(source);
        auto backupDir = fileSystem.openDirectory(backup);
        EXPECT_TRUE(sourceDir && backupDir);
        run.sourceDir = std::move(*sourceDir);
        run.backupDir = std::move(*backupDir);
        run.scan = scanSourceTree(source, m_filter);
        std::promise<DestinationScan> scanned;
        scanned.set_value(scanBackupTree(run.backupDir, m_filter));
        run.destinationScan = scanned.get_future();
    }

    void stop() { m_stop.cancel(); }

private:
    ExclusionFilter m_filter = ExclusionFilter::forProfile(BackupProfile::standard);
    CopyProgress m_progress;
    platform::CancelSource m_stop;
    platform::CancelToken m_cancel = m_stop.token();

public:
    CopyRun run;
};

} // namespace larkfold::test
