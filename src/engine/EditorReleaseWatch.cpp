#include "engine/EditorReleaseWatch.h"

#include "copy/EditorDetector.h"
#include "copy/PathRules.h"
#include "platform/MainThread.h"
#include "platform/UtilityTask.h"

#include <QPointer>

#include <algorithm>

namespace larkfold {

EditorReleaseWatch::EditorReleaseWatch(std::chrono::milliseconds interval,
                                       platform::RunningApplications* applications, QObject* parent)
    : QObject(parent), m_applications(applications)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &EditorReleaseWatch::look);
}

EditorReleaseWatch::~EditorReleaseWatch() = default;

void EditorReleaseWatch::watch(const std::filesystem::path& source, std::vector<std::string> relativePaths)
{
    platform::requireMainThread("EditorReleaseWatch::watch");
    ++m_generation;
    m_source = source;
    m_relativePaths = std::move(relativePaths);
    if (m_relativePaths.empty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void EditorReleaseWatch::look()
{
    // One look at a time: a slow one is not stacked up behind.
    if (m_looking)
        return;
    m_looking = true;
    platform::startUtilityTask([self = QPointer<EditorReleaseWatch>(this), given = m_applications,
                                source = m_source, paths = m_relativePaths, generation = m_generation] {
        std::unique_ptr<platform::RunningApplications> machine;
        if (!given)
            machine = platform::makeSystemRunningApplications();
        const HeldFiles held(runningEditorFiles(given ? *given : *machine), resolvedSource(source));
        // One file let go is enough: its backup need not wait for the other editors, and the run
        // leaves those still held for the watch again.
        const bool allHeld =
            std::all_of(paths.begin(), paths.end(), [&](const std::string& path) { return held.holders(path); });
        platform::postToMainThread([self, generation, allHeld] {
            if (!self)
                return;
            self->m_looking = false;
            if (allHeld || generation != self->m_generation || !self->m_timer.isActive())
                return;
            self->m_timer.stop();
            emit self->released();
        });
    });
}

} // namespace larkfold
