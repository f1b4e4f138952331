/*
 * Builds the per-test scene for restore tests: a temporary tree holding a pair whose source and
 * destination are folders inside it. Helpers write files into the pair's backup folder, or into
 * the destination's trash with an optional record of the backup folder they left. The helpers that
 * wait on a RestoreViewModel run the event loop under one shared time bound. The destructor waits
 * for background tasks before the tree is removed.
 */
#include "status/RestoreFixture.h"

#include "copy/TrashDayIndex.h"
#include "platform/UtilityTask.h"
#include "status/RestoreFileFilter.h"
#include "support/EventLoop.h"

#include <QStandardPaths>

namespace larkfold::test {

namespace fs = std::filesystem;

namespace {
// One bound, in milliseconds, for every wait in this file. A spin that runs past it fails its
// assertion instead of hanging the test run.
const int kWaitMs = timeLimit(60'000);
}

RestoreFixture::RestoreFixture()
{
    pair.id = QUuid::createUuid();
    pair.name = QString::fromLatin1(kPairName);
    pair.sourceURL = tree.mkdir("source");
    pair.destinationURL = tree.mkdir("destination");
    pair.createdAt = QDateTime::currentDateTimeUtc();
    tree.mkdir(backupFolder());
}

RestoreFixture::~RestoreFixture()
{
    // Work a test left running must not outlive the folders it works in.
    platform::waitForUtilityTasks(kWaitMs);
    // The error code swallows failures, since the trash under the generic data location may not
    // exist. With the error_code overload, remove_all also cannot throw out of the destructor.
    std::error_code error;
    fs::remove_all(fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Trash",
                   error);
}

fs::path RestoreFixture::backupFolder() const
{
    return tree.path("destination/Larkfold") / kPairName;
}

fs::path RestoreFixture::backUp(const std::string& relative, const std::string& content)
{
    return tree.write(backupFolder() / relative, content);
}

fs::path RestoreFixture::trashFolder() const
{
    return tree.path("destination/.Larkfold-Trash");
}

fs::path RestoreFixture::deleted(const std::string& relative, const std::string& content,
                                 const std::optional<std::string>& from)
{
    const fs::path file = tree.write(trashFolder() / relative, content);
    if (from) {
        const fs::path path(relative);
        const fs::path day = *path.begin();
        const auto folder = platform::systemFileSystem().openDirectory(trashFolder() / day);
        // The first component of `relative` names the day folder and the rest is the path within
        // it. That inner path is recorded as both the trash path and the original path, so a
        // restore to the original place puts it at the same path under the source.
        const fs::path inDay = path.lexically_relative(day);
        EXPECT_TRUE(folder && !TrashDayIndex::record(platform::systemFileSystem(), *folder, *from, {{inDay, inDay}}).error);
    }
    return file;
}

RestoreViewModel::Environment RestoreFixture::environment()
{
    RestoreViewModel::Environment environment;
    environment.prompts = &prompts;
    return environment;
}

std::vector<std::string> RestoreFixture::shownPaths(const RestoreViewModel& model)
{
    std::vector<std::string> paths;
    const auto* rows = model.filteredFiles();
    for (int row = 0; row < rows->rowCount(); ++row)
        paths.push_back(rows->index(row, 0).data(Qt::ToolTipRole).toString().toStdString());
    return paths;
}

void RestoreFixture::waitForFiles(const RestoreViewModel& model)
{
    // Waits until both the backup scan and the trash scan are done. Waiting on only one could read
    // a list while the other is still loading.
    ASSERT_TRUE(spinUntil([&] { return !model.isLoading() && !model.isTrashLoading(); }, kWaitMs));
}

void RestoreFixture::waitForRestore(const RestoreViewModel& model)
{
    ASSERT_TRUE(spinUntil([&] { return !model.restoreInProgress(); }, kWaitMs));
}

} // namespace larkfold::test
