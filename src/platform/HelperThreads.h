#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace larkfold::platform {

// The cores the calling thread may run on: those its affinity mask allows, fewer when the CPU
// quota of its control group (or of one above it) grants less time than that. At least one.
unsigned usableCores();

// How many helper threads work that the calling thread shares in may start, at most `wanted`: no
// more than the usable cores beside the caller's own. The machine's load does not lower it: the
// scheduler shares the cores out by thread, so on a busy machine a job on fewer threads only gets
// less of them; the work is shared out in small pieces instead, so a stalled thread holds up only
// the piece it has.
std::size_t helperThreads(std::size_t wanted);

// The cores a CPU quota grants, rounded up: cgroup v2's cpu.max ("150000 100000"), or cgroup v1's
// quota and period in one line ("150000 100000"). None for no limit ("max ...", a quota of -1)
// or text that says nothing clear.
std::optional<unsigned> quotaCores(std::string_view quotaAndPeriod);

} // namespace larkfold::platform
