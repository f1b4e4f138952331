/*
 * Builds the test's application delegate. It optionally seeds the store as onboarded, fills an
 * environment with fakes, keeps raw pointers to them, lets the test adjust the environment, then
 * launches and waits for the status item. The destructor sends the termination call.
 */
#include "DelegateFixture.h"

#include "platform/fakes/FakeLoginItem.h"
#include "platform/fakes/FakeScreenSleepSource.h"
#include "platform/fakes/FakeSessionActivitySource.h"
#include "platform/fakes/FakeWorkspaceSource.h"
#include "store/ConfigStore.h"
#include "support/EventLoop.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

namespace larkfold::test {
namespace {

// A panel for the whole process: Qt looks for one once, at the first tray icon.
void ensurePanel()
{
    // A function-local static is built on the first call only, so every later Delegate reuses the
    // same watcher.
    static FakeStatusNotifierWatcher watcher(testSessionBus().address());
}

} // namespace

Delegate::Delegate(const std::filesystem::path& appSupport, bool onboarded,
                   const std::function<void(AppDelegate::Environment&)>& adjust)
{
    // Runs before the launch, so the watcher exists when the first tray icon appears.
    ensurePanel();
    if (onboarded) {
        // The flag is saved to disk before the delegate is built, so the launch reads the store as
        // already onboarded.
        ConfigStore seed(appSupport);
        AppConfig config = seed.appConfig();
        config.hasCompletedOnboarding = true;
        seed.setAppConfig(config);
        seed.save();
    }
    AppDelegate::Environment environment;
    environment.appSupportFolder = appSupport;
    environment.coordinator.engine.volumes = &volumes;
    auto fakeNotifier = std::make_unique<platform::FakeNotifier>();
    notifier = fakeNotifier.get();
    environment.coordinator.notifier = std::move(fakeNotifier);
    auto login = std::make_unique<platform::FakeLoginItem>();
    loginItem = login.get();
    environment.loginItem = std::move(login);
    environment.screens = std::make_unique<platform::FakeScreenSleepSource>();
    environment.session = std::make_unique<platform::FakeSessionActivitySource>();
    environment.workspace = std::make_unique<platform::FakeWorkspaceSource>();
    auto answers = std::make_unique<FakeMenuPrompts>();
    prompts = answers.get();
    environment.prompts = std::move(answers);
    // These casts hold because the three members were just given exactly these fake types.
    screens = static_cast<platform::FakeScreenSleepSource*>(environment.screens.get());
    session = static_cast<platform::FakeSessionActivitySource*>(environment.session.get());
    workspace = static_cast<platform::FakeWorkspaceSource*>(environment.workspace.get());
    if (adjust) {
        // Comparing the pointer before and after `adjust` shows whether it replaced the login
        // item; if so, the fake pointer is cleared.
        const platform::LoginItem* before = environment.loginItem.get();
        adjust(environment);
        if (environment.loginItem.get() != before)
            loginItem = nullptr;
    }
    app = std::make_unique<AppDelegate>(std::move(environment));
    app->applicationDidFinishLaunching();
    // Spins the event loop until the launch has made its status item.
    EXPECT_TRUE(spinUntil([&] { return app->statusItem() != nullptr; }));
}

Delegate::~Delegate()
{
    // Lets the delegate end its work while the fakes it was given still exist.
    app->applicationWillTerminate();
}

} // namespace larkfold::test
