// The system report: the operating system, processor, memory, screen,
// monitors, sound devices and display modes, written as trace lines
// (DebugTrace) when a run draws with the graphics card.
#pragma once
#include <cstdint>

struct CpuIdentity {
    uint32_t maxBasicLeaf;             // 0 without CPUID
    uint32_t maxExtendedLeaf;          // 0x80000000 and up, or 0
    char brand[49];                    // leaves 0x80000002..4, leading spaces dropped; "" when absent
    uint32_t family, model, stepping;  // leaf 1, with the extended family and model
};

// The CPUID leaves the report names. Returns 0, or -1 without CPUID (all zero).
int ReadCpuId(CpuIdentity *out);

// The best of a device's format flags (the Windows WAVE_FORMAT_* bits), as
// its text: "44.1kHz(16-bit)" ... "11.025kHz(8-bit)", "Disable" for none.
const char *DescribeWaveFormats(uint32_t formats);
// The format flags of a device that takes rate, channels and bits (every
// format at or below them, as the device converts).
uint32_t WaveFormatsOf(int rate, int channels, int bits);

// Writes the report's lines in their order. Returns 0.
int DumpSystemInfo(void);

// The display modes the device creation can choose from for the monitor
// (adapter), one trace line each by colour format, then the closing line.
void ListDisplayModes(int adapter);
