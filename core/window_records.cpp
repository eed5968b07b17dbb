// The window records: allocation, construction and the defaults of a record.
#include "core/window_records.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/input_state.h"

// Slots start null; CreateWindowRecords allocates only the slots still null, so calling it again
// reuses each record and just reconstructs it.
WindowRecord *gWindows[kWindowCount] = {nullptr, nullptr, nullptr, nullptr};
int32_t gWindowStates[kWindowCount] = {WINDOW_STATE_NONE, WINDOW_STATE_NONE, WINDOW_STATE_NONE,
                                       WINDOW_STATE_NONE};

void ConstructWindowRecord(WindowRecord *rec, uint32_t index)
{
    // Zeroing leaves hwnd 0, so WindowHandleIndex gives -1 until a platform window is recorded;
    // visible, the title and the layer pointers start zeroed too.
    memset(rec, 0, sizeof(*rec));
    rec->index = index;
    gMouseMoved = 0;
    gWheelDelta = 0;
}

int CreateWindowRecords(void)
{
    for (int n = 0; n < kWindowCount; n++) {
        gWindowStates[n] = WINDOW_STATE_NONE;
        if (!gWindows[n]) {
            // On a failed allocation the loop returns at once: slots before n stay allocated and
            // constructed, and slots after n are not touched.
            gWindows[n] = (WindowRecord *)KtMalloc(sizeof(WindowRecord));
            if (!gWindows[n])
                return -1;
        }
        ConstructWindowRecord(gWindows[n], (uint32_t)n);
    }
    return 0;
}

void InitWindowBitmapHeader(WindowRecord *rec)
{
    memset(&rec->bitmapHeader, 0, sizeof(rec->bitmapHeader));
    rec->bitmapHeader.headerSize = 40;
    // Width and height are read from the record, so the game size must be stored before
    // InitWindowRecord, which calls this first.
    rec->bitmapHeader.width = rec->width;
    rec->bitmapHeader.height = rec->height;
    rec->bitmapHeader.planes = 1;
    rec->bitmapHeader.bitCount = 32;
    rec->bitmapHeader.compression = 0;
}

void InitWindowRecord(WindowRecord *rec, const char *title)
{
    InitWindowBitmapHeader(rec);
    BoundedCopyCp932(rec->title, sizeof(rec->title), title ? title : "");
    // Window 0 keeps the visible value 0 from construction; only sub-windows start visible.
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
