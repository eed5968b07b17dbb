// Text of the engine's own widgets: UTF-8 lines drawn anti-aliased with
// FreeType in a Japanese sans-serif face that fontconfig finds (the IPA fonts
// that scripts/setup.sh installs), with fallback faces for characters the
// face lacks. The widgets draw into a UiCanvas: 32-bit pixels 0xAARRGGBB,
// rows top-down. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UiCanvas {
    uint32_t *pixels;
    int width, height;
};

// Opens the face at the given pixel size (the em height). 0, or -1 when no
// font can be found or opened. Calling it again with another size reopens.
int UiTextInit(int pixelSize);
void UiTextShutdown(void);
// The file of the main face, "" before UiTextInit.
const char *UiTextFontFile(void);

// Line metrics of the main face, in pixels.
int UiTextAscent(void);
int UiTextDescent(void);  // below the baseline, positive
int UiTextLineHeight(void);

// The advance width of a UTF-8 text (one line).
int UiTextWidth(const char *utf8, size_t n);
// Draws one line with its baseline at y; returns the advance. Pixels outside
// the canvas are not touched.
int UiTextDraw(UiCanvas *canvas, int x, int baselineY, const char *utf8, size_t n, uint32_t rgb);

// Splits a text into lines no wider than maxWidth: at each "\n", after
// spaces, and between two characters of which one is Japanese; a word wider
// than maxWidth is cut where it must be.
std::vector<std::string> UiWrapText(const char *utf8, int maxWidth);

// Fills and frames rectangles on a canvas, clipped to it.
void UiFillRect(UiCanvas *canvas, int x, int y, int w, int h, uint32_t rgb);
void UiFrameRect(UiCanvas *canvas, int x, int y, int w, int h, uint32_t rgb);
