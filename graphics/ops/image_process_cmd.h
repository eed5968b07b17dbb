// The image-process command (slot 2): one instruction names a main layer L0
// and up to three more (L1 to L3, created when missing) and runs exactly one
// image operation on them, chosen by the first selector id present in a fixed
// order: resampling, rotation, a pixel filter, a region operation, trim,
// canvas, copy, swap, the card's sprite paste or screen capture; ids 63 and 64
// (font slot and text drawing) run and let the selection go on.
//
// RunCgFilter is the frame of every pixel filter: in place for the threshold,
// the fill and the alpha gradient, else into a new image of the rectangle
// that replaces L0's image, or, with a second layer, into a new image for L1.
#pragma once
#include <cstdint>

struct ObjectNode;

enum { SLOT_IMAGE_PROCESS = 2 };

// The routines the selection runs; tests replace entries to watch the
// selection.
struct ImageProcessRoutines {
    int (*resample)(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1c, int64_t y1c, int64_t x2c,
                    int64_t y2c, int64_t newW100, int64_t newH100, int layerCount, int algorithm);
    int (*rotate)(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                  int32_t angle, int layerCount, int algorithm);
    int (*rotateAlt)(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2,
                     int64_t y2, int32_t angle, int layerCount, int algorithm);
    int (*filter)(int effect, ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int32_t p1, int32_t p2, int layerCount, int mode);
    int (*paste)(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
    int (*blend)(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
    int (*mix)(ObjectNode *firstNode, ObjectNode *secondNode, ObjectNode *resultNode, int64_t x, int64_t y,
               int32_t ratio);
    int (*maskDifferences)(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
    int (*maskEquals)(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
    int (*trim)(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, uint8_t sides, int8_t threshold);
    int (*canvas)(ObjectNode *srcNode, ObjectNode *secondNode, int layerCount, int32_t left, int32_t right,
                  int32_t top, int32_t bottom);
    int (*swap)(ObjectNode *a, ObjectNode *b, int mode);
    int (*setFontSlot)(int64_t slot);
    int (*drawText)(const char *character, uint32_t colour, uint32_t secondColour, int gradientDirection,
                    int gradientVariant, int fontSize, int secondSize, int bold, int smooth, int edge,
                    int64_t x, int64_t y, int extraStyle, ObjectNode *node);
};
extern ImageProcessRoutines gImageProcessRoutines;
// The engine's own routines (what gImageProcessRoutines starts with).
extern const ImageProcessRoutines kImageProcessRoutines;

// The handler: 0 after the operation or when there is nothing to do, -1 after
// a reported error (or a text drawing without text, unreported).
int8_t CmdImageProcess(void);
// The same on arguments already in gDecodedArgs.
int8_t ImageProcessFromArgs(void);

// Runs pixel filter `effect` (1..40, with `mode` for the fill) over the
// rectangle (x1, y1)-(x2, y2) of L0's image, brought inside the image (a
// width or height below 1 does nothing). 0, or -1 after a reported failure to
// get the result or a temporary image.
int RunCgFilter(int effect, ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2,
                int64_t y2, int32_t p1, int32_t p2, int layerCount, int mode);
