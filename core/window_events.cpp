// The window events, the dropped-file list and the drag request.
#include "core/window_events.h"

#include <cstdlib>

#include "core/engine_lock.h"
#include "platform/sync.h"

WindowEvents gWindowEvents;
DroppedFileList gDroppedFiles = {0, nullptr};
DragRequest gDragRequest = {0, 0};

void ClearDroppedFiles(void)
{
    if (gEngineLock)
        PlatLockEnter(gEngineLock);
    if (gDroppedFiles.names) {
        for (uint32_t i = 0; i < gDroppedFiles.count; i++)
            free(gDroppedFiles.names[i]);
        free(gDroppedFiles.names);
    }
    gDroppedFiles.names = nullptr;
    gDroppedFiles.count = 0;
    if (gEngineLock)
        PlatLockLeave(gEngineLock);
}
