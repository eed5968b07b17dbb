// The engine's own message queue and window procedures.
//
// Message numbers, wParam and lParam follow the Windows conventions, so the
// window procedures read them as they would there: mouse positions packed as
// x | y << 16 (signed 16-bit each) in lParam, the wheel delta as the signed
// high word of wParam (120 per notch), sizes as w | h << 16, virtual-key
// numbers in wParam, system commands (SC_*) in wParam.
//
// Posted messages wait in one FIFO queue (thread-safe); PlatDispatchMessage
// hands a message to its window's procedure, and when the procedure answers
// PLAT_PROC_DEFAULT the platform carries out the default action
// (PlatDefWindowProc). Sent messages reach the procedure at once.
#pragma once
#include <cstdint>
#include <string>

#include "platform/sync.h"  // PLAT_WAIT_INFINITE

enum : uint32_t {
    PLAT_MSG_NULL = 0x0000,
    PLAT_MSG_DESTROY = 0x0002,
    PLAT_MSG_MOVE = 0x0003,      // lParam: client origin x | y << 16
    PLAT_MSG_SIZE = 0x0005,      // wParam: PLAT_SIZE_*; lParam: client w | h << 16
    PLAT_MSG_ACTIVATE = 0x0006,  // low word of wParam: PLAT_WA_*
    PLAT_MSG_PAINT = 0x000F,
    PLAT_MSG_CLOSE = 0x0010,
    PLAT_MSG_QUIT = 0x0012,  // window -1; wParam: exit code
    PLAT_MSG_ERASEBKGND = 0x0014,
    PLAT_MSG_ACTIVATEAPP = 0x001C,    // wParam: 1 active, 0 inactive
    PLAT_MSG_GETMINMAXINFO = 0x0024,  // sent; lParam: PlatMinMaxInfo *
    PLAT_MSG_WINDOWPOSCHANGED = 0x0047,
    PLAT_MSG_DISPLAYCHANGE = 0x007E,
    PLAT_MSG_NCLBUTTONDOWN = 0x00A1,  // wParam: hit test (PLAT_HT_*); lParam: screen x | y << 16
    PLAT_MSG_NCLBUTTONUP = 0x00A2,
    PLAT_MSG_NCLBUTTONDBLCLK = 0x00A3,
    PLAT_MSG_KEYDOWN = 0x0100,  // wParam: virtual key; lParam: Windows key flags
    PLAT_MSG_KEYUP = 0x0101,
    PLAT_MSG_CHAR = 0x0102,
    PLAT_MSG_SYSKEYDOWN = 0x0104,
    PLAT_MSG_SYSKEYUP = 0x0105,
    PLAT_MSG_COMMAND = 0x0111,     // low word of wParam: menu or command id
    PLAT_MSG_SYSCOMMAND = 0x0112,  // wParam: PLAT_SC_* or a system-menu item id
    PLAT_MSG_GESTURE = 0x0119,
    PLAT_MSG_MOUSEMOVE = 0x0200,  // lParam: client x | y << 16; wParam: PLAT_MK_*
    PLAT_MSG_LBUTTONDOWN = 0x0201,
    PLAT_MSG_LBUTTONUP = 0x0202,
    PLAT_MSG_LBUTTONDBLCLK = 0x0203,
    PLAT_MSG_RBUTTONDOWN = 0x0204,
    PLAT_MSG_RBUTTONUP = 0x0205,
    PLAT_MSG_RBUTTONDBLCLK = 0x0206,
    PLAT_MSG_MBUTTONDOWN = 0x0207,
    PLAT_MSG_MBUTTONUP = 0x0208,
    PLAT_MSG_MBUTTONDBLCLK = 0x0209,
    PLAT_MSG_MOUSEWHEEL = 0x020A,  // signed high word of wParam: delta; lParam: screen x | y << 16
    PLAT_MSG_SIZING = 0x0214,      // sent; wParam: PLAT_WMSZ_*; lParam: PlatRect * (outer, adjustable)
    PLAT_MSG_EXITSIZEMOVE = 0x0232,
    PLAT_MSG_DROPFILES = 0x0233,  // wParam: drop handle (PlatDrop*)
    PLAT_MSG_MCINOTIFY = 0x03B9,
    PLAT_MSG_USER = 0x0400,
    PLAT_MSG_TRAY = 0x040A,  // wParam: icon id; lParam: mouse message
    PLAT_MSG_APP = 0x8000,
};

enum { PLAT_SIZE_RESTORED = 0, PLAT_SIZE_MINIMIZED = 1, PLAT_SIZE_MAXIMIZED = 2 };
enum { PLAT_WA_INACTIVE = 0, PLAT_WA_ACTIVE = 1, PLAT_WA_CLICKACTIVE = 2 };
enum : uint32_t {
    PLAT_SC_SIZE = 0xF000,
    PLAT_SC_MOVE = 0xF010,
    PLAT_SC_MINIMIZE = 0xF020,
    PLAT_SC_MAXIMIZE = 0xF030,
    PLAT_SC_CLOSE = 0xF060,
    PLAT_SC_KEYMENU = 0xF100,
    PLAT_SC_RESTORE = 0xF120,
    PLAT_SC_SCREENSAVE = 0xF140,
};
enum { PLAT_HT_CLIENT = 1, PLAT_HT_CAPTION = 2 };
enum {
    PLAT_MK_LBUTTON = 0x01,
    PLAT_MK_RBUTTON = 0x02,
    PLAT_MK_SHIFT = 0x04,
    PLAT_MK_CONTROL = 0x08,
    PLAT_MK_MBUTTON = 0x10
};
enum {
    PLAT_WMSZ_LEFT = 1,
    PLAT_WMSZ_RIGHT = 2,
    PLAT_WMSZ_TOP = 3,
    PLAT_WMSZ_TOPLEFT = 4,
    PLAT_WMSZ_TOPRIGHT = 5,
    PLAT_WMSZ_BOTTOM = 6,
    PLAT_WMSZ_BOTTOMLEFT = 7,
    PLAT_WMSZ_BOTTOMRIGHT = 8
};

struct PlatMessage {
    int window;        // 0..3; -1 for a message to no window (quit)
    uint32_t message;  // PLAT_MSG_*
    uint64_t wParam;
    int64_t lParam;
    uint32_t time;  // PlatClockMs() when posted
};

struct PlatPoint {
    int x, y;
};
struct PlatMinMaxInfo {
    PlatPoint maxSize, maxPosition, minTrackSize, maxTrackSize;
};

// Packing helpers, as LOWORD / HIWORD / GET_X_LPARAM do.
inline int64_t PlatMakeLParam(int lo, int hi)
{
    return (int64_t)(uint32_t)(((uint32_t)hi & 0xFFFFu) << 16 | ((uint32_t)lo & 0xFFFFu));
}
inline uint32_t PlatLoWord(uint64_t v) { return (uint32_t)(v & 0xFFFFu); }
inline uint32_t PlatHiWord(uint64_t v) { return (uint32_t)((v >> 16) & 0xFFFFu); }
inline int PlatSignedLo(uint64_t v) { return (int16_t)(v & 0xFFFFu); }
inline int PlatSignedHi(uint64_t v) { return (int16_t)((v >> 16) & 0xFFFFu); }

// A window procedure: handle the message and return PLAT_PROC_HANDLED with
// *result set, or return PLAT_PROC_DEFAULT for the default action.
enum { PLAT_PROC_HANDLED = 0, PLAT_PROC_DEFAULT = 1 };
typedef int (*PlatWindowProc)(const PlatMessage *msg, int64_t *result, void *user);
int PlatSetWindowProc(int index, PlatWindowProc proc, void *user);

// Thread-safe. Returns 0, or a negative number for a bad window index.
int PlatPostMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam);
int PlatPostQuit(int exitCode);
// A termination signal arrived (async-signal-safe to note): boxes waiting for
// a click close as if their default button were pressed, so that the run can
// go through its shutdown.
void PlatNoteTerminationSignal(void);
int PlatTerminationSignalled(void);
// Takes (remove = 1) or looks at (remove = 0) the oldest message after
// collecting what the operating system has. 1 when there was one, else 0.
int PlatPeekMessage(PlatMessage *out, int remove);
// Waits until a message is queued or timeoutMs passes (PLAT_WAIT_INFINITE
// waits for ever, except in the headless backend where nothing can arrive
// from outside: there it returns at once). 1 when a message is queued.
int PlatWaitMessage(uint32_t timeoutMs);
int PlatPendingMessageCount(void);
void PlatClearMessages(void);
// The frame step has counted frame `frame` (the first is 1): the headless
// backend posts the messages its answers file schedules up to it.
void PlatFrameBegun(uint64_t frame);

// A window under a modal question (the desktop's file chooser) takes no
// input, as a Windows owner window is disabled under a modal dialog: while
// its input is off, the mouse's buttons (on the caption too), moves and
// wheel, keys and typed characters posted for it are dropped, so that what
// the player did meanwhile never acts on the game afterwards; paints,
// sizes, moves, activation, drops and closing still arrive. Calls nest: off
// twice needs on twice. Thread-safe.
void PlatWindowInputOff(int window, int off);

// For backends: wait (real time) until the queue has a message; 1 when it
// has. Drop every queued message of a window (done when it is destroyed).
int PlatQueueWait(uint32_t timeoutMs);
void PlatDropWindowMessages(int window);

// Calls the window's procedure; a PLAT_PROC_DEFAULT answer (or no procedure)
// runs PlatDefWindowProc. Returns the result.
int64_t PlatDispatchMessage(const PlatMessage *msg);
// Delivers a message at once, as PlatDispatchMessage does.
int64_t PlatSendMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam);
// The default actions: close destroys the window; system commands close,
// minimise, maximise and restore; a caption double-click maximises or
// restores and Alt+F4 closes, both through a system command sent to the
// procedure first; everything else does nothing. Returns 0.
int64_t PlatDefWindowProc(const PlatMessage *msg);

// Dropped files: PLAT_MSG_DROPFILES carries a handle in wParam. The names
// are the native paths as given by the desktop, also offered in code page
// 932. PlatDropFinish frees the handle.
uint64_t PlatDropCreate(const char *const *utf8Paths, int count);  // backends and tests
int PlatDropCount(uint64_t drop);
int PlatDropName(uint64_t drop, int i, std::string *cp932);
int PlatDropNativeName(uint64_t drop, int i, std::string *utf8);
void PlatDropFinish(uint64_t drop);
