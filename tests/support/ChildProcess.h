#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace larkfold::test {

// Runs `work` where permissions apply: as root, in a forked child that has become uid/gid 65534
// ("nobody"); otherwise in this process, where the test user's own permissions apply (so deny
// the owner too, e.g. mode 000, for a test to hold either way). Returns what `work` returned, or none when the child
// could not drop its privileges. Whatever `work` reads must be reachable by that user.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& work);

// Runs `work` in a forked child with a private mount namespace, so mounts it makes vanish with it.
// Returns what `work` returned, or none when the namespace cannot be had (not root, a sandbox).
std::optional<std::string> runInPrivateMountNamespace(const std::function<std::string()>& work);

// Runs `work` in a forked child with a user namespace of its own, where it may set the limits of
// /proc/sys/user for its own processes alone. None when the namespace cannot be had (a sandbox).
std::optional<std::string> runInPrivateUserNamespace(const std::function<std::string()>& work);

// Runs `work` in a forked child that is killed once `limit` has passed, so work that would wait
// for ever fails the test instead of hanging it. None when the child was killed or crashed.
std::optional<std::string> runWithin(std::chrono::seconds limit, const std::function<std::string()>& work);

// Runs `work` in a forked child whose address space is limited to `bytes` (RLIMIT_AS), as on a
// computer with that much memory. Under AddressSanitizer, which reserves far more address space
// for itself, `work` runs without the limit. None when the child crashed (an uncaught
// std::bad_alloc among others).
std::optional<std::string> runWithAddressSpaceLimit(std::uint64_t bytes, const std::function<std::string()>& work);

// Runs `work` in a forked child that may run only on the first `cores` of the cores this process
// may run on (its affinity mask), killed after a minute. None when there are fewer, or the child
// could not be limited or was killed.
std::optional<std::string> runOnCores(unsigned cores, const std::function<std::string()>& work);

// The threads of this process now, counted in /proc/self/task.
std::size_t threadsOfThisProcess();

// The bytes of address space this process maps now; a forked child starts with the same.
std::uint64_t mappedBytes();

} // namespace larkfold::test
