// Settings that the window procedures, window creation and the input step
// read but other modules set: the project settings' window options and title,
// the engine option for caption double-clicks, the Direct3D drawing flags, the
// drag region of borderless windows and the fullscreen menu strip flag.
//
// They are defined here, with their start-of-run values, until the module that
// owns one takes its definition over.
#pragma once
#include <cstdint>

struct LayerObject;
struct ObjectNode;

// Project settings: [0] non-zero gives window 0 a sizing border, [1] 0 makes
// window 0 a pop-up without caption, [2] unused.
extern uint8_t gWindowFrameOptions[3];
extern char gWindowTitle[264];             // code page 932; caption of the close box
extern uint8_t gCaptionDoubleClickOption;  // 1: a caption double-click is a script event
extern uint8_t gGpuDrawing;                // layers are drawn with Direct3D
extern uint8_t gDeviceResetRequested;      // the Direct3D device is made again next card frame
extern uint8_t gMenuStripOpen;             // the fullscreen menu strip is shown (1 at start)

// The borderless-window drag: a click on a non-black pixel of the drag layer
// drags the window.
struct DragRegion {
    uint8_t enabled;
    LayerObject *layer;
    ObjectNode *node;
};
extern DragRegion gDragRegion;
