#pragma once

#include <chrono>

namespace larkfold::test {

// What every limit a test waits under is multiplied by: LARKFOLD_TEST_TIME_FACTOR, a positive
// number, 1 when unset, so a slow or sanitized machine waits longer without a test being edited.
// A value that is not a positive number ends the process with a message saying so.
double timeFactor();

// `limit`, a generous bound on a typical machine, times the factor (rounded up). For the upper
// bounds of waits only: never for a delay a test asserts or a clock it moves on.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> timeLimit(std::chrono::duration<Rep, Period> limit)
{
    using Limit = std::chrono::duration<Rep, Period>;
    return std::chrono::ceil<Limit>(std::chrono::duration<double, Period>(limit.count() * timeFactor()));
}

// The same for a limit in milliseconds, as Qt's waits take it.
int timeLimit(int milliseconds);

} // namespace larkfold::test
