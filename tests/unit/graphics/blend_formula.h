// The blend modes' formulas as the tests write them, once: the reference the
// blend tables and the blend rows are checked against.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/blend/blend_tables.h"

// Limits a value to the byte range 0..255.
inline int BlendClamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Each mode's per-channel result f(s, d), straight from its formula
// (independent of the engine's tables); -1 for a mode that does not exist.
inline int BlendModeFormula(int mode, int s, int d)
{
    switch (mode) {
    case BLEND_NORMAL: return s;
    case BLEND_ADD: return std::min(s + d, 255);
    case BLEND_SUBTRACT: return std::max(s - d, 0);
    case BLEND_MULTIPLY: return s * d / 255;
    // A zero destination gives 0 for a zero source and 255 otherwise, instead of dividing.
    case BLEND_DIVIDE: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, s * 255 / d);
    case BLEND_SCREEN: return s + d - (d * s / 255);
    case BLEND_LIGHTEN: return std::max(s, d);
    case BLEND_DARKEN: return std::min(s, d);
    case BLEND_DIFFERENCE: return std::abs(s - d);
    case BLEND_EXCLUSION: return s + d - 2 * (s * d / 255);
    // Below 128 this is a doubled multiply, and at 128 it returns s. Above 128, s = 0 and d = 255
    // give 0 + 510 - 257 = 253.
    case BLEND_OVERLAY:
        if (d < 128)
            return s * 2 * d / 255;
        if (d == 128)
            return s;
        return s * (512 - 2 * d) / 255 + 2 * d - 257;
    // The divisor runs from 256 down to 1. s = 0 gives d, and s = 255 gives d * 256, capped at
    // 255.
    case BLEND_COLOR_DODGE: return std::min(255, d * 256 / (256 - s));
    case BLEND_COLOR_BURN: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case BLEND_LINEAR_BURN: return BlendClamp(s + d - 255);
    case BLEND_HARD_LIGHT:
        if (s < 128)
            return d * 2 * s / 255;
        if (s == 128)
            return d;
        return d * (512 - 2 * s) / 255 + 2 * s - 257;
    case BLEND_SOFT_LIGHT: {
        // k1 and k2 come from sqrt(256 - d). floor rounds negative products down, and s = 128
        // zeroes the product, leaving d.
        double root = std::sqrt(256.0 - d);
        int k1 = (int)(16384.0 - root), k2 = (int)(16384.0 - root * (768 - 8 * d));
        if (s < 128)
            return BlendClamp(d + (int)std::floor((s - 128) * (double)k1 / 32768.0));
        if (d <= 32)
            return BlendClamp(d + (int)std::floor((s - 128) * (double)k2 / 32768.0));
        return BlendClamp(d + (int)std::floor((s - 128) * (double)k1 / 65536.0));
    }
    case BLEND_VIVID_LIGHT:
        // The ends are handled first so that neither 2 * s nor 510 - 2 * s is zero in a division.
        if (s == 0)
            return 0;
        if (s < 128)
            return std::max(0, 255 * (2 * s + d - 255) / (2 * s));
        if (s < 255)
            return std::min(255, 255 * d / (510 - 2 * s));
        return 255;
    case BLEND_LINEAR_LIGHT: return BlendClamp(2 * s + d - 256);
    case BLEND_PIN_LIGHT: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    // Modes not listed return -1, which no byte result can equal.
    return -1;
}
