// The processor's instruction-set flags, read once at start-up through CPUID.
#pragma once
#include <cstdint>

// One byte flag each (0 or 1), in this order.
struct CpuFeatures {
    uint8_t mmx;
    uint8_t amd3dNow;
    uint8_t amd3dNowExt;
    uint8_t sse;
    uint8_t sse2;
    uint8_t sse3;
    uint8_t ssse3;
    uint8_t sse41;
    uint8_t sse42;
    uint8_t sse4a;
    uint8_t xop;
    uint8_t avx2;  // with the system saving the 256-bit registers
    uint8_t fma;   // fused multiply-add on 256-bit registers, saved as avx2's
};

extern CpuFeatures gCpuFeatures;

// 1 when the processor has the CPUID instruction (always on x86-64, never on
// other architectures).
int IsCpuidAvailable(void);

// Sets gCpuFeatures; every flag stays 0 without CPUID. Returns 0.
int DetectCpuFeatures(void);
