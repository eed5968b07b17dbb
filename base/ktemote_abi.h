// The calls between the engine and its E-mote player library
// (libktemote.so, companions/ktemote), by ordinal. One header for both sides,
// with 64-bit pointers throughout: every handle is a pointer, every result an
// int of which the engine reads the low byte. The meanings the library gives
// the ordinals are written down in docs/ktem.md.
#pragma once
#include <cstdint>

// A vertex of the library's triangle strips: a point of the library's world
// (the device's world, view and projection transforms place it), texture
// coordinates and a colour 0xAARRGGBB that multiplies the texture.
struct KtEmoteVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
};

// The renderer's device as the library draws through it: textures made from
// B, G, R, A rows (straight alpha), released again, and triangle strips drawn
// into the device's current render target with its transforms and its alpha
// blending. The library links no graphics library of its own.
struct KtEmoteDevice {
    uint32_t size;  // sizeof (KtEmoteDevice), for later growth
    void *user;     // handed back to each call
    // 0, or a negative number with *texture 0.
    int (*createTexture)(void *user, int32_t width, int32_t height, const uint8_t *bgra, uint64_t *texture);
    void (*releaseTexture)(void *user, uint64_t texture);
    // One strip of count vertices (count >= 3) textured by texture. 0 or a
    // negative number.
    int (*drawStrip)(void *user, uint64_t texture, const KtEmoteVertex *vertices, int32_t count);
};

// The record of ordinal 2: the device pointer keeps its full width (the two
// words after it are 0).
struct KtEmoteContextRecord {
    const KtEmoteDevice *device;
    uint32_t reserved1, reserved2;
};

// The ordinals the engine calls, with their arguments.
enum {
    KTEMOTE_CREATE_CONTEXT = 2,     // (const KtEmoteContextRecord *) -> context or null
    KTEMOTE_RELEASE_CONTEXT = 102,  // (context)
    KTEMOTE_INIT_CONTEXT = 110,     // (context, 0)
    KTEMOTE_LOAD_PLAYER = 119,      // (context, bytes, byte count, void **player)
    KTEMOTE_RELEASE_PLAYER = 202,   // (player)
    KTEMOTE_START_PLAYER = 205,     // (player)
    KTEMOTE_SET_COEFF1 = 214,       // (player, f32)
    KTEMOTE_SET_COEFF2 = 216,       // (player, f32)
    KTEMOTE_SET_COEFF3 = 218,       // (player, f32)
    KTEMOTE_SET_POSITION = 220,     // (player, f32 x, f32 y, f32 0, f32 0)
    KTEMOTE_SET_SCALE = 222,        // (player, f32, f32 0, f32 0)
    KTEMOTE_SET_ROTATION = 224,     // (player, f32 radians, f32 0, f32 0)
    KTEMOTE_SET_VARIABLE = 233,     // (player, code page 932 name, f32 value, f32 frames, f32 0)
    KTEMOTE_SET_COLOUR = 235,       // (player, f32 frames, f32 r, f32 g, f32 b, f32 a)
    KTEMOTE_RESET_COLOUR = 236,     // (player)
    KTEMOTE_PLAY_TIMELINE = 245,    // (player, UTF-8 name, int restart)
    KTEMOTE_IS_PLAYING = 246,       // (player, UTF-8 name) -> low byte 1 while it plays
    KTEMOTE_STOP_TIMELINE = 247,    // (player, UTF-8 name)
    KTEMOTE_SKIP = 253,             // (player)
    KTEMOTE_ADVANCE = 254,          // (player, f32 frames)
    KTEMOTE_IS_ANIMATING = 255,     // (player) -> low byte 1 while anything moves
    KTEMOTE_DRAW = 256,             // (player)
};

typedef void *(*KtEmoteCreateContextFn)(const KtEmoteContextRecord *record);
typedef int (*KtEmoteContextFn)(void *context);
typedef int (*KtEmoteInitContextFn)(void *context, int zero);
typedef int (*KtEmoteLoadPlayerFn)(void *context, const uint8_t *bytes, uint32_t byteCount, void **player);
typedef int (*KtEmotePlayerFn)(void *player);
typedef int (*KtEmotePlayerFloatFn)(void *player, float value);
typedef int (*KtEmotePlayerFloat3Fn)(void *player, float value, float zero1, float zero2);
typedef int (*KtEmotePlayerFloat4Fn)(void *player, float x, float y, float zero1, float zero2);
typedef int (*KtEmotePlayerFloat5Fn)(void *player, float f1, float f2, float f3, float f4, float f5);
typedef int (*KtEmoteSetVariableFn)(void *player, const char *name, float value, float frames, float zero);
typedef int (*KtEmotePlayerNameFn)(void *player, const char *name);
typedef int (*KtEmotePlayerNameFlagFn)(void *player, const char *name, int flag);
