/*
 * Walks WelcomeView through its four setup steps and checks texts, enabled states, drag and drop,
 * empty states and drawn colours. The view sits on SheetFixture's store and forwarded prompts. The
 * fixture builds the view lazily, so a test can first make folders, queue answers or drop volumes.
 * Parts are found by object name among visible children after pending events run. Folder choices
 * are queued in prompts.folderAnswers before a click opens a chooser, and prompts.panels records
 * each panel opened.
 */
#include "setup/WelcomeView.h"

#include "SheetFixture.h"
#include "setup/WelcomeModel.h"
#include "store/ConfigStore.h"
#include "support/Reference.h"
#include "support/Screenshot.h"
#include "widgets/Theme.h"

#include <QLabel>
#include <QMimeData>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Step = WelcomeModel::Step;

namespace {

// The pixel at `point` of `drawn` is `fill` laid over `window`.
void expectFillShown(const QImage& drawn, QPoint point, const QColor& fill, const QColor& window)
{
    // Per-channel source-over blend: shown = a·fill + (1−a)·window. For example, alpha 0.25, fill
    // red 0 and window red 200 give 0.25·0 + 0.75·200 = 150. The tolerance of 2 allows for
    // rounding when painting.
    const double alpha = fill.alphaF();
    const auto mix = [&](int over, int under) { return alpha * over + (1 - alpha) * under; };
    const QColor shown = drawn.pixelColor(point);
    EXPECT_NEAR(shown.red(), mix(fill.red(), window.red()), 2);
    EXPECT_NEAR(shown.green(), mix(fill.green(), window.green()), 2);
    EXPECT_NEAR(shown.blue(), mix(fill.blue(), window.blue()), 2);
}

class WelcomeViewTest : public SheetFixture {
protected:
    // Built on first call rather than in the constructor, so each test can set up folders, volumes
    // and answers first. It is shown and given one event pass so layout and first paint are done
    // before any check.
    WelcomeView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<WelcomeView>(start(), c.store(), std::make_unique<ForwardingPrompts>(prompts));
            m_view->show();
            QCoreApplication::processEvents();
        }
        return *m_view;
    }

    // Among all children with that name, only one visible within the view counts; null means
    // nothing visible has that name. Events are processed first so a step change from the last
    // action is already laid out.
    template <typename T = QWidget>
    T* part(const char* name)
    {
        QCoreApplication::processEvents();
        for (T* candidate : view().findChildren<T*>(QString::fromLatin1(name)))
            if (candidate->isVisibleTo(&view()))
                return candidate;
        return nullptr;
    }

    // Whether a visible label reads `text`.
    bool shows(const QString& text)
    {
        // Compares the whole label text, so "Photos" does not match a label that only contains it.
        QCoreApplication::processEvents();
        for (QLabel* label : view().findChildren<QLabel*>())
            if (label->isVisibleTo(&view()) && label->text() == text)
                return true;
        return false;
    }

    // ASSERT_NE returns only from this helper, so the calling test goes on; the message names the
    // missing part.
    void click(const char* name)
    {
        QWidget* widget = part(name);
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        // This lets a step change or a chooser answer triggered by the click take effect before
        // the next lookup.
        QCoreApplication::processEvents();
    }

    QAbstractButton* primary() { return part<QAbstractButton>("primary"); }

private:
    // This is a member of the derived fixture, so the view is destroyed before the SheetFixture
    // base it was built from.
    std::unique_ptr<WelcomeView> m_view;
};

} // namespace

TEST_F(WelcomeViewTest, FourStepsToTheFirstPair)
{
    const fs::path photos = folder("Photos");
    const fs::path dest = folder("Backups");
    const fs::path dropbox = makeDropbox();
    // The spy watches from the start, so the final check shows completed fired exactly once, at
    // the very end.
    QSignalSpy completed(&view(), &WelcomeView::completed);

    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("Step 1 of 4 — Choose a folder to protect"));
    EXPECT_EQ(part<QLabel>("counter")->text(), QStringLiteral("Step 1 of 4"));
    EXPECT_TRUE(shows(QStringLiteral("What do you want to keep safe?")));
    EXPECT_TRUE(shows(QStringLiteral("Drop a folder here")));
    EXPECT_EQ(part("back"), nullptr) << "no Back on the first step";
    EXPECT_FALSE(primary()->isEnabled());
    saveScreenshot(view(), "welcome-1-source-empty");
    EXPECT_LOOKS_AS_REFERENCE(view(), "setup", "welcome-1-source-empty");

    // A folder dropped on the drop zone becomes the source; the window elsewhere takes no drop,
    // and the zone's highlight ends when a drag leaves it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photos.string()))});
    QWidget* zone = part("dropZone");
    ASSERT_NE(zone, nullptr);
    // The view itself takes no drops, and a drop sent straight to it leaves the source unset; only
    // the zone handles them.
    EXPECT_FALSE(view().acceptDrops());
    QDropEvent elsewhere(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view(), &elsewhere);
    EXPECT_FALSE(view().model().source());
    // A drag carrying a local folder URL is accepted and sets the zone's dropTargeted property;
    // the leave that follows clears it.
    QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->property("dropTargeted").toBool());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(zone->property("dropTargeted").toBool());
    // The zone is entered again so the screenshot catches the targeted look just before the drop.
    QCoreApplication::sendEvent(zone, &enter);
    saveScreenshot(view(), "welcome-1-source-drop-targeted");
    QDropEvent drop(QPointF(zone->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(zone, &drop);
    QCoreApplication::processEvents();
    EXPECT_EQ(view().model().source(), photos);
    EXPECT_TRUE(shows(QStringLiteral("Photos")));
    EXPECT_TRUE(primary()->isEnabled());
    EXPECT_EQ(primary()->text(), QStringLiteral("Next"));
    saveScreenshot(view(), "welcome-1-source-chosen");
    // Once a source is set, a click on the zone opens no chooser, so prompts.panels stays empty.
    click("dropZone");
    EXPECT_TRUE(prompts.panels.empty()) << "with a source set, the zone takes no click";

    click("primary");
    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("Step 2 of 4 — Choose a backup destination"));
    EXPECT_TRUE(shows(QStringLiteral("Where should copies go?")));
    EXPECT_TRUE(shows(QStringLiteral("Backup Drive")));
    EXPECT_TRUE(shows(QStringLiteral("2000 GB")));
    EXPECT_NE(part("back"), nullptr);
    EXPECT_FALSE(primary()->isEnabled());
    saveScreenshot(view(), "welcome-2-destination");
    EXPECT_LOOKS_AS_REFERENCE(view(), "setup", "welcome-2-destination");
    // With no answer queued, clicking the drive row records one panel that starts at the drive's
    // mount point.
    click("volumeRow");
    ASSERT_EQ(prompts.panels.size(), 1u);
    EXPECT_EQ(prompts.panels[0].startingFolder, fs::path(kDriveMountPoint));
    // photos / "." is the source folder spelled another way. Choosing it must still count as the
    // source and raise the warning, so the path comparison has to see through the trailing dot.
    prompts.folderAnswers.push_back({photos / "."});
    click("chooseAnyFolder");
    ASSERT_NE(part("warning"), nullptr);
    saveScreenshot(view(), "welcome-2-destination-nested");
    // A separate folder is accepted and moves straight to step 3, without pressing Next.
    prompts.folderAnswers.push_back({dest});
    click("chooseAnyFolder");

    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("Step 3 of 4 — Add an offsite copy (optional)"));
    EXPECT_TRUE(shows(QStringLiteral("Dropbox")));
    // The offsite copy is optional, so Next is live with nothing chosen, and no Clear button shows
    // yet.
    EXPECT_TRUE(primary()->isEnabled());
    EXPECT_EQ(part("clearOffsite"), nullptr);
    saveScreenshot(view(), "welcome-3-offsite");
    // The queued answer is the detected cloud folder, which is also where the chooser starts;
    // choosing it goes on to review.
    prompts.folderAnswers.push_back({dropbox});
    click("cloudRow");
    EXPECT_EQ(prompts.panels.back().startingFolder, dropbox);

    EXPECT_EQ(part<QLabel>("subtitle")->text(), QStringLiteral("Step 4 of 4 — Review and start"));
    EXPECT_TRUE(shows(QStringLiteral("Ready to start.")));
    EXPECT_NE(part("summaryCard"), nullptr);
    EXPECT_TRUE(shows(QStringLiteral("Backups")));
    EXPECT_EQ(primary()->text(), QStringLiteral("Start Backing Up"));
    saveScreenshot(view(), "welcome-4-review");
    EXPECT_LOOKS_AS_REFERENCE(view(), "setup", "welcome-4-review");
    // Going back keeps the offsite choice, so Clear now shows; the primary button then returns to
    // review.
    click("back");
    EXPECT_NE(part("clearOffsite"), nullptr) << "Clear while an offsite folder is chosen";
    click("primary");

    // Return acts as the primary button (Start Backing Up). It stores one pair with the chosen
    // offsite folder and marks onboarding done.
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_EQ(completed.count(), 1) << "Return is the primary button's";
    ASSERT_EQ(c.store().pairs().size(), 1u);
    EXPECT_EQ(c.store().pairs()[0].offsiteURL, dropbox);
    EXPECT_TRUE(c.store().appConfig().hasCompletedOnboarding);
}

TEST_F(WelcomeViewTest, WithoutDrivesOrCloudFoldersTheEmptyStatesShow)
{
    // Called before the first view() so the view is built with no volumes to list.
    withoutVolumes();
    prompts.folderAnswers.push_back({folder("Photos")});
    click("chooseSource");
    click("primary");
    EXPECT_TRUE(shows(QStringLiteral("No external drives found.")));
    EXPECT_TRUE(shows(QStringLiteral("Connect an external drive, or choose any folder.")));
    saveScreenshot(view(), "welcome-2-destination-no-drives");
    EXPECT_LOOKS_AS_REFERENCE(view(), "setup", "welcome-2-destination-no-drives");
    prompts.folderAnswers.push_back({folder("dest")});
    click("chooseAnyFolder");
    EXPECT_TRUE(shows(QStringLiteral("No cloud folders detected.")));
    EXPECT_TRUE(shows(QStringLiteral("You can still pick any folder as your offsite location.")));
    saveScreenshot(view(), "welcome-3-offsite-no-clouds");
    EXPECT_LOOKS_AS_REFERENCE(view(), "setup", "welcome-3-offsite-no-clouds");
}

// The dots say which step is shown in the colours of the palette of the moment, light or dark.
TEST_F(WelcomeViewTest, TheStepDotsFollowASwitchToDark)
{
    prompts.folderAnswers.push_back({folder("Photos")});
    click("chooseSource");
    click("primary"); // the second step
    ASSERT_EQ(view().model().step(), Step::pickDestination);
    // The palette changes while the view is already shown, so the dots have to repaint rather than
    // only take colours when built.
    const ScopedPalette dark(darkPalette());
    QCoreApplication::processEvents();
    const QImage drawn = view().grab().toImage();
    // The dark palette's window colour is the backdrop each translucent dot fill is blended over.
    const QColor window = view().palette().color(QPalette::Window);
    const QList<QWidget*> dots = view().findChildren<QWidget*>(QStringLiteral("stepDot"));
    // There is one dot per step; the dot at the current step's index should be green and the
    // others the tertiary fill.
    ASSERT_EQ(dots.size(), WelcomeModel::kStepCount);
    for (int i = 0; i < int(dots.size()); ++i) {
        SCOPED_TRACE(i);
        // mapTo turns each dot's centre into view coordinates, where the grabbed image is indexed.
        expectFillShown(drawn, dots[i]->mapTo(&view(), dots[i]->rect().center()),
                        i == int(Step::pickDestination) ? Theme::green() : Theme::tertiaryFill(), window);
    }
}

// The primary button, grey while there is nothing to go on with, reads as not to be used in the
// palette of the moment, light or dark: dim text on a faint fill. White text on grey, as it was,
// read as a live button on a dark window.
TEST_F(WelcomeViewTest, ThePrimaryButtonLooksDisabledInLightAndDark)
{
    QAbstractButton* button = primary();
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->isEnabled());
    // Light runs first, then dark. The optional is rebuilt each pass, so the dark palette is held
    // only during the dark pass.
    for (const bool isDark : {false, true}) {
        SCOPED_TRACE(isDark ? "dark" : "light");
        const std::optional<ScopedPalette> dark =
            isDark ? std::optional<ScopedPalette>(std::in_place, darkPalette()) : std::nullopt;
        QCoreApplication::processEvents();
        const QImage drawn = view().grab().toImage();
        const QColor window = view().palette().color(QPalette::Window);
        // Beside the text, clear of the rounded corners.
        const QColor fill = drawn.pixelColor(button->mapTo(&view(), QPoint(6, button->height() / 2)));
        // A contrast below 1.5 against the window means the fill barely stands out from it.
        EXPECT_LT(Theme::contrastRatio(fill, window), 1.5) << "a faint fill";
        // Starts at 1, the lowest possible contrast ratio. The scan keeps the highest contrast of
        // any button pixel against the fill, which comes from the title text.
        double text = 1;
        const QRect area(button->mapTo(&view(), QPoint(0, 0)), button->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                text = std::max(text, Theme::contrastRatio(drawn.pixelColor(x, y), fill));
        EXPECT_GT(text, 1.8) << "the title can still be read";
        EXPECT_LT(text, 3.0) << "but it is dim";
        saveScreenshot(view(), isDark ? "welcome-next-disabled-dark" : "welcome-next-disabled-light");
    }
}
