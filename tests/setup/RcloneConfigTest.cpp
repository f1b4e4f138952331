#include "setup/RcloneConfig.h"

#include "support/ChildProcess.h"
#include "support/TempTree.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace larkfold;
using larkfold::test::TempTree;

// rclone's own search: its variable, the configuration folder, then the file of old versions.
TEST(RcloneConfig, FindsTheFileWhereRcloneLooks)
{
    TempTree tree{{"home/", ""}};
    const auto home = tree.path("home");
    unsetenv("RCLONE_CONFIG");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RcloneConfig::defaultFile(home), home / ".config/rclone/rclone.conf");
    tree.write("home/.rclone.conf", "");
    EXPECT_EQ(RcloneConfig::defaultFile(home), home / ".rclone.conf");
    tree.write("home/.config/rclone/rclone.conf", "");
    EXPECT_EQ(RcloneConfig::defaultFile(home), home / ".config/rclone/rclone.conf");
    setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
    EXPECT_EQ(RcloneConfig::defaultFile(home), home / ".rclone.conf") << "the new file is not there";
    tree.write("config/rclone/rclone.conf", "");
    EXPECT_EQ(RcloneConfig::defaultFile(home), tree.path("config/rclone/rclone.conf"));
    setenv("RCLONE_CONFIG", "/etc/rclone.conf", 1);
    EXPECT_EQ(RcloneConfig::defaultFile(home), "/etc/rclone.conf");
    unsetenv("RCLONE_CONFIG");
}

TEST(RcloneConfig, CannotTellFromAnEncryptedFile)
{
    TempTree tree;
    tree.write("rclone.conf", "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nXm2fDT8z0AbCdEf=\n");
    const RcloneConfig config = RcloneConfig::read(tree.path("rclone.conf"));
    EXPECT_EQ(config.backendOf("gdrive:"), std::nullopt);
    EXPECT_EQ(config.backendOf(":drive:"), (RcloneConfig::Backend{"drive", ""}));
}

// Read as the program's own files are: a FIFO put at its name must not hold the reader up, nor a
// device behind a link there feed it without end.
TEST(RcloneConfig, ReadsOnlyARegularFileOfBoundedSize)
{
    TempTree tree;
    const std::string config = "[gdrive]\ntype = drive\n";
    tree.write("dotfiles/rclone.conf", config);
    tree.symlink("linked.conf", tree.path("dotfiles/rclone.conf"));
    ASSERT_EQ(::mkfifo(tree.path("fifo.conf").c_str(), 0600), 0);
    tree.symlink("zero.conf", "/dev/zero");
    tree.write("huge.conf", config + std::string(std::size_t(RcloneConfig::kMaxFileBytes), '#'));
    tree.mkdir("folder.conf");
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"dotfiles/rclone.conf", true}, {"linked.conf", true},  {"fifo.conf", false},
                 {"zero.conf", false},           {"huge.conf", false},   {"folder.conf", false},
                 {"missing.conf", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child, so that a read that never ends fails the test instead of hanging it.
        const auto result = test::runWithin(test::timeLimit(std::chrono::seconds(30)), [&] {
            return std::string(RcloneConfig::read(tree.path(c.name)).backendOf("gdrive:") ? "read" : "not read");
        });
        ASSERT_TRUE(result) << "the read did not end";
        EXPECT_EQ(*result, c.read ? "read" : "not read");
    }
}
