// The engine's platform windows: made for a record with the engine window
// procedure and the record's base layer, and torn down with the records.
#include "app/window_create.h"

#include <cstdlib>
#include <cstring>

#include "app/window_proc.h"
#include "core/process_state.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/window_base_layer.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/window.h"

// Creates a platform window for a window record and tears every record down again.
// CreateEngineWindow builds the window description from the record's size and title, with the
// style from EngineWindowStyle. It then attaches EngineWindowProc with the record as user data,
// enables drops, sets the cursor and makes the record's base layer. Only when every step succeeds
// does gWindowStates mark the slot created. DestroyWindowRecords walks all kWindowCount slots and
// detaches the procedure before destroying each window, then frees the base layer and the record.
static const int kArrowCursor = 32512;

void DestroyWindowRecords(void)
{
    for (int n = 0; n < kWindowCount; n++) {
        WindowRecord *rec = gWindows[n];
        // The state is reset for every slot, empty ones included.
        gWindowStates[n] = WINDOW_STATE_NONE;
        if (!rec)
            continue;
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

// Only window 0 can be borderless, resizable or a tool window. Topmost applies to any window when
// gWindowFrameOptions[1] is 1 in screensaver mode. Example: window 2 with [1] at 0 gets only
// PLAT_WINDOW_CENTERED; window 0 with [1] at 2 and [0] at 0 gets PLAT_WINDOW_TOOL and
// PLAT_WINDOW_CENTERED.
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

int CreateEngineWindow(WindowRecord *rec, const char *title)
{
    int n = (int)rec->index;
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
    // hwnd stores the index plus one, leaving 0 for a record without a window, as OnCloseWindow
    // sets it.
    rec->hwnd = n + 1;
    PlatSetWindowProc(n, EngineWindowProc, rec);
    PlatWindowAcceptDrops(n, 1);
    PlatCursorSetSystem(n, kArrowCursor);
    if (n == 0)
        ApplyWindowTrackingLimits(rec);

    // A failure here returns 0 with gWindowStates left unchanged.
    if (CreateWindowBaseCg(n, rec->width, rec->height) != 0)
        return 0;
    gWindowStates[n] = WINDOW_STATE_CREATED;
    return 1;
}
