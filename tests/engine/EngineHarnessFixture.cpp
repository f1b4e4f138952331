/*
 * Builds one store, one queue and one notification manager and hands all three to every engine it
 * makes, each engine keeping raw pointers to the store and the notifications. Tests drive those
 * engines by spinning the Qt event loop until a status, the end of a run or the end of the
 * engine's tasks is seen. Teardown runs in a fixed order: stop the engines, wait for their tasks
 * to finish, then destroy the engines before the objects they point at. The small status
 * predicates at the end serve both the wait loops and the tests.
 */
#include "EngineHarnessFixture.h"

#include "engine/BackupTasks.h"
#include "support/EventLoop.h"
#include "support/PairRecord.h"

namespace larkfold::test {

// The store is built from m_appSupport and reads `defaults`; both are declared before m_store, so
// they already exist when this runs, and reordering the members would break that.
EngineHarness::EngineHarness(BackupQueue::Options queueOptions, const platform::WallClock* wallClock)
    : m_store(std::make_unique<ConfigStore>(m_appSupport.path(), ConfigStore::Environment{&defaults, wallClock})),
      m_queue(std::make_shared<BackupQueue>(queueOptions))
{
    auto notifier = std::make_unique<platform::FakeNotifier>();
    // The raw pointer is taken before ownership moves into the NotificationManager, so it is valid
    // only while m_notifications lives; notificationTitles() and notificationBodies() read through
    // it.
    m_notifier = notifier.get();
    m_notifications = std::make_unique<NotificationManager>(m_store.get(), std::move(notifier), nullptr, wallClock);
    environment.volumes = &volumes;
    environment.power = &power;
    environment.wallClock = wallClock;
    environment.idle = &idle;
    environment.defaults = &defaults;
    environment.finishedStatusDelay = std::chrono::milliseconds(300);
}

EngineHarness::~EngineHarness()
{
    for (auto& engine : m_engines)
        engine->stop();
    // Tasks hop to the main thread on their way out; the queue may only go once they have.
    spinUntil([] { return BackupTasks::instance().runningCount() == 0; });
    // The engines go first because they hold raw pointers to the notifications and the store; the
    // notifications go before the store they were given.
    m_engines.clear();
    m_notifications.reset();
    m_queue.reset();
    m_store.reset();
}

BackupPair EngineHarness::addPair(const QString& name, const std::filesystem::path& source,
                                  const std::filesystem::path& destination)
{
    const BackupPair pair = pairRecord(name, source, destination);
    m_store->addPair(pair);
    return pair;
}

BackupEngine& EngineHarness::makeEngine(const BackupPair& pair)
{
    auto engine = std::make_unique<BackupEngine>(pair.id, environment);
    engine->setConfigStore(m_store.get());
    engine->setBackupQueue(m_queue);
    engine->setNotificationManager(m_notifications.get());
    // Clearing here means statuses() and waitUntilIdleAfterRun() see only the newest engine, even
    // though older engines stay alive in m_engines.
    m_statuses.clear();
    BackupEngine* raw = engine.get();
    // The lambda has no context object, so it stays connected until the engine, its sender, is
    // destroyed in the destructor.
    QObject::connect(raw, &BackupEngine::statusChanged, [this, raw] { m_statuses.push_back(raw->status()); });
    m_engines.push_back(std::move(engine));
    return *raw;
}

BackupEngine& EngineHarness::startEngine(const BackupPair& pair)
{
    BackupEngine& engine = makeEngine(pair);
    engine.start(pair);
    return engine;
}

bool EngineHarness::waitForStatus(const std::function<bool(const BackupStatus&)>& matches, int timeoutMs)
{
    return spinUntil([&] { return matches(engine().status()); }, timeoutMs);
}

bool EngineHarness::waitUntilIdleAfterRun(int timeoutMs)
{
    return spinUntil(
        [&] {
            // An idle status with no task running is not enough on its own: the engine is also
            // idle before its first run.
            if (engine().hasRunningTask() || !isIdle(engine().status()))
                return false;
            // This delivers any statusChanged signals still queued, so a Completed or Error status
            // that was just sent reaches m_statuses before the check below.
            QCoreApplication::processEvents();
            return std::any_of(m_statuses.begin(), m_statuses.end(),
                               [](const BackupStatus& s) { return isCompleted(s) || isError(s); });
        },
        timeoutMs);
}

bool EngineHarness::waitForTasks(int timeoutMs)
{
    const bool ended = spinUntil([&] { return !engine().hasRunningTask(); }, timeoutMs);
    // This runs after the wait so that what the ended tasks posted to the main thread is handled
    // before the caller looks.
    QCoreApplication::processEvents();
    return ended;
}

void EngineHarness::useFakeTime()
{
    environment.clock = &continuousClock;
    environment.timers = timers.factory();
}

std::vector<BackupEvent::EventType> EngineHarness::eventTypes() const
{
    std::vector<BackupEvent::EventType> types;
    for (const BackupEvent& event : m_store->events())
        types.push_back(event.type);
    return types;
}

std::vector<QString> EngineHarness::eventMessages() const
{
    std::vector<QString> messages;
    // An event without a message gives an empty string, so index i here matches index i of
    // eventTypes().
    for (const BackupEvent& event : m_store->events())
        messages.push_back(event.message.value_or(QString()));
    return messages;
}

std::vector<QString> EngineHarness::notificationTitles() const
{
    std::vector<QString> titles;
    for (const auto& shown : m_notifier->shown())
        titles.push_back(shown.title);
    return titles;
}

std::vector<QString> EngineHarness::notificationBodies() const
{
    std::vector<QString> bodies;
    for (const auto& shown : m_notifier->shown())
        bodies.push_back(shown.body);
    return bodies;
}

void EngineHarness::setNotificationLevel(AppConfig::NotificationLevel level)
{
    AppConfig config = m_store->appConfig();
    config.notificationLevel = level;
    m_store->setAppConfig(config);
}

BackupPair EngineHarness::storedPair(const QUuid& id) const
{
    for (const BackupPair& pair : m_store->pairs())
        if (pair.id == id)
            return pair;
    // An unknown id gives a default-constructed pair, not an error.
    return {};
}

bool isIdle(const BackupStatus& status)
{
    return status.is<BackupStatus::Idle>();
}

bool isCompleted(const BackupStatus& status)
{
    return status.is<BackupStatus::Completed>();
}

bool isError(const BackupStatus& status)
{
    return status.is<BackupStatus::Error>();
}

} // namespace larkfold::test
