// The records of the four engine windows: position, game size, title, close
// mode, mouse and cursor state, the root and base layers they show. Their
// platform windows are made by app/window_create.cpp, their base layers by
// graphics/window_base_layer.cpp.
//
// Window 0 is the main game window made at start-up; windows 1 to 3 are
// sub-windows that scripts open. The platform window of record n is window n.
#pragma once
#include <cstdint>

struct ObjectNode;
struct LayerObject;

enum { kWindowCount = 4 };
enum { WINDOW_STATE_NONE = -1, WINDOW_STATE_CREATED = 1 };
enum { kWindowTitleSize = 263, kMenuSetNameSize = 256 };

// What the close command does to a window.
enum {
    CLOSE_MODE_REPORT = 0,   // tell the scripts (close request), keep the window
    CLOSE_MODE_CONFIRM = 1,  // ask, then quit
    CLOSE_MODE_QUIT = 2,     // quit
    CLOSE_MODE_WINDOW = 3,   // close this window, the engine goes on
};

// The device-independent bitmap header used to present a window's picture,
// followed by four zero bytes (44 bytes in all).
struct WindowBitmapHeader {
    uint32_t headerSize;  // 40
    int32_t width;
    int32_t height;        // positive: rows bottom-up
    uint16_t planes;       // 1
    uint16_t bitCount;     // 32
    uint32_t compression;  // 0: uncompressed
    uint32_t imageSize;
    int32_t xPixelsPerMeter;
    int32_t yPixelsPerMeter;
    uint32_t coloursUsed;
    uint32_t coloursImportant;
    uint8_t zero[4];
};

struct WindowRecord {
    uint32_t index;
    int32_t x, y;           // screen position kept by the window command
    int32_t width, height;  // game size: the size of the window's picture
    uint32_t opacity;       // 256 opaque
    uint8_t visible;
    uint8_t classRegistered;
    uint8_t closeMode;  // CLOSE_MODE_*
    uint8_t maximizeAllowed;
    uint8_t minimizeAllowed;
    char title[kWindowTitleSize];  // code page 932
    ObjectNode *rootLayer;
    LayerObject *baseLayer;
    char menuSetName[kMenuSetNameSize];
    uint8_t needsPresent;
    int32_t hwnd;  // platform window number + 1; 0 while there is none
    uint8_t active;
    int32_t mouseX, mouseY;      // game pixels
    uint8_t mouseOutside;        // outside the picture
    uint8_t mouseOutsideMargin;  // also outside the letterbox margin
    uint8_t cursorShowOnMove;
    uint8_t cursorShowOnButton;
    uint8_t cursorShowOnWheel;
    uint8_t cursorHideRunning;  // window 0: the auto-hide timer runs
    uint32_t cursorHideStart;
    WindowBitmapHeader bitmapHeader;
};

extern WindowRecord *gWindows[kWindowCount];
extern int32_t gWindowStates[kWindowCount];  // WINDOW_STATE_*

// The platform window number of a record, or -1 when it has none.
inline int WindowHandleIndex(const WindowRecord *rec) { return rec && rec->hwnd > 0 ? rec->hwnd - 1 : -1; }

// Allocates and constructs the four records (state -1). 0, or -1 when an
// allocation fails.
int CreateWindowRecords(void);
// Zero-fills the record and sets its number; clears the mouse-moved byte and
// the wheel delta of the input table.
void ConstructWindowRecord(WindowRecord *rec, uint32_t index);
// Prepares a record for use: bitmap header, title, defaults.
void InitWindowRecord(WindowRecord *rec, const char *title);
void InitWindowBitmapHeader(WindowRecord *rec);
