/*
 * Gathers processor, memory, screen, monitor, sound-device and display-mode facts and writes them
 * as DebugTrace lines, doing nothing when tracing is off. DumpSystemInfo reads the CPUID identity
 * and memory status itself and traces the values start-up stored in shared globals. It then walks
 * monitors, output devices, input devices and the primary monitor's modes, in that order.
 * WaveFormatsOf turns a sound device's rate, channels and bits into format flags, and
 * DescribeWaveFormats names the best of them. ListDisplayModes runs on its own, grouping one
 * adapter's modes by the depths of kModeFormats.
 */
#include "core/system_report.h"

#include <cpuid.h>

#include <cstring>
#include <string>

#include "core/cpu_features.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/system_info.h"
#include "core/worker_pool.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// "▼ Name: %s [%s] %s%s" and "▼ Name: %s, %d, %s, %s"
const char kVideoLine[] = "\x81\xA5 Name: %s [%s] %s%s";
const char kSoundLine[] = "\x81\xA5 Name: %s, %d, %s, %s";
// "ディスプレイモード取得完了"
const char kModesDone[] = "\x83"
                          "f\x83"
                          "B\x83X\x83v\x83\x8C\x83"
                          "C\x83\x82\x81[\x83h\x8E\xE6\x93\xBE\x8A\xAE\x97\xB9";

// Each rate owns four consecutive bits (mono 8, stereo 8, mono 16, stereo 16), from 11.025 kHz in
// the lowest nibble to 44.1 kHz.
enum : uint32_t {
    kWave1M08 = 0x1,
    kWave1S08 = 0x2,
    kWave1M16 = 0x4,
    kWave1S16 = 0x8,
    kWave2M08 = 0x10,
    kWave2S08 = 0x20,
    kWave2M16 = 0x40,
    kWave2S16 = 0x80,
    kWave4M08 = 0x100,
    kWave4S08 = 0x200,
    kWave4M16 = 0x400,
    kWave4S16 = 0x800,
};

struct WaveFormatName {
    uint32_t flags;
    const char *text;
};
// First match wins.
const WaveFormatName kWaveFormatNames[] = {
    {kWave4M16 | kWave4S16, "44.1kHz(16-bit)"},   {kWave4M08 | kWave4S08, "44.1kHz(8-bit)"},
    {kWave2M16 | kWave2S16, "22.05kHz(16-bit)"},  {kWave2M08 | kWave2S08, "22.05kHz,(8-bit)"},
    {kWave1M16 | kWave1S16, "11.025kHz(16-bit)"}, {kWave1M08 | kWave1S08, "11.025kHz(8-bit)"},
};

// The device-creation formats by the depth a mode has, in the order listed.
// A display mode has no alpha, so the formats with alpha (A8R8G8B8,
// A1R5G5B5) list none, and each mode is listed once.
struct ModeFormat {
    int bitsPerPixel;
    const char *name;
};
// The table's order is the order of ListDisplayModes' blocks; a mode of any depth not listed, such
// as 24 or 8, appears in none.
const ModeFormat kModeFormats[] = {
    {32, "X8R8G8B8"},
    {30, "A2B10G10R10"},
    {15, "X1R5G5B5"},
    {16, "R5G6B5"},
};

// Platform text (UTF-8) as the engine's.
std::string EngineText(const char *utf8)
{
    std::string cp932;
    // A null name becomes empty text, so the trace call always gets a string.
    PlatUtf8ToCp932(utf8 ? utf8 : "", &cp932);
    return cp932;
}

void TraceMonitors(void)
{
    DebugTrace("", "VIDEO");
    for (int i = 0, n = PlatMonitorCount(); i < n; i++) {
        PlatMonitor m;
        // A monitor that cannot be read is skipped, but the next one still gets DISPLAY number i +
        // 1, so the numbers may have gaps.
        if (PlatMonitorGet(i, &m) != 0)
            continue;
        char device[32];
        FormatText(device, sizeof device, "DISPLAY%d", i + 1);
        // Every monitor the system lists is part of the desktop.
        DebugTrace("", kVideoLine, device, EngineText(m.name).c_str(), "D", m.primary ? "P" : "");
    }
}

void TraceSoundDevices(int capture)
{
    DebugTrace("", capture ? "SOUND[INPUT]" : "SOUND[OUTPUT]");
    for (int i = 0, n = PlatAudioDeviceCount(capture); i < n; i++) {
        PlatAudioDeviceInfo d;
        if (PlatAudioDeviceGet(capture, i, &d) != 0)
            continue;
        DebugTrace("", kSoundLine, EngineText(d.name).c_str(), i,
                   DescribeWaveFormats(WaveFormatsOf(d.rate, d.channels, d.bits)),
                   d.channels >= 2 ? "Stereo" : "Mono");
    }
}

void TraceDesktopModes(void)
{
    DebugTrace("", "DISPLAYMODE");
    // Stays 0 when no monitor reports itself primary; with several, the last one wins.
    int primary = 0;
    for (int i = 0, n = PlatMonitorCount(); i < n; i++) {
        PlatMonitor m;
        if (PlatMonitorGet(i, &m) == 0 && m.primary)
            primary = i;
    }
    // Indexes count every mode, so skipping those of 8 bits or less leaves gaps; the walk stops at
    // 10000 or at the first mode that cannot be read.
    for (int i = 0, n = PlatDisplayModeCount(primary); i < n && i < 10000; i++) {
        PlatDisplayMode mode;
        if (PlatDisplayModeGet(primary, i, &mode) != 0)
            break;
        if (mode.bitsPerPixel > 8)
            DebugTrace("", "[%3d]%4dx%4d %2d bit (%d Hz)", i, mode.width, mode.height, mode.bitsPerPixel,
                       mode.refreshHz);
    }
}

}  // namespace

int ReadCpuId(CpuIdentity *out)
{
    *out = CpuIdentity{};
    // The output is zeroed first, so the -1 path leaves an empty brand and zero numbers.
    if (!IsCpuidAvailable())
        return -1;
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    out->maxBasicLeaf = a;
    __cpuid(0x80000000u, a, b, c, d);
    // A reply below 0x80000000 means no extended leaves; storing 0 makes the brand check below
    // fail.
    out->maxExtendedLeaf = a >= 0x80000000u ? a : 0;
    if (out->maxExtendedLeaf >= 0x80000004u) {
        uint32_t words[12];
        for (unsigned leaf = 0; leaf < 3; leaf++)
            __cpuid(0x80000002u + leaf, words[leaf * 4], words[leaf * 4 + 1], words[leaf * 4 + 2],
                    words[leaf * 4 + 3]);
        // Three leaves give 48 bytes with no promised terminator; the extra byte supplies one, and
        // the copy of at most 49 bytes fits brand.
        char raw[49];
        memcpy(raw, words, 48);
        raw[48] = 0;
        const char *p = raw;
        while (*p == ' ')
            p++;
        memcpy(out->brand, p, strlen(p) + 1);
    }
    if (out->maxBasicLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        // For eax 0x000906EA: family 6, model 0xE, extended model 9, so model becomes 0x9E and
        // stepping 0xA.
        uint32_t family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
        if (family == 0xF)
            family += (a >> 20) & 0xFF;
        if (family == 0x6 || family >= 0xF)
            model += ((a >> 16) & 0xF) << 4;
        out->family = family;
        out->model = model;
        out->stepping = a & 0xF;
    }
    return 0;
}

const char *DescribeWaveFormats(uint32_t formats)
{
    for (const WaveFormatName &f : kWaveFormatNames)
        if (formats & f.flags)
            return f.text;
    return "Disable";
}

uint32_t WaveFormatsOf(int rate, int channels, int bits)
{
    static const struct {
        int rate;
        uint32_t mono8, stereo8, mono16, stereo16;
    } kRates[] = {
        {11025, kWave1M08, kWave1S08, kWave1M16, kWave1S16},
        {22050, kWave2M08, kWave2S08, kWave2M16, kWave2S16},
        {44100, kWave4M08, kWave4S08, kWave4M16, kWave4S16},
    };
    uint32_t flags = 0;
    // For 44100 Hz mono 16-bit, all three rates pass and each adds mono8 and mono16, giving 0x555,
    // described as "44.1kHz(16-bit)"; below 11025 Hz, with no channels or under 8 bits the result
    // is 0, "Disable".
    for (const auto &r : kRates) {
        if (rate < r.rate || channels < 1 || bits < 8)
            continue;
        flags |= r.mono8;
        if (channels >= 2)
            flags |= r.stereo8;
        if (bits >= 16)
            flags |= channels >= 2 ? (r.mono16 | r.stereo16) : r.mono16;
    }
    return flags;
}

int DumpSystemInfo(void)
{
    // The report once deleted a file "info.txt" in the current folder here,
    // where a user's own file of that name may lie; nothing is written there.
    if (!DebugTraceEnabled())
        return 0;
    CpuIdentity cpu;
    ReadCpuId(&cpu);
    uint64_t total = 0, available = 0;
    PlatMemoryStatus(&total, &available);

    DebugTrace("", "OS_VER = %d", (int)gSystemInfo.osCode);
    DebugTrace("", "CPU_NAME = %s", cpu.brand);
    DebugTrace("", "CPU_MMX = %d", (int)gCpuFeatures.mmx);
    DebugTrace("", "CPU_SSE = %d", (int)gCpuFeatures.sse);
    DebugTrace("", "CPU_SSE2 = %d", (int)gCpuFeatures.sse2);
    DebugTrace("", "CPU_CORENUM = %d", (int)gWorkerPool.processorCount);
    DebugTrace("", "CPU_COREUSE = %d", (int)gWorkerPool.count);
    DebugTrace("", "DirectX_VER = %d", (int)gDirectXVersion);
    DebugTrace("", "MEM_TOTAL = %u MB", (unsigned long long)(total >> 20));
    DebugTrace("", "MEM_AVAIL = %u MB", (unsigned long long)(available >> 20));
    DebugTrace("", "SCREEN = %d x %d x %d bit (%dHz)", gScreenSize.w, gScreenSize.h,
               gSystemInfo.screenBitsPerPixel, gSystemInfo.screenRefreshHz);
    DebugTrace("", "ADMIN = %d", PlatUserIsAdmin());
    TraceMonitors();
    TraceSoundDevices(0);
    TraceSoundDevices(1);
    TraceDesktopModes();
    return 0;
}

void ListDisplayModes(int adapter)
{
    if (!DebugTraceEnabled())
        return;
    int count = PlatDisplayModeCount(adapter);
    // Modes are read again for each format; number restarts at 0 per block, so it is a position
    // within that format, not the device's mode index.
    for (const ModeFormat &f : kModeFormats) {
        int number = 0;
        for (int i = 0; i < count; i++) {
            PlatDisplayMode mode;
            if (PlatDisplayModeGet(adapter, i, &mode) != 0)
                break;
            if (mode.bitsPerPixel == f.bitsPerPixel)
                DebugTrace("", "[%3d]%4dx%4d (%dHz) %s", number++, mode.width, mode.height, mode.refreshHz,
                           f.name);
        }
    }
    // Written even when no mode matched any format.
    DebugTrace("", kModesDone);
}
