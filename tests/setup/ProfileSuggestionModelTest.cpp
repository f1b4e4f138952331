// The "Smart setup" card's texts and states, and what accepting or declining does to a real
// store in a temporary folder.

#include "setup/ProfileSuggestionModel.h"

#include "copy/ExclusionFilter.h"
#include "copy/PackageTables.h"
#include "store/ConfigStore.h"
#include "support/PairRecord.h"
#include "support/TempTree.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;

namespace {

// Builds a card with "Holiday" as the folder name and a size of zero unless told otherwise. The
// accept and decline callbacks stay empty, which is enough for tests that never press a button.
ProfileSuggestionModel card(BackupProfile profile, const QString& name = QStringLiteral("Holiday"), qint64 bytes = 0,
                            std::function<void()> onAccept = {}, std::function<void()> onDecline = {})
{
    return ProfileSuggestionModel(profile, name, bytes, std::move(onAccept), std::move(onDecline));
}

} // namespace

// Checks every profile's visible texts in one table. Only standard lacks the change section and
// offers "OK". Documents shares standard's single bullet, yet still shows the section and "Set it
// up".
TEST(ProfileSuggestionModel, EachProfileHasItsSymbolHeadlineDescriptionAndButtons)
{
    struct Case {
        BackupProfile profile;
        const char* symbol;
        const char* headline;
        const char* descriptionStart;
        int bullets;
        const char* accept;
    };
    const Case cases[] = {
        {BackupProfile::standard, "folder", "Ready to back up \"Holiday Photos.\"",
         "Backs up this folder normally, without the version-control, dependency and build folders every "
         "backup leaves out.", 1, "OK"},
        {BackupProfile::film, "film", "Looks like a film project.", "Optimised for video work — skips", 3,
         "Set it up"},
        {BackupProfile::photography, "photo.stack", "Looks like a photo library.",
         "Optimised for photo libraries — skips", 3, "Set it up"},
        {BackupProfile::music, "music.note", "Looks like a music project.", "Optimised for music projects — skips",
         3, "Set it up"},
        {BackupProfile::developer, "chevron.left.forwardslash.chevron.right", "Looks like a code project.",
         "Optimised for code projects — skips", 2, "Set it up"},
        {BackupProfile::documents, "doc.text", "Looks like documents.",
         "Standard backup behavior for documents and files.", 1, "Set it up"},
    };
    for (const Case& c : cases) {
        const auto model = card(c.profile, QStringLiteral("Holiday Photos"));
        // The first technical line is "Profile: <name>", so a failing row is traced back to its
        // profile.
        SCOPED_TRACE(model.technicalLines().front().toStdString());
        EXPECT_EQ(model.symbolName(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(model.headline(), QString::fromUtf8(c.headline));
        EXPECT_TRUE(model.profileDescription().startsWith(QString::fromUtf8(c.descriptionStart)));
        EXPECT_EQ(model.changeBullets().size(), c.bullets);
        EXPECT_EQ(model.hasChangeSection(), c.profile != BackupProfile::standard);
        EXPECT_EQ(model.acceptTitle(), QString::fromUtf8(c.accept));
    }
    // Called as static functions of the profile alone, so the two lists are compared without any
    // card.
    EXPECT_EQ(ProfileSuggestionModel::changeBullets(BackupProfile::documents),
              ProfileSuggestionModel::changeBullets(BackupProfile::standard));
    EXPECT_EQ(ProfileSuggestionModel::declineTitle(), QStringLiteral("Use defaults"));
}

// Every name the normal bullet gives in brackets is left out by a normal backup, as a folder
// or, with a dot inside it, as a file.
TEST(ProfileSuggestionModel, TheNormalBulletNamesWhatEveryBackupLeavesOut)
{
    // The documents bullet is the one shared with standard, so it is checked against the standard
    // filter built next.
    const QString bullet = ProfileSuggestionModel::changeBullets(BackupProfile::documents).front();
    EXPECT_TRUE(bullet.startsWith(QStringLiteral("Normal backup — every file in this folder is included, except")));
    const ExclusionFilter filter = ExclusionFilter::forProfile(BackupProfile::standard);
    QStringList named;
    // Each match captures the text between a pair of brackets. Inside one, names are separated by
    // ", ", and the trailing " and the like" is stripped before the name is tested.
    static const QRegularExpression bracketed(QStringLiteral("\\(([^)]*)\\)"));
    for (const auto& match : bracketed.globalMatch(bullet)) {
        for (QString name : match.captured(1).split(QStringLiteral(", "))) {
            name.remove(QStringLiteral(" and the like"));
            named << name;
            // Each name is tried with the second argument both true and false, because the bullet
            // mixes folder names and file names. The name is printed on failure.
            EXPECT_TRUE(filter.shouldExclude(name.toStdString(), true) || filter.shouldExclude(name.toStdString(), false))
                << name.toStdString();
        }
    }
    // Exactly nine names across all brackets. Adding or dropping one from the text fails here, and
    // the message lists them joined by '|'.
    EXPECT_EQ(named.size(), 9) << named.join(u'|').toStdString();
    // ".env.local" is not one of the nine, but the filter still leaves it out as a file.
    EXPECT_TRUE(filter.shouldExclude(".env.local", false));
}

// What each profile says it does holds on Linux: no application of another system is named.
TEST(ProfileSuggestionModel, TheTextsNameNoApplicationOfAnotherSystem)
{
    // For each profile, the description and all bullets are joined into one text. Every name in
    // the list is then a plain substring test, so "Mac" would also match inside a longer word.
    for (const BackupProfile profile : allCases<BackupProfile>()) {
        const QString text = ProfileSuggestionModel::profileDescription(profile) + u' '
            + ProfileSuggestionModel::changeBullets(profile).join(u' ');
        for (const char* name : {"Final Cut", "Logic", "GarageBand", "iMovie", "Photos library", "Lightroom",
                                 "Photoshop", "Premiere", "Capture One", "Pro Tools", "Ableton", "Finder", "Mac"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(name))) << name << " in " << text.toStdString();
    }
}

// A profile's bullets name only what it leaves out beyond what every backup does, and nothing
// about how big the folder is: they hold for a 2.3 MB folder as for a large one.
TEST(ProfileSuggestionModel, TheBulletsPromiseOnlyWhatTheProfileAdds)
{
    // The names every backup already drops. A bullet word found here would claim as the profile's
    // own something the normal backup does anyway.
    const NameSet& everyBackup = ExclusionFilter::defaultExcludedNames();
    // Splitting on spaces, commas, colons and brackets turns "(.kdenlive)" into the single word
    // ".kdenlive".
    static const QRegularExpression separators(QStringLiteral("[\\s,:()]+"));
    for (const BackupProfile profile : {BackupProfile::film, BackupProfile::photography, BackupProfile::music,
                                        BackupProfile::developer}) {
        const ProfileExclusions& own = exclusions(profile);
        const QString text = ProfileSuggestionModel::changeBullets(profile).join(u' ');
        SCOPED_TRACE(text.toStdString());
        // The bullets must not talk about folder size or file counts, since they have to stay true
        // for any folder.
        EXPECT_FALSE(text.contains(QStringLiteral("thousands")) || text.contains(QStringLiteral("tiny files")));
        int named = 0;
        for (QString word : text.split(separators, Qt::SkipEmptyParts)) {
            // A sentence's final full stop is chopped: "thumbs." becomes "thumbs". Words of two
            // characters or fewer keep it, and so do words that start with a dot, so an extension
            // such as ".lrdata" stays whole.
            if (word.endsWith(u'.') && word.size() > 2 && !word.startsWith(u'.'))
                word.chop(1);
            const std::string name = word.toStdString();
            EXPECT_FALSE(everyBackup.contains(name)) << name;
            // A dotted word counts when the rest is one of the profile's extensions, e.g. ".tmp"
            // against "tmp". Any other word counts only when it equals one of the profile's names.
            // Multi-word names are split apart, so they count only through a part that is itself a
            // name.
            if (name.size() > 1 && name.front() == '.' && own.extensions.contains(name.substr(1)))
                ++named;
            else if (own.names.contains(name))
                ++named;
        }
        // At least one word must be something this profile adds. A bullet made only of general
        // words fails.
        EXPECT_GE(named, 1);
    }
}

// The bullets say what the profile leaves out and where, no more and no less: each cache of its
// editors with the project file it lies beside, every extension, and the names a Linux user's
// folders may hold, which apply wherever they are.
TEST(ProfileSuggestionModel, TheBulletsSayWhereEachCacheIsLeftOut)
{
    // For each profile: the phrases bullet 0 must hold, in this order, and the names and
    // extensions bullet 1 must hold anywhere in it.
    const struct {
        BackupProfile profile;
        std::vector<const char*> besideProjects; // cache, then what it lies beside, in the bullets' order
        std::vector<const char*> everywhere;
    } cases[] = {
        {BackupProfile::film,
         {"proxy", "thumbs", "Kdenlive project (.kdenlive)", "proxies", "Shotcut project (.mlt)"},
         {"CacheClip", "Optimized Clips", "Render Files", "Media Cache"}},
        {BackupProfile::photography,
         {"thumbnails-digikam.db", "digikam4.db"},
         {"Cache", "Proxies", "Thumbnails", ".lrdata", "Previews.lrdata"}},
        {BackupProfile::music, {"peaks", "session (.ardour)"}, {"Freeze Files", "Bounces", "Movie Files"}},
    };
    for (const auto& c : cases) {
        const QStringList bullets = ProfileSuggestionModel::changeBullets(c.profile);
        SCOPED_TRACE(bullets.join(u'|').toStdString());
        // These three profiles each have three bullets. Bullet 0 covers editor caches beside
        // project files; bullet 1 covers names that apply everywhere. A missing bullet would make
        // the indexing below invalid, hence ASSERT.
        ASSERT_EQ(bullets.size(), 3);
        qsizetype at = 0;
        for (const char* words : c.besideProjects) {
            // Each search starts where the previous phrase was found, so the phrases must appear
            // in the listed order. A phrase that only occurs earlier returns -1 and fails the
            // check that follows.
            at = bullets[0].indexOf(QString::fromUtf8(words), at);
            EXPECT_GE(at, 0) << words;
        }
        // Each cache of the profile's editors is named, and nothing else in that bullet.
        const ExclusionFilter filter = ExclusionFilter::forProfile(c.profile);
        // The expected names come from the filter itself. Every cache folder and cache file of
        // every caching editor must be named in bullet 0, so a cache added to the tables without a
        // text update fails.
        for (const EditorProject* editor : filter.cachingEditors()) {
            for (const auto* caches : {&editor->cacheFolders, &editor->cacheFiles}) {
                for (const std::string_view cache : *caches)
                    EXPECT_TRUE(bullets[0].contains(QString::fromUtf8(cache.data(), qsizetype(cache.size()))));
            }
        }
        // Bullet 0 must not say its caches apply "wherever"; that wording belongs only to bullet
        // 1's names.
        EXPECT_FALSE(bullets[0].contains(QStringLiteral("wherever")));
        for (const char* name : c.everywhere)
            EXPECT_TRUE(bullets[1].contains(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(bullets[1].endsWith(QStringLiteral("wherever they are.")));
        // Every extension of the profile appears in bullet 1 with a leading dot.
        for (const std::string& extension : exclusions(c.profile).extensions)
            EXPECT_TRUE(bullets[1].contains(QString::fromStdString("." + extension))) << extension;
    }
}

TEST(ProfileSuggestionModel, TheSizeIsTheGivenCountInDecimalUnits)
{
    // Units are decimal. 1,000 bytes is "1 KB", and 1,234,567,890 bytes is 1.23456789 × 10⁹, shown
    // to two decimals as "1.23 GB". Zero is spelled out as "Zero KB".
    EXPECT_EQ(card(BackupProfile::film, {}, 0).sizeText(), QStringLiteral("Zero KB"));
    EXPECT_EQ(card(BackupProfile::film, {}, 1'000).sizeText(), QStringLiteral("1 KB"));
    EXPECT_EQ(card(BackupProfile::film, {}, 1'234'567'890).sizeText(), QStringLiteral("1.23 GB"));
}

// Names and extensions in code-point order, the system folders among them, ten at most.
TEST(ProfileSuggestionModel, TechnicalLinesListTheProfilesExclusionsSorted)
{
    // Standard yields only its profile line, so none of its exclusions are listed.
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::standard),
              QStringList{QStringLiteral("Profile: standard")});
    // What a Linux drive holds first, then other systems' drive folders.
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::documents),
              (QStringList{QStringLiteral("Profile: documents"),
                           QStringLiteral("Excluded folders: lost+found, .DocumentRevisions-V100, .Spotlight-V100, "
                                          ".TemporaryItems, .Trashes, .fseventsd")}));
    // Twenty names: the ones Linux folders hold, then other systems' applications' and drives'
    // names; ten shown, the rest counted. The editors' caches only beside their project files.
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::film),
              (QStringList{QStringLiteral("Profile: film"),
                           QStringLiteral("Excluded folders: CacheClip, Optimized Clips, lost+found, Adobe After "
                                          "Effects Auto-Save, Adobe Audition Auto-Save, Adobe Premiere Pro Auto-Save, "
                                          "Adobe Premiere Pro Preview Files, Audio Render Files, Common Cache Files, "
                                          "Media Cache (+10 more)"),
                           QStringLiteral("Excluded beside .kdenlive files: proxy, thumbs"),
                           QStringLiteral("Excluded beside .mlt files: proxies"),
                           QStringLiteral("Excluded extensions: .cfa, .ims, .mpgindex, .pek, .tmp")}));
    // Photography has four lines: profile, folders, a line beside its database file, and
    // extensions. Its folder line has twelve names, shown as ten plus "(+2 more)".
    const QStringList photography = ProfileSuggestionModel::technicalLines(BackupProfile::photography);
    ASSERT_EQ(photography.size(), 4);
    EXPECT_EQ(photography[1], QStringLiteral("Excluded folders: Cache, Proxies, Thumbnails, lost+found, Helper.lrdata, "
                                             "Previews.lrdata, Smart Previews.lrdata, .DocumentRevisions-V100, "
                                             ".Spotlight-V100, .TemporaryItems (+2 more)"));
    // This names a single file, so the line reads "beside digikam4.db", not "beside .x files" as
    // for an extension.
    EXPECT_EQ(photography[2], QStringLiteral("Excluded beside digikam4.db: thumbnails-digikam.db"));
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::music)[2],
              QStringLiteral("Excluded beside .ardour files: peaks"));
    // Developer has no "beside" line, only profile, folders and extensions. Its folder line holds
    // 34 names: ten shown, 24 counted.
    const QStringList developer = ProfileSuggestionModel::technicalLines(BackupProfile::developer);
    ASSERT_EQ(developer.size(), 3);
    EXPECT_TRUE(developer[1].endsWith(QStringLiteral(".swiftpm, .tox (+24 more)"))) << developer[1].toStdString();
    // Nine extensions in code-point order, so ".dSYM" falls between ".class" and ".log".
    EXPECT_EQ(developer[2], QStringLiteral("Excluded extensions: .class, .dSYM, .log, .o, .obj, .pyc, .pyo, "
                                           ".swiftdoc, .swiftmodule"));
}

TEST(ProfileSuggestionModel, OnlyAnEleventhNameIsCountedAndExtensionsNeverAre)
{
    // Ten names n0 to n9 and ten extensions e0 to e9. Exactly ten of each shows both lines in
    // full, with no count.
    ProfileExclusions exclusions;
    for (int i = 0; i < 10; ++i) {
        exclusions.names.insert("n" + std::to_string(i));
        exclusions.extensions.insert("e" + std::to_string(i));
    }
    const QString ten = QStringLiteral("Excluded folders: n0, n1, n2, n3, n4, n5, n6, n7, n8, n9");
    const QString tenExtensions = QStringLiteral("Excluded extensions: .e0, .e1, .e2, .e3, .e4, .e5, .e6, .e7, .e8, .e9");
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::documents, exclusions),
              (QStringList{QStringLiteral("Profile: documents"), ten, tenExtensions}));

    // "z" sorts after "n9" and becomes the eleventh name, which adds " (+1 more)". The extensions
    // grow to twelve with "z" and "zz", yet their line stays as it was: only the first ten are
    // shown, and nothing is counted.
    exclusions.names.insert("z");
    exclusions.extensions.insert("z");
    exclusions.extensions.insert("zz");
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::documents, exclusions),
              (QStringList{QStringLiteral("Profile: documents"), ten + QStringLiteral(" (+1 more)"), tenExtensions}));

    // Sets with no names and no extensions give no folder or extension line, leaving only the
    // profile line.
    EXPECT_EQ(ProfileSuggestionModel::technicalLines(BackupProfile::documents, ProfileExclusions{}),
              QStringList{QStringLiteral("Profile: documents")})
        << "an empty set gives no line";
}

// The technical lines need both states open; closing the section keeps the inner state.
TEST(ProfileSuggestionModel, DisclosureStatesStartClosedAndChangeOnlyWhenAsked)
{
    // Both spies count emissions from here on, so the totals below include every toggle.
    auto model = card(BackupProfile::photography);
    QSignalSpy section(&model, &ProfileSuggestionModel::showWhatThisChangesChanged);
    QSignalSpy technical(&model, &ProfileSuggestionModel::showTechnicalDetailsChanged);
    EXPECT_FALSE(model.showWhatThisChanges());
    EXPECT_FALSE(model.showTechnicalDetails());
    EXPECT_EQ(model.technicalDetailsTitle(), QStringLiteral("Show technical details"));

    model.toggleWhatThisChanges();
    model.toggleTechnicalDetails();
    // The technical lines show only while both the outer section and the inner details are open.
    EXPECT_TRUE(model.technicalLinesShown());
    EXPECT_EQ(model.technicalDetailsTitle(), QStringLiteral("Hide technical details"));
    // Setting the value already held emits nothing, so the count stays at the one from the toggle
    // above.
    model.setShowTechnicalDetails(true);
    EXPECT_EQ(technical.count(), 1) << "no change, no signal";

    // Closing the outer section hides the lines but keeps the inner flag set. Reopening therefore
    // shows them again without touching the inner toggle.
    model.toggleWhatThisChanges();
    EXPECT_FALSE(model.technicalLinesShown());
    EXPECT_TRUE(model.showTechnicalDetails());
    model.toggleWhatThisChanges();
    EXPECT_TRUE(model.technicalLinesShown()) << "reopening shows them again";
    // Three toggles of the outer section, three signals.
    EXPECT_EQ(section.count(), 3);
}

// The two presses run the window owner's callbacks: accept writes the pair, decline nothing.
class ProfileSuggestionStoreTest : public ::testing::Test {
protected:
    // "Edits" is added first, so pairs()[0] is its record. The tests target that pair's id and
    // check that "Notes" at index 1 stays as it was.
    ProfileSuggestionStoreTest()
    {
        store.addPair(pairRecord(QStringLiteral("Edits"), tree.path("edits"), tree.path("dest")));
        store.addPair(pairRecord(QStringLiteral("Notes"), tree.path("notes"), tree.path("dest")));
        editsId = store.pairs()[0].id;
    }

    // Accept counts the press, then applies the profile to the given pair in the real store.
    // Decline only counts. The pair id and profile are captured by value, so a card keeps its own.
    ProfileSuggestionModel cardFor(const QUuid& pairId, BackupProfile profile)
    {
        return card(
            profile, QStringLiteral("Edits"), 5'000'000,
            [this, pairId, profile] {
                ++accepted;
                ProfileSuggestionModel::applySuggestion(store, pairId, profile);
            },
            [this] { ++declined; });
    }

    // The whole config file as bytes, so a test can tell that no write happened at all, not just
    // that the values match.
    std::string configBytes() const { return readFile(store.configFileURL()); }

    // Members are built in declaration order. The tree and support folder must exist before the
    // store is built on support's path, and before the constructor adds pairs pointing into the
    // tree.
    TempTree tree{{"edits/a.mov", "a"}, {"notes/b.txt", "b"}, {"dest/", ""}};
    TempDir support;
    ConfigStore store{support.path()};
    QUuid editsId;
    int accepted = 0;
    int declined = 0;
};

TEST_F(ProfileSuggestionStoreTest, AcceptingGivesThePairTheProfileOnDisk)
{
    auto model = cardFor(editsId, BackupProfile::film);
    // Pressing accept runs the callback once, which writes the profile through applySuggestion.
    model.accept();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(declined, 0);

    // A second store reads the file afresh, proving the change reached disk and not only the first
    // store's memory.
    ConfigStore reread(support.path());
    ASSERT_EQ(reread.pairs().size(), 2u);
    EXPECT_EQ(reread.pairs()[0].profile, BackupProfile::film);
    // Accepting also records that a suggestion was made for this pair.
    EXPECT_TRUE(reread.pairs()[0].didSuggestProfile);
    EXPECT_EQ(reread.pairs()[1].profile, BackupProfile::standard) << "the other pair is untouched";
    EXPECT_FALSE(reread.pairs()[1].didSuggestProfile);
}

TEST_F(ProfileSuggestionStoreTest, DecliningOrAcceptingForAGonePairWritesNothing)
{
    const std::string before = configBytes();
    auto declinedCard = cardFor(editsId, BackupProfile::film);
    // Each press of decline runs the callback again; the card does not ignore repeated presses.
    declinedCard.decline();
    declinedCard.decline();
    EXPECT_EQ(declined, 2) << "once per press";
    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(store.pairs()[0].profile, BackupProfile::standard);

    auto goneCard = cardFor(QUuid::createUuid(), BackupProfile::music);
    goneCard.accept();
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(ProfileSuggestionModel::applySuggestion(store, QUuid::createUuid(), BackupProfile::music));
    EXPECT_EQ(configBytes(), before);
}
