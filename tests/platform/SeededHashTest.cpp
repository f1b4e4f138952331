#include "platform/SeededHash.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

using larkfold::platform::seededHash;
using larkfold::platform::SeededStringHash;

namespace {

// The hash of `text` in a freshly started copy of this process's key: a child forked before the
// key is drawn draws its own.
std::size_t hashInAnotherProcess(const std::string& text)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        const std::size_t value = seededHash(text);
        const bool written = write(pipeFds[1], &value, sizeof value) == ssize_t(sizeof value);
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    std::size_t value = 0;
    const bool read = ::read(pipeFds[0], &value, sizeof value) == ssize_t(sizeof value);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read ? value : 0;
}

} // namespace

TEST(SeededHash, IsOneFunctionWithinAProcessAndAnotherInTheNext)
{
    // Drawn in the child first, so the two keys are drawn apart.
    const std::string path = "Projects/film/xt_CONNMARK.h";
    const std::size_t elsewhere = hashInAnotherProcess(path);
    const std::size_t here = seededHash(path);
    EXPECT_EQ(here, seededHash(std::string(path)));
    EXPECT_EQ(here, SeededStringHash{}(std::string_view(path)));
    EXPECT_NE(here, seededHash("Projects/film/xt_connmark.h"));
    EXPECT_NE(here, elsewhere) << "a key shared by every process lets a planted drive choose colliding names";
    // Every length of the last, partial word counts.
    for (std::size_t length = 0; length < 17; ++length)
        EXPECT_NE(seededHash(std::string(length, 'a')), seededHash(std::string(length + 1, 'a'))) << length;
}
