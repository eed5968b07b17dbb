/*
 * Fills the global gCpuFeatures flags from CPUID on x86 processors and leaves every flag zero
 * elsewhere. DetectCpuFeatures clears the flags before reading, so callers see zeros until it has
 * run.
 */
#include "core/cpu_features.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KOTAVE_HAVE_CPUID 1
#endif

CpuFeatures gCpuFeatures;

int IsCpuidAvailable(void)
{
#if defined(KOTAVE_HAVE_CPUID)
    return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

int DetectCpuFeatures(void)
{
    memset(&gCpuFeatures, 0, sizeof gCpuFeatures);
#if defined(KOTAVE_HAVE_CPUID)
    if (!IsCpuidAvailable())
        return 0;
    unsigned a, b, c, d;
    // Leaf 0 returns the highest basic leaf in a; leaf 1 holds the feature bits read below.
    __cpuid(0, a, b, c, d);
    if (a > 0) {
        __cpuid(1, a, b, c, d);
        gCpuFeatures.mmx = (d >> 23) & 1;
        gCpuFeatures.sse = (d >> 25) & 1;
        gCpuFeatures.sse2 = (d >> 26) & 1;
        gCpuFeatures.sse3 = c & 1;
        gCpuFeatures.ssse3 = (c >> 9) & 1;
        gCpuFeatures.sse41 = (c >> 19) & 1;
        gCpuFeatures.sse42 = (c >> 20) & 1;
        // AVX2 needs the system to save the YMM state: OSXSAVE, then XCR0
        // bits 1 (SSE) and 2 (AVX).
        int osSavesYmm = 0;
        if ((c >> 27) & 1) {
            unsigned lo, hi;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            // Mask 6 needs both XCR0 bits 1 and 2 set.
            osSavesYmm = (lo & 6) == 6;
        }
        gCpuFeatures.fma = osSavesYmm && ((c >> 12) & 1);
        unsigned maxLeaf = __get_cpuid_max(0, nullptr);
        // Leaf 7 is queried only where the processor reports it.
        if (osSavesYmm && maxLeaf >= 7) {
            __cpuid_count(7, 0, a, b, c, d);
            gCpuFeatures.avx2 = (b >> 5) & 1;
        }
    }
    // The extended leaves start at 0x80000000, whose a gives the highest one, so 0x80000001 is
    // read only when it is listed.
    __cpuid(0x80000000u, a, b, c, d);
    if (a > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        gCpuFeatures.amd3dNow = (d >> 31) & 1;
        gCpuFeatures.amd3dNowExt = (d >> 30) & 1;
        gCpuFeatures.sse4a = (c >> 6) & 1;
        gCpuFeatures.xop = (c >> 11) & 1;
    }
#endif
    return 0;
}
