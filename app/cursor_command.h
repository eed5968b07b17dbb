// The mouse-cursor command (slot 69): hidden, hidden after a pause or always
// shown; the auto-hide delay and what shows it again; moving it; a system
// shape or a cursor drawn from a layer for window 0.
#pragma once
#include <cstdint>

struct ObjectNode;

enum { SLOT_MOUSE_CURSOR = 69 };

// The system shapes by the Windows IDC_* numbers.
enum {
    kCursorArrow = 32512,
    kCursorIBeam = 32513,
    kCursorWait = 32514,
    kCursorCross = 32515,
    kCursorUpArrow = 32516,
    kCursorSizeNwse = 32642,
    kCursorSizeNesw = 32643,
    kCursorSizeWe = 32644,
    kCursorSizeNs = 32645,
    kCursorSizeAll = 32646,
    kCursorNo = 32648,
    kCursorHand = 32649,
    kCursorAppStarting = 32650,
    kCursorHelp = 32651,
};

// A cursor made from a layer: its own copy of the pixels (BGRA, alpha gives
// the transparency) and the hotspot.
struct LayerCursor {
    uint8_t *pixels;
    int32_t width, height;
    int32_t hotX, hotY;
};
extern LayerCursor *gCustomCursor;

// The shape of a script's shape number (1-13; any other is the arrow).
int CursorShapeOf(uint32_t value);
// A copy of the node's layer as a cursor, or null: no node, a layer without
// pixels, or no memory (with its message box).
LayerCursor *MakeCursorFromLayer(int window, ObjectNode *node, int width, int height, int hotX, int hotY);
void DestroyLayerCursor(LayerCursor *cursor);

int8_t CmdMouseCursor(void);
int8_t MouseCursorFromArgs(void);  // tests

// Puts the handler of slot 69 into the command table (start-up).
void RegisterCursorCommand(void);
// No layer cursor (tests, shutdown).
void ResetLayerCursor(void);
