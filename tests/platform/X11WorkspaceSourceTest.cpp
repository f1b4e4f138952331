/*
 * Tests X11WorkspaceSource against a private Xvfb server by setting the root window's
 * _NET_CURRENT_DESKTOP property with xprop, as a window manager would, and counting
 * activeWorkspaceChanged signals. A second test checks that an unreachable display or a non-X11
 * platform gives no watcher, and that each case logs why.
 */
#include "platform/X11WorkspaceSource.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PrivateXServer.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace larkfold::platform;
using larkfold::test::LogCapture;
using larkfold::test::PrivateXServer;
using larkfold::test::spinFor;
using larkfold::test::spinUntil;

namespace {

// What a window manager does when the user switches desktops.
bool setCurrentDesktop(const PrivateXServer& server, int desktop)
{
    // The "32c" format writes the property as 32-bit cardinals. An exit code of 0 means xprop
    // wrote it.
    return QProcess::execute(QStringLiteral("xprop"),
                             {QStringLiteral("-display"), QString::fromLatin1(server.display()), QStringLiteral("-root"),
                              QStringLiteral("-f"), QStringLiteral("_NET_CURRENT_DESKTOP"), QStringLiteral("32c"),
                              QStringLiteral("-set"), QStringLiteral("_NET_CURRENT_DESKTOP"), QString::number(desktop)})
           == 0;
}

} // namespace

TEST(X11WorkspaceSource, ReportsEachChangeOfTheCurrentDesktop)
{
    if (!PrivateXServer::isAvailable() || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "Xvfb or xprop (x11-utils) is not installed";
    PrivateXServer server(64, 64);
    ASSERT_TRUE(server.isRunning());
    // After the export, the environment names this server as the display. DISPLAY is unset at the
    // end so that later tests do not reach a server that has gone.
    server.exportAsDisplay();
    // Before any window manager has set the property.
    const std::unique_ptr<WorkspaceSource> source = createWorkspaceSource(QStringLiteral("xcb"));
    // The cast checks that the "xcb" platform produced the X11 implementation and not another
    // source.
    const auto* x11 = dynamic_cast<X11WorkspaceSource*>(source.get());
    ASSERT_TRUE(x11 && x11->isWatching());
    int switches = 0;
    QObject::connect(source.get(), &WorkspaceSource::activeWorkspaceChanged, [&] { ++switches; });

    ASSERT_TRUE(setCurrentDesktop(server, 1));
    ASSERT_TRUE(spinUntil([&] { return switches == 1; }));
    // Written again unchanged, it is no switch.
    ASSERT_TRUE(setCurrentDesktop(server, 1));
    ASSERT_TRUE(setCurrentDesktop(server, 0));
    ASSERT_TRUE(spinUntil([&] { return switches >= 2; }));
    // If the unchanged write did produce a signal, it would arrive within this wait and make the
    // count 3.
    spinFor(100); // a real X server's events: a stray one would follow within this
    EXPECT_EQ(switches, 2);
    unsetenv("DISPLAY");
}

TEST(X11WorkspaceSource, ElsewhereNothingIsReportedAndThatIsLogged)
{
    LogCapture log;
    // No server runs on display 9999, so the connection fails.
    X11WorkspaceSource noServer(QByteArrayLiteral(":9999"));
    EXPECT_FALSE(noServer.isWatching());
    EXPECT_TRUE(log.contains(QStringLiteral("Workspace switches are not seen: no connection to the X server")));

    // Each platform name other than xcb must give a source that is not the X11 one and a log line
    // naming that platform.
    for (const char* platform : {"wayland", "offscreen"}) {
        SCOPED_TRACE(platform);
        const std::unique_ptr<WorkspaceSource> source = createWorkspaceSource(QString::fromLatin1(platform));
        EXPECT_EQ(dynamic_cast<X11WorkspaceSource*>(source.get()), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("Workspace switches are not seen on the %1 platform").arg(platform)));
    }
}
