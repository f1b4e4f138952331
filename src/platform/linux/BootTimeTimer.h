/*
 * Declares a ContinuousTimer on a timerfd that reads the same clock as BootTimeClock, so deadlines
 * built from that clock's now() can be passed to startAt.
 */
#pragma once

#include "platform/ContinuousTimer.h"

#include <memory>

class QSocketNotifier;

namespace larkfold::platform {

// A timerfd on CLOCK_BOOTTIME, the clock BootTimeClock reads.
class BootTimeTimer final : public ContinuousTimer {
    Q_OBJECT
public:
    explicit BootTimeTimer(QObject* parent = nullptr);
    ~BootTimeTimer() override;
    void startAt(ContinuousClock::Duration deadline) override;
    void stop() override;
    bool isActive() const override { return m_active; }

private:
    void drain();

    // Stays -1 when timerfd creation failed.
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
};

} // namespace larkfold::platform
