// Ogg Theora files for fixtures and the demo: frames of one solid colour each
// that tells the frame's number, an optional sine tone on a Vorbis track, the
// three chroma layouts, a picture set inside a larger frame, and a change of
// picture size part-way (a second link chained after the first).
#pragma once
#include <cstdint>
#include <vector>

struct KtOgvDesc {
    int width = 64;  // picture size
    int height = 48;
    int frames = 30;
    int fps = 30;
    int chroma = 420;  // 420, 422 or 444
    // The picture's place in its coded frame; the rest of the frame is white,
    // so a decoder that ignores the place shows white.
    int pictureX = 0;
    int pictureY = 0;
    // From frame changeAt on (when 0 < changeAt < frames) the frames are
    // width2 x height2, in a second link of the file.
    int changeAt = -1;
    int width2 = 32;
    int height2 = 24;
    // Detail over the colour for timing real decoding: a luma pattern that
    // moves from frame to frame (the colour still tells the frame on
    // average, not pixel by pixel).
    bool textured = false;
    int quality = 63;  // the Theora encoder's 0..63
    // A tone of toneHz on the left and twice that on the right, 44,100 Hz
    // stereo, as long as the frames last; 0 for no sound track.
    double toneHz = 0;
};

// The file; empty when an encoder refuses the description.
std::vector<uint8_t> KtWriteOgv(const KtOgvDesc &desc);

// The colour of frame n (216 colours, 35 apart on every channel, then again).
void KtOgvFrameColour(int frame, uint8_t *r, uint8_t *g, uint8_t *b);
// The frame number modulo 216 whose colour lies within `tolerance` of
// r, g, b on every channel; -1 when none does.
int KtOgvFrameOfColour(int r, int g, int b, int tolerance);
// The tone's samples as written: left and right for frame `at` of 44,100 Hz.
void KtOgvToneSample(double toneHz, int64_t at, int16_t *left, int16_t *right);
