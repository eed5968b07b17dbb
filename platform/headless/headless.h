// The headless backend: windows, dialogs, display and input kept in memory,
// deterministic, and driven by tests. Tests read what the engine showed
// through the copies below and set the answers and devices beforehand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/backend.h"

enum { HEADLESS_BLIT = 0, HEADLESS_STRETCH = 1, HEADLESS_FILL = 2 };
struct HeadlessBlit {
    int kind;        // HEADLESS_*
    PlatRect src;    // as requested (fill: unused)
    PlatRect dst;    // as requested (blit: the source size at the offset)
    uint32_t color;  // fill colour
};

// A menu model as the backend keeps it (text UTF-8).
struct HeadlessMenuItem {
    std::string text;
    uint32_t id;
    uint32_t flags;  // PLAT_MENU_*
    int depth;
};

struct HeadlessWindow {
    int exists;
    std::string title;  // UTF-8
    uint32_t flags;     // PLAT_WINDOW_*
    int x, y;           // outer position
    int clientW, clientH;
    int shown, minimized, maximized, active, fullscreen;
    int opacity, acceptDrops;
    int hasRegion;                 // shaped: only `region` shows
    std::vector<PlatRect> region;  // client rectangles
    int minW, minH, maxW, maxH;
    int normalX, normalY, normalW, normalH;  // the place to restore to
    int cursorShape;                         // IDC_* number, -2 for a picture
    std::vector<uint8_t> cursorPicture;      // BGRA of the picture cursor
    int cursorPictureW, cursorHotX, cursorHotY;
    std::vector<uint8_t> surface;    // clientW x clientH BGRA, alpha always 255
    std::vector<uint8_t> presented;  // the surface at the last present
    // Where the surface was written since the last present (w 0: nowhere),
    // and whether the overlays were drawn into `presented` at that present:
    // the next present swaps the two and copies back only what changed.
    PlatRect drawnSincePresent;
    int presentedHasOverlay;
    // 1 while the surface is lent to `presented`: the present that found no
    // earlier picture to swap with gave its buffer away, and the surface,
    // equal to it, takes a copy only when it is next written or presented.
    int surfaceLent;
    int presentedW, presentedH;
    uint32_t presentedFrame;
    int presentCount;
    std::vector<HeadlessBlit> blitLog;  // since the last PlatHeadlessClearBlitLog
    int hasMenuBar;
    std::vector<HeadlessMenuItem> menuBar;
    uint64_t drawnInto;  // the foreign window it draws into (PlatWindowDrawInto), or 0
};
extern HeadlessWindow gHeadlessWindows[PLAT_WINDOW_COUNT];

enum {
    HEADLESS_BOX_MESSAGE = 0,
    HEADLESS_BOX_ERROR = 1,
    HEADLESS_BOX_INPUT = 2,
    HEADLESS_BOX_MENU = 3,
    HEADLESS_BOX_FILE = 4,
    HEADLESS_BOX_FOLDER = 5,
    HEADLESS_BOX_TEXT = 6,  // the text dialog (platform/text_entry.h)
};
struct HeadlessBox {
    int kind;  // HEADLESS_BOX_*
    int owner;
    std::string caption;     // UTF-8
    std::string text;        // UTF-8 (input box: the prompt; menu: item texts, one a line)
    uint32_t type;           // message box type; error dialog: the edit button state
    int answer;              // what the box returned
    std::string answerText;  // input box, file and folder choosers
    int editPresses;         // error dialog: times Edit was pressed; input box: Escapes refused
};
extern std::vector<HeadlessBox> gHeadlessBoxes;

// Start again: no windows, no boxes, no queued answers, default devices,
// an empty message queue. The run report is left alone.
void PlatHeadlessReset(void);

// Copies, safe while other threads use the backend.
int PlatHeadlessGetWindow(int index, HeadlessWindow *out);
int PlatHeadlessBoxCount(void);
int PlatHeadlessGetBox(int i, HeadlessBox *out);
void PlatHeadlessClearBlitLog(int index);

// Answers, taken in order by the boxes and dialogs that come:
// message box: PLAT_ID* (one that the box does not offer gives its default:
// OK, or Yes); error dialog: PLAT_ERRDLG_EDIT presses Edit (when enabled)
// and takes the next answer, anything else ends it; input box: answers
// other than PLAT_IDOK are Escapes it refuses, then one PLAT_IDOK closes it;
// file and folder choosers: PLAT_IDOK or PLAT_IDCANCEL; popup menu: the
// chosen id.
// Without an answer: OK / Yes / Exit / menu dismissed; the input box keeps
// its initial text; the choosers answer OK when a text is queued, else Cancel.
void PlatHeadlessQueueAnswer(int answer);
void PlatHeadlessQueueText(const char *utf8);  // input box text, chosen path

// The answers file (KOTAVE_ANSWERS), one instruction a line, in order:
// "answer N" queues an answer, "text UTF-8" a text (the rest of the line),
// "post FRAME WINDOW MESSAGE WPARAM LPARAM" posts an engine message when the
// frame step reaches frame FRAME (numbers decimal or 0x hex); blank lines
// and lines starting with "#" are passed over. 0, or -1 with the line and
// the reason in *problem and nothing queued.
int PlatHeadlessLoadAnswers(const char *path, std::string *problem);

// The fullscreen menu strip (platform/menu_bar.h).
struct HeadlessMenuStrip {
    int exists, shown;
    int owner, width, height;
    std::vector<HeadlessMenuItem> menu;
};
int PlatHeadlessGetMenuStrip(HeadlessMenuStrip *out);
// The player chooses the item with this id in window's bar (window -1: the
// strip's): 0 when the bar holds it enabled and the command was delivered,
// else -1 and nothing happens.
int PlatHeadlessChooseMenuItem(int window, uint32_t id);
// A model as one text, an item a line, two spaces a level deeper, with the
// marks "[sub]", "[grey]", "[check]" and "---" for a separator: what tests
// compare.
std::string PlatHeadlessMenuText(const std::vector<HeadlessMenuItem> &items);

// The tray icon (platform/tray.h).
struct HeadlessTray {
    int shown;
    int owner;
    uint32_t iconId, callbackMessage;
    int programIcon;                     // the program's own icon, not a picture
    std::vector<uint8_t> icon;           // 16 x 16 BGRA when not the program's
    std::string tip;                     // UTF-8
    int adds, modifies;                  // calls of each kind while shown
    std::vector<HeadlessMenuItem> menu;  // the exported menu
};
void PlatHeadlessGetTray(HeadlessTray *out);
// The player clicks the icon: posts the tray message with the mouse message
// (PLAT_MSG_LBUTTONDOWN, PLAT_MSG_RBUTTONUP, ...) to the owner. -1 when no
// icon is shown.
int PlatHeadlessTrayClick(uint32_t mouseMessage);

// Devices. The default is one 1920 x 1080 monitor at 0, 0 with a work area
// of 1920 x 1040, 32 bits at 60 Hz, no keys, no joysticks, cursor at 0, 0.
void PlatHeadlessSetMonitors(const PlatMonitor *monitors, int count);
void PlatHeadlessSetDisplayModes(const PlatDisplayMode *modes, int count);
// Exclusive fullscreen fails (PLAT_ERR) while this is on: the display
// refuses the mode change. A mode change squeezes the other windows into
// the new desktop; leaving exclusive fullscreen, or destroying the window,
// gives the desktop's mode back.
void PlatHeadlessRefuseModeChanges(int on);
// Other programs' windows (none by default), as the platform lists them.
void PlatHeadlessSetOtherWindows(const PlatOtherWindow *windows, int count);
void PlatHeadlessGetOtherWindows(std::vector<PlatOtherWindow> *out);
// The engine windows from the top of the stacking order down (topmost
// windows first).
void PlatHeadlessStackingOrder(std::vector<int> *out);
// Calls no window keeps a trace of, one line each in order: "fullscreen N
// off|desktop|exclusive WxH", "zorder N top|bottom|behind M", "flash N COUNT
// INTERVAL", "region N COUNT".
void PlatHeadlessCallLog(std::vector<std::string> *out);
void PlatHeadlessSetKey(int vk, int down);
void PlatHeadlessSetMouseButtons(uint32_t buttons);  // also keys 1, 2 and 4
void PlatHeadlessSetCursorScreen(int x, int y);
void PlatHeadlessSetJoystickCount(int count);
void PlatHeadlessSetJoystick(int i, const PlatJoystickState *state);  // nullptr: unreadable
int PlatHeadlessCursorShown(void);
int PlatHeadlessScreenSaverAllowed(void);

// Sound. The device renders up to the clock before every buffer call; these
// let tests keep its output, fail its calls and look at its buffers.
// audioOpen fails with `result` (a PLAT_AUDIO_ERR_*) while it is not 0;
// kinds for PlatHeadlessAudioFail are the mixer's PLAT_AUDIO_FAIL_CREATE,
// _LOCK and _POSITION (platform/audio/mixer.h): the next `count` calls fail.
// The capture is interleaved 16-bit stereo at 44,100 Hz from the moment
// capturing starts.
// One output and one input device, "Headless Output" and "Headless Input",
// 44,100 Hz 16-bit stereo.
int HeadlessAudioDeviceCount(int capture);
int HeadlessAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out);
void PlatHeadlessAudioSetOpenResult(int result);
void PlatHeadlessAudioCapture(int on);
void PlatHeadlessAudioTakeCapture(std::vector<int16_t> *out);  // renders up to now first
void PlatHeadlessAudioFail(int kind, int count);
int PlatHeadlessAudioBufferCount(void);
PlatSoundBuffer *PlatHeadlessAudioBuffer(int i);  // in creation order

// The screen saver's preview (platform/preview.h). Windows of another
// program are those a test declares; a preview fills its parent, and ends
// when the test destroys the parent. The record stays after it ended.
struct HeadlessPreview {
    int exists;      // a preview was made
    int ended;       // and has ended
    int parentGone;  // its parent was destroyed
    uint64_t parent;
    int width, height;             // the parent's client size
    std::vector<uint8_t> surface;  // what the preview shows, BGRA top-down
    int draws;
};
void PlatHeadlessAddForeignWindow(uint64_t id, int w, int h);
void PlatHeadlessDestroyForeignWindow(uint64_t id);
int PlatHeadlessGetPreview(HeadlessPreview *out);  // 0 when a preview was made
int HeadlessPreviewCreate(uint64_t parent);
int HeadlessPreviewDraw(const PlatPicture *pic);
int HeadlessPreviewWait(void);
void HeadlessPreviewDestroy(void);
void HeadlessPreviewReset(void);
// A window of index `index` made later is the foreign window `foreign`
// (declared with PlatHeadlessAddForeignWindow); what it is for an index.
int HeadlessWindowDrawInto(int index, uint64_t foreign);
uint64_t HeadlessDrawnInto(int index);

// The backend's parts, filled into its table by headless_backend.cpp.
int HeadlessWindowCreate(const PlatWindowDesc *desc);
int HeadlessWindowDestroy(int index);
int HeadlessWindowShow(int index, int how);
int HeadlessWindowGetInfo(int index, PlatWindowInfo *out);
int HeadlessWindowSetTitle(int index, const char *utf8);
int HeadlessWindowSetClientSize(int index, int w, int h);
int HeadlessWindowSetRect(int index, const PlatRect *outer);
int HeadlessWindowGetFrameExtents(int index, PlatFrameExtents *out);
int HeadlessFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out);
int HeadlessWindowSetStyle(int index, uint32_t flags);
int HeadlessWindowSetOpacity(int index, int opacity);
int HeadlessWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH);
int HeadlessWindowRaise(int index);
int HeadlessWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode);
int HeadlessWindowAcceptDrops(int index, int on);
int HeadlessWindowSetZOrder(int index, int place, int other);
int HeadlessWindowFlash(int index, int count, int intervalMs);
int HeadlessWindowSetRegion(int index, const PlatRect *rects, int count);
int HeadlessWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY);
int HeadlessWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst);
int HeadlessWindowFillRect(int index, const PlatRect *rect, uint32_t bgra);
int HeadlessWindowPresent(int index, uint32_t frame);
int HeadlessWindowSurface(int index, PlatPicture *out);
void HeadlessWindowsReset(void);

int HeadlessMessageBox(int owner, const char *caption, const char *text, uint32_t type);
int HeadlessErrorDialog(const PlatErrorDialogDesc *desc);
int HeadlessInputBox(int owner, const char *caption, const char *prompt, const char *initial, int maxBytes,
                     std::string *answer);
int HeadlessPopupMenu(int owner, const PlatMenuItem *items, int count, int screenX, int screenY);
int HeadlessChooseFile(int owner, int save, const char *title, const char *filter, const char *initial,
                       std::string *path);
int HeadlessChooseFolder(int owner, const char *title, const char *initial, std::string *path);
void HeadlessDialogsReset(void);
void HeadlessFrameBegun(uint64_t frame);  // posts what the answers file schedules by then
void HeadlessAnswersReset(void);

int HeadlessWindowSetMenuBar(int index, const PlatMenuItem *items, int count);
int HeadlessMenuStripCreate(int owner, int width, int height);
int HeadlessMenuStripSetMenu(const PlatMenuItem *items, int count);
int HeadlessMenuStripShow(int on);
void HeadlessMenuStripDestroy(void);
void HeadlessMenusReset(void);
int HeadlessTrayIconSet(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon,
                        const char *tip, int add);
int HeadlessTrayIconRemove(void);
int HeadlessTraySetMenu(const PlatMenuItem *items, int count);
void HeadlessCopyMenu(const PlatMenuItem *items, int count, std::vector<HeadlessMenuItem> *out);

int HeadlessMonitorCount(void);
int HeadlessMonitorGet(int i, PlatMonitor *out);
int HeadlessDisplayModeCurrent(int monitor, PlatDisplayMode *out);
int HeadlessDisplayModeCount(int monitor);
int HeadlessDisplayModeGet(int monitor, int i, PlatDisplayMode *out);
int HeadlessScreenSaverAllow(int on);
int HeadlessKeyboardSnapshot(uint8_t keys[256]);
uint32_t HeadlessMouseButtons(void);
int HeadlessCursorScreenPos(int *x, int *y);
int HeadlessCursorWarpScreen(int x, int y);
int HeadlessCursorShow(int on);
int HeadlessCursorSetSystem(int index, int shape);
int HeadlessCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY);
int HeadlessJoystickCount(void);
int HeadlessJoystickRead(int i, PlatJoystickState *out);
void HeadlessDevicesReset(void);
// headless_desktop.cpp
int HeadlessOtherWindowsList(std::vector<PlatOtherWindow> *out);
int HeadlessOtherWindowPlace(const PlatOtherWindow *place);
// Sets the mode of monitor 0 (nullptr: its desktop mode again); PLAT_ERR
// while mode changes are refused.
int HeadlessChangeMode(const PlatDisplayMode *mode);
int HeadlessChangedMode(PlatDisplayMode *out);  // 1 and the mode while one is set
void HeadlessLogCall(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void HeadlessDesktopReset(void);
// headless_clipboard.cpp: the clipboard is a string in memory, without text
// at start and after a reset
int HeadlessClipboardSetText(const char *utf8);
int HeadlessClipboardGetText(std::string *utf8);
void HeadlessClipboardReset(void);

// The edit field (platform/text_entry.h). Its text is what the engine set,
// or, when a text is queued (PlatHeadlessQueueText, "text" in the answers
// file), what the player typed: a read takes the next queued text.
struct HeadlessEditField {
    int exists;
    int owner;
    PlatRect rect;
    int maxChars;
    std::string text;  // UTF-8
    int focused;
    int focusMessages;  // focus and unfocus messages the field received
};
int PlatHeadlessGetEditField(HeadlessEditField *out);
int HeadlessEditFieldCreate(int owner, const char *text, const PlatRect *rect, int maxChars);
int HeadlessEditFieldDestroy(void);
int HeadlessEditFieldSetText(const char *text);
int HeadlessEditFieldGetText(std::string *text);
int HeadlessEditFieldFocus(int on);
// The text dialog: a box of kind HEADLESS_BOX_TEXT; the next answer
// (PLAT_IDOK without one) and the next text (the initial text without one).
int HeadlessTextDialog(int owner, const char *caption, const char *initial, int maxChars,
                       std::string *answer);
int HeadlessAudioOpen(void);
void HeadlessAudioClose(void);
void HeadlessAudioReset(void);  // closes the device, forgets the settings above
// The work area of the primary monitor (for centring and maximising).
PlatRect HeadlessPrimaryWorkArea(void);
PlatRect HeadlessMonitorRectAt(int x, int y);
