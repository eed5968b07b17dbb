// A stretch of a file built for AVX2 while the rest of the program is built
// for any x86-64 processor: the functions between KT_AVX2_BEGIN and
// KT_AVX2_END carry the target, and run only where the processor has AVX2
// (the caller asks core/cpu_features). GCC takes a target pragma; clang
// ignores that pragma and needs the attribute on every function instead.
// Headers whose inline functions other files share are included before the
// stretch, so that no copy of theirs the linker may keep is built for AVX2.
// KT_AVX2_FMA_BEGIN adds the fused multiply-add: such a stretch runs only
// where the processor has both (gCpuFeatures.avx2 and .fma), and ends with
// KT_AVX2_END too.
#pragma once

#if defined(__clang__)
#define KT_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KT_AVX2_FMA_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define KT_AVX2_END _Pragma("clang attribute pop")
#else
#define KT_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KT_AVX2_FMA_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define KT_AVX2_END _Pragma("GCC pop_options")
#endif
