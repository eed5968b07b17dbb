/*
 * Builds KTEM character files in memory. WriteKtem serialises a KtemBuild through ByteWriter as a
 * header, one shared name table, then the texture, variable, part and timeline records in that
 * order. The Add helpers append to a KtemBuild and return the new item's index, which parts,
 * bindings and tracks then use to refer to textures and variables. KtemDemoCharacter and
 * KtemBenchCharacter assemble whole characters from these helpers, and WriteBrokenKtem writes a
 * valid small character and then damages one field or value per kind.
 */
#include "tools/ktem/ktem_builder.h"

#include <cmath>
#include <cstring>
#include <map>

#include <zlib.h>

#include "base/bytes.h"
#include "base/ktem_format.h"

namespace {

// Each distinct string is stored once with a trailing NUL, and at maps it to its byte offset:
// adding "a", "bc", "a" gives offsets 0, 2, 0 and the table "a\0bc\0".
struct Strings {
    std::string table;
    std::map<std::string, uint32_t> at;
    uint32_t Offset(const std::string &s)
    {
        auto it = at.find(s);
        if (it != at.end())
            return it->second;
        uint32_t o = (uint32_t)table.size();
        table += s;
        table += '\0';
        at[s] = o;
        return o;
    }
};

// Only the pairs are written, first then second; the caller writes the key count ahead of them.
void WriteKeys(ByteWriter *w, const std::vector<std::pair<float, float>> &keys)
{
    for (const auto &k : keys) {
        w->WriteF32(k.first);
        w->WriteF32(k.second);
    }
}

}  // namespace

std::vector<uint8_t> WriteKtem(const KtemBuild &b)
{
    // Every name is interned before the header is written, because the header holds the table's
    // size and the table precedes the records; the Offset calls in the record loops then find
    // existing entries and add nothing.
    Strings s;
    for (const auto &v : b.variables)
        s.Offset(v.name);
    for (const auto &p : b.parts)
        s.Offset(p.name);
    for (const auto &t : b.timelines)
        s.Offset(t.name);
    // Header layout by byte: magic 0 to 3, version at 4, a zero at 6, table size at 8, then the
    // texture, variable and part counts at 12, 14 and 16; WriteBrokenKtem relies on offsets 8 and
    // 16.
    ByteWriter w;
    w.WriteBytes(kKtemMagic, 4);
    w.WriteU16(kKtemVersion);
    w.WriteU16(0);
    w.WriteU32((uint32_t)s.table.size());
    // These counts and the canvas size are cut to 16 bits by the casts.
    w.WriteU16((uint16_t)b.textures.size());
    w.WriteU16((uint16_t)b.variables.size());
    w.WriteU16((uint16_t)b.parts.size());
    w.WriteU16((uint16_t)b.timelines.size());
    w.WriteU16((uint16_t)b.canvasWidth);
    w.WriteU16((uint16_t)b.canvasHeight);
    w.WriteF32(b.originX);
    w.WriteF32(b.originY);
    w.WriteBytes(s.table.data(), s.table.size());
    for (const auto &t : b.textures) {
        w.WriteU16((uint16_t)t.width);
        w.WriteU16((uint16_t)t.height);
        w.WriteU8(t.zlib ? KTEM_TEX_ZLIB : KTEM_TEX_RAW);
        w.WriteZeros(3);
        if (t.zlib) {
            // compressBound gives the worst-case size; compress2 lowers room to the actual
            // compressed length, which is the length written and the number of bytes copied.
            uLongf room = compressBound((uLong)t.bgra.size());
            std::vector<uint8_t> packed(room);
            compress2(packed.data(), &room, t.bgra.data(), (uLong)t.bgra.size(), 9);
            w.WriteU32((uint32_t)room);
            w.WriteBytes(packed.data(), room);
        } else {
            w.WriteU32((uint32_t)t.bgra.size());
            w.WriteBytes(t.bgra.data(), t.bgra.size());
        }
    }
    for (const auto &v : b.variables) {
        w.WriteU32(s.Offset(v.name));
        w.WriteF32(v.minimum);
        w.WriteF32(v.maximum);
        w.WriteF32(v.initial);
    }
    for (const auto &p : b.parts) {
        w.WriteU32(s.Offset(p.name));
        w.WriteI16(p.parent);
        w.WriteU16(p.texture);
        w.WriteU16(p.srcX);
        w.WriteU16(p.srcY);
        w.WriteU16(p.srcW);
        w.WriteU16(p.srcH);
        for (float f : {p.pivotX, p.pivotY, p.baseX, p.baseY, p.rotation, p.scaleX, p.scaleY, p.opacity})
            w.WriteF32(f);
        w.WriteU16((uint16_t)p.bindings.size());
        w.WriteU16(0);
        for (const auto &k : p.bindings) {
            w.WriteU16(k.variable);
            w.WriteU8(k.channel);
            // The key count of a binding is cut to 8 bits, while a track's key count below takes
            // 16.
            w.WriteU8((uint8_t)k.keys.size());
            WriteKeys(&w, k.keys);
        }
    }
    for (const auto &t : b.timelines) {
        w.WriteU32(s.Offset(t.name));
        w.WriteF32(t.length);
        w.WriteU8(t.flags);
        w.WriteU8(0);
        w.WriteU16((uint16_t)t.tracks.size());
        for (const auto &k : t.tracks) {
            w.WriteU16(k.variable);
            w.WriteU16((uint16_t)k.keys.size());
            WriteKeys(&w, k.keys);
        }
    }
    return w.Take();
}

int AddKtemSolidTexture(KtemBuild *b, int width, int height, uint32_t argb, bool zlib)
{
    // The pixel count is computed in size_t before multiplying by four bytes per pixel.
    KtemBuildTexture t{width, height, std::vector<uint8_t>((size_t)width * height * 4), zlib};
    for (size_t i = 0; i < t.bgra.size(); i += 4)
        memcpy(&t.bgra[i], &argb, 4);  // little-endian: B, G, R, A
    b->textures.push_back(std::move(t));
    return (int)b->textures.size() - 1;
}

int AddKtemSolidPart(KtemBuild *b, const char *name, int parent, int width, int height, uint32_t argb,
                     float x, float y)
{
    // Each solid part gets a texture of its own, so n such parts add n textures; the source
    // rectangle is sized to the whole texture, and srcX and srcY are not set here.
    KtemBuildPart p;
    p.name = name;
    p.parent = (int16_t)parent;
    p.texture = (uint16_t)AddKtemSolidTexture(b, width, height, argb);
    p.srcW = (uint16_t)width;
    p.srcH = (uint16_t)height;
    p.baseX = x;
    p.baseY = y;
    b->parts.push_back(p);
    return (int)b->parts.size() - 1;
}

int AddKtemVariable(KtemBuild *b, const char *name, float minimum, float maximum, float initial)
{
    b->variables.push_back(KtemBuildVariable{name, minimum, maximum, initial});
    return (int)b->variables.size() - 1;
}

KtemBuild KtemDemoCharacter(void)
{
    KtemBuild b;
    b.canvasWidth = 160;
    b.canvasHeight = 240;
    b.originX = 80;
    b.originY = 240;
    uint16_t nod = (uint16_t)AddKtemVariable(&b, "head_nod", -1, 1, 0);
    uint16_t swing = (uint16_t)AddKtemVariable(&b, "arm_swing", -1, 1, 0);
    uint16_t eyes = (uint16_t)AddKtemVariable(&b, "eyes_closed", 0, 1, 0);
    uint16_t wave = (uint16_t)AddKtemVariable(&b, "wave", 0, 1, 0);
    int body = AddKtemSolidPart(&b, "body", -1, 80, 120, 0xFF3060C0u, 40, 110);
    // The position given here is replaced below: the head's pivot goes to its bottom centre (32,
    // 64) and its base to (40, -2).
    int head = AddKtemSolidPart(&b, "head", body, 64, 64, 0xFFF0C8A0u, 8, -66);
    b.parts[(size_t)head].pivotX = 32;
    b.parts[(size_t)head].pivotY = 64;
    b.parts[(size_t)head].baseX = 40;
    b.parts[(size_t)head].baseY = -2;
    // The rotation keys span nod from -1 to 1; the second binding's keys give Y 0 at both ends and
    // 3 at nod 0.
    b.parts[(size_t)head].bindings.push_back(
        KtemBuildBinding{nod, KTEM_CH_ROTATION, {{-1, -0.25f}, {1, 0.25f}}});
    b.parts[(size_t)head].bindings.push_back(KtemBuildBinding{nod, KTEM_CH_Y, {{-1, 0}, {0, 3}, {1, 0}}});
    for (int side = 0; side < 2; side++) {
        // A child is placed from its parent's pivot, here the head's chin:
        // the eyes' centres lie 36 above it, 11 to each side; they blink
        // about their centres.
        int eye = AddKtemSolidPart(&b, side ? "eye_r" : "eye_l", head, 10, 12, 0xFF202020u,
                                   side ? 11.0f : -11.0f, -36);
        b.parts[(size_t)eye].pivotX = 5;
        b.parts[(size_t)eye].pivotY = 6;
        b.parts[(size_t)eye].bindings.push_back(
            KtemBuildBinding{eyes, KTEM_CH_SCALE_Y, {{0, 0}, {1, -0.85f}}});
        int arm =
            AddKtemSolidPart(&b, side ? "arm_r" : "arm_l", body, 18, 90, 0xFF2850A0u, side ? 80.0f : 0, 4);
        KtemBuildPart &a = b.parts[(size_t)arm];
        a.pivotX = 9;
        a.pivotY = 4;
        // dir mirrors the swing keys, so one arm_swing value turns the two arms in opposite
        // directions.
        float dir = side ? -1.0f : 1.0f;
        a.bindings.push_back(
            KtemBuildBinding{swing, KTEM_CH_ROTATION, {{-1, -0.35f * dir}, {1, 0.35f * dir}}});
        // Only the right arm is bound to wave, so it carries two rotation bindings.
        if (side)
            a.bindings.push_back(KtemBuildBinding{wave, KTEM_CH_ROTATION, {{0, 0}, {1, 2.4f}}});
    }
    // The idle tracks move in opposite phase: nod goes -1, 1, -1 while swing goes 1, -1, 1, with
    // key times spanning the timeline's length of 120.
    b.timelines.push_back(KtemBuildTimeline{"idle",
                                            120,
                                            KTEM_TL_LOOP | KTEM_TL_AUTOPLAY,
                                            {KtemBuildTrack{nod, {{0, -1}, {60, 1}, {120, -1}}},
                                             KtemBuildTrack{swing, {{0, 1}, {60, -1}, {120, 1}}}}});
    b.timelines.push_back(
        KtemBuildTimeline{"blink", 12, 0, {KtemBuildTrack{eyes, {{0, 0}, {6, 1}, {12, 0}}}}});
    b.timelines.push_back(
        KtemBuildTimeline{"wave", 90, 0, {KtemBuildTrack{wave, {{0, 0}, {30, 1}, {60, 1}, {90, 0}}}}});
    return b;
}

KtemBuild KtemBenchCharacter(int count, int width, int height)
{
    KtemBuild b;
    b.canvasWidth = width;
    b.canvasHeight = height;
    // One 16 x 16 texture is shared by all parts, and each part binds variable 0, sway, the only
    // variable.
    int tex = AddKtemSolidTexture(&b, 16, 16, 0xFFFFFFFFu);
    AddKtemVariable(&b, "sway", -1, 1, 0);
    for (int i = 0; i < count; i++) {
        KtemBuildPart p;
        p.name = "p" + std::to_string(i);
        p.texture = (uint16_t)tex;
        p.srcW = p.srcH = 16;
        // Positions spread by multiples of 37 and 53, wrapped at width - 64 and height - 64; at
        // 1280 x 720, part 40 lands at x 1480 mod 1216 = 264, y 2120 mod 656 = 152. Width and
        // height must exceed 64.
        p.baseX = (float)(i * 37 % (width - 64));
        p.baseY = (float)(i * 53 % (height - 64));
        p.scaleX = p.scaleY = 4;
        p.opacity = 0.8f;
        p.bindings.push_back(KtemBuildBinding{0, KTEM_CH_ROTATION, {{-1, -0.2f}, {1, 0.2f}}});
        b.parts.push_back(p);
    }
    return b;
}

std::vector<uint8_t> WriteBrokenKtem(int kind)
{
    // Every kind starts from one variable and a body with a child arm, which adds two textures, 10
    // x 10 and 4 x 4.
    KtemBuild b;
    AddKtemVariable(&b, "v", 0, 1, 0);
    int body = AddKtemSolidPart(&b, "body", -1, 10, 10, 0xFFFF0000u, 0, 0);
    AddKtemSolidPart(&b, "arm", body, 4, 4, 0xFF00FF00u, 2, 2);
    std::vector<uint8_t> bytes;
    switch (kind) {
    case KTEM_BREAK_COUNT_PAST_END:
        bytes = WriteKtem(b);
        // Byte 16 is the part count in the header; it now claims 4000 parts while two records
        // follow.
        StoreU16LE(&bytes[16], 4000);  // parts
        break;
    case KTEM_BREAK_PARENT_CYCLE:
        // The body's parent becomes the arm, whose parent is the body.
        b.parts[0].parent = 1;
        bytes = WriteKtem(b);
        break;
    case KTEM_BREAK_HUGE_TEXTURE:
        // The pixel buffer is resized to match width 4097 and the unchanged height 10, so only the
        // width is out of range.
        b.textures[0].width = 4097;
        b.textures[0].bgra.assign((size_t)4097 * 10 * 4, 0);
        bytes = WriteKtem(b);
        break;
    case KTEM_BREAK_TOO_MUCH_PIXELS:
        // Five 2048 x 2048 textures, each held compressed in a few kilobytes.
        for (int i = 0; i < 5; i++)
            AddKtemSolidTexture(&b, 2048, 2048, 0xFF000000u, true);
        bytes = WriteKtem(b);
        break;
    case KTEM_BREAK_NAME_OUTSIDE:
        bytes = WriteKtem(b);
        // The first variable's name, after the two textures (10 x 10 and 4 x 4).
        StoreU32LE(&bytes[kKtemHeaderSize + LoadU32LE(&bytes[8]) + (kKtemTextureRecord + 400) +
                          (kKtemTextureRecord + 64)],
                   0x7FFFFFF0u);
        break;
    default:
        // Any other kind, bad-magic included, overwrites the first magic byte.
        bytes = WriteKtem(b);
        bytes[0] = 'P';
        break;
    }
    return bytes;
}

const char *KtemBreakName(int kind)
{
    // The names are indexed by kind value, so their order must follow the kind constants; an
    // out-of-range kind gets an empty name.
    static const char *const names[] = {"count-past-end",  "parent-cycle", "huge-texture",
                                        "too-much-pixels", "name-outside", "bad-magic"};
    return kind >= 0 && kind < KTEM_BREAK_KINDS ? names[kind] : "";
}
