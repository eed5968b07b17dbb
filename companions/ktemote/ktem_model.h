// A KTEM character as the player library keeps it: everything copied out of
// the file's bytes, every index checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KtemTexture {
    int32_t width, height;
    std::vector<uint8_t> bgra;  // straight alpha, rows top-down
};

struct KtemVariable {
    std::string name;
    float minimum, maximum, initial;
};

struct KtemKey {
    float at, value;  // binding: variable value -> delta; track: frame -> value
};

struct KtemBinding {
    uint16_t variable;
    uint8_t channel;
    std::vector<KtemKey> keys;  // rising
};

struct KtemPart {
    std::string name;
    int16_t parent;    // -1 or an earlier part
    uint16_t texture;  // kKtemNoTexture or a texture index
    uint16_t srcX, srcY, srcW, srcH;
    float pivotX, pivotY, baseX, baseY, rotation, scaleX, scaleY, opacity;
    std::vector<KtemBinding> bindings;
};

struct KtemTrack {
    uint16_t variable;
    std::vector<KtemKey> keys;  // rising frames
};

struct KtemTimeline {
    std::string name;
    float length;  // frames
    uint8_t flags;
    std::vector<KtemTrack> tracks;
};

struct KtemModel {
    int32_t canvasWidth, canvasHeight;
    float originX, originY;
    std::vector<KtemTexture> textures;
    std::vector<KtemVariable> variables;
    std::vector<KtemPart> parts;
    std::vector<KtemTimeline> timelines;
};

// 0, or -1 when the bytes are no sound KTEM file (out is then unspecified).
int ReadKtemModel(const uint8_t *bytes, size_t byteCount, KtemModel *out);
// The value of the keys at `at` (linear between keys, clamped at the ends).
float EvaluateKtemKeys(const std::vector<KtemKey> &keys, float at);
