// The factor a test's waits are scaled by, read from the environment of a fresh test process:
// each process reads it once, as it starts.
#include "support/TimeLimit.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

using larkfold::test::timeLimit;

namespace {

struct ChildRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// This program again, running only the test that prints its limits, with the factor set to
// `factor` (unset when null).
ChildRun runWithFactor(const char* factor)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LARKFOLD_TEST_TIME_FACTOR"));
    if (factor)
        environment.insert(QStringLiteral("LARKFOLD_TEST_TIME_FACTOR"), QString::fromUtf8(factor));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TimeLimit.Print")});
    if (!process.waitForFinished(timeLimit(60000)))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// What the child runs: the limits under the factor it was given.
TEST(TimeLimit, Print)
{
    using namespace std::chrono_literals;
    std::cout << "limits: " << timeLimit(1000) << " ms, " << timeLimit(3s).count() << " s\n" << std::flush;
}

TEST(TimeLimit, ScalesEveryLimitByTheFactorAndRefusesAnythingButAPositiveNumber)
{
    struct Case {
        const char* factor;
        const char* limits; // null: the process refuses to start
    } cases[] = {
        {nullptr, "limits: 1000 ms, 3 s"}, {"", "limits: 1000 ms, 3 s"},   {"1", "limits: 1000 ms, 3 s"},
        {"3", "limits: 3000 ms, 9 s"},     {"2.5", "limits: 2500 ms, 8 s"}, {"0.5", "limits: 500 ms, 2 s"},
        {"0", nullptr},                    {"-2", nullptr},                 {"three", nullptr},
        {"3x", nullptr},                   {"inf", nullptr},                {"nan", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor ? c.factor : "(unset)");
        const ChildRun run = runWithFactor(c.factor);
        if (c.limits) {
            EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
            EXPECT_TRUE(run.output.contains(QString::fromLatin1(c.limits))) << run.output.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_TRUE(run.errors.contains(QStringLiteral("must be a positive number"))) << run.errors.toStdString();
            EXPECT_FALSE(run.output.contains(QStringLiteral("limits:"))) << "no test ran";
        }
    }
}
