// Screensaver mode: a single-file game that carries a picture in its
// appended data answers the command lines a desktop starts a screen saver
// with. "/p N" (and on X11 xscreensaver's "-window-id N") shows the picture
// in window N until that window goes; "/c" and a bare start show the
// version box; "/a N" (a password change) does nothing; anything else, "/s"
// among them, starts the game as a screen saver. xscreensaver's full run,
// "-root", starts it with window 0 drawn into the window xscreensaver names
// in $XSCREENSAVER_WINDOW; xscreensaver ends it with a termination signal. A switch is "/" or "-" and
// a letter in either case, and may carry more ("/c:1234").
#pragma once
#include <cstddef>
#include <cstdint>

// The preview: the parent window, the picture as the file gives it and as
// drawn (BGRA, top-down; none when the file holds no sound picture).
struct ScreensaverPreview {
    uint64_t parent;
    uint8_t previewing;
    uint8_t header[40];  // the picture file's BITMAPINFOHEADER
    int32_t width, height;
    uint8_t *pixels;  // width * 4 * height, or null
};
extern ScreensaverPreview gScreensaverPreview;

enum { SCREENSAVER_CREATE = 1, SCREENSAVER_PAINT = 2, SCREENSAVER_DESTROY = 3 };

// 0: the start goes on; -1: the command line was answered (the instance
// locks are released) and the process ends. argv[0] is the program.
int RunScreensaverCommandLine(int argc, char **argv);
// 0 when the preview stands in the parent window, 1 otherwise.
int CreateScreensaverPreview(void);
// What the preview does on its messages; 1 once it has ended.
int ScreensaverWindowProc(int message);
// The picture file from the program's appended data in a new buffer (the
// caller frees it), or null when it cannot be read whole from inside the
// appended data.
uint8_t *LoadScreensaverBitmap(uint32_t *size);
// Turns the picture file into gScreensaverPreview's pixels when it is what
// the preview can show: a 40-byte header, 24 bits, uncompressed, both sides
// above 0, every row inside the bytes. 0, or -1 (no pixels: black).
int DecodeScreensaverPicture(const uint8_t *file, size_t size);
void ReleaseScreensaverPreview(void);
