// The mouse-cursor command: the visibility modes, moving the cursor, and the
// system and layer cursors of window 0.
#include "app/cursor_command.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/cursor.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/layer_object.h"
#include "platform/input.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"

LayerCursor *gCustomCursor;

namespace {

// Argument positions of slot 69, as ArgPos, ArgInt and ArgText take them; CURSOR_LAYER is read as
// text, all the others as integers.
enum {
    CURSOR_MODE = 0,
    CURSOR_DELAY = 1,
    CURSOR_SHOW_ON_MOVE = 2,
    CURSOR_SHOW_ON_BUTTON = 3,
    CURSOR_SHOW_ON_WHEEL = 4,
    CURSOR_X = 5,
    CURSOR_Y = 6,
    CURSOR_SHAPE = 7,
    CURSOR_HOT_X = 8,
    CURSOR_HOT_Y = 9,
    CURSOR_LAYER = 10,
};

// "CURSOR CreateDIBSection エラー", "CURSOR CreateIconIndirect エラー"
const char kCursorBitmapFailed[] = "CURSOR CreateDIBSection \x83G\x83\x89\x81[";
const char kCursorMakeFailed[] = "CURSOR CreateIconIndirect \x83G\x83\x89\x81[";

// Window 0 shows the layer cursor (not a system shape set after it).
int sLayerCursorInUse;

// Modes 0, 1 and 2 hide the cursor, hide it after the auto-hide delay, or keep it shown; any other
// value, including the -1 that an empty mode argument yields, changes nothing.
void ApplyMode(WindowRecord *w0, int64_t mode)
{
    switch (mode) {
    case 0:
        // Only a shown cursor queues a hide, so hiding twice in a row queues it once.
        if (gCursorState.shown == 1) {
            gCursorState.pendingChange = CURSOR_CHANGE_HIDE;
            gCursorState.shown = 0;
        }
        w0->cursorHideRunning = 0;
        gCursorAutoHide.enabled = 0;
        break;
    case 1:
        // While window 0's own hide is running, the cursor is left hidden and auto-hide alone
        // brings it back.
        if (!w0->cursorHideRunning && gCursorState.shown == 0)
            ForceCursorVisible();
        gCursorAutoHide.enabled = 1;
        break;
    case 2:
        ForceCursorVisible();
        w0->cursorHideRunning = 0;
        gCursorAutoHide.enabled = 0;
        break;
    default: break;
    }
}

// Moves the cursor on one axis (0 x, 1 y) of window 0's client area to the
// value plus the picture's offset there; the other axis stays. The value is
// also the mouse position the scripts read, in game pixels unscaled.
void MoveCursor(WindowRecord *w0, int axis, int64_t value)
{
    // The current position is read first so that the axis not being moved keeps its place.
    int x = 0, y = 0;
    PlatCursorClientPos(0, &x, &y);
    if (axis == 0) {
        w0->mouseX = (int32_t)value;
        // Example: value 100 with gClientOffset.x 40 stores mouseX 100 and warps the cursor to
        // client x 140.
        x = (int)(int32_t)value + gClientOffset.x;
    } else {
        w0->mouseY = (int32_t)value;
        y = (int)(int32_t)value + gClientOffset.y;
    }
    PlatCursorWarpClient(0, x, y);
}

// The layer cursor of id 10. 0, or -1 after a resolver error.
int8_t ApplyLayerCursor(int hotX, int hotY)
{
    char path[kObjectPathMax];
    // A path the resolver rejects is the only error; a path that names no object returns 0 and
    // leaves the current cursor as it is.
    if (ResolveObjectPath(path, ArgText(CURSOR_LAYER), gLayerContext, 0) < 0)
        return -1;
    ObjectNode *node = gLayerRoot ? FindObjectByPath(gLayerRoot, path, LookupAny) : nullptr;
    if (!node)
        return 0;
    // Taken before the destroy below, so the arrow is set again only when a layer cursor was
    // actually showing.
    int hadCursor = gCustomCursor != nullptr && sLayerCursorInUse;
    DestroyLayerCursor(gCustomCursor);
    gCustomCursor = nullptr;
    const LayerObject *layer = (const LayerObject *)node->payload;
    LayerCursor *made =
        layer ? MakeCursorFromLayer(0, node, layer->width, layer->height, hotX, hotY) : nullptr;
    if (made) {
        // Four bytes per pixel with no row padding, the layout the copy in MakeCursorFromLayer
        // has.
        PlatPicture pic = {made->pixels, made->width, made->height, made->width * 4};
        if (PlatCursorSetPicture(0, &pic, made->hotX, made->hotY) == 0) {
            gCustomCursor = made;
            sLayerCursorInUse = 1;
            return 0;
        }
        ShowMessageF(nullptr, kCursorMakeFailed);
        DestroyLayerCursor(made);
    }
    // The old cursor is gone: window 0 shows the arrow rather than it.
    if (hadCursor)
        PlatCursorSetSystem(0, kCursorArrow);
    sLayerCursorInUse = 0;
    return 0;
}

}  // namespace

int CursorShapeOf(uint32_t value)
{
    static const int kShapes[] = {kCursorArrow,       kCursorIBeam,    kCursorWait,     kCursorCross,
                                  kCursorUpArrow,     kCursorSizeNwse, kCursorSizeNesw, kCursorSizeWe,
                                  kCursorSizeNs,      kCursorSizeAll,  kCursorNo,       kCursorHand,
                                  kCursorAppStarting, kCursorHelp};
    // The value indexes the table directly, so 1 gives the I-beam and 13 the help shape; 0 and
    // anything above 13 give the arrow.
    return value >= 1 && value <= 13 ? kShapes[value] : kCursorArrow;
}

LayerCursor *MakeCursorFromLayer(int, ObjectNode *node, int width, int height, int hotX, int hotY)
{
    if (!node)
        return nullptr;
    const LayerObject *layer = (const LayerObject *)node->payload;
    // A layer without pixels makes no cursor.
    if (!LayerHasImage(layer) || width != layer->width || height != layer->height)
        return nullptr;
    LayerCursor *c = (LayerCursor *)KtCalloc(1, sizeof(LayerCursor));
    uint8_t *pixels = (uint8_t *)KtMalloc((size_t)width * (size_t)height * 4);
    if (!c || !pixels) {
        std::free(c);
        std::free(pixels);
        ShowMessageF(nullptr, kCursorBitmapFailed);
        return nullptr;
    }
    std::memcpy(pixels, layer->pixels, (size_t)width * (size_t)height * 4);
    c->pixels = pixels;
    c->width = width;
    c->height = height;
    c->hotX = hotX;
    c->hotY = hotY;
    return c;
}

void DestroyLayerCursor(LayerCursor *cursor)
{
    if (cursor) {
        std::free(cursor->pixels);
        std::free(cursor);
    }
}

int8_t MouseCursorFromArgs(void)
{
    // With no window 0, every argument is ignored and the command succeeds.
    WindowRecord *w0 = gWindows[0];
    if (!w0)
        return 0;
    if (ArgPos(CURSOR_MODE))
        ApplyMode(w0, ArgInt(CURSOR_MODE, -1));
    if (ArgPos(CURSOR_DELAY))
        gCursorAutoHide.delayMs = (uint32_t)ArgInt(CURSOR_DELAY, 0);
    if (ArgPos(CURSOR_SHOW_ON_MOVE))
        w0->cursorShowOnMove = (uint8_t)ArgInt(CURSOR_SHOW_ON_MOVE, 0);
    if (ArgPos(CURSOR_SHOW_ON_BUTTON))
        w0->cursorShowOnButton = (uint8_t)ArgInt(CURSOR_SHOW_ON_BUTTON, 0);
    if (ArgPos(CURSOR_SHOW_ON_WHEEL))
        w0->cursorShowOnWheel = (uint8_t)ArgInt(CURSOR_SHOW_ON_WHEEL, 0);
    if (ArgPos(CURSOR_X))
        MoveCursor(w0, 0, ArgInt(CURSOR_X, 0));
    if (ArgPos(CURSOR_Y))
        MoveCursor(w0, 1, ArgInt(CURSOR_Y, 0));
    // A system shape replaces a layer cursor, so a later failed layer cursor does not reset window
    // 0 to the arrow.
    if (ArgPos(CURSOR_SHAPE)) {
        PlatCursorSetSystem(0, CursorShapeOf((uint32_t)ArgInt(CURSOR_SHAPE, 0)));
        sLayerCursorInUse = 0;
    }
    // The hotspot is cut to 16 bits: -1 becomes 65535, and 70000 becomes 4464.
    int hotX = (uint16_t)ArgInt(CURSOR_HOT_X, 0);
    int hotY = (uint16_t)ArgInt(CURSOR_HOT_Y, 0);
    if (ArgPos(CURSOR_LAYER))
        return ApplyLayerCursor(hotX, hotY);
    return 0;
}

// A decode failure returns -1 and leaves the cursor untouched.
int8_t CmdMouseCursor(void) { return DecodeCommandArgs(SLOT_MOUSE_CURSOR) != 0 ? -1 : MouseCursorFromArgs(); }

void RegisterCursorCommand(void) { RegisterCommandHandler(SLOT_MOUSE_CURSOR, CmdMouseCursor); }

void ResetLayerCursor(void)
{
    // The system cursor is not changed here; only the engine's copy and its flag are dropped.
    DestroyLayerCursor(gCustomCursor);
    gCustomCursor = nullptr;
    sLayerCursorInUse = 0;
}
