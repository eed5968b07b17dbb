// The E-mote player library's entries and the table of players, shared by the
// player loading and commands (media/emote/) and the card's drawing of the
// players (render/emote_draw), which never include each other.
#pragma once
#include <cstdint>

#include "base/ktemote_abi.h"

struct LayerObject;
struct PlatDynLib;

// The entries the engine calls, by ordinal (base/ktemote_abi.h).
struct EmoteDriverApi {
    KtEmoteCreateContextFn createContext;  // 2
    KtEmoteContextFn releaseContext;       // 102
    KtEmoteInitContextFn initContext;      // 110
    KtEmoteLoadPlayerFn loadPlayer;        // 119
    KtEmotePlayerFn releasePlayer;         // 202
    KtEmotePlayerFn startPlayer;           // 205
    KtEmotePlayerFloatFn setCoeff1;        // 214
    KtEmotePlayerFloatFn setCoeff2;        // 216
    KtEmotePlayerFloatFn setCoeff3;        // 218
    KtEmotePlayerFloat4Fn setPosition;     // 220
    KtEmotePlayerFloat3Fn setScale;        // 222
    KtEmotePlayerFloat3Fn setRotation;     // 224
    KtEmoteSetVariableFn setVariable;      // 233
    KtEmotePlayerFloat5Fn setColour;       // 235
    KtEmotePlayerFn resetColour;           // 236
    KtEmotePlayerNameFlagFn playTimeline;  // 245
    KtEmotePlayerNameFn isPlaying;         // 246
    KtEmotePlayerNameFn stopTimeline;      // 247
    KtEmotePlayerFn skip;                  // 253
    KtEmotePlayerFloatFn advance;          // 254
    KtEmotePlayerFn isAnimating;           // 255
    KtEmotePlayerFn draw;                  // 256
};

// The library (null while not loaded), its entries (all set whenever
// gEmoteAvailable is) and the driver context (null until a device gave one).
struct EmoteDll {
    PlatDynLib *module;
    EmoteDriverApi api;
    void *context;
};
extern EmoteDll gEmoteDll;

constexpr int kEmotePlayerSlots = 128;
// The layers that own a player (null when free), and beside each the time
// in milliseconds the player is still to be advanced by before its next draw.
struct EmotePlayerTable {
    LayerObject *layer[kEmotePlayerSlots];
    float pendingMs[kEmotePlayerSlots];
};
extern EmotePlayerTable gEmotePlayers;

// Makes the layer's player from a file's bytes (the caller frees them): 0, or
// 1 when no player was made (the reason was shown). Null until the E-mote
// host registers it.
typedef int (*EmoteLoadFn)(LayerObject *layer, const uint8_t *bytes, uint32_t byteCount);
extern EmoteLoadFn gLoadEmotePlayerHook;
