/*
 * Tests the four-step first-run wizard: choose a source, then a destination, then an optional
 * offsite folder, then review and start. It runs against a real coordinator and store from
 * SheetFixture. Folder panels and alerts take their answers from queues in prompts, and each test
 * checks the resulting step, warning and stored configuration. Only the last step's button writes
 * a pair and marks onboarding done; choosing, going back and closing early leave the store empty.
 */
#include "setup/WelcomeModel.h"

#include "SheetFixture.h"
#include "platform/Bookmark.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/VolumeInfo.h"
#include "store/ConfigStore.h"
#include "support/LogCapture.h"
#include "support/MountedImage.h"

#include <QSignalSpy>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Step = WelcomeModel::Step;

namespace {

class WelcomeModelTest : public SheetFixture {
protected:
    // Built on first use, and starting the coordinator then. A test that changes volumes, the
    // engine or folders must do so before its first model() call.
    WelcomeModel& model()
    {
        if (!m_model)
            m_model = std::make_unique<WelcomeModel>(start(), c.store(), prompts);
        return *m_model;
    }

    // Source from the panel, Next, then the destination from the panel.
    void chooseSourceAndDestination(const fs::path& source, const fs::path& destination)
    {
        prompts.folderAnswers.push_back({source});
        model().chooseSourceFolder();
        model().advance();
        prompts.folderAnswers.push_back({destination});
        model().chooseDestinationFolder();
        // A chosen destination moves on to the offsite step by itself, so no advance() is needed
        // before this check.
        ASSERT_EQ(model().step(), Step::pickOffsite);
    }

private:
    std::unique_ptr<WelcomeModel> m_model;
};

} // namespace

TEST(WelcomeModelTexts, EachStepHasItsSubtitleAndCounter)
{
    const std::pair<Step, const char*> steps[] = {
        {Step::pickSource, "Step 1 of 4 — Choose a folder to protect"},
        {Step::pickDestination, "Step 2 of 4 — Choose a backup destination"},
        {Step::pickOffsite, "Step 3 of 4 — Add an offsite copy (optional)"},
        {Step::confirm, "Step 4 of 4 — Review and start"},
    };
    // subtitle is static and depends on the step alone: the counter and the step's title joined by
    // a dash.
    for (const auto& [step, subtitle] : steps)
        EXPECT_EQ(WelcomeModel::subtitle(step), QString::fromUtf8(subtitle));
}

// Next is enabled only with what the step needs; Back keeps every folder; nothing is stored
// until the last step's button.
TEST_F(WelcomeModelTest, StepsMoveOnOnlyWithWhatEachNeeds)
{
    const fs::path photos = folder("Photos");
    const fs::path dest = folder("dest");
    EXPECT_EQ(model().step(), Step::pickSource);
    EXPECT_EQ(model().counterText(), QStringLiteral("Step 1 of 4"));
    EXPECT_FALSE(model().showsBack());
    EXPECT_FALSE(model().canContinue());
    // Advance without a source does nothing; the step stays put.
    model().advance();
    EXPECT_EQ(model().step(), Step::pickSource);

    model().chooseSourceFolder(); // cancelled
    ASSERT_EQ(prompts.panels.size(), 1u);
    EXPECT_EQ(prompts.panels[0], (FolderPanel{"Choose", "Select the folder you want to keep backed up.", platform::homeFolder(),
                                              false, false}));
    EXPECT_FALSE(model().source());
    prompts.folderAnswers.push_back({photos});
    model().chooseSourceFolder();
    EXPECT_EQ(model().source(), photos);
    EXPECT_EQ(model().step(), Step::pickSource) << "choosing keeps the step";
    EXPECT_TRUE(model().canContinue());
    EXPECT_EQ(model().primaryButtonTitle(), QStringLiteral("Next"));

    model().advance();
    EXPECT_EQ(model().step(), Step::pickDestination);
    EXPECT_TRUE(model().showsBack());
    EXPECT_FALSE(model().canContinue());
    model().chooseDestinationFolder(); // cancelled
    EXPECT_EQ(prompts.panels.back(), (FolderPanel{"Choose Destination", "Choose or create a folder for your backups",
                                                  platform::drivesFolder(), false, true}));
    // A volume row only changes where the panel opens. No answer is queued, so the panel is
    // cancelled and the step stays.
    model().chooseDestinationFolder(kDriveMountPoint);
    EXPECT_EQ(prompts.panels.back().startingFolder, fs::path(kDriveMountPoint)) << "a volume row opens the panel on it";
    EXPECT_EQ(model().step(), Step::pickDestination);
    prompts.folderAnswers.push_back({dest});
    model().chooseDestinationFolder();
    EXPECT_EQ(model().step(), Step::pickOffsite) << "a chosen destination moves on by itself";
    EXPECT_EQ(model().counterText(), QStringLiteral("Step 3 of 4"));
    // The offsite step allows Next with no folder chosen.
    EXPECT_TRUE(model().canContinue()) << "the offsite copy is optional";

    model().advance();
    EXPECT_EQ(model().step(), Step::confirm);
    EXPECT_FALSE(model().offsite());
    EXPECT_EQ(model().primaryButtonTitle(), QStringLiteral("Start Backing Up"));
    // From the review, three steps back reach the source step. The fourth goBack changes nothing,
    // and every chosen folder is kept.
    model().goBack();
    model().goBack();
    model().goBack();
    model().goBack();
    EXPECT_EQ(model().step(), Step::pickSource);
    EXPECT_EQ(model().source(), photos);
    EXPECT_EQ(model().destination(), dest);

    // The window closed here: nothing was stored.
    const ConfigStore reloaded(c.store().appSupportURL());
    EXPECT_TRUE(reloaded.pairs().empty());
    EXPECT_FALSE(reloaded.appConfig().hasCompletedOnboarding);
}

TEST_F(WelcomeModelTest, ADropTakesTheFirstFileOfferedWhenItIsAFolder)
{
    const fs::path photos = folder("Photos");
    const fs::path docs = folder("Docs");
    const fs::path file = c.tree.write("notes.txt", "x");

    // Refused: an empty drop, and a URL that is not a local file. A drop whose first entry is a
    // file returns true, yet sets no source.
    EXPECT_FALSE(model().handleDrop({}));
    EXPECT_FALSE(model().handleDrop({QUrl(QStringLiteral("https://example.com/Photos/"))}));
    EXPECT_TRUE(model().handleDrop(fileUrls({file, photos})));
    EXPECT_FALSE(model().source()) << "the first file is no folder; the rest are not looked at";
    EXPECT_TRUE(model().handleDrop(fileUrls({photos, docs})));
    EXPECT_EQ(model().source(), photos);
    EXPECT_TRUE(model().handleDrop(fileUrls({docs})));
    EXPECT_EQ(model().source(), docs) << "a second drop replaces the first";
    EXPECT_EQ(model().step(), Step::pickSource);
    model().clearSource();
    EXPECT_FALSE(model().source());
    EXPECT_FALSE(model().canContinue());
}

TEST_F(WelcomeModelTest, AFolderWhoseNameIsNotTextIsTakenAsItsBytes)
{
    // The folder name holds byte 0xE9 alone, which is not valid UTF-8. The URL carries the same
    // byte percent-encoded, and the dropped source must map back to the very same bytes on disk.
    const fs::path cafe = folder(std::string("caf\xe9"));
    const QUrl url = QUrl::fromEncoded(QByteArray("file://") + QByteArray::fromStdString(c.tree.root().native())
                                       + "/caf%E9");
    EXPECT_TRUE(model().handleDrop({url}));
    EXPECT_EQ(model().source(), cafe);
}

// The folders no backup can work in, and an offsite folder in the destination's "Larkfold"
// folder, are refused in the step; finishing checks again what may have changed since.
TEST_F(WelcomeModelTest, FoldersThatCanNeverWorkAreRefused)
{
    // A small volume given to the fake volume info, too small for the free space the check keeps.
    // It is refused with that amount quoted in the warning.
    const fs::path small = folder("small stick");
    c.volumes.setVolume({small, platform::VolumeSpace{300'000'000, 264'300'000}, 9, false});
    const fs::path drive = folder("drive");
    prompts.folderAnswers.push_back({folder("Photos")});
    model().chooseSourceFolder();
    model().advance();
    // A system folder and the small volume are both refused. Each leaves the step and destination
    // unchanged and sets a warning.
    for (const fs::path& refused : {fs::path("/usr/local/share"), small}) {
        prompts.folderAnswers.push_back({refused});
        model().chooseDestinationFolder();
        EXPECT_EQ(model().step(), Step::pickDestination) << refused;
        EXPECT_FALSE(model().destination());
        EXPECT_FALSE(model().warning().isEmpty());
    }
    EXPECT_TRUE(model().warning().contains("524.3 MB")) << model().warning().toStdString();

    prompts.folderAnswers.push_back({drive});
    model().chooseDestinationFolder();
    ASSERT_EQ(model().step(), Step::pickOffsite);
    // An offsite folder inside the destination's "Larkfold" folder is refused. A "Larkfold" folder
    // elsewhere is accepted, as shown next.
    prompts.folderAnswers.push_back({folder("drive/Larkfold/Photos")});
    model().chooseOffsiteFolder();
    EXPECT_FALSE(model().offsite());
    EXPECT_EQ(model().warning(), QStringLiteral("The offsite folder can't be inside the destination's \"Larkfold\" folder."));
    prompts.folderAnswers.push_back({folder("elsewhere/Larkfold")});
    model().chooseOffsiteFolder();
    ASSERT_EQ(model().offsite(), c.tree.path("elsewhere/Larkfold"));

    // Back to the destination step: the new destination holds the offsite folder's "Larkfold" folder.
    model().goBack();
    // From the review, two steps back reach the destination step. "elsewhere" now holds the
    // offsite folder's "Larkfold" folder. The destination step does not catch this, so advance
    // reaches the review, and only the final advance checks again, stores nothing and warns.
    model().goBack();
    prompts.folderAnswers.push_back({folder("elsewhere")});
    model().chooseDestinationFolder();
    model().advance();
    ASSERT_EQ(model().step(), Step::confirm);
    model().advance();
    EXPECT_TRUE(c.store().pairs().empty());
    EXPECT_EQ(model().warning(), QStringLiteral("The offsite folder can't be inside the destination's \"Larkfold\" folder."));
}

// Each drive chosen is checked afresh: a small stick's warning goes with the next choice, whether
// that one is taken or an alert about it is answered "Choose Another Folder".
TEST_F(WelcomeModelTest, EachDriveChosenIsCheckedAfresh)
{
    // Two real exFAT images of different sizes. The test is skipped where they cannot be mounted,
    // and the reason is given.
    MountedImage stick(MountedImage::Kind::exfat, 480);
    MountedImage drive(MountedImage::Kind::exfat, 4096);
    if (!stick.isMounted() || !drive.isMounted())
        GTEST_SKIP() << stick.whyNot() << drive.whyNot();
    // The engine measures the real system volumes, so the images' actual free space is checked
    // rather than the fixture's fake values.
    c.environment.engine.volumes = &platform::systemVolumeInfo();
    prompts.folderAnswers.push_back({folder("Photos")});
    model().chooseSourceFolder();
    model().advance();

    prompts.folderAnswers.push_back({stick.path()});
    // The small image is refused with its free-space warning, and Next stays disabled.
    model().chooseDestinationFolder(stick.path());
    EXPECT_TRUE(model().warning().contains("keeps at least 524.3 MB free")) << model().warning().toStdString();
    EXPECT_FALSE(model().canContinue());

    const fs::path dropbox = makeDropbox();
    prompts.folderAnswers.push_back({dropbox});
    // The alert is answered "Choose Another Folder". No folder is taken, yet the stick's earlier
    // warning is cleared, since it belonged to another choice.
    prompts.alertAnswers = {false};
    model().chooseDestinationFolder();
    EXPECT_EQ(prompts.alerts.size(), 1u);
    EXPECT_TRUE(model().warning().isEmpty()) << "the stick's warning is not this folder's";
    EXPECT_FALSE(model().canContinue());

    prompts.folderAnswers.push_back({stick.path()});
    model().chooseDestinationFolder(stick.path());
    EXPECT_FALSE(model().warning().isEmpty());
    prompts.folderAnswers.push_back({drive.path()});
    model().chooseDestinationFolder(drive.path());
    EXPECT_TRUE(model().warning().isEmpty());
    EXPECT_EQ(model().destination(), drive.path());
    EXPECT_EQ(model().step(), Step::pickOffsite);
    EXPECT_TRUE(model().canContinue());
}

// The same checks as the add-a-backup sheet: nesting on canonical paths, then the alerts.
TEST_F(WelcomeModelTest, DestinationAndOffsiteAreCheckedAgainstTheSource)
{
    const fs::path photos = folder("a/Photos");
    // A link to the source. The destination below is given through it, so only comparing canonical
    // paths reveals that it lies inside Photos.
    const fs::path link = c.tree.symlink("links/toPhotos", photos);
    prompts.folderAnswers.push_back({photos});
    model().chooseSourceFolder();
    model().advance();

    prompts.folderAnswers.push_back({link / "Backup"});
    // The folder is made before the choice, so the path exists when it is resolved to its
    // canonical form.
    fs::create_directories(photos / "Backup");
    model().chooseDestinationFolder();
    EXPECT_EQ(model().step(), Step::pickDestination);
    EXPECT_FALSE(model().destination());
    EXPECT_EQ(model().warning(), QStringLiteral("The destination can't be inside \"Photos\"."));

    const fs::path dropbox = makeDropbox();
    prompts.folderAnswers.push_back({dropbox});
    // The first alert is answered false, which leaves the destination unset. The second, answered
    // true, accepts the synced folder despite the alert.
    prompts.alertAnswers = {false};
    model().chooseDestinationFolder();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, QStringLiteral("This folder is synced with Dropbox"));
    EXPECT_FALSE(model().destination()) << "Choose Another Folder changes nothing";
    prompts.folderAnswers.push_back({dropbox});
    prompts.alertAnswers = {true};
    model().chooseDestinationFolder();
    EXPECT_EQ(model().destination(), dropbox);
    EXPECT_EQ(model().step(), Step::pickOffsite);
    EXPECT_TRUE(model().warning().isEmpty());

    // The accepted synced folder is listed once among the cloud folders. Choosing it by URL opens
    // the offsite panel in that folder.
    ASSERT_EQ(model().cloudFolders().size(), 1u);
    // The answer is the tree root, which contains the source, so it is refused as holding
    // "Photos".
    prompts.folderAnswers.push_back({c.tree.root()});
    model().chooseOffsiteFolder(model().cloudFolders()[0].url);
    EXPECT_EQ(prompts.panels.back(), (FolderPanel{"Choose Offsite Folder",
                                                  "Choose or create a folder in your cloud storage", dropbox, false,
                                                  true}));
    EXPECT_EQ(model().warning(), QStringLiteral("\"Photos\" can't be inside the offsite folder."));
    EXPECT_FALSE(model().offsite());
    const fs::path offsite = folder("cloud/Offsite");
    prompts.folderAnswers.push_back({offsite});
    model().chooseOffsiteFolder();
    EXPECT_EQ(model().offsite(), offsite);
    EXPECT_EQ(model().step(), Step::confirm) << "a chosen offsite folder leads to the review";
    // Back to the offsite step, where clearOffsite removes the chosen folder.
    model().goBack();
    model().clearOffsite();
    EXPECT_FALSE(model().offsite());
}

TEST_F(WelcomeModelTest, StartingCreatesThePairAndMarksOnboardingDone)
{
    const fs::path dest = folder("dest");
    const fs::path offsite = folder("cloud/Offsite");
    // An existing pair named "Photos" in the same destination, so the new "photos" source has to
    // take another name.
    c.storePair("Photos", folder("old/Photos"), dest);
    const fs::path photos = folder("new/photos");
    chooseSourceAndDestination(photos, dest);
    prompts.folderAnswers.push_back({offsite});
    model().chooseOffsiteFolder();
    QSignalSpy completed(&model(), &WelcomeModel::completed);
    // One second earlier, so a createdAt whose precision is coarser than the clock's still
    // compares at or after it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    model().advance();
    ASSERT_EQ(completed.count(), 1);

    // Read back from disk, as the next launch would.
    const ConfigStore reloaded(c.store().appSupportURL());
    EXPECT_TRUE(reloaded.appConfig().hasCompletedOnboarding);
    ASSERT_EQ(reloaded.pairs().size(), 2u);
    const BackupPair& pair = reloaded.pairs()[1];
    // The names are compared ignoring case. "photos" collides with the stored "Photos" and gets "
    // 2".
    EXPECT_EQ(pair.name, QStringLiteral("photos 2")) << "drives that ignore case would merge the two folders";
    EXPECT_EQ(pair.sourceURL, photos);
    EXPECT_EQ(pair.destinationURL, dest);
    EXPECT_EQ(pair.offsiteURL, offsite);
    EXPECT_TRUE(pair.isEnabled);
    EXPECT_EQ(pair.profile, BackupProfile::standard);
    EXPECT_FALSE(pair.didSuggestProfile);
    EXPECT_FALSE(pair.lastBackupAt);
    EXPECT_GE(pair.createdAt, before);
    // Each of the three bookmarks must exist and resolve to the canonical path of its own folder.
    for (const auto& [bookmark, folder] : {std::pair{pair.sourceBookmark, photos}, std::pair{pair.destinationBookmark, dest},
                                           std::pair{pair.offsiteBookmark, offsite}}) {
        ASSERT_TRUE(bookmark);
        const auto resolved = c.manager().bookmarks().resolve(*bookmark);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->folder, platform::canonicalPath(folder));
    }
    EXPECT_NE(c.manager().engine(pair.id), nullptr) << "handed to the coordinator, which backs it up";
    // Waits for one backup event of the new pair, showing the coordinator started it.
    EXPECT_TRUE(c.waitForEvents(pair.id, BackupEvent::EventType::backup, 1));
}

TEST_F(WelcomeModelTest, ABookmarkThatCannotBeMadeIsLoggedAndThePairMadeWithoutIt)
{
    const fs::path offsite = folder("Offsite");
    chooseSourceAndDestination(folder("Photos"), folder("dest"));
    prompts.folderAnswers.push_back({offsite});
    model().chooseOffsiteFolder();
    // The offsite folder is removed after it was chosen but before finishing, so its bookmark
    // cannot be made. The log capture starts right after, to record finishing.
    fs::remove(offsite);
    LogCapture log;
    QSignalSpy completed(&model(), &WelcomeModel::completed);

    model().advance();

    EXPECT_EQ(completed.count(), 1);
    ASSERT_EQ(c.store().pairs().size(), 1u);
    const BackupPair& pair = c.store().pairs()[0];
    EXPECT_TRUE(pair.sourceBookmark);
    EXPECT_TRUE(pair.destinationBookmark);
    EXPECT_EQ(pair.offsiteURL, offsite) << "the offsite folder is kept without its bookmark";
    EXPECT_FALSE(pair.offsiteBookmark);
    // The failure is logged under the "Bookmark" category. Finishing still stores the pair and
    // marks onboarding done.
    EXPECT_TRUE(log.contains(QStringLiteral("Could not create offsite bookmark: "), QStringLiteral("Bookmark")));
    EXPECT_TRUE(c.store().appConfig().hasCompletedOnboarding);
}
