#include "copy/TrashIndex.h"

#include <gtest/gtest.h>

#include <map>

using namespace larkfold;

namespace {

// A path in the day, and the folder it left with the path it had there ("Documents notes.txt").
using Lookup = std::pair<std::string, std::optional<std::string>>;

void expectLookups(const TrashIndex& index, const std::vector<Lookup>& lookups)
{
    for (const auto& [path, origin] : lookups) {
        SCOPED_TRACE(path);
        const auto found = index.originOf(path);
        EXPECT_EQ(found ? std::optional(std::string(found->backupFolder) + " " + found->pathInBackup) : std::nullopt,
                  origin);
    }
}

// The drive may have been prepared by anyone: an index is read only as far as it is one of ours.
TEST(TrashIndex, LinesThatCouldLeadOutOfTheDayOrAreNotOursArePassedOver)
{
    const std::string header = "larkfold-trash-index 1\n";
    const struct Case {
        const char* name;
        std::string text;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"no header", "Documents\ta.txt\n", {{"a.txt", std::nullopt}}},
        {"another version", "larkfold-trash-index 2\nDocuments\ta.txt\n", {{"a.txt", std::nullopt}}},
        {"good lines among bad ones",
         header + "Documents\t../../etc/passwd\nDocuments\t/etc/passwd\nDocuments\ta//b.txt\nDocuments\t./a.txt\n"
             + "Documents\ta/..\nDocuments\tb.txt\nx/y\tc.txt\n..\td.txt\n\te.txt\nDocuments\t\nDocuments\tbad\\escape\n"
             + "Documents\tg.txt\t../outside.txt\nDocuments\th.txt\tH.txt\tthird\nDocuments\tf.txt",
         {{"../../etc/passwd", std::nullopt}, {"/etc/passwd", std::nullopt}, {"a//b.txt", std::nullopt},
          {"a.txt", std::nullopt}, {"b.txt", "Documents b.txt"}, {"c.txt", std::nullopt}, {"d.txt", std::nullopt},
          {"e.txt", std::nullopt}, {"bad\\escape", std::nullopt}, {"g.txt", std::nullopt}, {"h.txt", std::nullopt},
          {"f.txt", "Documents f.txt"}}},
        {"a name longer than a name may be", header + std::string(256, 'n') + "\ta.txt\n", {{"a.txt", std::nullopt}}},
        // An earlier path is believed only in the form the program records: the same folder, and
        // the stored name that one with a collision suffix. Anything else could send a deleted
        // file anywhere in the source folder.
        {"earlier paths the program never records",
         header + "Home\tHoliday/cat.jpg\t.config/autostart/evil.desktop\nHome\tnotes.txt\t.bashrc\n"
             + "Home\tsub/f-7392534D\tother/f\nHome\tsub/g-7392534D\tg\nHome\th-7392534d.txt\th.txt\n"
             + "Home\ti-7392534D.txt\ti.jpg\nHome\tj.txt-7392534D\tj.txt\nHome\tk-739253.txt\tk.txt\n"
             + "Home\tl-7392534D-1.txt\tl.txt\nHome\tm.txt\tm.txt\nHome\t.n-7392534D\tn\n"
             + "Home\tsub/f-1A2B3C4D\tsub/f\nHome\tarchive.tar-1A2B3C4D.gz\tarchive.tar.gz\n"
             + "Home\t.profile-1A2B3C4D\t.profile\n"
             // One that went beside a folder of another backup's: one name of its way renamed.
             + "Home\tpkg-1A2B3C4D/doc.txt\tpkg/doc.txt\nHome\ta-1A2B3C4D/b-1A2B3C4D\ta/b\n"
             + "Home\ta-1A2B3C4D/c\tb/c\nHome\tx/y-1A2B3C4D/z\tx/y\n",
         {{"Holiday/cat.jpg", std::nullopt}, {"notes.txt", std::nullopt}, {"sub/f-7392534D", std::nullopt},
          {"sub/g-7392534D", std::nullopt}, {"h-7392534d.txt", std::nullopt}, {"i-7392534D.txt", std::nullopt},
          {"j.txt-7392534D", std::nullopt}, {"k-739253.txt", std::nullopt}, {"l-7392534D-1.txt", std::nullopt},
          {"m.txt", std::nullopt}, {".n-7392534D", std::nullopt},
          {"sub/f-1A2B3C4D", "Home sub/f"}, {"archive.tar-1A2B3C4D.gz", "Home archive.tar.gz"},
          {".profile-1A2B3C4D", "Home .profile"}, {"pkg-1A2B3C4D/doc.txt", "Home pkg/doc.txt"},
          {"a-1A2B3C4D/b-1A2B3C4D", std::nullopt}, {"a-1A2B3C4D/c", std::nullopt}, {"x/y-1A2B3C4D/z", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectLookups(TrashIndex::parse(c.text), c.lookups);
    }
}

// An index at its size limit, of the shortest lines for one file (16.7 million), or of lines
// going round a thousand files, holds no more than a line for each file: every line a later one
// supersedes is dropped as it is read. One of more files than a part keeps is read in parts, each
// ending before the first line for a path it has no room for, so no line is passed over.
TEST(TrashIndex, APartHoldsOneLineForEachPathHoweverManyItGives)
{
    const struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t paths;
        std::size_t parts;
    } cases[] = {{"one file", std::size_t(TrashIndex::kMaxBytes), 1, 1},
                 {"a thousand files in turn", 4 << 20, 1000, 1},
                 {"three million files", 32 << 20, 3'000'000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(TrashIndex::kHeader);
        text.reserve(c.bytes);
        // The shortest lines: a one-byte folder name and path where one file will do.
        const auto pathOf = [&](std::size_t line) { return c.paths == 1 ? std::string("a") : std::to_string(line % c.paths); };
        const std::string last = "Documents\t" + pathOf(0) + "\n"; // the last line for a path holds
        for (std::size_t line = 0;; ++line) {
            const std::string next = "D\t" + pathOf(line) + "\n";
            if (text.size() + next.size() + last.size() > c.bytes)
                break;
            text += next;
        }
        text += last;

        // What each path's last line says, the parts read in turn.
        std::map<std::string, std::string> said;
        std::size_t parts = 0;
        for (std::size_t offset = TrashIndex::kHeader.size(); offset < text.size(); ++parts) {
            const TrashIndex part = TrashIndex::parse(text, offset, TrashIndex::kMaxPaths);
            EXPECT_LT(part.heldBytes(), 1024 + 64 * std::min(c.paths, TrashIndex::kMaxPaths)) << "for " << text.size() << " bytes";
            for (const std::string& path : {pathOf(0), pathOf(1), pathOf(TrashIndex::kMaxPaths), std::string("other")}) {
                if (const auto origin = part.originOf(path))
                    said[path] = std::string(origin->backupFolder) + " " + origin->pathInBackup;
            }
            ASSERT_GT(part.end(), offset);
            offset = part.end();
        }
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(said[pathOf(0)], "Documents " + pathOf(0));
        EXPECT_FALSE(said.contains("other"));
        if (c.paths > 1) {
            EXPECT_EQ(said[pathOf(1)], "D " + pathOf(1));
        }
        if (c.paths > TrashIndex::kMaxPaths) {
            EXPECT_EQ(said[pathOf(TrashIndex::kMaxPaths)], "D " + pathOf(TrashIndex::kMaxPaths));
        }
    }
}

} // namespace
