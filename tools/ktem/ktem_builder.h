// Writes KTEM character files (base/ktem_format.h): solid-colour parts,
// bindings and timelines, for the tests, the demo and the benchmark.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/ktem_format.h"

struct KtemBuildTexture {
    int width, height;
    std::vector<uint8_t> bgra;
    bool zlib;
};

struct KtemBuildBinding {
    uint16_t variable;
    uint8_t channel;  // KtemChannel
    std::vector<std::pair<float, float>> keys;
};

struct KtemBuildPart {
    std::string name;
    int16_t parent = -1;
    uint16_t texture = 0xFFFF;
    uint16_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    float pivotX = 0, pivotY = 0, baseX = 0, baseY = 0, rotation = 0, scaleX = 1, scaleY = 1, opacity = 1;
    std::vector<KtemBuildBinding> bindings;
};

struct KtemBuildTrack {
    uint16_t variable;
    std::vector<std::pair<float, float>> keys;  // frame -> value
};

struct KtemBuildTimeline {
    std::string name;
    float length;
    uint8_t flags;  // KtemTimelineFlags
    std::vector<KtemBuildTrack> tracks;
};

struct KtemBuildVariable {
    std::string name;
    float minimum, maximum, initial;
};

struct KtemBuild {
    int canvasWidth = 0, canvasHeight = 0;
    float originX = 0, originY = 0;
    std::vector<KtemBuildTexture> textures;
    std::vector<KtemBuildVariable> variables;
    std::vector<KtemBuildPart> parts;
    std::vector<KtemBuildTimeline> timelines;
};

// The file's bytes.
std::vector<uint8_t> WriteKtem(const KtemBuild &build);
// A w x h texture of one colour 0xAARRGGBB; its index.
int AddKtemSolidTexture(KtemBuild *build, int width, int height, uint32_t argb, bool zlib = false);
// A part showing a whole texture of w x h in one colour, its top-left corner
// at (x, y) of its parent (the pivot at that corner); its index.
int AddKtemSolidPart(KtemBuild *build, const char *name, int parent, int width, int height, uint32_t argb,
                     float x, float y);
// A variable; its index.
int AddKtemVariable(KtemBuild *build, const char *name, float minimum, float maximum, float initial);

// The demo's character: a body with a head that nods and arms that swing on
// the looping timeline "idle", eyes that close through "blink", and a
// one-shot "wave".
KtemBuild KtemDemoCharacter(void);
// count solid parts sharing one texture, spread over a w x h canvas.
KtemBuild KtemBenchCharacter(int count, int width, int height);

// Broken variants of a sound file, for the reader's checks.
enum KtemBreak {
    KTEM_BREAK_COUNT_PAST_END,   // a part count far beyond the bytes
    KTEM_BREAK_PARENT_CYCLE,     // a part that is its own parent
    KTEM_BREAK_HUGE_TEXTURE,     // a texture side of 4097
    KTEM_BREAK_TOO_MUCH_PIXELS,  // textures over 64 MiB decoded in all
    KTEM_BREAK_NAME_OUTSIDE,     // a name offset past the string table
    KTEM_BREAK_BAD_MAGIC,
    KTEM_BREAK_KINDS
};
std::vector<uint8_t> WriteBrokenKtem(int kind);
const char *KtemBreakName(int kind);
