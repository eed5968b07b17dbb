// Window records, platform window creation and the window base layers.
#include "app/windows.h"

#include <cstdlib>
#include <cstring>

#include "app/errors.h"
#include "app/input.h"
#include "app/process_entry.h"
#include "app/shared_settings.h"
#include "app/window_proc.h"
#include "base/cp932.h"
#include "graphics/image_buffer.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/object_records.h"

// Each slot is null until CreateWindowRecords allocates it and is set back to null by
// DestroyWindowRecords; the slot number is also the record's index.
WindowRecord *gWindows[kWindowCount] = {nullptr, nullptr, nullptr, nullptr};
int32_t gWindowStates[kWindowCount] = {WINDOW_STATE_NONE, WINDOW_STATE_NONE, WINDOW_STATE_NONE,
                                       WINDOW_STATE_NONE};

// Handed to PlatCursorSetSystem as the cursor every newly created window starts with.
static const int kArrowCursor = 32512;

// Zeroes every field, so any flag or pointer not set later in InitWindowRecord starts at 0; the
// shared mouse-move and wheel values are reset as well, on each call.
void ConstructWindowRecord(WindowRecord *rec, uint32_t index)
{
    memset(rec, 0, sizeof(*rec));
    rec->index = index;
    gMouseMoved = 0;
    gWheelDelta = 0;
}

// A second call reuses records that already exist and only allocates missing ones, but every
// record is zeroed again; each state is set back to none first. Returns -1 when an allocation
// fails.
int CreateWindowRecords(void)
{
    for (int n = 0; n < kWindowCount; n++) {
        gWindowStates[n] = WINDOW_STATE_NONE;
        if (!gWindows[n]) {
            gWindows[n] = (WindowRecord *)malloc(sizeof(WindowRecord));
            if (!gWindows[n])
                return -1;
        }
        ConstructWindowRecord(gWindows[n], (uint32_t)n);
    }
    return 0;
}

// Frees the pixel buffer and then the layer, and clears the pointer, so a second call or a record
// without a base layer does nothing.
void FreeWindowBaseCg(WindowRecord *rec)
{
    if (!rec || !rec->baseLayer)
        return;
    FreePictureBuffer(rec->baseLayer->ownPixels);
    free(rec->baseLayer);
    rec->baseLayer = nullptr;
}

void DestroyWindowRecords(void)
{
    for (int n = 0; n < kWindowCount; n++) {
        WindowRecord *rec = gWindows[n];
        gWindowStates[n] = WINDOW_STATE_NONE;
        if (!rec)
            continue;
        // A negative index means the record has no platform window to tear down.
        int win = WindowHandleIndex(rec);
        if (win >= 0) {
            // Torn down quietly: no destroy handling, no quit message.
            PlatSetWindowProc(win, nullptr, nullptr);
            PlatWindowDestroy(win);
        }
        FreeWindowBaseCg(rec);
        free(rec);
        gWindows[n] = nullptr;
    }
}

// 40-byte header, one plane, 32 bits per pixel, no compression; width and height are copied from
// the record, so they must be set before this is called.
void InitWindowBitmapHeader(WindowRecord *rec)
{
    memset(&rec->bitmapHeader, 0, sizeof(rec->bitmapHeader));
    rec->bitmapHeader.headerSize = 40;
    rec->bitmapHeader.width = rec->width;
    rec->bitmapHeader.height = rec->height;
    rec->bitmapHeader.planes = 1;
    rec->bitmapHeader.bitCount = 32;
    rec->bitmapHeader.compression = 0;
}

// Window 0 keeps the zeroed visible flag, while every other window starts visible; only window 0
// may be maximised.
void InitWindowRecord(WindowRecord *rec, const char *title)
{
    InitWindowBitmapHeader(rec);
    BoundedCopyCp932(rec->title, sizeof(rec->title), title ? title : "");
    if (rec->index != 0)
        rec->visible = 1;
    rec->opacity = 256;
    rec->closeMode = CLOSE_MODE_CONFIRM;
    rec->maximizeAllowed = rec->index == 0 ? 1 : 0;
    rec->minimizeAllowed = 1;
    rec->cursorShowOnMove = 1;
    rec->cursorShowOnButton = 1;
    rec->cursorShowOnWheel = 1;
}

// gWindowFrameOptions[1] picks the frame and gWindowFrameOptions[0] resizing. For example, window
// 0 with frame 2 and resizing on gets RESIZABLE, TOOL and CENTERED; window 0 with frame 0 gets
// BORDERLESS, TOOL and CENTERED; window 2 with frame 1 gets nothing but TOPMOST in screensaver
// mode.
uint32_t EngineWindowStyle(const WindowRecord *rec)
{
    uint32_t flags = 0;
    uint8_t framed = gWindowFrameOptions[1];
    if (rec->index == 0) {
        if (framed == 0)
            flags |= PLAT_WINDOW_BORDERLESS;
        else if (gWindowFrameOptions[0])
            flags |= PLAT_WINDOW_RESIZABLE;
    }
    if (framed == 1) {
        if (gScreensaverMode)
            flags |= PLAT_WINDOW_TOPMOST;
    } else if (rec->index == 0) {
        flags |= PLAT_WINDOW_TOOL;
    }
    if (rec->index == 0 || framed == 0)
        flags |= PLAT_WINDOW_CENTERED;
    return flags;
}

// Returns 1 on success and 0 on failure, unlike CreateWindowBaseCg, which returns 0 on success.
int CreateEngineWindow(WindowRecord *rec, const char *title)
{
    int n = (int)rec->index;
    // Set before creation is tried, so it stays set when creation fails.
    rec->classRegistered = 1;

    PlatWindowDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.index = n;
    desc.title = title ? title : rec->title;
    desc.clientWidth = rec->width;
    desc.clientHeight = rec->height;
    desc.x = 0;
    desc.y = 0;
    desc.flags = EngineWindowStyle(rec);
    if (PlatWindowCreate(&desc) < 0)
        return 0;
    // The handle is the window index plus one, so 0 keeps meaning no window.
    rec->hwnd = n + 1;
    // The record is handed back as the user pointer to every message for this window.
    PlatSetWindowProc(n, EngineWindowProc, rec);
    PlatWindowAcceptDrops(n, 1);
    PlatCursorSetSystem(n, kArrowCursor);
    if (n == 0)
        ApplyWindowTrackingLimits(rec);

    // When the base layer fails, the platform window stays but the state is not set to created.
    if (CreateWindowBaseCg(n, rec->width, rec->height) != 0)
        return 0;
    gWindowStates[n] = WINDOW_STATE_CREATED;
    return 1;
}

// 0 on success, 1 on failure, including an index out of range or a slot without a record. Any
// earlier base layer is freed first.
int CreateWindowBaseCg(int index, int32_t width, int32_t height)
{
    if (index < 0 || index >= kWindowCount || !gWindows[index])
        return 1;
    WindowRecord *rec = gWindows[index];
    FreeWindowBaseCg(rec);

    LayerObject *layer = (LayerObject *)calloc(1, sizeof(LayerObject));
    if (!layer) {
        ReportError(100010, 1);
        return 1;
    }
    layer->width = width;
    layer->height = height;
    layer->bufferWidth = width;
    layer->bufferHeight = height;
    layer->visible = 1;
    layer->opacity = 256;
    layer->maskThreshold = 256;
    layer->hasAlpha = 0;
    layer->saturation2 = 128;
    layer->colorBalance2 = 0x808080;
    // The layer is attached before its pixels are allocated; if that allocation fails it stays
    // with null pixels until FreeWindowBaseCg frees it.
    rec->baseLayer = layer;

    // Sizes come from scripts for sub-windows: checked before allocating.
    uint8_t *pixels = AllocPictureBuffer(width, height);
    if (!pixels)
        return 1;
    // ownPixels is what FreeWindowBaseCg frees; pixels is what drawing reads.
    layer->ownPixels = pixels;
    layer->pixels = pixels;
    return 0;
}

// The dirty rectangle is inclusive: a 640 by 480 layer gives 0,0 to 639,479.
void MarkLayerWhollyDirty(LayerObject *layer)
{
    if (!layer)
        return;
    layer->needsCompose = 1;
    layer->wholeDirty = 1;
    layer->dirtyRectValid = 1;
    layer->dirtyRect.left = 0;
    layer->dirtyRect.top = 0;
    layer->dirtyRect.right = (int64_t)layer->width - 1;
    layer->dirtyRect.bottom = (int64_t)layer->height - 1;
}
