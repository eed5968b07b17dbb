// The project settings file "ktbin\ktcfg.kbn".
#include "script/project_settings.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/shared_settings.h"
#include "core/system_info.h"
#include "core/window_records.h"
#include "resources/file_sources.h"
#include "script/data_file.h"

// Both the mode and its Setting/Option copy receive the value read from the file. Later code can
// change the mode and leave the copy as written.
uint8_t gDebugMode;
uint8_t gProjectDebugOption;
uint8_t gSoundMode;
uint8_t gSoundModeSetting;
RenderTextureSize gRenderTextureSize;

// The game size and show flag as loaded, read back through the Project accessors.
// SetProjectGameSize can replace the size afterwards.
static int32_t sGameWidth;
static int32_t sGameHeight;
static uint8_t sShowFlag;

// The settings file is at least this long: every field up to the title length.
static const uint32_t kSettingsFixedSize = 78;

// The side doubles from 256 until it reaches size. For example, 300 gives 512, 2048 gives 2048 and
// 2049 gives 4096; zero or a negative size gives 256.
int32_t RenderTextureSide(int32_t size)
{
    for (int32_t s = 256; s <= 2048; s *= 2) {
        if (s >= size)
            return s;
    }
    return 4096;
}

// The hook reads gDebugMode each time it is called, so a later change to the mode is seen.
static int DebugRunHook(void) { return gDebugMode != 0; }

int LoadProjectSettings(void)
{
    static const char kPath[] = "ktbin\\ktcfg.kbn";
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kPath, &data, &size) != 0)
        return -1;
    ByteReader r(data, size);
    // After 16 skipped bytes the fields come in a fixed order. Each flag is stored as a 32-bit
    // word, and only its low byte is kept.
    r.Skip(16);
    int32_t width = r.I32();
    int32_t height = r.I32();
    uint8_t show = (uint8_t)r.U32();
    uint8_t imageOrder[8], soundOrder[4];
    r.ReadBytes(imageOrder, 8);
    r.ReadBytes(soundOrder, 4);
    int32_t logicThread = r.I32();
    uint8_t debug = (uint8_t)r.U32();
    uint8_t sound = (uint8_t)r.U32();
    uint8_t frame[3];
    for (auto &f : frame)
        f = (uint8_t)r.U32();
    uint8_t sourceDebug = (uint8_t)r.U32();
    uint8_t sourceRelease = (uint8_t)r.U32();
    r.Skip(4);
    uint16_t titleLength = r.U16();
    // Failed is checked once, after every fixed field. The 16 skipped bytes plus 62 bytes of
    // fields make up the 78-byte minimum that the size test also requires.
    if (r.Failed() || size < kSettingsFixedSize) {
        std::free(data);
        ReportErrorNoArgs(kErrProjectSettings, kFatal);
        return 1;
    }
    // Width and height both 0 mean "use the screen size" and skip the range check. Otherwise width
    // must be 128-8192 and height 16-8192, so 1920x1080 passes and 100x600 fails.
    if (width == 0 && height == 0) {
        width = gScreenSize.w;
        height = gScreenSize.h;
    } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
        std::free(data);
        ReportErrorNoArgs(kErrProjectSettings, kFatal);
        return 1;
    }
    // The size and show flag are stored and applied to window 0 before the title and logic-thread
    // checks. A later failure leaves them applied.
    sGameWidth = width;
    sGameHeight = height;
    sShowFlag = show;
    if (gWindows[0]) {
        gWindows[0]->width = width;
        gWindows[0]->height = height;
        gWindows[0]->visible = show;
    }
    if (titleLength > kProjectTitleMax) {
        std::free(data);
        ReportError(kErrProjectTitleTooLong, kFatal);
        return 1;
    }
    const uint8_t *title = r.ReadSpan(titleLength);
    if (!title) {
        std::free(data);
        ReportErrorNoArgs(kErrProjectSettings, kFatal);
        return 1;
    }
    // An empty title becomes a single space, not an empty string.
    if (titleLength == 0) {
        std::strcpy(gWindowTitle, " ");
    } else {
        std::memcpy(gWindowTitle, title, titleLength);
        gWindowTitle[titleLength] = 0;
    }
    // The logic-thread field must be 0 or 1. Any other value fails the whole load after the title
    // has already been set.
    if (logicThread != 0 && logicThread != 1) {
        std::free(data);
        ReportErrorNoArgs(kErrProjectSettings, kFatal);
        return 1;
    }
    // The assignments from here to the end run only after every check has passed.
    std::memcpy(gExtensionOrder.image, imageOrder, 8);
    std::memcpy(gExtensionOrder.sound, soundOrder, 4);
    gLogicThreadMode = (uint8_t)logicThread;
    gDebugMode = debug;
    gProjectDebugOption = debug;
    gSoundMode = sound;
    gSoundModeSetting = sound;
    std::memcpy(gWindowFrameOptions, frame, 3);
    gSourceOrderFlags.looseFirstInDebug = sourceDebug;
    gSourceOrderFlags.looseFirstInRelease = sourceRelease;
    gErrorDebugRunHook = DebugRunHook;
    std::free(data);
    // A render texture side that is already set is kept; only a zero side is derived from the game
    // size. For example, width 800 gives 1024.
    if (gRenderTextureSize.w == 0)
        gRenderTextureSize.w = RenderTextureSide(width);
    if (gRenderTextureSize.h == 0)
        gRenderTextureSize.h = RenderTextureSide(height);
    return 0;
}

int32_t ProjectGameWidth(void) { return sGameWidth; }

void SetProjectGameSize(int32_t width, int32_t height)
{
    sGameWidth = width;
    sGameHeight = height;
}
int32_t ProjectGameHeight(void) { return sGameHeight; }
uint8_t ProjectShowFlag(void) { return sShowFlag; }
const char *ProjectTitle(void) { return gWindowTitle; }
uint8_t ProjectLogicThreadMode(void) { return gLogicThreadMode; }
uint8_t ProjectDebugMode(void) { return gDebugMode; }
uint8_t ProjectSoundMode(void) { return gSoundMode; }
