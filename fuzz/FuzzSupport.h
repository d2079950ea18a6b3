#pragma once

#include <cstddef>
#include <cstdint>

// Every target defines the entry point libFuzzer calls with one input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** Stops the fuzzer with a report when a property of the code under test does not hold. */
#define FUZZ_CHECK(condition)                                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
        {                                                                                                              \
            __builtin_printf ("property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                        \
            __builtin_trap();                                                                                          \
        }                                                                                                              \
    } while (false)
