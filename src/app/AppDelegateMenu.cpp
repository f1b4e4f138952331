// The application delegate's side of the status menu: the record of its commands, and the
// commands that are the delegate's own (panels, alerts, settings, the login item, update checks).

#include "app/AppDelegate.h"

#include "app/AppLog.h"
#include "app/DialogMenuPrompts.h"
#include "engine/NotificationManager.h"
#include "platform/Drives.h"
#include "platform/UserDefaults.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "setup/DestinationChecks.h"
#include "shell/AppNotifications.h"
#include "shell/OverallStatus.h"
#include "store/ConfigStore.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>

namespace larkfold {

namespace fs = std::filesystem;

// Builds the record of commands that updateMenu hands to StatusMenuBuilder::update on every
// refresh. Each closure captures a QPointer instead of this, so a closure still held by a menu
// item after the delegate is destroyed does nothing instead of calling into a dead object.
MenuActions AppDelegate::menuActions()
{
    const QPointer<AppDelegate> self(this);
    // Each command holds the delegate weakly and does nothing once it is gone.
    const auto call = [self](void (AppDelegate::*command)()) {
        return [self, command] {
            if (self)
                (self.data()->*command)();
        };
    };
    // The same wrapping for commands that take a pair's id. The id arrives when the item fires, so
    // one closure serves every pair row.
    const auto callWithId = [self](void (AppDelegate::*command)(const QUuid&)) {
        return [self, command](const QUuid& id) {
            if (self)
                (self.data()->*command)(id);
        };
    };
    // Commands that the coordinator handles itself go straight to m_statusManager. The coordinator
    // is also checked for null, since the quit sequence drops it while the delegate still exists.
    const auto coordinator = [self](void (StatusManager::*command)(const QUuid&)) {
        return [self, command](const QUuid& id) {
            if (self && self->m_statusManager)
                (self->m_statusManager.get()->*command)(id);
        };
    };

    MenuActions actions;
    actions.backupAllNow = call(&AppDelegate::backupAllNow);
    actions.backupPairNow = coordinator(&StatusManager::backupPairNow);
    actions.togglePausePair = coordinator(&StatusManager::togglePause);
    actions.relinkPair = callWithId(&AppDelegate::relinkPair);
    actions.revealInFileManager = callWithId(&AppDelegate::revealInFileManager);
    actions.removePair = callWithId(&AppDelegate::confirmRemovePair);
    actions.addFolder = call(&AppDelegate::addFolder);
    actions.openPromote = call(&AppDelegate::openPromote);
    // The setting commands get the value bound to each menu item (see
    // StatusMenuBuilder::updateSettings), so they need their own lambdas instead of call or
    // callWithId.
    actions.setBackupInterval = [self](AppConfig::BackupInterval interval) {
        if (self)
            self->setBackupInterval(interval);
    };
    actions.setNotificationLevel = [self](AppConfig::NotificationLevel level) {
        if (self)
            self->setNotificationLevel(level);
    };
    actions.toggleLaunchAtLogin = call(&AppDelegate::toggleLaunchAtLogin);
    actions.toggleTrashReminders = call(&AppDelegate::toggleTrashReminders);
    actions.toggleAutoUpdate = call(&AppDelegate::toggleAutoUpdate);
    actions.checkForUpdates = call(&AppDelegate::checkForUpdates);
    actions.clearHistory = call(&AppDelegate::clearHistory);
    actions.openLearn = call(&AppDelegate::openLearn);
    actions.openAbout = call(&AppDelegate::openAbout);
    // Quit needs no delegate and no weak check: it only asks the Qt event loop to exit.
    actions.quit = [] { QCoreApplication::quit(); };
    return actions;
}

// The coordinator starts the pairs that are not paused and returns the paused ones it skipped.
// pausedPairsNotice gets their names and the total pair count, for example two names out of five
// pairs, and an alert is shown only when it returns a text.
void AppDelegate::backupAllNow()
{
    // Nothing to back up before the launch has made the coordinator, or after the quit has dropped
    // it.
    if (!m_statusManager)
        return;
    std::vector<QString> paused;
    for (const BackupPair& pair : m_statusManager->backupAllNow())
        paused.push_back(pair.name);
    if (const auto notice = pausedPairsNotice(paused, m_configStore->pairs().size()))
        prompts().alert(MenuAlert::notice(MenuAlert::Style::informational, *notice));
}

// Differs from updateMenu in two ways: it records the click point, and it forces the update
// controller into being. Between showings, updateMenu alone runs and never creates the controller.
void AppDelegate::refreshMenu()
{
    // Opened from the icon, the menu shows where the icon is.
    if (!m_menuFromGear)
        m_lastIconClick = QCursor::pos();
    // The first showing brings the update controller, and with it the automatic checks, to life.
    UpdateController& updates = updateController();
    // Passing the live settings makes updateMenu skip both of its fallbacks.
    updateMenu(StatusMenuBuilder::UpdateSettings{updates.automaticallyChecksForUpdates(), updates.canCheckForUpdates()});
}

// The update settings come from the first source that has them: the caller's, then the live
// controller's, then the stored choice for the feed. A menu refreshed before the first showing
// therefore never creates the controller or starts its checks.
void AppDelegate::updateMenu(std::optional<StatusMenuBuilder::UpdateSettings> updates)
{
    // Any pending deferred refresh is cancelled, because this one covers it.
    m_menuRefresh.stop();
    // Before the launch or after the quit there is nothing to fill the menu from.
    if (!m_menuBuilder || !m_statusManager)
        return;
    if (!updates && m_updateController)
        updates = StatusMenuBuilder::UpdateSettings{m_updateController->automaticallyChecksForUpdates(),
                                                  m_updateController->canCheckForUpdates()};
    // The feed falls back the same way updateController does, so the two agree. An empty feed
    // marks updates as unavailable, and updateSettings then unticks and greys the auto-check item.
    if (!updates) {
        const QUrl feed = m_environment.updateFeed.value_or(UpdateController::defaultFeed());
        updates = StatusMenuBuilder::UpdateSettings{UpdateController::storedAutomaticChecks(feed, defaults()),
                                                    !feed.isEmpty()};
    }
    // A fresh command record is built on each call, and every item is bound again from it.
    m_menuBuilder->update(*m_statusManager, menuActions(), *updates);
}

// A linear search of the stored pairs that returns a copy, so the caller keeps the pair even if
// the store changes afterwards. It returns nothing when the store is not up or no pair has the id,
// which is how each pair command becomes a no-op for a removed pair.
std::optional<BackupPair> AppDelegate::storedPair(const QUuid& id) const
{
    if (!m_configStore)
        return std::nullopt;
    for (const BackupPair& pair : m_configStore->pairs()) {
        if (pair.id == id)
            return pair;
    }
    return std::nullopt;
}

// The real dialogs are made only when the environment handed in none. They are kept in
// m_environment so later calls reuse the same object.
MenuPrompts& AppDelegate::prompts()
{
    if (!m_environment.prompts)
        m_environment.prompts = std::make_unique<DialogMenuPrompts>();
    return *m_environment.prompts;
}

platform::UserDefaults& AppDelegate::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : platform::systemUserDefaults();
}

// Falls back to the XDG autostart item when no login item was injected, created once and kept.
platform::LoginItem& AppDelegate::loginItem()
{
    if (!m_environment.loginItem)
        m_environment.loginItem = std::make_unique<platform::XdgAutostartLoginItem>();
    return *m_environment.loginItem;
}

// Made on first use with a function that opens a folder URL through QDesktopServices, together
// with the environment's session bus.
const platform::FileManager& AppDelegate::fileManager()
{
    if (!m_fileManager) {
        m_fileManager = std::make_unique<platform::FileManager>(
            [](const QUrl& folder) { QDesktopServices::openUrl(folder); }, m_environment.sessionBus);
    }
    return *m_fileManager;
}

// The options take the defaults and the wall clock from the environment, so injected ones reach
// update checks too.
UpdateController& AppDelegate::updateController()
{
    if (!m_updateController) {
        UpdateController::Options options;
        options.defaults = &defaults();
        options.wallClock = m_environment.coordinator.engine.wallClock;
        m_updateController = std::make_unique<UpdateController>(
            m_environment.updateFeed.value_or(UpdateController::defaultFeed()), prompts(), std::move(options));
    }
    return *m_updateController;
}

// --- Pairs ---

void AppDelegate::relinkPair(const QUuid& id)
{
    const auto pair = storedPair(id);
    if (!pair)
        return;
    // On a later turn, once the menu has closed.
    const QPointer<AppDelegate> self(this);
    // The pair is captured by value and the delegate weakly: the store may change and the delegate
    // may go before the zero-delay timer fires.
    QTimer::singleShot(0, this, [self, pair = *pair] {
        if (self)
            self->showRelinkPanel(pair);
    });
}

void AppDelegate::showRelinkPanel(const BackupPair& pair)
{
    // One folder only, starting in the drives folder. The user may create a new folder from the
    // panel.
    const std::vector<fs::path> chosen = prompts().chooseFolders(
        {QStringLiteral("Choose New Destination"), QStringLiteral("Choose where \"%1\" should be backed up to").arg(pair.name),
         platform::drivesFolder(), /*allowsMultipleSelection=*/false, /*canCreateDirectories=*/true});
    // A cancelled panel yields no folder. The coordinator is checked again because time passed
    // while the panel was open.
    if (chosen.empty() || !m_statusManager)
        return;
    const fs::path& folder = chosen.front();
    const DestinationChecks checks = DestinationChecks::of(*m_statusManager);
    // Each warning about the folder must be confirmed, and the first one declined ends the relink
    // without changes.
    for (const FolderAlert& alert : checks.destinationAlerts(folder)) {
        if (!prompts().confirm(alert))
            return;
    }
    // The pair's own source and name are checked against the new folder. A refusal is shown as a
    // warning, and nothing is relinked.
    if (const auto refusal = checks.destinationRefusal({pair.sourceURL}, folder, {pair.name})) {
        prompts().alert(MenuAlert::notice(MenuAlert::Style::warning, *refusal));
        return;
    }
    // The coordinator looks the pair up again: it may have gone while the panel was open.
    const StatusManager::RelinkResult result = m_statusManager->relinkPair(pair.id, folder);
    // The coordinator can still reject the relink. Its reason is then shown to the user.
    if (!result.accepted)
        prompts().alert(MenuAlert::notice(MenuAlert::Style::warning, result.reason));
}

void AppDelegate::revealInFileManager(const QUuid& id)
{
    // The folder the user chose, not the backup folder inside it.
    if (const auto pair = storedPair(id))
        fileManager().showFolder(pair->destinationURL);
}

void AppDelegate::confirmRemovePair(const QUuid& id)
{
    const auto pair = storedPair(id);
    if (!pair)
        return;
    // The alert returns true only for the "Stop Backup" button, and any other answer leaves the
    // pair in place.
    const bool stop = prompts().alert(MenuAlert::question(QStringLiteral("Stop backing up \"%1\"?").arg(pair->name),
                                                          QStringLiteral("Your existing backup files won't be deleted."),
                                                          QStringLiteral("Stop Backup"), QStringLiteral("Cancel")));
    // The backup files at the destination stay.
    if (stop && m_statusManager)
        m_statusManager->removePair(id);
}

void AppDelegate::addFolder()
{
    // The popover is closed first. The add-backup sheet is then asked for through the
    // application-wide notification instead of by a direct call.
    closePopover();
    AppNotifications::instance().postShowAddBackup();
}

// --- Settings ---

void AppDelegate::setBackupInterval(AppConfig::BackupInterval interval)
{
    // Each setting follows the same steps: copy the config, change one field, write it back, save.
    AppConfig config = m_configStore->appConfig();
    config.backupInterval = interval;
    m_configStore->setAppConfig(config);
    // At once, like every other setting: a crash must not bring the old interval back.
    m_configStore->save();
    // The coordinator's timer is told to pick up the new interval.
    m_statusManager->rescheduleTimer();
}

void AppDelegate::setNotificationLevel(AppConfig::NotificationLevel level)
{
    AppConfig config = m_configStore->appConfig();
    const AppConfig::NotificationLevel previous = config.notificationLevel;
    config.notificationLevel = level;
    m_configStore->setAppConfig(config);
    m_configStore->save();
    // Permission is asked for only when notifications move off "nothing". For example, nothing to
    // everyBackup asks, but errorsOnly to dailySummary does not.
    if (previous == AppConfig::NotificationLevel::nothing && level != AppConfig::NotificationLevel::nothing)
        m_statusManager->notificationManager().requestAuthorizationIfNeeded();
}

void AppDelegate::toggleLaunchAtLogin()
{
    AppConfig config = m_configStore->appConfig();
    // The new value is saved before the login item is touched. On failure the value is saved back,
    // so the stored value follows the real state of the item.
    const bool wanted = !config.launchAtLogin;
    config.launchAtLogin = wanted;
    m_configStore->setAppConfig(config);
    m_configStore->save();
    // Both calls return an error text, and an empty text means success.
    const QString failure = wanted ? loginItem().registerItem() : loginItem().unregisterItem();
    if (failure.isEmpty())
        return;
    qCCritical(lcApp).noquote() << QStringLiteral("Launch-at-login toggle error: %1").arg(failure);
    // The check mark must not claim what did not happen.
    config.launchAtLogin = !wanted;
    m_configStore->setAppConfig(config);
    m_configStore->save();
    prompts().alert(MenuAlert::notice(MenuAlert::Style::warning,
                                      wanted ? QStringLiteral("Larkfold couldn't be set to launch at login.")
                                             : QStringLiteral("Larkfold couldn't stop launching at login."),
                                      failure));
}

void AppDelegate::toggleTrashReminders()
{
    AppConfig config = m_configStore->appConfig();
    config.trashReminderEnabled = !config.trashReminderEnabled;
    m_configStore->setAppConfig(config);
    m_configStore->save();
}

void AppDelegate::clearHistory()
{
    // An empty history also hides the Recent Activity separator and the Clear History item on the
    // next update.
    m_configStore->setEvents({});
    m_configStore->save();
}

// --- Updates ---

void AppDelegate::toggleAutoUpdate()
{
    // Creates the controller if needed, so this command also brings the automatic checks to life.
    UpdateController& updates = updateController();
    updates.setAutomaticallyChecksForUpdates(!updates.automaticallyChecksForUpdates());
}

void AppDelegate::checkForUpdates()
{
    updateController().checkForUpdates();
}

} // namespace larkfold
