/*
 * Hands out one modifiable wait record by reference.
 */
#include "plugins/devicelib/timings.h"

namespace devicelib {

TTimings& Timings()
{
    // Built on first call, whatever the static initialisation order.
    static TTimings timings;
    return timings;
}

} // namespace devicelib
