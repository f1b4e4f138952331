/*
 * Adapts a platform file-event source to the engine's watcher interface. start hands the source a
 * batch handler. handleBatch ignores batches with no events or no flag of interest, and posts the
 * rest to the engine's callback as a queued call. The incomplete-watch callback goes straight to
 * the event source. m_isWatching makes repeated start or stop calls do nothing, and the destructor
 * stops any watch still running.
 */
#include "engine/FileWatcher.h"

#include "platform/MainThread.h"

namespace larkfold {
namespace {

// A batch carrying only flags outside this set starts nothing.
constexpr platform::FileEventFlags kFlagsOfInterest = platform::FileEventFlag::mustScan
    | platform::FileEventFlag::rootChanged | platform::FileEventFlag::created | platform::FileEventFlag::removed
    | platform::FileEventFlag::renamed | platform::FileEventFlag::modified
    | platform::FileEventFlag::attributesChanged;

} // namespace

FileWatcher::FileWatcher() : FileWatcher(platform::makeSystemFileEvents()) {}

FileWatcher::FileWatcher(std::unique_ptr<platform::FileEvents> events) : m_events(std::move(events)) {}

FileWatcher::~FileWatcher()
{
    stop();
}

void FileWatcher::setOnEventsDetected(std::function<void()> callback)
{
    m_onEventsDetected = std::move(callback);
}

void FileWatcher::setOnWatchesIncomplete(std::function<void(platform::WatchShortage)> callback)
{
    m_events->setOnIncomplete(std::move(callback));
}

std::optional<BackupError> FileWatcher::start(const std::filesystem::path& path)
{
    platform::requireMainThread("FileWatcher::start");
    if (m_isWatching)
        return std::nullopt;
    // On failure m_isWatching stays false, so a later start tries again.
    if (auto failure = m_events->start(path, [this](const platform::FileEventBatch& batch) { handleBatch(batch); }))
        return BackupError::watcherFailed(*failure);
    m_isWatching = true;
    return std::nullopt;
}

void FileWatcher::stop()
{
    if (!m_isWatching)
        return;
    m_events->stop();
    m_isWatching = false;
}

void FileWatcher::handleBatch(const platform::FileEventBatch& batch)
{
    if (batch.eventCount == 0 || !(batch.flags & kFlagsOfInterest))
        return;
    // One more hop, so the engine never runs inside the event delivery itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The callback is read when the queued call runs, so one set or cleared after the
            // batch arrived is the one used.
            if (m_onEventsDetected)
                m_onEventsDetected();
        },
        Qt::QueuedConnection);
}

} // namespace larkfold
