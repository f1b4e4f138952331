/*
 * Checks that panelTitle drops a trailing full stop and trailing space but keeps an ellipsis,
 * whether one character or three dots, and a question mark; an empty message stays empty.
 */
#include "widgets/PanelTitle.h"

#include <gtest/gtest.h>

using namespace larkfold;

TEST(PanelTitle, ATitleEndsWithoutAFullStop)
{
    const struct {
        const char* message;
        const char* title;
    } cases[] = {
        {"Select the folder you want to keep backed up.", "Select the folder you want to keep backed up"},
        {"Choose or create a folder for your backups", "Choose or create a folder for your backups"},
        {"Choose where to restore the selected files. ", "Choose where to restore the selected files"},
        {"Restore into…", "Restore into…"},
        {"Back up the folder...", "Back up the folder..."},
        {"Which folder?", "Which folder?"},
        {"", ""},
    };
    // The message is printed on failure to name the case.
    for (const auto& c : cases)
        EXPECT_EQ(panelTitle(QString::fromUtf8(c.message)), QString::fromUtf8(c.title)) << c.message;
}
