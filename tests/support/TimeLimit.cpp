/*
 * Reads the test time factor once per process from the environment and scales a millisecond limit
 * by it for Qt's int-based waits.
 */
#include "support/TimeLimit.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace larkfold::test {

double timeFactor()
{
    static const double factor = [] {
        const QByteArray value = qgetenv("LARKFOLD_TEST_TIME_FACTOR");
        if (value.isEmpty())
            return 1.0;
        bool ok = false;
        const double parsed = value.toDouble(&ok);
        // Zero, negatives, infinity, NaN and text such as "3x" end the process with status 2
        // before any test runs.
        if (!ok || !std::isfinite(parsed) || parsed <= 0) {
            std::fprintf(stderr, "LARKFOLD_TEST_TIME_FACTOR is \"%s\": it must be a positive number, such as 3\n",
                         value.constData());
            std::exit(2);
        }
        return parsed;
    }();
    return factor;
}

int timeLimit(int milliseconds)
{
    // With factor 2.5, 1000 gives 2500; the result is clamped to INT_MAX.
    return int(std::min<std::chrono::milliseconds::rep>(timeLimit(std::chrono::milliseconds(milliseconds)).count(), INT_MAX));
}

} // namespace larkfold::test
