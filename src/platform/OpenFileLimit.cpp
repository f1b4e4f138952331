/*
 * Lifts the soft open-file limit to the hard one and reports the soft limit that results.
 */
#include "platform/OpenFileLimit.h"

#include "platform/PlatformLog.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace larkfold::platform {

std::uint64_t raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        const rlimit raised{limit.rlim_max, limit.rlim_max};
        // On failure the old soft limit stays in force and is returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
        else
            qCWarning(lcPlatformApp, "Could not raise the limit of open files to %llu: %s",
                      static_cast<unsigned long long>(limit.rlim_max), std::strerror(errno));
    }
    return limit.rlim_cur;
}

} // namespace larkfold::platform
