/*
 * Runs the Coordinator test harness. The constructor wires the fake platform sources and the fake
 * continuous clock into environment. start() moves that environment into a StatusManager. The
 * remaining methods read the store or spin the event loop until events or tasks settle. The order
 * of calls matters: environment can be changed only until start(), and engine() and passDebounce()
 * dereference the manager that start() makes.
 */
#include "CoordinatorFixture.h"

#include "engine/BackupTasks.h"
#include "support/EventLoop.h"
#include "support/PairRecord.h"

#include <algorithm>

namespace larkfold::test {

namespace fs = std::filesystem;

// defaults and m_appSupport are declared before m_store, so both exist when the store is built.
// The store and the engines share the same in-memory defaults.
Coordinator::Coordinator() : m_store(m_appSupport.path(), ConfigStore::Environment{&defaults, nullptr})
{
    environment.engine.volumes = &volumes;
    environment.engine.idle = &idle;
    environment.engine.defaults = &defaults;
    environment.engine.power = &power;
    environment.engine.finishedStatusDelay = std::chrono::milliseconds(300);
    // The monitor follows a table nobody changes unless a test does; the kernel's flag is not polled.
    environment.volumeMonitor.changeFile.clear();
    // The coordinator, its reconnector and its engines count on a clock the tests move.
    environment.clock = &clock;
    environment.timers = timers.factory();
    // The raw pointer is taken before ownership moves into environment. Following it with timers
    // lets advanceClock fire the schedule along with the factory-made timers.
    auto timer = std::make_unique<platform::FakeContinuousTimer>(clock);
    m_scheduleTimer = timer.get();
    timers.follow(*timer);
    environment.scheduleTimer = std::move(timer);
    environment.wake = &wake;
    environment.screens = &screens;
    environment.network = &network;
}

void Coordinator::advanceClock(std::chrono::milliseconds by)
{
    timers.jump(by);
}

Coordinator::~Coordinator()
{
    // The manager goes first, then the wait lets backup tasks still running end before members
    // such as tree and the store are destroyed.
    m_manager.reset();
    waitForTasks();
}

BackupPair Coordinator::makePair(const QString& name, const fs::path& source, const fs::path& destination,
                                 bool isEnabled) const
{
    return pairRecord(name, source, destination, isEnabled);
}

BackupPair Coordinator::storePair(const QString& name, const fs::path& source, const fs::path& destination,
                                  bool isEnabled)
{
    const BackupPair pair = makePair(name, source, destination, isEnabled);
    m_store.addPair(pair);
    return pair;
}

void Coordinator::setBandwidthMode(AppConfig::BandwidthMode mode)
{
    // Reads the whole config, changes one field and writes it back, so the other settings are
    // kept.
    AppConfig config = m_store.appConfig();
    config.bandwidthMode = mode;
    m_store.setAppConfig(config);
}

Coordinator::TwoPairs Coordinator::storeDocsAndPausedMusic(int docsFileCount)
{
    writeFiles(tree.path("docs"), docsFileCount);
    tree.write("music/b.txt", "b");
    tree.mkdir("dest");
    // Both pairs back up into dest; Music is stored disabled as the paused pair.
    return {storePair("Docs", tree.path("docs"), tree.path("dest")),
            storePair("Music", tree.path("music"), tree.path("dest"), false)};
}

StatusManager& Coordinator::start(std::unique_ptr<platform::Notifier> notifier)
{
    // With no notifier given, a fake is made and a raw pointer kept for notificationTitles. With
    // one given, m_notifier stays null and the titles come back empty.
    if (!notifier) {
        auto fake = std::make_unique<platform::FakeNotifier>();
        m_notifier = fake.get();
        notifier = std::move(fake);
    }
    environment.notifier = std::move(notifier);
    // environment is moved into the manager, so changes made to it after this call do not reach
    // it.
    m_manager = std::make_unique<StatusManager>(m_store, std::move(environment));
    return *m_manager;
}

BackupEngine& Coordinator::engine(const QUuid& id)
{
    BackupEngine* engine = m_manager->engine(id);
    // Throws rather than returning null, so an unknown id or a pair without an engine fails the
    // test at once.
    if (!engine)
        throw std::logic_error("the pair has no engine");
    return *engine;
}

BackupPair Coordinator::storedPair(const QUuid& id) const
{
    for (const BackupPair& pair : m_store.pairs())
        if (pair.id == id)
            return pair;
    // Returns a default-built BackupPair when no stored pair has that id.
    return {};
}

std::vector<BackupEvent::EventType> Coordinator::eventTypes(const QUuid& id) const
{
    std::vector<BackupEvent::EventType> types;
    for (const BackupEvent& event : m_store.events())
        if (event.pairId == id)
            types.push_back(event.type);
    return types;
}

int Coordinator::eventCount(const QUuid& id, BackupEvent::EventType type) const
{
    const auto types = eventTypes(id);
    return static_cast<int>(std::count(types.begin(), types.end(), type));
}

bool Coordinator::waitForEvents(const QUuid& id, BackupEvent::EventType type, int count, int timeoutMs)
{
    return spinUntil([&] { return eventCount(id, type) >= count; }, timeoutMs);
}

bool Coordinator::waitForTasks(int timeoutMs)
{
    // Polls the process-wide task count, then processes events once more so signals queued by the
    // last tasks arrive before the caller checks.
    const bool ended = spinUntil([] { return BackupTasks::instance().runningCount() == 0; }, timeoutMs);
    QCoreApplication::processEvents();
    return ended;
}

bool Coordinator::passDebounce(const QUuid& id, int timeoutMs)
{
    // Waits until the engine's debouncer holds a pending change, then moves the fake clock on two
    // seconds so its timer fires.
    if (!spinUntil([&] { return engine(id).debouncer().isPending(); }, timeoutMs))
        return false;
    advanceClock(std::chrono::seconds(2));
    return true;
}

std::vector<QString> Coordinator::notificationTitles() const
{
    std::vector<QString> titles;
    if (m_notifier)
        for (const auto& shown : m_notifier->shown())
            titles.push_back(shown.title);
    return titles;
}

} // namespace larkfold::test
