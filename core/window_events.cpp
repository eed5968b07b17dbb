// The window events, the dropped-file list and the drag request.
#include "core/window_events.h"

#include <cstdlib>

#include "base/kt_assert.h"
#include "core/engine_lock.h"

WindowEvents gWindowEvents;
DroppedFileList gDroppedFiles = {0, nullptr};
DragRequest gDragRequest = {0, 0};

// Another thread may be reading the names: the list changes only under the lock.
static void FreeDroppedNames(void)
{
    KT_ASSERT(EngineLockHeld());
    if (gDroppedFiles.names) {
        for (uint32_t i = 0; i < gDroppedFiles.count; i++)
            free(gDroppedFiles.names[i]);
        free(gDroppedFiles.names);
    }
    gDroppedFiles.names = nullptr;
    gDroppedFiles.count = 0;
}

void ClearDroppedFiles(void)
{
    EngineLockGuard lock;
    FreeDroppedNames();
}
