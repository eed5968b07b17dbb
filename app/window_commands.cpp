// The window commands and the window operations they use.
#include "app/window_commands.h"

#include <algorithm>
#include <cstring>

#include "app/display_mode.h"
#include "app/menu_bar.h"
#include "app/window_create.h"
#include "app/window_proc.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "platform/events.h"
#include "platform/window.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

namespace {

const int kSlotWindow = 105;
const int kSlotHideWindow = 106;
const int kSlotWindowInfo = 107;
const int kSubWindowDefaultSide = 128;
const int kGameSideMax = 8192;

// "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
const char kEmptyRootLayerText[] =
    "\x83\x54\x83\x43\x83\x59\x82\xaa 0x0 \x82\xcc\x83\x8c\x83\x43\x83\x84\x83\x5a\x83\x62\x83\x67\x82\xf0"
    "\x95\x5c\x8e\xa6\x91\xce\x8f\xdb\x82\xc9\x8e\x77\x92\xe8\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xcd"
    "\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// Argument id's value through its low 32 bits, as the window commands use them.
int32_t Arg32(int id, int32_t dflt) { return (int32_t)(uint32_t)(uint64_t)ArgInt(id, dflt); }

// Reports a value the command does not take (fatal) and returns -1.
int8_t RefuseValue(int slot, int id, int64_t value)
{
    ReportScriptError(kErrWindowArgValue, kFatal, CommandNameOf(slot), CommandArgNameOf(slot, id), value);
    return -1;
}

// The window number of id 0 (0 when absent); -1 after reporting one outside
// 0..3, before any record is touched.
int WindowNumberArg(int slot)
{
    int64_t n = ArgInt(0, 0);
    if (n < 0 || n >= kWindowCount) {
        RefuseValue(slot, 0, n);
        return -1;
    }
    return (int)n;
}

int WindowExists(const WindowRecord *rec)
{
    return gWindowStates[rec->index] == WINDOW_STATE_CREATED && WindowHandleIndex(rec) >= 0 &&
        PlatWindowExists(WindowHandleIndex(rec));
}

// Gives the window a client area of w x h, its top-left corner kept.
void SizeClientKeepingCorner(int win, int32_t w, int32_t h)
{
    // The outer rectangle is the wanted client size plus the frame's extra width and height,
    // placed at the current x and y. For example, a 640 x 480 client with a 16 x 39 frame gives a
    // 656 x 519 window at the old corner. When the current rectangle cannot be read, the window is
    // left alone.
    PlatRect r;
    int32_t extraW = 0, extraH = 0;
    if (PlatWindowGetRect(win, &r) < 0)
        return;
    GetWindowFrameSize(win, &extraW, &extraH);
    PlatRect to = {r.x, r.y, w + extraW, h + extraH};
    PlatWindowSetRect(win, &to);
}

// Ids 9 and 10: a client width (or height) for the window, the other side
// by the game's aspect.
void ApplyClientSide(WindowRecord *rec, int win, int id)
{
    // The other side follows the game size in rec, not the current client. For example, with a 640
    // x 480 game, id 9 = 800 and a 1920-wide screen, w is 800 and h is 480 * 800 / 640 = 600. With
    // id 9 = 2500, w is clamped to 1920 and h becomes 1440. A screen side of 0 or less means no
    // clamp.
    int32_t value = Arg32(id, 0);
    int32_t w, h;
    if (id == 9) {
        if (rec->width <= 0)
            return;  // no aspect to follow
        w = std::min(value, gScreenSize.w > 0 ? gScreenSize.w : value);
        h = (int32_t)MulDivOr(rec->height, w, rec->width, 0);
    } else {
        if (rec->height <= 0)
            return;
        h = std::min(value, gScreenSize.h > 0 ? gScreenSize.h : value);
        w = (int32_t)MulDivOr(rec->width, h, rec->height, 0);
    }
    // A zero or negative argument, or a zero result from the scaling, leaves the window as it is.
    if (w <= 0 || h <= 0)
        return;
    SizeClientKeepingCorner(win, w, h);
    PlatWindowInvalidate(win);
}

// The layer node of a path argument (kErrLayerNotFound when there is none);
// null after a reported failure.
ObjectNode *FindPathArg(int id, int mode, char *path)
{
    // A failed path resolution has already been reported, so it returns null without a second
    // report.
    if (ResolveObjectPath(path, ArgText(id), gLayerContext, 0) < 0)
        return nullptr;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, mode);
    // LookupObject also needs a payload; the report names the window command whichever id was
    // looked up.
    if (!node || (mode == LookupObject && !node->payload)) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(kSlotWindow), path);
        return nullptr;
    }
    return node;
}

void MarkRootWhollyDirty(WindowRecord *rec)
{
    // Does nothing when the window has no root, or the root has no layer payload.
    if (rec->rootLayer && rec->rootLayer->payload)
        MarkLayerWhollyDirty((LayerObject *)rec->rootLayer->payload);
}

// Id 21: the layer group the window shows.
int8_t SetRootLayer(WindowRecord *rec)
{
    char path[kObjectPathMax];
    if (ResolveObjectPath(path, ArgText(21), gLayerContext, 0) < 0)
        return -1;
    // The old root's shown flag is cleared before the new one is looked up.
    if (rec->rootLayer && rec->rootLayer->payload)
        ((LayerObject *)rec->rootLayer->payload)->shownByWindow = 0;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, LookupGroup);
    if (!node || !node->payload) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(kSlotWindow), path);
        return -1;
    }
    LayerObject *layer = (LayerObject *)node->payload;
    rec->rootLayer = node;
    layer->shownByWindow = 1;
    MarkLayerDirty(node);
    // A 0 x 0 group is marked dirty, then refused: the message is shown, the window loses its
    // root, the program is asked to quit, and -1 comes back.
    if (layer->width > 0 && layer->height > 0) {
        MarkLayerWhollyDirty(layer);
        return 0;
    }
    ShowMessageF("", kEmptyRootLayerText);
    rec->rootLayer = nullptr;
    gQuitRequested = 1;
    return -1;
}

// Id 22: the menu set the window's menu bar is built from.
int8_t SetMenuSet(WindowRecord *rec)
{
    // The name is cleared first. An empty text therefore leaves it empty, and the bar is still
    // rebuilt from that empty name.
    rec->menuSetName[0] = 0;
    const char *name = ArgText(22);
    if (name[0]) {
        char path[kObjectPathMax];
        if (ResolveObjectPath(path, name, gMenuContext, 0) < 0)
            return -1;
        BoundedCopyCp932(rec->menuSetName, sizeof rec->menuSetName, path);
    }
    return BuildWindowMenuBar(rec->menuSetName, rec) < 0 ? -1 : 0;
}

// Id 6: the window's place among the others.
int8_t ApplyZOrder(WindowRecord *rec, int win)
{
    int32_t z = Arg32(6, 0);
    // Place 3 means behind window 0, so window 0 cannot take it.
    if (rec->index == 0 && z == 3)
        return RefuseValue(kSlotWindow, 6, z);
    uint32_t flags = GetWindowStyle(win);
    // Every value except 1 drops the always-on-top style. Values outside 0..3 do only that.
    if (z != 1 && (flags & PLAT_WINDOW_TOPMOST))
        SetWindowStyle(win, flags & ~(uint32_t)PLAT_WINDOW_TOPMOST);
    switch (z) {
    case 0: SetWindowZOrder(win, PLAT_Z_TOP, 0); break;
    case 1: SetWindowStyle(win, flags | PLAT_WINDOW_TOPMOST); break;
    case 2: SetWindowZOrder(win, PLAT_Z_BOTTOM, 0); break;
    case 3: SetWindowZOrder(win, PLAT_Z_BEHIND, WindowHandleIndex(gWindows[0])); break;
    default: break;
    }
    return 0;
}

// Id 14: restore, minimise, or minimise and hide.
void ApplyShowState(WindowRecord *rec, int win)
{
    // Only reached when id 14 is given. Any value but 0, 1 or 2 does nothing.
    switch (Arg32(14, -1)) {
    case 0:
        PlatWindowShow(win, PLAT_SHOW_RESTORE);
        // Restoring clears the maximised state, asks for a device reset and redraws at once
        // instead of waiting for the next frame.
        gMaximizeState.restorePending = 0;
        gWindowMaximized = 0;
        gDeviceResetRequested = 1;
        RedrawWindowNow(rec);
        break;
    case 1: PlatWindowShow(win, PLAT_SHOW_MINIMIZE); break;
    case 2:
        PlatWindowShow(win, PLAT_SHOW_MINIMIZE);
        PlatWindowShow(win, PLAT_SHOW_HIDE);
        break;
    default: break;
    }
}

// Id 25: the sizing border of window 0's frame option.
void ApplySizingBorder(int win)
{
    // The option is always window 0's, whichever window the command named. An unchanged value
    // returns early, so no device reset is asked for.
    uint8_t on = (uint8_t)Arg32(25, 0);
    if (on == gWindowFrameOptions[0])
        return;
    gWindowFrameOptions[0] = on;
    // In fullscreen only the option is stored. In a window, the frame sizes from before the style
    // change are saved first.
    if (!gFullscreen) {
        GetWindowFrameSize(win, &gMaximizeState.savedFrameExtraW, &gMaximizeState.savedFrameExtraH);
        gMaximizeState.frameStyleChanged = 1;
        uint32_t flags = GetWindowStyle(win);
        SetWindowStyle(win,
                       on ? (flags | PLAT_WINDOW_RESIZABLE) : (flags & ~(uint32_t)PLAT_WINDOW_RESIZABLE));
    }
    if (gGpuDrawing)
        gDeviceResetRequested = 1;
}

// Step 5: a sub-window (or a window 0 that is gone) is made, shown.
int8_t CreateWindowFor(WindowRecord *rec, int gameSizeTaken)
{
    rec->x = 0;
    rec->y = 0;
    // Without a game size taken, ids 7 and 8 give the size, and 128 each when absent.
    if (!gameSizeTaken) {
        rec->width = (int32_t)ArgInt(7, kSubWindowDefaultSide);
        rec->height = (int32_t)ArgInt(8, kSubWindowDefaultSide);
    }
    // A new window needs a title. An empty one becomes a single space.
    if (!ArgPos(1)) {
        ReportScriptError(kErrWindowNoTitle, kFatal, CommandNameOf(kSlotWindow));
        return -1;
    }
    const char *title = ArgText(1)[0] ? ArgText(1) : " ";
    BoundedCopyCp932(rec->title, sizeof rec->title, title);
    if (!CreateEngineWindow(rec, rec->title))
        return -1;
    // Only sub-windows are shown here.
    if (rec->index != 0)
        PlatWindowShow(WindowHandleIndex(rec), PLAT_SHOW_NORMAL);
    InitWindowRecord(rec, rec->title);
    // The window counts as created only after its record is set up.
    gWindowStates[rec->index] = WINDOW_STATE_CREATED;
    return 0;
}

// Ids 7 and 8: a new game size, from 1 to 8192 each.
int8_t TakeGameSize(WindowRecord *rec, int *taken, int32_t *oldW, int32_t *oldH)
{
    *oldW = rec->width;
    *oldH = rec->height;
    // Both ids are checked before anything is changed, so a bad value leaves the record untouched.
    // taken is set only while the window is neither fullscreen nor maximised.
    for (int id = 7; id <= 8; id++) {
        if (!ArgPos(id))
            continue;
        int64_t v = ArgInt(id, 0);
        if (v < 1 || v > kGameSideMax)
            return RefuseValue(kSlotWindow, id, v);
        *taken = !gFullscreen && !gWindowMaximized;
    }
    return 0;
}

// What CmdWindowInfo stores for one id; -1 when the window has no such value.
int64_t InfoValue(WindowRecord *rec, int win, int id)
{
    PlatWindowInfo info;
    // The return value of the info call is not checked.
    PlatWindowGetInfo(win, &info);
    switch (id) {
    case 3: return rec->opacity;
    case 4: return rec->visible;
    case 5: return rec->active;
    // Ids 7 and 8 also refresh the record's position from the outer rectangle. Ids not listed give
    // 0.
    case 7: rec->x = info.outer.x; return rec->x;
    case 8: rec->y = info.outer.y; return rec->y;
    case 10: return rec->width;
    case 11: return rec->height;
    case 12: return info.clientWidth;
    case 13: return info.clientHeight;
    case 14: return gMonitorDeviceIndex;
    case 15: return gFullscreen;
    case 16: return gWindowMaximized;
    default: return 0;
    }
}

// Ids 2 and 17 write their yes or no straight into an int64 or a double
// element; any other variable is refused.
void StoreYesNo(uint32_t var, int64_t element, int yes)
{
    // A double variable gets 1.0 or 0.0 and an int variable gets 1 or 0. Any other type is a fatal
    // assignment error.
    VariableRecord *v = GetVariableRecord(var);
    if (v && v->type == VAR_DOUBLE) {
        SetVarElementFromDouble(var, element, yes ? 1.0 : 0.0);
    } else if (v && v->type == VAR_INT) {
        SetNumberVarElement(var, element, yes ? 1 : 0);
    } else {
        ReportScriptError(kErrAssignType, kFatal);
    }
}

}  // namespace

// ---- Window operations -------------------------------------------------------------

void MoveWindowTo(int window, int x, int y) { PlatWindowSetPosition(window, x, y); }

uint32_t GetWindowStyle(int window)
{
    PlatWindowInfo info;
    // A window whose info cannot be read gives no flags (0).
    return PlatWindowGetInfo(window, &info) == 0 ? info.flags : 0;
}

void SetWindowStyle(int window, uint32_t flags) { PlatWindowSetStyle(window, flags); }

void SetWindowZOrder(int window, int place, int other) { PlatWindowSetZOrder(window, place, other); }

int FlashWindowTaskbar(int window, int intervalMs, int count)
{
    // The platform call takes the count before the interval.
    return PlatWindowFlash(window, count, intervalMs) < 0 ? -1 : 0;
}

// ---- Commands ---------------------------------------------------------------------

int8_t WindowFromArgs(void)
{
    // The window number is checked first, and the game size second, before any window is touched.
    int n = WindowNumberArg(kSlotWindow);
    if (n < 0)
        return -1;
    WindowRecord *rec = gWindows[n];
    if (!rec)
        return -1;
    int taken = 0;
    int32_t oldW, oldH;
    if (TakeGameSize(rec, &taken, &oldW, &oldH) < 0)
        return -1;
    int exists = WindowExists(rec);
    int win = WindowHandleIndex(rec);
    // Client sides apply only to an existing window that is neither fullscreen nor maximised.
    if (exists && !gFullscreen && !gWindowMaximized) {
        if (ArgPos(9))
            ApplyClientSide(rec, win, 9);
        if (ArgPos(10))
            ApplyClientSide(rec, win, 10);
    }
    if (taken) {
        // A side that is not given keeps the record's value. For example, a 640 x 480 game with id
        // 7 = 800 becomes 800 x 480.
        int32_t w = ArgPos(7) ? Arg32(7, 0) : rec->width;
        int32_t h = ArgPos(8) ? Arg32(8, 0) : rec->height;
        if (exists) {
            rec->width = w;
            rec->height = h;
            // The top-left corner stays; the client takes the new game size.
            if (w != oldW || h != oldH)
                SizeClientKeepingCorner(win, w, h);
        } else {
            rec->width = w;
            rec->height = h;
        }
    }
    // A missing window is made here, after the size is settled. Its handle is then read again,
    // because the one read before creation is not used.
    if (!exists) {
        if (CreateWindowFor(rec, taken) < 0)
            return -1;
        win = WindowHandleIndex(rec);
    }
    if (ArgPos(1)) {
        const char *title = ArgText(1)[0] ? ArgText(1) : " ";
        BoundedCopyCp932(rec->title, sizeof rec->title, title);
        PlatWindowSetTitle(win, rec->title);
    }
    if (ArgPos(2)) {
        // The record keeps the raw value, while the platform gets it clamped to 255, with 255 sent
        // as 256. For example, 300 is stored as 300 and sent as 256, while 128 is sent as 128.
        rec->opacity = (uint32_t)Arg32(2, 256);
        uint32_t alpha = std::min<uint32_t>(rec->opacity, 255);
        PlatWindowSetOpacity(win, alpha == 255 ? 256 : (int)alpha);
    }
    if (ArgPos(3)) {
        // Any value above 0 shows the window. The platform is called only on a change.
        uint8_t shown = Arg32(3, 0) > 0 ? 1 : 0;
        if (shown != rec->visible)
            PlatWindowShow(win, shown ? PLAT_SHOW_NORMAL : PLAT_SHOW_HIDE);
        rec->visible = shown;
    }
    if (ArgPos(4)) {
        // Each coordinate moves the window with the other one taken from the record.
        rec->x = Arg32(4, 0);
        MoveWindowTo(win, rec->x, rec->y);
    }
    if (ArgPos(5)) {
        rec->y = Arg32(5, 0);
        MoveWindowTo(win, rec->x, rec->y);
    }
    if (ArgPos(6) && ApplyZOrder(rec, win) < 0)
        return -1;
    if (ArgPos(16))
        rec->maximizeAllowed = (uint8_t)Arg32(16, 0);
    if (ArgPos(17))
        rec->minimizeAllowed = (uint8_t)Arg32(17, 0);
    if (ArgPos(18)) {
        int32_t mode = Arg32(18, 0);
        // The close-mode range is checked only for window 0.
        if (n == 0 && (mode < CLOSE_MODE_REPORT || mode > CLOSE_MODE_QUIT))
            return RefuseValue(kSlotWindow, 18, mode);
        rec->closeMode = (uint8_t)mode;
    }
    // The count comes from id 19 and the interval from id 20 (0 when absent). The result is
    // ignored.
    if (ArgPos(19))
        FlashWindowTaskbar(win, Arg32(20, 0), Arg32(19, 0));
    if (ArgPos(21) && SetRootLayer(rec) < 0)
        return -1;
    if (ArgPos(22) && SetMenuSet(rec) < 0)
        return -1;
    if (ArgPos(23)) {
        char path[kObjectPathMax];
        // A region failure returns 1, unlike the -1 of a failed lookup.
        ObjectNode *node = FindPathArg(23, LookupObject, path);
        if (!node)
            return -1;
        // The shape goes to window 0, whichever window was named.
        if (SetWindowRegionFromLayer(WindowHandleIndex(gWindows[0]), (LayerObject *)node->payload) < 0)
            return 1;
    }
    if (ArgPos(24)) {
        char path[kObjectPathMax];
        ObjectNode *node = FindPathArg(24, LookupObject, path);
        if (!node)
            return -1;
        // The drag region is a single global, set whichever window was named.
        gDragRegion = {1, (LayerObject *)node->payload, node};
    }
    // This comes after id 16, so when both are given outside fullscreen, id 12 decides.
    if (ArgPos(12) && !gFullscreen)
        // The desktop gives no maximise box of its own: the engine's flag
        // stands for it.
        rec->maximizeAllowed = Arg32(12, 0) == 1 ? 1 : 0;
    if (ArgPos(11) && Arg32(11, 0) == 1)
        PlatWindowRaise(win);
    // Fullscreen applies only to window 0. The root is repainted only when the mode call returns
    // nonzero.
    if (ArgPos(13) && n == 0 && SetFullscreenMode(Arg32(13, 0)))
        MarkRootWhollyDirty(rec);
    if (ArgPos(14))
        ApplyShowState(rec, win);
    // Id 15 toggles: it posts a restore when the window is maximised, and a maximise otherwise.
    if (ArgPos(15))
        PlatPostMessage(win, PLAT_MSG_SYSCOMMAND, gWindowMaximized ? PLAT_SC_RESTORE : PLAT_SC_MAXIMIZE, 0);
    if (ArgPos(25))
        ApplySizingBorder(win);
    return 0;
}

int8_t HideWindowFromArgs(void)
{
    // Without id 0 the command does nothing.
    if (!ArgPos(0))
        return 0;
    int64_t n = ArgInt(0, 0);
    // Window 0 gets its own fatal error before the range check.
    if (n == 0) {
        ReportScriptError(kErrHideMainWindow, kFatal, CommandNameOf(kSlotHideWindow),
                          CommandArgNameOf(kSlotHideWindow, 0), n);
        return -1;
    }
    if (WindowNumberArg(kSlotHideWindow) < 0)
        return -1;
    WindowRecord *rec = gWindows[n];
    // A window that does not exist is passed over quietly.
    if (rec && WindowExists(rec)) {
        PlatWindowShow(WindowHandleIndex(rec), PLAT_SHOW_HIDE);
        rec->visible = 0;
    }
    return 0;
}

int8_t WindowInfoFromArgs(void)
{
    int n = WindowNumberArg(kSlotWindowInfo);
    if (n < 0)
        return -1;
    // Id 1 is the destination, and ArgPos gives its index into the decoded variable and element
    // arrays.
    int dest = ArgPos(1);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    VariableRecord *v = GetVariableRecord(var);
    WindowRecord *rec = gWindows[n];
    // For a missing window, a text destination gets "" and any other gets 0.
    if (!rec || !WindowExists(rec)) {
        if (v && v->type == VAR_TEXT)
            SetStringVarElement(var, element, "");
        else
            SetNumberVarElement(var, element, 0);
        return gQuitRequested ? -1 : 0;
    }
    int win = WindowHandleIndex(rec);
    // Only the first id present in this order is answered, so id 16 wins over id 14 when both are
    // given.
    static const int kOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
    for (int id : kOrder) {
        if (!ArgPos(id))
            continue;
        if (id == 2) {
            StoreYesNo(var, element, 1);
        } else if (id == 17) {
            StoreYesNo(var, element, PlatWindowIsMinimized(win));
        } else if (id == 6) {
            // Id 6 writes the title only into a text variable. Any other destination is left as it
            // was.
            if (v && v->type == VAR_TEXT)
                SetStringVarElement(var, element, rec->title);
        } else {
            SetNumberVarElement(var, element, InfoValue(rec, win, id));
        }
        break;
    }
    // Returns -1 whenever a quit has been requested, even when the store itself succeeded.
    return gQuitRequested ? -1 : 0;
}

// A failed argument decode returns -1 without running the command.
int8_t CmdWindow(void) { return DecodeCommandArgs(kSlotWindow) != 0 ? -1 : WindowFromArgs(); }

int8_t CmdHideWindow(void) { return DecodeCommandArgs(kSlotHideWindow) != 0 ? -1 : HideWindowFromArgs(); }

int8_t CmdWindowInfo(void) { return DecodeCommandArgs(kSlotWindowInfo) != 0 ? -1 : WindowInfoFromArgs(); }

void RegisterWindowCommands(void)
{
    RegisterCommandHandler(kSlotWindow, CmdWindow);
    RegisterCommandHandler(kSlotHideWindow, CmdHideWindow);
    RegisterCommandHandler(kSlotWindowInfo, CmdWindowInfo);
}
