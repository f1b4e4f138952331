/*
 * Checks that RunErrorsModel turns a pair name and a RunFileErrors list into a window title, a
 * heading that counts the failures, a note when rows are cut short, one row per kept failure, and
 * tab-separated clipboard text. A helper builds lists of failures that share one message and
 * differ only by path. The tests then read the model's accessors directly, with no view involved.
 */
#include "status/RunErrorsModel.h"

#include "copy/FileOperationError.h"

#include <gtest/gtest.h>

using namespace larkfold;

namespace {

// Builds count copy failures with the same message, each path ending in its index, so a count of 3
// yields f0.txt, f1.txt and f2.txt.
RunFileErrors failures(int count)
{
    RunFileErrors errors;
    for (int i = 0; i < count; ++i)
        errors.add(FileOperationError::larkfold(0, QStringLiteral("No space left on device"),
                                                "/home/sam/Work/f" + std::to_string(i) + ".txt", Operation::copy));
    return errors;
}

} // namespace

// Covers zero failures, one failure, a few, and 1024. Zero gives no rows and a "nothing went
// wrong" heading. One gives the singular "problem". At 1024 the heading still counts every
// failure, but rows stop at 300 and the note says so.
TEST(RunErrorsModel, HeadingNoteAndRowsOfAFewOrOfMoreThanAreKept)
{
    const struct {
        int count;
        const char* heading;
        const char* note;
        std::size_t rows;
    } cases[] = {
        {0, "Nothing went wrong in the last backup of Work", "", 0},
        {1, "1 problem in the last backup of Work", "", 1},
        {3, "3 problems in the last backup of Work", "", 3},
        {1024, "1024 problems in the last backup of Work", "Showing the first 300 of 1024.", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const RunErrorsModel model(QStringLiteral("Work"), failures(c.count));
        EXPECT_EQ(model.title(), QStringLiteral("Backup Problems — Work"));
        EXPECT_EQ(model.heading(), QString::fromUtf8(c.heading));
        EXPECT_EQ(model.shownNote(), QString::fromUtf8(c.note));
        EXPECT_EQ(model.rows().size(), c.rows);
    }
}

TEST(RunErrorsModel, EachFailureInTheUsersWordsAndAsText)
{
    RunFileErrors errors;
    // The path bytes are the UTF-8 encoding of é, and the row must show the decoded character.
    errors.add(FileOperationError::larkfold(0, QStringLiteral("Permission denied"), "/home/sam/Work/caf\xc3\xa9.txt",
                                            Operation::copy));
    errors.add(FileOperationError::larkfold(0, QStringLiteral("Destination is a protected system folder."),
                                            "/etc/Larkfold/Work", Operation::validateDestination));
    errors.add(FileOperationError::larkfold(0, QStringLiteral("Input/output error"), "/home/sam/Work/b",
                                            Operation::offsiteCopy));
    const RunErrorsModel model(QStringLiteral("Work"), errors);
    ASSERT_EQ(model.rows().size(), 3u);
    EXPECT_EQ(model.rows()[0].path, QStringLiteral("/home/sam/Work/café.txt"));
    EXPECT_EQ(model.rows()[0].action, QStringLiteral("Copying"));
    // The step of checking the destination gets its own wording, separate from copying.
    EXPECT_EQ(model.rows()[1].action, QStringLiteral("Checking the backup folder"));
    EXPECT_EQ(model.rows()[2].action, QStringLiteral("offsiteCopy")) << "a step without words is named as it is";
    // The heading comes first, then one line per row with path, action and message separated by
    // tabs, and every line ends in a newline.
    EXPECT_EQ(model.clipboardText(),
              QStringLiteral("3 problems in the last backup of Work\n"
                             "/home/sam/Work/café.txt\tCopying\tPermission denied\n"
                             "/etc/Larkfold/Work\tChecking the backup folder\tDestination is a protected system folder.\n"
                             "/home/sam/Work/b\toffsiteCopy\tInput/output error\n"));
}
