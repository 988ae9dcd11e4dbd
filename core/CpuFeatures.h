#pragma once

// What the processor offers beyond the x86-64 baseline the program is built for. Code with an
// AVX2 variant (compiled with __attribute__((target("avx2")))) calls it only when hasAvx2() says
// so; ORVELA_AVX2_AT_RUN_TIME tells whether such variants can be built at all.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVELA_AVX2_AT_RUN_TIME 1

// Whether the processor runs AVX2 instructions; asked once.
inline bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif
