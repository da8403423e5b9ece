// Compile-only declarations of the Mach clock calls the macOS backend makes,
// written from the public API reference for the Linux checks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int kern_return_t;

// A tick of the Mach clocks is numer / denom nanoseconds. (The structure's
// own tag, which shares the function's name, is left unnamed here.)
typedef struct {
    uint32_t numer;
    uint32_t denom;
} mach_timebase_info_data_t;
typedef mach_timebase_info_data_t* mach_timebase_info_t;

kern_return_t mach_timebase_info(mach_timebase_info_t info);

// Ticks since an arbitrary point before the system started, counting on
// while the system sleeps; setting the date does not move it.
uint64_t mach_continuous_time(void);

#ifdef __cplusplus
}
#endif
