#pragma once

#include <chrono>
#include <optional>

namespace larkfold::platform {

// How long the session has gone without a mouse move, key press or click.
class IdleTime {
public:
    using Duration = std::chrono::milliseconds;
    virtual ~IdleTime() = default;
    // None when no source could tell; callers then treat the user as active.
    virtual std::optional<Duration> sessionIdleTime() = 0;
};

// The session's own idle time, for objects given none.
IdleTime& systemIdleTime();

} // namespace larkfold::platform
