/*
 * Tests runChildProcess against small shell scripts that a fixture puts first on PATH. It checks
 * that output well beyond a pipe's capacity is read while the child runs, that standard error
 * never enters the result, that a child is stopped at its time limit with its output so far kept,
 * and that an unknown program gives nullopt.
 */
#include "platform/ChildProcess.h"
#include "support/TempTree.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace larkfold::platform;
using larkfold::test::TempDir;
using larkfold::test::timeLimit;
using namespace std::chrono_literals;

namespace {

// Puts small scripts first on PATH for one test.
class ScriptsOnPath : public ::testing::Test {
protected:
    // m_dir is declared before m_oldPath, so the folder exists before the body puts it at the
    // front of PATH.
    ScriptsOnPath()
        : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", (m_dir.path().string() + ":" + m_oldPath).c_str(), 1);
    }
    // Restores the saved PATH so that later tests do not find these scripts first.
    ~ScriptsOnPath() override { setenv("PATH", m_oldPath.c_str(), 1); }

    void script(const std::string& name, const std::string& body)
    {
        const auto path = m_dir / name;
        larkfold::test::writeFile(path, "#!/bin/sh\n" + body + "\n");
        // owner_all with the default replace option leaves the script readable, writable and
        // executable only by its owner.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

private:
    TempDir m_dir;
    std::string m_oldPath;
};

} // namespace

TEST_F(ScriptsOnPath, ReadsALongOutputWhileTheChildRunsAndKeepsStandardErrorOut)
{
    // Far more than a pipe holds, on both pipes: a child that is not drained would stall.
    script("chatty", "i=0; while [ $i -lt 40000 ]; do echo \"n/line/$i\"; echo \"warning $i\" >&2; i=$((i+1)); done; "
                     "echo \"$@\"");
    // The arguments come back through "$@" on the last line, which shows they reached the script
    // as two words.
    const auto output = runChildProcess(QStringLiteral("chatty"), {QStringLiteral("-p"), QStringLiteral("1,2")}, timeLimit(20s));
    ASSERT_TRUE(output.has_value());
    // 40000 numbered lines plus the final argument line make 40001.
    EXPECT_EQ(output->count('\n'), 40001);
    EXPECT_TRUE(output->startsWith("n/line/0\n"));
    EXPECT_TRUE(output->endsWith("n/line/39999\n-p 1,2\n"));
    // The script also wrote 40000 "warning" lines to standard error, and none of them may appear.
    EXPECT_FALSE(output->contains("warning"));
}

TEST_F(ScriptsOnPath, StopsAChildAtTheTimeLimitAndKeepsWhatItWrote)
{
    // exec replaces the shell with sleep, so stopping it stops the process that holds the pipe.
    script("slow", "echo first; exec sleep 60");
    // Ignores the terminate request, so only the kill ends it.
    script("stubborn", "trap '' TERM; echo first; while :; do sleep 1; done");
    for (const char* name : {"slow", "stubborn"}) {
        SCOPED_TRACE(name);
        // 200ms is far below either script's run time, so the output must come from a child
        // stopped by the limit.
        const auto output = runChildProcess(QString::fromLatin1(name), {}, 200ms);
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(*output, "first\n");
    }
}

TEST_F(ScriptsOnPath, AMissingProgramGivesNothing)
{
    // nullopt is expected, not an empty output, so a caller can tell "could not run" from "printed
    // nothing".
    EXPECT_EQ(runChildProcess(QStringLiteral("larkfold-no-such-tool"), {}, 1s), std::nullopt);
}
