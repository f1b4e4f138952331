// The status menu on a real coordinator: its whole structure and texts for tables of states,
// which command each item runs, and that it stays one menu brought up to date in place.

#include "CoordinatorFixture.h"
#include "app/RelativeTime.h"
#include "app/StatusMenuBuilder.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;
using EventType = BackupEvent::EventType;

namespace {

// An item's text as the menu shows it: "&x" marks a mnemonic, "&&" is an ampersand.
QString shown(const QAction& action)
{
    // Copies the text character by character, and when an "&" has a character after it the "&" is
    // skipped and that next character is copied instead: "Tom && Jerry" gives "Tom & Jerry" and
    // "&Quit" gives "Quit".
    const QString text = action.text();
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bound check keeps a lone "&" at the very end as it stands rather than reading past
        // the text.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        result.append(text[i]);
    }
    return result;
}

// One line per visible item: "-" for a separator, else the shown text, then " [x]" or " [ ]"
// when it can be checked (" (o)" or " ( )" for one choice of several), " (off)" when disabled,
// " (red)" when drawn red and " >" with a submenu.
QStringList lines(const QMenu& menu)
{
    // Hidden actions are left out, so "No backups configured" drops out of the list once a pair
    // exists; the suffixes always come in the same order: check mark, " (off)", " (red)", then "
    // >", as in "Auto-check for Updates [ ] (off)".
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            result << QStringLiteral("-");
            continue;
        }
        QString line = shown(*action);
        // A checkable item counts as one choice of several only when its group is exclusive; a
        // checkable item with no group, or a non-exclusive one, gets the square marks.
        const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
        if (action->isCheckable() && radio)
            line += action->isChecked() ? QStringLiteral(" (o)") : QStringLiteral(" ( )");
        else if (action->isCheckable())
            line += action->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        // The builder marks destructive items with a dynamic property; an action without it gives
        // an invalid QVariant, whose toBool() is false, so no " (red)".
        if (action->property(StatusMenuBuilder::kDestructiveProperty).toBool())
            line += QStringLiteral(" (red)");
        if (action->menu())
            line += QStringLiteral(" >");
        result << line;
    }
    return result;
}

// The visible item at the end of `path` ("Settings", "Backup Frequency", "Manual Only").
QAction* item(const QMenu& menu, const QStringList& path)
{
    // Walks the path one level at a time, matching shown text among visible actions and descending
    // into the match's submenu; any missing title gives null.
    const QMenu* current = &menu;
    QAction* found = nullptr;
    for (const QString& title : path) {
        // Reset at each level so a miss on a later title returns null instead of the match from
        // the level above.
        found = nullptr;
        // Null here means the previous title matched an item without a submenu, so a longer path
        // cannot go on.
        if (!current)
            return nullptr;
        for (QAction* action : current->actions()) {
            if (action->isVisible() && shown(*action) == title) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        current = found->menu();
    }
    return found;
}

// Records a non-fatal failure naming the path and returns an empty menu, so callers can still run
// lines() on it and compare an empty list instead of dereferencing null.
const QMenu& submenu(const QMenu& menu, const QStringList& path)
{
    QAction* action = item(menu, path);
    EXPECT_TRUE(action && action->menu()) << path.join(QStringLiteral(" > ")).toStdString();
    // Built at the first failed lookup and shared by every later one; it is never shown or filled.
    static const QMenu none;
    return action && action->menu() ? *action->menu() : none;
}

// Every command records its name and argument.
struct Recorder {
    // Each triggered command appends one entry in order; tests clear it before triggering an item
    // so exactly one entry is expected.
    QStringList calls;

    // Every callback captures this Recorder, so the menu's actions must not run after it is gone.
    MenuActions actions()
    {
        MenuActions a;
        // A command without an argument records its name alone; withId appends a space and the
        // pair's id, as "togglePausePair {…}".
        const auto plain = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        const auto withId = [this](const char* name) {
            return [this, name](const QUuid& id) { calls << QString::fromLatin1(name) + QLatin1Char(' ') + id.toString(); };
        };
        a.backupAllNow = plain("backupAllNow");
        a.backupPairNow = withId("backupPairNow");
        a.togglePausePair = withId("togglePausePair");
        a.relinkPair = withId("relinkPair");
        a.revealInFileManager = withId("revealInFileManager");
        a.removePair = withId("removePair");
        a.addFolder = plain("addFolder");
        a.openPromote = plain("openPromote");
        // Settings commands record the enum's stored name, so "Every 4 Hours" is recorded as
        // "setBackupInterval 4hr".
        a.setBackupInterval = [this](AppConfig::BackupInterval v) {
            calls << QStringLiteral("setBackupInterval ") + QString::fromLatin1(storedName(v));
        };
        a.setNotificationLevel = [this](AppConfig::NotificationLevel v) {
            calls << QStringLiteral("setNotificationLevel ") + QString::fromLatin1(storedName(v));
        };
        a.toggleLaunchAtLogin = plain("toggleLaunchAtLogin");
        a.toggleTrashReminders = plain("toggleTrashReminders");
        a.toggleAutoUpdate = plain("toggleAutoUpdate");
        a.checkForUpdates = plain("checkForUpdates");
        a.clearHistory = plain("clearHistory");
        a.openLearn = plain("openLearn");
        a.openAbout = plain("openAbout");
        a.quit = plain("quit");
        return a;
    }

    template <class Enum>
    static const char* storedName(Enum value)
    {
        // The enum's value is used directly as the index into StoredNames<Enum>::names, so the
        // names must be listed in the enum's order.
        return StoredNames<Enum>::names[std::size_t(value)].data();
    }
};

// Every event gets a fresh id; with files at 0 and no message, the menu's detail falls back to the
// type's label, as "Failed" or "Waiting" below.
BackupEvent event(const QUuid& pairId, EventType type, const QDateTime& at, std::int64_t files = 0,
                  std::optional<QString> message = std::nullopt)
{
    BackupEvent e;
    e.id = QUuid::createUuid();
    e.pairId = pairId;
    e.timestamp = at;
    e.type = type;
    e.filesAffected = files;
    e.message = std::move(message);
    return e;
}

// A fixed moment passed to every update, so relative times are exact: an event at
// kNow.addSecs(-30) always reads "(30 sec. ago)".
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

class StatusMenuTest : public ::testing::Test {
protected:
    // Rebuilds the menu from the running coordinator's manager with fresh recorder callbacks; the
    // settings' first field ticks Auto-check for Updates and the second enables it, while the
    // default leaves it unticked and "(off)".
    void update(StatusMenuBuilder::UpdateSettings updates = {})
    {
        builder.update(coordinator.manager(), recorder.actions(), updates, kNow);
    }
    // Every test here calls update before reading the menu.
    const QMenu& menu() const { return *builder.menu(); }

    // Declared in this order so the builder, and the menu whose actions hold the recorder's
    // callbacks, is destroyed before the recorder and the coordinator.
    Coordinator coordinator;
    Recorder recorder;
    StatusMenuBuilder builder;
};

} // namespace

// Each case sits at the edge of a unit: 59 seconds stays in seconds, 60 turns into "1 min.", 86399
// seconds is still "23 hr.", and one second less than a week stays in days.
TEST(RelativeTime, TheLargestWholeUnitAbbreviated)
{
    // Built in the system zone so the last check can compare it with the same moment expressed in
    // UTC.
    const QDateTime now = QDateTime(QDate(2026, 5, 20), QTime(12, 0), QTimeZone::systemTimeZone());
    struct Case {
        QDateTime date;
        const char* text;
    };
    const Case cases[] = {
        {now, "0 sec. ago"},
        {now.addSecs(-59), "59 sec. ago"},
        {now.addSecs(-60), "1 min. ago"},
        {now.addSecs(-3599), "59 min. ago"},
        {now.addSecs(-3600), "1 hr. ago"},
        {now.addSecs(-86399), "23 hr. ago"},
        {now.addDays(-1), "1 day ago"},
        {now.addDays(-6), "6 days ago"},
        {now.addDays(-7), "1 wk. ago"},
        {now.addDays(-20), "2 wk. ago"},
        // 20 April to 20 May is a whole month; 21 April is not yet one.
        {now.addMonths(-1), "1 mo. ago"},
        {now.addMonths(-1).addDays(1), "4 wk. ago"},
        {now.addMonths(-11), "11 mo. ago"},
        {now.addYears(-1), "1 yr. ago"},
        {now.addYears(-3).addDays(-40), "3 yr. ago"},
        {now.addSecs(300), "in 5 min."},
        {now.addDays(2), "in 2 days"},
    };
    // SCOPED_TRACE puts the expected text into any failure message, so a failing row of the table
    // can be identified.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(abbreviatedRelativeTime(c.date, now), QString::fromUtf8(c.text));
    }
    // The same moment in another zone is no time apart.
    EXPECT_EQ(abbreviatedRelativeTime(now.toUTC().addSecs(-120), now), QStringLiteral("2 min. ago"));
}

// An empty store: no pairs, no events, and default settings.
TEST_F(StatusMenuTest, WithNoPairsAndNoEvents)
{
    // The coordinator is started before the first update, as in every test here.
    coordinator.start();
    update();
    EXPECT_EQ(lines(menu()), (QStringList{
                                 "Back Up All Now", "-", "No backups configured (off)", "-", "Add Folder…",
                                 "File a Finished Project…", "-", "Recent Activity >", "Settings >", "-",
                                 "How Larkfold Works", "About Larkfold", "Quit Larkfold"}));
    // Quit is the only item with a shortcut; the loop below checks every other top-level item has
    // none.
    EXPECT_EQ(item(menu(), {"Quit Larkfold"})->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    for (const QAction* action : menu().actions()) {
        if (action->text() != QStringLiteral("Quit Larkfold")) {
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
        }
    }
    EXPECT_EQ(lines(submenu(menu(), {"Recent Activity"})), QStringList{"No activity yet (off)"});
    // The defaults, and a build that checks for no updates.
    EXPECT_EQ(lines(submenu(menu(), {"Settings"})),
              (QStringList{"Backup Frequency >", "Notifications >", "-", "Launch at Login [x]",
                           "Trash Cleanup Reminders [x]", "Auto-check for Updates [ ] (off)", "Check for Updates Now"}));
    // The defaults tick Every Hour and Errors Only, one radio choice in each group.
    EXPECT_EQ(lines(submenu(menu(), {"Settings", "Backup Frequency"})),
              (QStringList{"Every 30 Minutes ( )", "Every Hour (o)", "Every 4 Hours ( )", "Manual Only ( )"}));
    EXPECT_EQ(lines(submenu(menu(), {"Settings", "Notifications"})),
              (QStringList{"Errors Only (o)", "Daily Summary + Errors ( )", "Every Backup ( )", "Never ( )"}));
}

// Each pair by its engine's status, in the store's order; a paused pair can only be resumed.
TEST_F(StatusMenuTest, EachPairWithItsStatusMarkAndCommands)
{
    coordinator.tree.mkdir("src");
    coordinator.tree.mkdir("dest");
    // Each status paired with the mark its row should start with; syncing and scanning share "↑",
    // completed and idle share "●", both failures share "⚠".
    const std::pair<BackupStatus, const char*> statuses[] = {
        {BackupStatus::syncing(0.4, "a.txt"), "↑"}, {BackupStatus::scanning(), "↑"},
        {BackupStatus::completed(3, 2), "●"},       {BackupStatus::idle(), "●"},
        {BackupStatus::error(BackupError::timedOut()), "⚠"}, {BackupStatus::destinationUnreachable(), "⚠"},
        {BackupStatus::paused(), "○"},              {BackupStatus::queued(), "◷"},
    };
    std::vector<BackupPair> pairs;
    for (int i = 0; i < 8; ++i) {
        // Not enabled, so no run changes the status set below.
        pairs.push_back(coordinator.storePair(QStringLiteral("Pair %1").arg(i), coordinator.tree.path("src"),
                                              coordinator.tree.path("dest"), false));
    }
    coordinator.start();
    // Statuses are set straight on the engines once the coordinator has started, and read by the
    // next update.
    for (int i = 0; i < 8; ++i)
        coordinator.engine(pairs[i].id).setStatus(statuses[i].first);
    update();

    const QStringList all = lines(menu());
    // 20 = Back Up All Now and a separator, 8 pair rows, a separator, Add Folder and File a
    // Finished Project, a separator, Recent Activity and Settings, a separator, and the last three
    // items; the hidden "No backups configured" is not counted.
    ASSERT_EQ(all.size(), 20);
    EXPECT_EQ(all.mid(0, 2), (QStringList{"Back Up All Now", "-"}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(all[2 + i], QString::fromUtf8(statuses[i].second) + QStringLiteral("  Pair %1 >").arg(i));
    EXPECT_EQ(all[10], QStringLiteral("-"));
    EXPECT_EQ(all[11], QStringLiteral("Add Folder…"));

    // Pair 6 is the paused one: Back Up Now is disabled and the pause item reads "Resume".
    EXPECT_EQ(lines(submenu(menu(), {"○  Pair 6"})),
              (QStringList{"Back Up Now (off)", "Resume", "Change Destination…", "Reveal in File Manager", "-",
                           "Remove This Backup… (red)"}));
    // Resumed, the same row offers the other commands.
    coordinator.manager().togglePause(pairs[6].id);
    // The row's mark follows the engine's status, so after resuming it is set to idle for the row
    // to become "●  Pair 6".
    coordinator.engine(pairs[6].id).setStatus(BackupStatus::idle());
    update();
    EXPECT_EQ(lines(submenu(menu(), {"●  Pair 6"})),
              (QStringList{"Back Up Now", "Pause", "Change Destination…", "Reveal in File Manager", "-",
                           "Remove This Backup… (red)"}));
}

// An "&" in a name is shown as it is, not taken as the mark of a mnemonic.
TEST_F(StatusMenuTest, AnAmpersandInANameIsShownAsItIs)
{
    coordinator.tree.mkdir("src");
    const BackupPair pair =
        coordinator.storePair("Tom & Jerry", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    // One event puts the name into Recent Activity as well, so both places are checked.
    coordinator.store().addEvent(event(pair.id, EventType::backup, kNow.addSecs(-30), 2));
    coordinator.start();
    update();
    // The lookup goes by shown text, so it uses the single "&" while the action's raw text below
    // has it doubled.
    const QAction* row = item(menu(), {"○  Tom & Jerry"});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("○  Tom && Jerry"));
    EXPECT_EQ(lines(submenu(menu(), {"Recent Activity"})),
              (QStringList{"✓ Tom & Jerry — 2 files (30 sec. ago) (off)", "-", "Clear History"}));
}

// A long message is shortened to the menu's width, the time kept; the whole text is the tooltip.
TEST_F(StatusMenuTest, ALongActivityIsShortenedAndWhollyInItsTooltip)
{
    coordinator.tree.mkdir("src");
    // Repeated so that name, message and time together are far wider than the activity title
    // width.
    const QString message = QStringLiteral("Skipped 2 files currently being edited in Audacity — they'll back up after "
                                            "you close it. ")
                                .repeated(4);
    const QString name = QStringLiteral("Photos, documents and everything else from the old laptop").repeated(3);
    const BackupPair pair = coordinator.storePair(name, coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    coordinator.store().addEvent(event(pair.id, EventType::backup, kNow.addSecs(-30), 0, message));
    coordinator.start();
    update();

    const QMenu* activity = &submenu(menu(), {"Recent Activity"});
    const QList<QAction*> actions = activity->actions();
    // The first visible item of the submenu is the single event's line.
    const auto visible =
        std::find_if(actions.begin(), actions.end(), [](const QAction* action) { return action->isVisible(); });
    ASSERT_NE(visible, actions.end());
    const QAction* line = *visible;
    const QString text = shown(*line);
    // Measured with the submenu's own font, the shortened line fits within kActivityTitleWidth
    // pixels.
    EXPECT_LE(QFontMetrics(activity->font()).horizontalAdvance(text), StatusMenuBuilder::kActivityTitleWidth);
    EXPECT_TRUE(text.startsWith(QStringLiteral("✓ Photos")));
    EXPECT_TRUE(text.contains(QStringLiteral("— Skipped 2 files")));
    // The ellipsis comes before the time, so the time survives the shortening.
    EXPECT_TRUE(text.endsWith(QStringLiteral("… (30 sec. ago)")));
    // The tooltip keeps the full name and message, joined exactly as the title would be if not
    // shortened.
    EXPECT_EQ(line->toolTip(), QStringLiteral("✓ ") + name + QStringLiteral(" — ") + message + QStringLiteral(" (30 sec. ago)"));
    // The long line does not widen the submenu beyond the title width plus 120 pixels.
    EXPECT_LE(activity->sizeHint().width(), StatusMenuBuilder::kActivityTitleWidth + 120);
}

TEST_F(StatusMenuTest, RecentActivityListsTheNewestFiveNewestFirst)
{
    coordinator.tree.mkdir("src");
    coordinator.tree.mkdir("dest");
    const BackupPair docs = coordinator.storePair("Docs", coordinator.tree.path("src"), coordinator.tree.path("dest"), false);
    // Event i is 13 − i hours old, so event 12 is newest at 1 hr. ago and event 1 oldest at 12 hr.
    // ago; only events 12 down to 8 are listed.
    for (int i = 1; i <= 12; ++i)
        coordinator.store().addEvent(event(docs.id, EventType::backup, kNow.addSecs(-3600 * (13 - i)), i));
    coordinator.start();
    update();
    EXPECT_EQ(lines(submenu(menu(), {"Recent Activity"})),
              (QStringList{"✓ Docs — 12 files (1 hr. ago) (off)", "✓ Docs — 11 files (2 hr. ago) (off)",
                           "✓ Docs — 10 files (3 hr. ago) (off)", "✓ Docs — 9 files (4 hr. ago) (off)",
                           "✓ Docs — 8 files (5 hr. ago) (off)", "-", "Clear History"}));

    // Cleared, the same submenu says so again.
    coordinator.store().setEvents({});
    update();
    EXPECT_EQ(lines(submenu(menu(), {"Recent Activity"})), QStringList{"No activity yet (off)"});
}

// Each type's mark, and the detail: the file count, else the message, else the type's label.
TEST_F(StatusMenuTest, EveryEventTypeWithItsMarkAndDetail)
{
    const QUuid docs = QUuid::createUuid();
    // An id matching no pair in the list given to eventTitle is shown as "(Deleted)".
    const QUuid gone = QUuid::createUuid();
    // eventTitle is called directly with this one pair, so no coordinator is needed for the table.
    BackupPair pair;
    pair.id = docs;
    pair.name = QStringLiteral("Docs");
    struct Case {
        BackupEvent event;
        const char* title;
        bool red;
    };
    // The red flag is not checked in this loop; it is shown in the menu check at the end.
    const Case cases[] = {
        {event(docs, EventType::backup, kNow.addSecs(-30), 1), "✓ Docs — 1 file (30 sec. ago)", false},
        {event(docs, EventType::deletion, kNow.addSecs(-120), 3), "♻ Docs — 3 files (2 min. ago)", false},
        {event(docs, EventType::error, kNow.addSecs(-7200), 0, QStringLiteral("Disk full")),
         "✗ Docs — Disk full (2 hr. ago)", true},
        {event(docs, EventType::error, kNow.addDays(-2)), "✗ Docs — Failed (2 days ago)", true},
        {event(docs, EventType::volumeLost, kNow.addDays(-8)), "⏏ Docs — Drive Disconnected (1 wk. ago)", false},
        {event(gone, EventType::volumeRestored, kNow.addSecs(-60)), "↩ (Deleted) — Drive Reconnected (1 min. ago)", false},
        {event(docs, EventType::verificationFailed, kNow.addSecs(-60), 2), "⚠ Docs — 2 files (1 min. ago)", true},
        {event(docs, EventType::integrityChecked, kNow.addSecs(-60)), "☑ Docs — Health Check (1 min. ago)", false},
        // Files left for an editor are not done: no tick.
        {event(docs, EventType::deferred, kNow.addSecs(-60), 0,
               QStringLiteral("Skipped 1 file currently being edited in Audacity — it'll back up after you close it.")),
         "◷ Docs — Skipped 1 file currently being edited in Audacity — it'll back up after you close it. (1 min. ago)",
         false},
        {event(docs, EventType::deferred, kNow.addSecs(-60)), "◷ Docs — Waiting (1 min. ago)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Titles are built against kNow, as the menu does.
        EXPECT_EQ(StatusMenuBuilder::eventTitle(c.event, {pair}, kNow), QString::fromUtf8(c.title));
    }

    // Every mark is in the desktop's default font, or a tray host draws an empty box for it.
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    // QRawFont::fromFont falls back to another family when the requested one is missing, so the
    // family name tells whether DejaVu Sans itself was loaded.
    if (font.familyName() == QStringLiteral("DejaVu Sans")) {
        QStringList marks;
        for (const Case& c : cases)
            marks << StatusMenuBuilder::eventMark(c.event.type);
        // The pair marks of the distinct statuses are checked too, one status for each mark.
        for (const BackupStatus& status : {BackupStatus::syncing(0, {}), BackupStatus::idle(),
                                           BackupStatus::error(BackupError::timedOut()), BackupStatus::paused(),
                                           BackupStatus::queued()})
            marks << StatusMenuBuilder::pairMark(status);
        for (const QString& mark : marks)
            EXPECT_TRUE(font.supportsCharacter(mark.toUcs4().front())) << mark.toStdString();
    } else {
        // A missing font fails the test rather than passing it unchecked.
        ADD_FAILURE() << "DejaVu Sans, the fonts of Debian's desktops, is not installed";
    }

    // In the menu, failures are drawn red.
    coordinator.tree.mkdir("src");
    const BackupPair stored = coordinator.storePair("Docs", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    coordinator.store().addEvent(event(stored.id, EventType::backup, kNow.addSecs(-30), 1));
    // The verification failure is 10 seconds newer, so it is listed first, and it is the only red
    // line.
    coordinator.store().addEvent(event(stored.id, EventType::verificationFailed, kNow.addSecs(-20), 2));
    coordinator.start();
    update();
    EXPECT_EQ(lines(submenu(menu(), {"Recent Activity"})),
              (QStringList{"⚠ Docs — 2 files (20 sec. ago) (off) (red)", "✓ Docs — 1 file (30 sec. ago) (off)", "-",
                           "Clear History"}));
}

TEST_F(StatusMenuTest, EachSettingShowsItsCheckMark)
{
    coordinator.start();
    using Interval = AppConfig::BackupInterval;
    using Level = AppConfig::NotificationLevel;
    // Each value paired with its expected row in the submenu.
    const std::pair<Interval, int> intervals[] = {
        {Interval::thirtyMinutes, 0}, {Interval::hourly, 1}, {Interval::fourHours, 2}, {Interval::manual, 3}};
    const std::pair<Level, int> levels[] = {{Level::errorsOnly, 0}, {Level::dailySummary, 1}, {Level::everyBackup, 2}, {Level::nothing, 3}};
    for (int i = 0; i < 4; ++i) {
        AppConfig config = coordinator.store().appConfig();
        config.backupInterval = intervals[i].first;
        // Levels are taken in reverse so every iteration sets a different interval and level
        // together: i = 0 gives 30 minutes with Never.
        config.notificationLevel = levels[3 - i].first;
        // Launch at Login and Trash Cleanup Reminders alternate out of step, so each is seen
        // ticked and unticked while the other is the opposite.
        config.launchAtLogin = i % 2 == 0;
        config.trashReminderEnabled = i % 2 == 1;
        coordinator.store().setAppConfig(config);
        // Auto-check for Updates is ticked in the first two rounds and unticked in the last two.
        update({i < 2, true});
        SCOPED_TRACE(i);
        // Rows of all checked actions in a submenu, so a second ticked choice would show up as an
        // extra row.
        const auto checked = [](const QMenu& m) {
            QList<int> rows;
            for (int row = 0; row < m.actions().size(); ++row)
                if (m.actions()[row]->isChecked())
                    rows << row;
            return rows;
        };
        EXPECT_EQ(checked(submenu(menu(), {"Settings", "Backup Frequency"})), QList<int>{intervals[i].second});
        EXPECT_EQ(checked(submenu(menu(), {"Settings", "Notifications"})), QList<int>{levels[3 - i].second});
        const QStringList settings = lines(submenu(menu(), {"Settings"}));
        // Rows 0 and 1 are the two submenus and row 2 the separator, so the toggles start at row
        // 3.
        EXPECT_EQ(settings[3], i % 2 == 0 ? "Launch at Login [x]" : "Launch at Login [ ]");
        EXPECT_EQ(settings[4], i % 2 == 1 ? "Trash Cleanup Reminders [x]" : "Trash Cleanup Reminders [ ]");
        EXPECT_EQ(settings[5], i < 2 ? "Auto-check for Updates [x]" : "Auto-check for Updates [ ]");
    }
}

// Every item runs its own command, a pair's with the pair's id.
TEST_F(StatusMenuTest, EachItemRunsItsCommand)
{
    coordinator.tree.mkdir("src");
    const BackupPair docs = coordinator.storePair("Docs", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    // One event so that Recent Activity offers Clear History to trigger.
    coordinator.store().addEvent(event(docs.id, EventType::backup, kNow, 1));
    coordinator.start();
    // The second field enables Auto-check for Updates, which the defaults leave disabled.
    update({false, true});
    const QString id = docs.id.toString();
    const std::pair<QStringList, QString> cases[] = {
        {{"Back Up All Now"}, "backupAllNow"},
        {{"○  Docs", "Resume"}, "togglePausePair " + id},
        {{"○  Docs", "Change Destination…"}, "relinkPair " + id},
        {{"○  Docs", "Reveal in File Manager"}, "revealInFileManager " + id},
        {{"○  Docs", "Remove This Backup…"}, "removePair " + id},
        {{"Add Folder…"}, "addFolder"},
        {{"File a Finished Project…"}, "openPromote"},
        {{"Recent Activity", "Clear History"}, "clearHistory"},
        {{"Settings", "Backup Frequency", "Every 4 Hours"}, "setBackupInterval 4hr"},
        {{"Settings", "Backup Frequency", "Manual Only"}, "setBackupInterval manual"},
        {{"Settings", "Notifications", "Every Backup"}, "setNotificationLevel everyBackup"},
        {{"Settings", "Notifications", "Never"}, "setNotificationLevel nothing"},
        {{"Settings", "Launch at Login"}, "toggleLaunchAtLogin"},
        {{"Settings", "Trash Cleanup Reminders"}, "toggleTrashReminders"},
        {{"Settings", "Auto-check for Updates"}, "toggleAutoUpdate"},
        {{"Settings", "Check for Updates Now"}, "checkForUpdates"},
        {{"How Larkfold Works"}, "openLearn"},
        {{"About Larkfold"}, "openAbout"},
        {{"Quit Larkfold"}, "quit"},
    };
    for (const auto& [path, call] : cases) {
        SCOPED_TRACE(path.join(" > ").toStdString());
        recorder.calls.clear();
        // Asserts the item exists, so a wrong path fails here rather than crashing on trigger.
        QAction* action = item(menu(), path);
        ASSERT_NE(action, nullptr);
        action->trigger();
        // Exactly one call per item: no item runs a second command alongside its own.
        EXPECT_EQ(recorder.calls, QStringList{call});
    }
}

// The menu and its items stay the same objects; only a pair row that came or went is added or
// removed, and a removed one goes once the command that removed it has returned.
TEST_F(StatusMenuTest, TheMenuIsBroughtUpToDateInPlace)
{
    coordinator.tree.mkdir("src");
    const BackupPair docs = coordinator.storePair("Docs", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    coordinator.start();
    update();
    // Saved to compare by pointer: equal lists mean the very same QAction objects.
    const QList<QAction*> before = menu().actions();
    const QMenu* docsMenu = item(menu(), {"○  Docs"})->menu();

    const BackupPair music = coordinator.makePair("Music", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    coordinator.manager().addPair(music);
    update();
    QList<QAction*> after = menu().actions();
    // Adding Music adds one row and changes no other action.
    ASSERT_EQ(after.size(), before.size() + 1);
    // After the hidden "No backups configured" and Docs, before the separator.
    EXPECT_EQ(after.mid(0, 4), before.mid(0, 4));
    // Everything from the old fifth action on is the same, shifted down by the Music row.
    EXPECT_EQ(after.mid(5), before.mid(4));
    // The Docs row keeps the same submenu object across the update.
    EXPECT_EQ(item(menu(), {"○  Docs"})->menu(), docsMenu);

    // QPointer becomes null when the submenu is deleted, which shows when that happens.
    QPointer<QMenu> musicMenu = item(menu(), {"○  Music"})->menu();
    coordinator.manager().removePair(music.id);
    update();
    // After Music is removed the top level is again exactly the original actions.
    EXPECT_EQ(menu().actions(), before);
    EXPECT_TRUE(musicMenu) << "not while its own command may still run";
    // Running the posted deferred deletions destroys Music's submenu, so it was removed with
    // deleteLater rather than at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(musicMenu.isNull());
    // The row that stays now acts on the pair now in its place.
    coordinator.manager().removePair(docs.id);
    coordinator.manager().addPair(music);
    update();
    recorder.calls.clear();
    item(menu(), {"○  Music", "Resume"})->trigger();
    // The command carries Music's id, so the row reads the pair it shows now, not the one it was
    // made for.
    EXPECT_EQ(recorder.calls, QStringList{"togglePausePair " + music.id.toString()});
}

TEST_F(StatusMenuTest, Screenshots)
{
    coordinator.tree.mkdir("src");
    const BackupPair docs = coordinator.storePair("Documents", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    const BackupPair photos = coordinator.storePair("Photos", coordinator.tree.path("src"), coordinator.tree.path("src"), false);
    // A success, an error and a lost drive, so the activity screenshot shows several marks and one
    // red line.
    coordinator.store().addEvent(event(docs.id, EventType::backup, kNow.addSecs(-600), 42));
    coordinator.store().addEvent(event(photos.id, EventType::error, kNow.addSecs(-300), 0, QStringLiteral("The drive is full")));
    coordinator.store().addEvent(event(photos.id, EventType::volumeLost, kNow.addSecs(-60)));
    coordinator.start();
    coordinator.engine(docs.id).setStatus(BackupStatus::completed(42, 3));
    update({true, true});
    // Sized to its items before saving, and hidden afterwards so the next menu's screenshot is
    // taken alone.
    const auto shoot = [](QMenu& m, const char* name) {
        m.adjustSize();
        EXPECT_FALSE(saveScreenshot(m, QString::fromLatin1(name)).isEmpty());
        m.hide();
    };
    shoot(*builder.menu(), "app-menu");
    shoot(*item(menu(), {"○  Photos"})->menu(), "app-menu-pair");
    shoot(*item(menu(), {"Recent Activity"})->menu(), "app-menu-recent-activity");
    shoot(*item(menu(), {"Settings"})->menu(), "app-menu-settings");
    // The choices of one setting are radio items, in light and dark.
    QMenu& frequency = *item(menu(), {"Settings", "Backup Frequency"})->menu();
    shoot(frequency, "app-menu-frequency-light");
    // The palette is dark from here to the end of the test, so the remaining screenshots are of
    // the dark theme.
    const ScopedPalette dark(darkPalette());
    shoot(frequency, "app-menu-frequency-dark");
    shoot(*item(menu(), {"Settings", "Notifications"})->menu(), "app-menu-notifications-dark");
}
