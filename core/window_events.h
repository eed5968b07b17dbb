// What the window procedures (app/window_proc.cpp) note for the rest of the
// engine: the window events scripts read and clear as system values, the
// files dropped on a window, and a borderless window's drag that the input
// step carries out.
#pragma once
#include <cstdint>

enum { kMaxDroppedFiles = 65536, kDroppedNameSize = 521 };

// Window events that scripts read and clear as system values. Frame gate
// (app/frame_loop.h): window procedures write them, the frame step reads them.
struct WindowEvents {
    uint64_t lastCommandId;
    uint32_t lastKey;
    uint32_t lastMouseButton;    // 1 left, 2 right, 4 middle
    uint8_t maximizeRequest;     // window number + 1
    uint8_t minimizeRequest;     // window number + 1
    uint8_t closeRequest;        // 1
    uint8_t captionDoubleClick;  // window number + 1
};
extern WindowEvents gWindowEvents;

// Dropped files (code page 932 names of 521-byte buffers, folders end in
// "\"), guarded by gEngineLock.
struct DroppedFileList {
    uint32_t count;
    char **names;
};
extern DroppedFileList gDroppedFiles;

// A drag of a borderless window asked for by a click on the drag layer,
// carried out by the input step (frame gate).
struct DragRequest {
    int32_t window;    // window number + 1; 0 none
    int64_t position;  // the click's lParam
};
extern DragRequest gDragRequest;

// Frees the dropped-file list (under gEngineLock).
void ClearDroppedFiles(void);
