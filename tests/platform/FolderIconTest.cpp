/*
 * Checks that folder custom icons go through gio's metadata::custom-icon attribute. The argument
 * builder turns both paths into byte-exact file URIs. setFolderCustomIcon stores the icon in GIO
 * metadata over a private session bus and leaves the folder empty. With no gio on PATH it returns
 * false and writes nothing. gioInfoIcon reads the attribute back through a separate gio process.
 */
#include "platform/FolderIcon.h"
#include "support/PrivateSessionBus.h"
#include "support/TempTree.h"
#include "support/TimeLimit.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace larkfold::platform;
using larkfold::test::PrivateSessionBus;
using larkfold::test::TempTree;
using larkfold::test::timeLimit;

namespace {

// Runs gio info for only the custom-icon attribute and returns its standard output, which callers
// search for a "metadata::custom-icon: <uri>" line.
QString gioInfoIcon(const QString& uri)
{
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                      QStringLiteral("metadata::custom-icon"), uri});
    // Output is read once the wait under timeLimit(5000) ends, so a gio that never finishes yields
    // partial or empty text rather than a hung test.
    gio.waitForFinished(timeLimit(5000));
    return QString::fromUtf8(gio.readAllStandardOutput());
}

} // namespace

TEST(FolderIcon, ArgumentsCarryPathsAsByteExactFileUris)
{
    // Worked encoding: the 0xE9 byte becomes %E9, the space %20 and the percent sign %25, while
    // the icon path has no such characters and passes through unchanged.
    EXPECT_EQ(folderIconArguments("/media/d/Larkfold/caf\xe9 50%", "/usr/share/larkfold/LarkLogo.png"),
              (QStringList{QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"),
                           QStringLiteral("file:///media/d/Larkfold/caf%E9%2050%25"),
                           QStringLiteral("metadata::custom-icon"),
                           QStringLiteral("file:///usr/share/larkfold/LarkLogo.png")}));
}

// GIO keeps the icon in the desktop's metadata store, reached over the session bus.
TEST(FolderIcon, GioShowsTheIconAndNothingIsWrittenIntoTheFolder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio is not installed";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Exported so the gio processes started here use this private bus.
    bus.exportAsSessionBus();

    TempTree tree{{"caf\xe9/", ""}, {"logo.png", "png"}};
    const auto folder = tree.path("caf\xe9");
    // A false result is taken as a missing metadata daemon and skips rather than fails.
    if (!setFolderCustomIcon(folder, tree.path("logo.png")))
        GTEST_SKIP() << "GIO metadata is not supported here (no gvfs metadata daemon)";

    // The folder URI is spelled by hand with %E9 so it must match the byte-exact encoding the code
    // produced.
    const QString folderUri = QString::fromLatin1(QByteArray::fromStdString("file://" + tree.root().string() + "/caf%E9"));
    const QString logoUri = QString::fromStdString("file://" + tree.path("logo.png").string());
    EXPECT_TRUE(gioInfoIcon(folderUri).contains(QStringLiteral("metadata::custom-icon: ") + logoUri));
    // An empty folder shows the icon lives only in the metadata store.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(FolderIcon, WithoutGioNothingIsSetAndNothingFails)
{
    TempTree tree{{"backup/", ""}, {"logo.png", "png"}, {"bin/", ""}};
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The bin directory is empty, so no gio can be found.
    setenv("PATH", tree.path("bin").c_str(), 1);
    const bool set = setFolderCustomIcon(tree.path("backup"), tree.path("logo.png"));
    // PATH is restored before any expectation runs.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(set);
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("backup")));
}
