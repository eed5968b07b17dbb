// The Flash commands, their host window and the control behind it.
#include "media/movie/flash.h"

#include <string>

#include "base/cp932.h"
#include "core/display_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "media/movie/movie_rect.h"
#include "platform/overlay.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

// Runs the Flash commands, which open, close and query one Flash movie shown in an overlay window
// over window 0. Opening stores the checked file name and rectangle in gFlashWindow, then can
// create the overlay and ask the host's ops for a control, keeping the frame count that the
// control reports. The ops are copied from sHostToFind on the first control creation of a run, and
// every query answers 0 while there is no ops table or no control. ReleaseFlashWindow releases the
// control before destroying the overlay, and ResetFlashState also clears the host lookup so that
// the next creation searches again.
FlashWindowState gFlashWindow = {-1, 0, 0, 0, 0, 0, 0, 0, {}};
FlashHost gFlashHost = {nullptr, 0, -1, 0};

namespace {

// Read only by the first CreateFlashControl after a start or ResetFlashState, because lookedFor
// stops later copies.
const FlashHostOps *sHostToFind;

// ATL.DLLが見つかりませんでした。
const char kNoHostText[] =
    "ATL.DLL\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
    "\xB5\x82\xBD\x81"
    "B";
// ウィンドウを生成できませんでした。
const char kNoWindowText[] = "\x83"
                             "E\x83"
                             "B\x83\x93\x83h\x83"
                             "E\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
                             "\xB5\x82\xBD\x81"
                             "B";
// 変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。
const char kNoVariableText[] =
    "\x95\xCF\x90\x94 %s \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"
    "\x81"
    "B\r\n\x83\x8B\x81[\x83g\x82\xCC\x95\xCF\x90\x94\x82\xC9\x82\xC8\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\x82\xDC\x82\xBD\x90\xAE\x90\x94\x82\xAA\x8Ai\x94[\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\r\n\x8Am\x94"
    "F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B";

const RectArgFields kRectArgs = {
    {&gFlashWindow.x, &gFlashWindow.y, &gFlashWindow.width, &gFlashWindow.height}, 2};

void OpenHostWindow(int32_t number)
{
    // The position is shifted by gClientOffset, while width and height go through ScaleToShown
    // with the back buffer and game dimensions.
    PlatRect r = {gClientOffset.x + gFlashWindow.x, gClientOffset.y + gFlashWindow.y,
                  ScaleToShown(gFlashWindow.width, gBackBufferSize.w, GameWidth()),
                  ScaleToShown(gFlashWindow.height, gBackBufferSize.h, GameHeight())};
    int overlay = PlatOverlayCreate(MovieHostWindow(), &r);
    // On failure the box shows and gFlashWindow keeps its previous values, including open.
    if (overlay < 0) {
        ShowMessageF(nullptr, kNoWindowText);
        return;
    }
    gFlashWindow.hostWindow = overlay;
    // With no host, or a failed create, the frame count is 0 but the window still counts as open.
    gFlashWindow.frameCount = CreateFlashControl(overlay, gFlashWindow.movieName);
    gFlashWindow.open = 1;
    gFlashWindow.number = number;
}

}  // namespace

int32_t CreateFlashControl(int hostWindow, const char *path)
{
    // lookedFor latches on the first call, so the missing-host box appears once per run and later
    // calls return 0 silently.
    if (!gFlashHost.lookedFor) {
        gFlashHost.lookedFor = 1;
        gFlashHost.ops = sHostToFind;
        if (!gFlashHost.ops)
            ShowMessageF(nullptr, kNoHostText);
    }
    if (!gFlashHost.ops)
        return 0;
    int32_t frames = 0;
    int control = gFlashHost.ops->create(hostWindow, path, &frames);
    if (control < 0)
        return 0;
    // controlCount rises on each success, but control holds only the newest one.
    gFlashHost.control = control;
    gFlashHost.controlCount++;
    return frames;
}

void ReleaseFlashControl(void)
{
    // With no live control this does nothing; otherwise it releases only the newest control.
    if (gFlashHost.controlCount <= 0)
        return;
    gFlashHost.controlCount--;
    if (gFlashHost.ops && gFlashHost.control >= 0)
        gFlashHost.ops->release(gFlashHost.control);
    gFlashHost.control = -1;
}

int IsFlashPlaying(void)
{
    if (!gFlashHost.ops || gFlashHost.control < 0)
        return 0;
    return gFlashHost.ops->isPlaying(gFlashHost.control) ? 1 : 0;
}

int32_t GetFlashCurrentFrame(void)
{
    if (!gFlashHost.ops || gFlashHost.control < 0)
        return 0;
    return gFlashHost.ops->currentFrame(gFlashHost.control);
}

// The box comes whatever the control answered and the answer is not used:
// scripts know this query as one that always gives 0.
int64_t GetFlashVariable(const char *name)
{
    if (!gFlashHost.ops || gFlashHost.control < 0)
        return 0;
    std::string value;
    gFlashHost.ops->getVariable(gFlashHost.control, name, &value);
    ShowMessageF(nullptr, kNoVariableText, name);
    return 0;
}

int8_t FlashOpenFromArgs(void)
{
    ApplyRectArgs(kRectArgs);
    // Argument 6 is the number kept with the movie, and it defaults to 0.
    int32_t number = (int32_t)ArgInt(6, 0);
    // The name is normalized before the existence check; a missing file is a fatal error that
    // returns -1 and leaves the stored name unchanged.
    if (ArgPos(0)) {
        char name[sizeof gFlashWindow.movieName];
        BoundedCopyCp932(name, sizeof name, ArgText(0));
        NormalizeNameCp932(name);
        DefaultMissingRectArgs(kRectArgs);
        if (!OpensForReading(name)) {
            ReportScriptError(kErrFileMissing, kFatal, name);
            return -1;
        }
        BoundedCopyCp932(gFlashWindow.movieName, sizeof gFlashWindow.movieName, name);
        gFlashWindow.open = 0;
    }
    // The window opens only when argument 1 equals 1, and it can do so without a name, using the
    // name stored earlier.
    if (ArgPos(1) && ArgInt(1, 0) == 1)
        OpenHostWindow(number);
    return 0;
}

int8_t FlashCloseFromArgs(void)
{
    ReleaseFlashWindow();
    return 0;
}

int8_t FlashVariableFromArgs(void)
{
    // Argument 9 is the destination variable; without it the command does nothing.
    int dest = ArgPos(9);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    int open = gFlashWindow.open;
    // Only the lowest argument id present among 0-8 is answered, because of the break after the
    // store. For example, if ids 3 and 5 are both given, only x is stored.
    for (int id = 0; id <= 8; id++) {
        if (!ArgPos(id))
            continue;
        int64_t v = 0;
        switch (id) {
        case 0: v = IsFlashPlaying(); break;
        case 1: v = GetFlashVariable("kotavu"); break;
        case 2: v = gFlashWindow.x; break;
        case 3: v = gFlashWindow.y; break;
        case 4: v = gFlashWindow.width; break;
        case 5: v = gFlashWindow.height; break;
        // Ids 6-8 give 0 unless the window is open.
        case 6: v = open ? GetFlashCurrentFrame() : 0; break;
        case 7: v = open ? gFlashWindow.number : 0; break;
        default: v = open ? gFlashWindow.frameCount : 0; break;
        }
        SetNumberVarElement(var, element, v);
        break;
    }
    // A failed store does not matter here; only a quit request makes the result -1.
    return gQuitRequested ? -1 : 0;
}

// When decoding fails, the handler returns -1 without running the command.
int8_t CmdFlashOpen(void) { return DecodeCommandArgs(SLOT_FLASH_OPEN) != 0 ? -1 : FlashOpenFromArgs(); }

int8_t CmdFlashClose(void) { return DecodeCommandArgs(SLOT_FLASH_CLOSE) != 0 ? -1 : FlashCloseFromArgs(); }

int8_t CmdFlashVariable(void)
{
    return DecodeCommandArgs(SLOT_FLASH_VARIABLE) != 0 ? -1 : FlashVariableFromArgs();
}

void RegisterFlashCommands(void)
{
    RegisterCommandHandler(SLOT_FLASH_OPEN, CmdFlashOpen);
    RegisterCommandHandler(SLOT_FLASH_CLOSE, CmdFlashClose);
    RegisterCommandHandler(SLOT_FLASH_VARIABLE, CmdFlashVariable);
}

void RepositionFlashHostWindow(double sx, double sy)
{
    // The overlay is moved only when one exists, with the rectangle recomputed from game
    // coordinates for the new scale.
    if (gFlashWindow.hostWindow < 0)
        return;
    MovieRect m =
        RectAfterResize(gFlashWindow.x, gFlashWindow.y, gFlashWindow.width, gFlashWindow.height, sx, sy);
    PlatRect r = {m.x, m.y, m.w, m.h};
    PlatOverlaySetRect(gFlashWindow.hostWindow, &r);
}

void ReleaseFlashWindow(void)
{
    ReleaseFlashControl();
    if (gFlashWindow.hostWindow >= 0)
        PlatOverlayDestroy(gFlashWindow.hostWindow);
    gFlashWindow.hostWindow = -1;
    gFlashWindow.movieName[0] = 0;
    gFlashWindow.open = 0;
    gFlashWindow.number = 0;
    gFlashWindow.frameCount = 0;
}

void FlashSetHost(const FlashHostOps *ops) { sHostToFind = ops; }

void ResetFlashState(void)
{
    ReleaseFlashWindow();
    // ReleaseFlashWindow runs first so that the control and overlay are freed before the handles
    // are overwritten; the new gFlashHost clears lookedFor.
    gFlashWindow = FlashWindowState{-1, 0, 0, 0, 0, 0, 0, 0, {}};
    gFlashHost = FlashHost{nullptr, 0, -1, 0};
}
