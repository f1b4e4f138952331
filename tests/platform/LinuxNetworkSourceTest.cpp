/*
 * Checks LinuxNetworkSource, which follows NetworkManager's state on the bus while that service is
 * present and otherwise builds a fallback source from a factory. networkBecameUsable is forwarded
 * from whichever backend is active. The factory counts its calls and keeps a QPointer, so the test
 * sees the fallback destroyed when NetworkManager appears and a new one made when it leaves. The
 * backend starts undecided and changes asynchronously, so each switch is awaited with spinUntil.
 */
#include "platform/LinuxNetworkSource.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopServices.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace larkfold::platform;
using larkfold::test::FakeNetworkManager;
using larkfold::test::LogCapture;
using larkfold::test::PrivateSessionBus;
using larkfold::test::receivedAllFrom;
using larkfold::test::spinUntil;
using Backend = LinuxNetworkSource::Backend;

namespace {

// Short names for the fake NetworkManager's state values.
constexpr uint kAsleep = larkfold::test::kNetworkAsleep;
constexpr uint kConnectedLocal = larkfold::test::kNetworkConnectedLocal;
constexpr uint kConnectedGlobal = larkfold::test::kNetworkConnectedGlobal;

// Counts the usable reports of a source.
struct UsableCount {
    explicit UsableCount(NetworkSource& source)
    {
        // Connected without a context object, so the counter must outlive any emission from the
        // source.
        QObject::connect(&source, &NetworkSource::networkBecameUsable, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

TEST(LinuxNetworkSource, FollowsNetworkManagerWhileItIsThereAndTheFallbackOtherwise)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogCapture log;
    int fallbacksMade = 0;
    // Goes null when the source deletes its fallback, which the check after NetworkManager appears
    // relies on.
    QPointer<FakeNetworkSource> fallback;
    LinuxNetworkSource source(bus.connection(QStringLiteral("client")), [&] {
        ++fallbacksMade;
        auto made = std::make_unique<FakeNetworkSource>();
        fallback = made.get();
        return made;
    });
    UsableCount usable(source);
    // Nothing has answered yet right after construction.
    EXPECT_EQ(source.backend(), Backend::undecided);

    ASSERT_TRUE(spinUntil([&] { return source.backend() == Backend::fallback; }));
    EXPECT_EQ(fallbacksMade, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("NetworkManager is not on the system bus")));
    ASSERT_TRUE(fallback);
    fallback->simulateUsable();
    EXPECT_EQ(usable.count, 1);

    auto networkManager = std::make_unique<FakeNetworkManager>(bus.connection(QStringLiteral("nm")), kConnectedLocal);
    ASSERT_TRUE(networkManager->isRegistered());
    ASSERT_TRUE(spinUntil([&] { return source.backend() == Backend::networkManager; }));
    // The fallback is destroyed once NetworkManager answers.
    EXPECT_FALSE(fallback) << "the fallback goes while NetworkManager speaks";

    // Only a change into connected-global counts.
    for (uint state : {kConnectedGlobal, kConnectedGlobal, kConnectedLocal, kAsleep, kConnectedGlobal})
        networkManager->changeState(state);
    ASSERT_TRUE(spinUntil([&] { return usable.count == 3; }));
    // Waits until every NetworkManager signal has reached the client, so no late report can follow
    // the final check.
    ASSERT_TRUE(receivedAllFrom(bus.connection(QStringLiteral("client")), QStringLiteral("org.freedesktop.NetworkManager")));
    EXPECT_EQ(usable.count, 3);

    networkManager.reset();
    ASSERT_TRUE(spinUntil([&] { return source.backend() == Backend::fallback; }));
    // Losing NetworkManager makes the factory build a second fallback.
    EXPECT_EQ(fallbacksMade, 2);
    ASSERT_TRUE(fallback);
    fallback->simulateUsable();
    EXPECT_EQ(usable.count, 4);
    // The missing-service message is logged once even though the fallback was entered twice.
    EXPECT_EQ(log.count(QStringLiteral("NetworkManager is not on the system bus")), 1);
}

TEST(LinuxNetworkSource, AConnectedNetworkAtStartIsTheFirstReport)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // NetworkManager is already connected-global before the source exists.
    FakeNetworkManager networkManager(bus.connection(QStringLiteral("nm")), kConnectedGlobal);
    ASSERT_TRUE(networkManager.isRegistered());
    int fallbacksMade = 0;
    LinuxNetworkSource source(bus.connection(QStringLiteral("client")), [&] {
        ++fallbacksMade;
        return std::make_unique<FakeNetworkSource>();
    });
    UsableCount usable(source);
    // The starting state counts as the first usable report.
    ASSERT_TRUE(spinUntil([&] { return usable.count == 1; }));
    EXPECT_EQ(source.backend(), Backend::networkManager);
    // Repeating the same state is no change, so the count stays at one.
    networkManager.changeState(kConnectedGlobal);
    ASSERT_TRUE(receivedAllFrom(bus.connection(QStringLiteral("client")), QStringLiteral("org.freedesktop.NetworkManager")));
    EXPECT_EQ(usable.count, 1);
    // The factory is never called while NetworkManager answers from the start.
    EXPECT_EQ(fallbacksMade, 0);
}
