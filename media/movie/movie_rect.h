// What the window movie and the Flash window share: their rectangle
// arguments (x, y, width and height in window 0's game coordinates), the
// sizes they scale by, and the window and files they open.
#pragma once
#include <cstdint>

// A rectangle in window 0's client coordinates.
struct MovieRect {
    int32_t x, y, w, h;
};

// The four fields x, y, width, height of a rectangle record, set by the
// arguments ids first..first + 3 of the command being run.
struct RectArgFields {
    int32_t *fields[4];
    int firstId;
};
// Each given argument combined with its field by its assignment operator.
void ApplyRectArgs(const RectArgFields &r);
// A new file: the arguments left out take 0 for x and y and window 0's game
// size for the width and height.
void DefaultMissingRectArgs(const RectArgFields &r);

// Window 0's game size, 0 x 0 without window 0.
int64_t GameWidth(void);
int64_t GameHeight(void);
// v x part / whole, the plain value when the game size is 0 (never a
// division by it).
int32_t ScaleToShown(int64_t v, int64_t part, int64_t whole);
// The rectangle after window 0 changed size (sx, sy: client over game
// size): the picture centred in the client area, the width and height
// scaled by the picture's size over the game size.
MovieRect RectAfterResize(int32_t x, int32_t y, int32_t w, int32_t h, double sx, double sy);

// The platform window of window 0 (0 when it has none).
int MovieHostWindow(void);
// A loose file of the game folder that opens for reading (code page 932).
bool OpensForReading(const char *name);
