/*
 * Runs the built larkfold program as a child process inside the test's own home, display and
 * session bus, and drives and inspects its windows from outside. SetUp finds the binary through
 * LARKFOLD_BINARY_DIR and puts a fake tray watcher and a fake notification server on the test bus
 * before any program starts. start launches each process with environment(), which points HOME,
 * the XDG folders, the display and the bus at the test's own. TearDown kills whatever still runs
 * and prints its standard error if the test failed. The window helpers run xdotool and need it on
 * the PATH and an X server; the image helpers grab windows from the primary screen and search them
 * for a given green.
 */
#include "ProgramFixture.h"

#include "platform/Json.h"
#include "widgets/Theme.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/TestDisplay.h"

#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <iostream>

#include <xcb/xcb.h>

namespace larkfold::test {

namespace fs = std::filesystem;

void ProgramFixture::SetUp()
{
    const char* binaryDir = std::getenv("LARKFOLD_BINARY_DIR");
    ASSERT_TRUE(binaryDir);
    m_program = QString::fromUtf8(binaryDir) + QStringLiteral("/src/app/larkfold");
    ASSERT_TRUE(fs::exists(m_program.toStdString()));
    // XDG_RUNTIME_DIR must be a folder owned by the user with mode 0700 under the XDG base
    // directory rules, so the permissions are set to owner-only.
    fs::create_directories(m_home / "runtime");
    fs::permissions(m_home / "runtime", fs::perms::owner_all);
    // The watcher and the notification server are on the test bus before any program starts, so
    // the program finds both when it looks for them.
    m_watcher = std::make_unique<FakeStatusNotifierWatcher>(testSessionBus().address());
    ASSERT_TRUE(m_watcher->isRegistered());
    m_notifications = std::make_unique<FakeNotificationServer>(testSessionBus().connection(QStringLiteral("notify")));
}

void ProgramFixture::TearDown()
{
    // Any process still running is killed and given up to five seconds to end before its output is
    // read.
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(timeLimit(5000));
        }
        // What the program logged tells a failure on a loaded machine apart from a fault.
        if (HasFailure()) {
            // The standard error of each process is printed only when the test failed, with the
            // program's path as a heading.
            const QByteArray log = process->readAllStandardError();
            if (!log.isEmpty())
                std::cerr << "---- " << process->program().toStdString() << " said:\n" << log.toStdString() << "----\n";
        }
    }
}

QProcessEnvironment ProgramFixture::environment() const
{
    // The system environment is the base, so PATH and the rest carry over; only the home, the XDG
    // folders, the display and the bus are pointed at the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString(m_home.path().string());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    // If the private X server is up, Qt uses the xcb platform on its display; otherwise the
    // offscreen platform, where nothing reaches a screen.
    if (testXServer()) {
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(testXServer()->display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), testSessionBus().address());
    // Printed when a test fails: which clicks arrived and what each did.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("io.larkfold.Larkfold.Tray.debug=true"));
    return env;
}

QProcess& ProgramFixture::start(const QString& program, const QStringList& arguments)
{
    return start(program, arguments, environment());
}

QProcess& ProgramFixture::start(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // An empty program name means the build tree's binary that SetUp found.
    process->start(program.isEmpty() ? m_program : program, arguments);
    EXPECT_TRUE(process->waitForStarted(timeLimit(5000)));
    // The fixture keeps the process so TearDown can reach it; the unique_ptr keeps the returned
    // reference valid as the vector grows.
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

// Writes config.json in the form {"appConfig": ..., "pairs": [...]} in the data folder, making the
// folder first; an existing file is replaced.
void ProgramFixture::writeConfig(const std::vector<BackupPair>& pairs, const AppConfig& config) const
{
    platform::Json list = platform::Json::array();
    for (const BackupPair& pair : pairs)
        list.push_back(pair.toJson());
    fs::create_directories(dataDir());
    writeFile(dataDir() / "config.json",
              platform::encodeJsonPretty(platform::Json{{"appConfig", config.toJson()}, {"pairs", list}}));
}

bool ProgramFixture::haveXdotool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// xdotool runs with the test's environment, so it works on the test's display. An empty list means
// it took longer than five seconds; otherwise each line of output becomes one entry, and empty
// lines are dropped.
QStringList ProgramFixture::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeLimit(5000)))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The title is escaped and anchored, so only a whole-name match counts: "Choose (New)" becomes
// ^Choose \(New\)$. Returns -1 on a timeout, which no real count can equal.
int ProgramFixture::visibleWindows(const QString& title) const
{
    QProcess search;
    search.setProcessEnvironment(environment());
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    if (!search.waitForFinished(timeLimit(5000)))
        return -1;
    return int(QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

bool ProgramFixture::waitForWindows(const QString& title, int count, int timeoutMs) const
{
    return spinUntil([&] { return visibleWindows(title) == count; }, timeoutMs);
}

// Lists the visible windows of class larkfold, then keeps those whose name is exactly the title;
// each candidate costs one more xdotool run.
QStringList ProgramFixture::programWindows(const QString& title) const
{
    QStringList found;
    for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--class"), QStringLiteral("larkfold")}))
        if (xdotool({QStringLiteral("getwindowname"), id}).value(0) == title)
            found << id;
    return found;
}

// Succeeds only when exactly one matching window exists and it reports a nonzero width; when the
// time runs out it returns an empty string.
QString ProgramFixture::waitForProgramWindow(const QString& title, int timeoutMs) const
{
    QString window;
    spinUntil(
        [&] {
            const QStringList windows = programWindows(title);
            window = windows.size() == 1 ? windows.front() : QString();
            return !window.isEmpty() && windowGeometry(window).width() > 0;
        },
        timeoutMs);
    return window;
}

// --shell prints lines such as "WIDTH=400". A missing key reads as 0, so an empty output gives the
// empty rectangle at the origin.
QRect ProgramFixture::windowGeometry(const QString& id) const
{
    QMap<QString, int> values;
    for (const QString& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}))
        values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1).toInt();
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// With --window the point is relative to that window; button numbers follow X, where 1 is left, 2
// middle and 3 right.
void ProgramFixture::clickAt(const QString& window, QPoint point, int button) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
             QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
}

void ProgramFixture::pressReturnIn(const QString& window) const
{
    // --sync waits until the focus has moved, so the key goes to this window.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

void ProgramFixture::answerFolderPanel(const QString& title, const fs::path& folder, const QString& screenshot) const
{
    ASSERT_TRUE(waitForWindows(title, 1)) << title.toStdString();
    const QString panel = programWindows(title).value(0);
    // ctrl+a selects what the panel's field holds, so the typed path replaces it; each character
    // is typed 30 ms after the one before.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), panel});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
             QString::fromStdString(folder.string())});
    if (!screenshot.isEmpty())
        saveWindowShot(panel, screenshot);
    // Return is pressed again, up to three times, while the panel is still open, each time waiting
    // up to three seconds for it to close; the assertion after the loop fails if it never does.
    for (int attempt = 0; attempt < 3 && visibleWindows(title) == 1; ++attempt) {
        pressReturnIn(panel);
        waitForWindows(title, 0, timeLimit(3000));
    }
    ASSERT_EQ(visibleWindows(title), 0) << title.toStdString();
}

void ProgramFixture::focusFollowsPointer() const
{
    // The native interface is null off X11, for example on the offscreen platform, and then
    // nothing is changed.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    // Pointer-root focus makes keyboard focus follow whichever window is under the pointer.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    // A round trip: the server has made the change before the program is asked to show anything.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QString ProgramFixture::saveWindowShot(const QString& window, const QString& name) const
{
    const QString file = screenshotFile(name);
    // An empty file name from screenshotFile means no image is saved; an empty string is also
    // returned if saving fails.
    if (file.isEmpty())
        return {};
    return windowImage(window).save(file) ? file : QString();
}

QImage windowImage(const QString& window)
{
    // The window id string is parsed as a number and grabbed from the primary screen as it shows
    // there now.
    return QGuiApplication::primaryScreen()->grabWindow(WId(window.toULongLong())).toImage();
}

// Finds the bounding box of every pixel whose red, green and blue each differ from the target by
// less than the tolerance. The box, not the pixels, must reach atLeast in size, and its centre is
// returned; matches at (10,80) and (30,84) give a 21 by 5 box with centre (20,82).
std::optional<QPoint> greenArea(const QString& window, const QRect& area, int tolerance, QSize atLeast,
                                const QColor& green)
{
    const QImage image = windowImage(window);
    QRect found;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - green.red()) < tolerance && std::abs(pixel.green() - green.green()) < tolerance
                && std::abs(pixel.blue() - green.blue()) < tolerance)
                found |= QRect(x, y, 1, 1);
        }
    if (found.isNull() || found.width() < atLeast.width() || found.height() < atLeast.height())
        return std::nullopt;
    return found.center();
}

std::optional<QPoint> greenLink(const QString& window)
{
    const QSize size = windowImage(window).size();
    // The links' green is deep enough to read: near enough, dark grey text would pass for it too.
    return greenArea(window, QRect(QPoint(0, 70), QPoint(size.width() - 1, std::min(size.height() - 70, 370) - 1)), 20,
                     {1, 1}, Theme::greenText());
}

} // namespace larkfold::test
