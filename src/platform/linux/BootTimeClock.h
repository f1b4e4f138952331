/*
 * Declares the ContinuousClock whose time is the kernel's boot-time clock, counting through
 * suspend.
 */
#pragma once

#include "platform/Clock.h"

namespace larkfold::platform {

// The kernel's CLOCK_BOOTTIME.
class BootTimeClock final : public ContinuousClock {
public:
    Duration now() const override;
    bool sleepFor(Duration duration, const CancelToken& cancel) override;
};

} // namespace larkfold::platform
