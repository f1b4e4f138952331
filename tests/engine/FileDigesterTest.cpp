/*
 * Checks FileDigester::sha256Hex against SHA-256 values that are either fixed in the test or
 * computed in one call with OpenSSL, on files whose sizes end before, at and past multiples of
 * kPieceBytes. It also checks that a file that is a directory, or a failing read at any piece,
 * gives no digest, and that a digester confined to one core starts no thread. digestOf opens a
 * path through whichever file system it is handed, so faults injected there reach the digester.
 */
#include "engine/FileDigester.h"

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace larkfold;
using larkfold::test::TempTree;

namespace {

std::optional<std::string> digestOf(platform::FileSystem& fileSystem, const std::filesystem::path& path)
{
    auto dir = fileSystem.openDirectory(path.parent_path());
    // A failed directory open is carried over as a failed file result, so the single check below
    // covers both steps.
    auto file = dir ? fileSystem.openFile(*dir, path.filename(), platform::OpenMode::read)
                    : platform::PosixResult<platform::File>(dir.error());
    if (!file)
        return std::nullopt;
    return FileDigester(fileSystem).sha256Hex(*file);
}

std::string oneShotHex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets length to the digest size, 32 bytes for SHA-256, which becomes 64 lowercase
    // hex characters; pair's third char holds snprintf's terminator.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

TEST(FileDigester, MatchesKnownDigestsAcrossPieceBoundaries)
{
    // Contents that end before, exactly at and after the read piece, through one reused buffer.
    std::string pattern;
    // Letters repeat every 23 bytes (i = 24 gives 'b'), so the bytes vary along the file instead
    // of being one value throughout.
    for (std::size_t i = 0; i < 9 * FileDigester::kPieceBytes + 7; ++i)
        pattern += char('a' + i % 23);
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"one piece", pattern.substr(0, FileDigester::kPieceBytes), ""},
        {"two pieces and a bit", pattern.substr(0, 2 * FileDigester::kPieceBytes + 7), ""},
        {"more pieces than are read ahead", pattern, ""},
    };
    TempTree tree;
    platform::FileSystem& fileSystem = platform::systemFileSystem();
    FileDigester digester(fileSystem);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a fixed value take OpenSSL's one-shot digest of the same bytes as their
        // reference.
        if (c.expected.empty())
            c.expected = oneShotHex(c.content);
        auto dir = fileSystem.openDirectory(tree.root());
        ASSERT_TRUE(dir);
        tree.write(c.name, c.content);
        auto file = fileSystem.openFile(*dir, c.name, platform::OpenMode::read);
        ASSERT_TRUE(file);
        // One digester serves every case, so a piece left over from a longer file would show up as
        // a wrong digest for a shorter one.
        EXPECT_EQ(digester.sha256Hex(*file), c.expected);
    }
}

TEST(FileDigester, ReadErrorGivesNoDigest)
{
    // big is nine pieces and one byte, so it takes ten reads with data, the last of them only one
    // byte long.
    TempTree tree{{"folder/", ""}, {"big", std::string(9 * FileDigester::kPieceBytes + 1, 'x')}};
    EXPECT_EQ(digestOf(platform::systemFileSystem(), tree.path("folder")), std::nullopt); // EISDIR
    // The first piece, then pieces read ahead while others are being hashed, the last one among them.
    for (int piece = 1; piece <= 10; ++piece) {
        SCOPED_TRACE(piece);
        platform::FaultInjectingFileSystem failing;
        failing.failNth(platform::FileOperation::read, piece, EIO);
        EXPECT_EQ(digestOf(failing, tree.path("big")), std::nullopt);
        // failNth fails only that one read, so hashing the same file again succeeds, which shows
        // the failure came from that read alone.
        EXPECT_NE(digestOf(failing, tree.path("big")), std::nullopt);
    }
}

// On one core the hashing thread reads every piece itself: no thread is started for the reading.
TEST(FileDigester, OnOneCoreTheHashingThreadReadsAlone)
{
    const std::string content(9 * FileDigester::kPieceBytes + 1, 'x');
    TempTree tree{{"big", content}};
    const auto report = test::runOnCores(1, [&] {
        platform::FaultInjectingFileSystem watched;
        const std::size_t before = test::threadsOfThisProcess();
        std::atomic<std::size_t> most = before;
        // Reads 1 to 11 cover the ten pieces and one read more; before each read the hook samples
        // the thread count and keeps the largest, atomically because a read may run on another
        // thread.
        for (int read = 1; read <= 11; ++read)
            watched.beforeNth(platform::FileOperation::read, read,
                              [&] { most = std::max(most.load(), test::threadsOfThisProcess()); });
        const bool digested = digestOf(watched, tree.path("big")) == oneShotHex(content);
        // The report holds the extra threads seen and whether the digest matched, so "0 1" means
        // none were started and the result was right.
        return std::to_string(most - before) + " " + std::to_string(digested);
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "0 1");
}
