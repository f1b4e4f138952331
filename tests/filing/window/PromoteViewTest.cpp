/*
 * Tests FilingWindow, the widget front end over PromoteViewModel, by pressing keys and clicking
 * buttons found by object name and reading back labels, fields and the model's state. Folder
 * panels are replaced by ScriptedPrompts, which answer from queues, and the model files through a
 * FaultInjectingFileSystem. A promise gate lets a test hold a filing partway through so it can
 * inspect the filing step. Screens are saved as screenshots and compared with reference images,
 * and palette contrast is checked in light and dark themes. The fixture opens the window in its
 * constructor and releases any held filing in its destructor.
 */
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "widgets/ElidedText.h"
#include "filing/FilingFixture.h"
#include "filing/FilingPrompts.h"
#include "filing/FilingWindow.h"
#include "filing/PromoteView.h"
#include "filing/PromoteViewModel.h"
#include "platform/Bookmark.h"
#include "platform/MountSource.h"
#include "platform/Trash.h"
#include "support/Contrast.h"
#include "support/EventLoop.h"
#include "support/Reference.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>


#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>

using namespace larkfold;
using larkfold::test::TempTree;
using Step = PromoteViewModel::Step;
namespace fs = std::filesystem;

using test::kFilingTimeoutMs;
using test::kToday;

namespace {

// Answers the panels from queues; an empty queue is a cancelled panel.
class ScriptedPrompts final : public FilingPrompts {
public:
    // Counts the panels opened and returns the next queued project folder; an empty queue acts as
    // a cancelled panel.
    std::optional<fs::path> chooseProjectFolder(QWidget*) override
    {
        ++projectPanels;
        return next(projects);
    }
    std::optional<fs::path> chooseArchiveFolder(QWidget*) override
    {
        ++archivePanels;
        return next(archives);
    }
    // Records each folder instead of opening a file manager, so tests can compare the list.
    void revealInFileManager(const fs::path& folder) override { revealed.push_back(folder); }

    std::deque<fs::path> projects;
    std::deque<fs::path> archives;
    std::vector<fs::path> revealed;
    int projectPanels = 0;
    int archivePanels = 0;

private:
    // First in, first out: each queued path is handed out once.
    static std::optional<fs::path> next(std::deque<fs::path>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        fs::path folder = queue.front();
        queue.pop_front();
        return folder;
    }
};

class PromoteViewTest : public ::testing::Test {
protected:
    // fileSystem and bookmarks are declared before model, so they exist when the model is built.
    // The window is made in the body, after every member.
    PromoteViewTest()
        : bookmarks(platform::systemMountSource())
        , model(kToday, ProjectFiler(fileSystem, platform::systemMountSource(), &applications), platform::systemTrash(),
                bookmarks)
    {
        tree.mkdir("Archive");
        openWindow();
    }

    // The destructor body runs before the members are destroyed. Releasing here lets a held worker
    // go on before the model is torn down, even when a test failed before its own release().
    ~PromoteViewTest() override { release(); }

    void openWindow()
    {
        // The window owns the prompts, and prompts keeps a raw pointer for scripting. It dangles
        // once the window is reset, until openWindow() runs again.
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        window = std::make_unique<FilingWindow>(model, std::move(scripted));
        window->show();
    }

    // Holds the next filing at the start of its copy until release().
    void holdTheCopy()
    {
        // This hook runs on the worker thread. It flags copyReached, then blocks on the shared
        // future until release() fulfils the promise.
        fileSystem.beforeNth(platform::FileOperation::status, 1, [this] {
            copyReached = true;
            held.wait();
        });
    }
    void release()
    {
        // The flag stops set_value() from running twice, which std::promise rejects with
        // std::future_error.
        if (!released) {
            released = true;
            gate.set_value();
        }
    }

    template <class Widget>
    Widget* find(const char* name) const
    {
        // A missing widget fails the check, with its name in the message, yet nullptr is still
        // returned to the caller.
        auto* widget = window->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Visibility is judged relative to the window, so it does not depend on the window being on
    // screen.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(window.get()); }
    QString text(const char* name) const
    {
        // Tries ElidedText first, then QPushButton, and only then requires a QLabel.
        if (auto* elided = window->findChild<ElidedText*>(QLatin1String(name)))
            return elided->text();
        if (auto* button = window->findChild<QPushButton*>(QLatin1String(name)))
            return button->text();
        return find<QLabel>(name)->text();
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void typeYear(const QString& year)
    {
        auto* field = find<QLineEdit>("yearField");
        field->setFocus();
        // Selecting everything first makes the typed text replace the old year.
        field->selectAll();
        QTest::keyClicks(field, year);
        // keyClicks neither moves focus nor presses Return, so editingFinished is emitted by hand
        // to commit the year.
        emit field->editingFinished();
    }
    bool waitForStep(Step step) { return test::spinUntil([&] { return model.step() == step; }, kFilingTimeoutMs); }

    TempTree tree;
    test::NoApplications applications;
    platform::FaultInjectingFileSystem fileSystem;
    platform::Bookmarks bookmarks;
    std::promise<void> gate;
    // A shared future, so the hook's wait and the promise stay separate handles on one state.
    std::shared_future<void> held = gate.get_future().share();
    bool released = false;
    // Atomic because the worker writes it while the test thread polls it.
    std::atomic<bool> copyReached = false;
    PromoteViewModel model;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<FilingWindow> window;
};

} // namespace

// The whole way through, with a screenshot of each step.
TEST_F(PromoteViewTest, WalksThroughTheFourSteps)
{
    EXPECT_EQ(window->windowTitle(), "File a Finished Project");
    const fs::path project = test::makeProject(tree, "Spring 24 Lookbook");
    // Dropping 5 Drafts and adding a loose file gives the review step something to warn about.
    fs::remove_all(project / "5 Drafts");
    tree.write("Spring 24 Lookbook/notes.txt", "loose");
    // The two caches, 2.4 MB and 1.0 MB, become the "3.4 MB in 2 folders" of the tidy-up label.
    tree.write("Spring 24 Lookbook/2 Project Files/Edit/Render Files/r.bin", std::string(2'400'000, 'r'));
    tree.write("Spring 24 Lookbook/2 Project Files/Media Cache/m.bin", std::string(1'000'000, 'm'));
    test::saveScreenshot(*window, "filing-1-choose");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-1-choose");

    // Return presses "Choose Project Folder…".
    prompts->projects.push_back(project);
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitForStep(Step::review));
    EXPECT_EQ(text("projectName"), "Spring 24 Lookbook");
    EXPECT_TRUE(shown("warningsBox"));
    EXPECT_TRUE(shown("tidyUpBox"));
    EXPECT_EQ(text("tidyUpLabel"), "3.4 MB in 2 folders your editing apps rebuild on their own. Removing it won't "
                                   "affect your footage or finished videos.");
    EXPECT_EQ(find<QLineEdit>("nameField")->text(), "Spring 24 Lookbook");
    EXPECT_EQ(find<QLineEdit>("yearField")->text(), "2024");
    // With no archive chosen, the destination line is hidden and the File button is disabled.
    EXPECT_EQ(text("archivePath"), "Not chosen yet");
    EXPECT_EQ(text("archiveButton"), "Choose…");
    EXPECT_FALSE(shown("goesTo"));
    EXPECT_FALSE(find<QPushButton>("fileButton")->isEnabled());
    // The six folders the warnings speak of are named as folders and explained once.
    EXPECT_TRUE(shown("layoutNote"));
    EXPECT_TRUE(text("layoutNote").startsWith("A finished project keeps its files in six numbered folders: "));
    test::saveScreenshot(*window, "filing-2-review-without-archive");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-2-review-without-archive");
    {
        // The dark palette holds only for this block; an empty list means no widget was flagged
        // for poor contrast.
        const test::ScopedPalette palette(test::darkPalette());
        test::saveScreenshot(*window, "filing-2-review-dark");
        EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-2-review-dark");
        EXPECT_EQ(test::poorContrasts(*window), QStringList());
    }

    // The next archive panel answers with this folder.
    prompts->archives.push_back(tree.path("Archive"));
    click("archiveButton");
    ASSERT_TRUE(test::spinUntil([&] { return model.archiveRoot().has_value(); }));
    EXPECT_EQ(text("archivePath"), QString::fromStdString(tree.path("Archive").native()));
    EXPECT_EQ(text("archiveButton"), "Change…");
    EXPECT_TRUE(shown("goesTo"));
    EXPECT_EQ(text("goesTo"), "Goes to " + QString::fromStdString(tree.path("Archive").native()) + "/2024/Spring 24 Lookbook");
    EXPECT_TRUE(find<QPushButton>("fileButton")->isEnabled());

    // The year field refuses what is out of range or no whole number.
    for (const char* refused : {"1989", "2101", "next"}) {
        typeYear(refused);
        EXPECT_EQ(model.year(), 2024) << refused;
        EXPECT_EQ(find<QLineEdit>("yearField")->text(), "2024");
    }
    typeYear("2025");
    EXPECT_EQ(model.year(), 2025);

    // A name of white space alone cannot be filed.
    auto* name = find<QLineEdit>("nameField");
    name->selectAll();
    QTest::keyClicks(name, "   ");
    EXPECT_EQ(model.name(), "   ");
    // A name of white space alone hides the destination line and disables the File button again.
    EXPECT_FALSE(find<QPushButton>("fileButton")->isEnabled());
    EXPECT_FALSE(shown("goesTo"));
    name->selectAll();
    QTest::keyClicks(name, "Lookbook");
    // The box starts unchecked, so one click turns removal on.
    find<QCheckBox>("tidyUpBox")->click();
    EXPECT_TRUE(model.removeRebuildable());
    test::saveScreenshot(*window, "filing-3-review");

    // Installed before the click so the worker stops inside the filing, where the step can be
    // inspected.
    holdTheCopy();
    click("fileButton");
    ASSERT_EQ(model.step(), Step::filing);
    EXPECT_EQ(text("filingTitle"), "Filing \"Lookbook\"…");
    ASSERT_TRUE(test::spinUntil([&] { return copyReached.load(); }));
    // The worker is parked, and the tidy-up label is still showing.
    EXPECT_EQ(text("progressLabel"), "Tidying up files your apps can rebuild…");
    test::saveScreenshot(*window, "filing-4-filing");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-4-filing");
    // The one step the application's contrast test cannot hold on to: it reads in both palettes.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const test::ScopedPalette palette(dark ? test::darkPalette() : QApplication::palette());
        EXPECT_EQ(test::poorContrasts(*window), QStringList());
        EXPECT_EQ(test::poorMarkContrasts(*window), QStringList());
    }

    // Closing the window stops nothing; a window opened again shows the same filing.
    window.reset();
    openWindow();
    EXPECT_EQ(text("filingTitle"), "Filing \"Lookbook\"…");
    EXPECT_TRUE(shown("progressBar"));
    EXPECT_FALSE(shown("fileButton"));
    // Lets the held worker go on to finish.
    release();
    ASSERT_TRUE(waitForStep(Step::finished));

    EXPECT_EQ(text("finishedTitle"), "Filed");
    EXPECT_EQ(text("summary"), "Filed \"Lookbook\" into 2025. All 4 files copied and checked, but 2 things in it "
                               "weren't filed — keep the original until you've looked at them.");
    EXPECT_TRUE(shown("leftOutBox"));
    EXPECT_EQ(text("leftOutHeading"), "Not in the archive (2)");
    EXPECT_TRUE(shown("revealButton"));
    EXPECT_EQ(text("revealButton"), "Show in File Manager");
    // At the end the bar is full: its value equals its maximum.
    EXPECT_EQ(find<QProgressBar>("progressBar")->value(), find<QProgressBar>("progressBar")->maximum());
    test::saveScreenshot(*window, "filing-5-filed");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-5-filed");
    click("revealButton");
    // The reveal goes to the typed year and the new name, not the proposed ones.
    EXPECT_EQ(prompts->revealed, std::vector<fs::path>{tree.path("Archive/2025/Lookbook")});

    // "File another" resets the model, which keeps the archive root and returns the year to
    // kToday's.
    click("fileAnotherButton");
    EXPECT_EQ(model.step(), Step::choose);
    EXPECT_EQ(model.archiveRoot(), tree.path("Archive"));
    EXPECT_EQ(model.year(), 2026);
}

TEST_F(PromoteViewTest, AFilingThatFailedSaysSoAndOffersOnlyFileAnother)
{
    const fs::path project = test::makeProject(tree, "Spot");
    // An existing Archive/2026/Spot makes this filing fail.
    tree.write("Archive/2026/Spot/cut.mov", "filed before");
    model.choose(project);
    model.setArchiveRoot(tree.path("Archive"));
    // A tidy project: no warnings, nothing to tidy up.
    EXPECT_FALSE(shown("warningsBox"));
    EXPECT_FALSE(shown("tidyUpBox"));

    // With a project, an archive and a name already set, Return files straight away. Tidy-up is
    // off, so the first label is "Copying…".
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_EQ(model.step(), Step::filing);
    EXPECT_EQ(text("progressLabel"), "Copying…");
    ASSERT_TRUE(waitForStep(Step::finished));
    EXPECT_EQ(text("finishedTitle"), "Couldn't file it");
    EXPECT_EQ(text("summary"),
              "There's already something filed as \"Spot\" in 2026. Nothing was changed — rename one of them first.");
    EXPECT_FALSE(shown("revealButton"));
    EXPECT_TRUE(shown("fileAnotherButton"));
    test::saveScreenshot(*window, "filing-6-failed");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-6-failed");
}

// What filing left out is listed under the summary, which then does not call the original safe to clear.
TEST_F(PromoteViewTest, TheResultNamesWhatWasLeftOut)
{
    const fs::path project = test::makeProject(tree, "Spot");
    tree.write("Spot/2 Project Files/edit.kdenlive", "cut");
    // The footage lives outside the project, and the project reaches it only through a link.
    tree.write("Footage drive/A001.mov", "footage");
    tree.symlink("Spot/3 Media/Footage", tree.path("Footage drive"));
    // Files inside a Larkfold trash folder are left out of the archive.
    for (const char* old : {"a.mov", "b.mov", "c.mov"})
        tree.write(std::string("Spot/3 Media/.Larkfold-Trash/2025-01-02/") + old, "old");
    model.choose(project);
    model.setArchiveRoot(tree.path("Archive"));
    model.file();
    ASSERT_TRUE(waitForStep(Step::finished));

    EXPECT_EQ(text("finishedTitle"), "Filed");
    EXPECT_EQ(text("summary"), "Filed \"Spot\" into 2026. All 4 files copied and checked, but 4 things in it weren't "
                               "filed — keep the original until you've looked at them.");
    EXPECT_EQ(text("leftOutHeading"), "Not in the archive (4)");
    QStringList lines;
    for (const QLabel* label : find<QWidget>("leftOutBox")->findChildren<QLabel*>())
        if (label->objectName().isEmpty())
            lines << label->text();
    EXPECT_EQ(lines, (QStringList{"• 3 Media/.Larkfold-Trash — a Larkfold trash folder, with 4 items",
                                  "• 3 Media/Footage — a link; neither it nor what it points to was filed",
                                  "• 4 Renders — an empty folder", "• 5 Drafts — an empty folder"}));
    test::saveScreenshot(*window, "filing-result-left-out");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-result-left-out");
    // Sets the application palette directly and puts the light one back afterwards. The two checks
    // between are non-fatal, so the restore still runs if they fail.
    const QPalette light = QApplication::palette();
    QApplication::setPalette(test::darkPalette());
    test::saveScreenshot(*window, "filing-result-left-out-dark");
    EXPECT_LOOKS_AS_REFERENCE(*window, "filing", "filing-result-left-out-dark");
    QApplication::setPalette(light);
}

TEST_F(PromoteViewTest, CancelledPanelsChangeNothing)
{
    // Both queues are empty, so each panel acts as cancelled.
    click("chooseProjectButton");
    ASSERT_TRUE(test::spinUntil([&] { return prompts->projectPanels == 1; }));
    EXPECT_EQ(model.step(), Step::choose);

    model.choose(test::makeProject(tree, "Spot"));
    click("archiveButton");
    ASSERT_TRUE(test::spinUntil([&] { return prompts->archivePanels == 1; }));
    // A cancelled archive panel leaves the root unset and the label unchanged.
    EXPECT_FALSE(model.archiveRoot().has_value());
    EXPECT_EQ(text("archivePath"), "Not chosen yet");

    // Back goes from review to the choose step.
    click("backButton");
    EXPECT_EQ(model.step(), Step::choose);
}
