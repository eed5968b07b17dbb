// The KTEM reader: every count, offset and size is checked against the bytes
// before it is used; any fault gives no model.
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "base/bytes.h"
#include "base/ktem_format.h"
#include "companions/ktemote/ktem_model.h"

namespace {

// State shared by the Read helpers. base turns the reader's position back into a pointer. strings
// and stringBytes describe the string table once the header is past. decodedBytes sums the pixel
// bytes of all textures so far, to be held under kKtemMaxDecodedBytes.
struct Reading {
    const uint8_t *base;
    ByteReader in;
    const uint8_t *strings;
    uint32_t stringBytes;
    uint64_t decodedBytes;
};

// A name: an offset into the string table whose text ends inside it.
int ReadName(Reading *r, std::string *out)
{
    // A failed read is caught here as well as an offset past the table.
    uint32_t at = r->in.U32();
    if (r->in.Failed() || at >= r->stringBytes)
        return -1;
    // The search is bounded by the table, so a name without a zero inside the table is refused
    // rather than read past its end.
    const void *end = memchr(r->strings + at, 0, r->stringBytes - at);
    if (!end)
        return -1;
    out->assign((const char *)r->strings + at, (const char *)end);
    return 0;
}

int ReadFloat(Reading *r, float *out)
{
    // The 32 bits are reinterpreted as a float. NaN and infinities are refused, so every float
    // stored in a model is finite.
    uint32_t bits = r->in.U32();
    memcpy(out, &bits, 4);
    return r->in.Failed() || !std::isfinite(*out) ? -1 : 0;
}

int ReadTexture(Reading *r, KtemTexture *t)
{
    // Texture record: width, height, encoding, 3 padding bytes, payload size. A payload larger
    // than the remaining bytes is refused before anything is read from it.
    uint16_t w = r->in.U16(), h = r->in.U16();
    uint8_t encoding = r->in.U8();
    r->in.Skip(3);
    uint32_t size = r->in.U32();
    if (r->in.Failed() || w == 0 || h == 0 || w > kKtemMaxTextureSide || h > kKtemMaxTextureSide ||
        size > r->in.Remaining())
        return -1;
    // Four bytes per pixel; for example, 256x128 gives 131072. The running total is checked before
    // the buffer is allocated or inflated, so many textures cannot together pass the cap.
    uint64_t decoded = (uint64_t)w * h * 4;
    r->decodedBytes += decoded;
    if (r->decodedBytes > kKtemMaxDecodedBytes)
        return -1;
    // src is taken before skipping past the payload; its size was already checked against the
    // remaining bytes.
    const uint8_t *src = r->base + r->in.Position();
    if (r->in.Skip(size) < 0)
        return -1;
    t->width = w;
    t->height = h;
    if (encoding == KTEM_TEX_RAW) {
        // A raw payload must be exactly width * height * 4 bytes.
        if (size != decoded)
            return -1;
        t->bgra.assign(src, src + size);
        return 0;
    }
    if (encoding != KTEM_TEX_ZLIB)
        return -1;
    t->bgra.resize((size_t)decoded);
    uLongf room = (uLongf)decoded;
    // uncompress must succeed and fill the buffer exactly. A stream that yields fewer bytes than
    // the picture needs is refused too.
    if (uncompress(t->bgra.data(), &room, src, size) != Z_OK || room != decoded)
        return -1;
    return 0;
}

int ReadVariable(Reading *r, KtemVariable *v)
{
    if (ReadName(r, &v->name) < 0 || ReadFloat(r, &v->minimum) < 0 || ReadFloat(r, &v->maximum) < 0 ||
        ReadFloat(r, &v->initial) < 0 || v->minimum > v->maximum)
        return -1;
    return 0;
}

// Keys of count pairs, their first member rising strictly.
int ReadKeys(Reading *r, uint32_t count, std::vector<KtemKey> *keys)
{
    // Zero keys are refused. Each key is 8 bytes, so the count is checked against the remaining
    // bytes before the vector is sized.
    if (count == 0 || (uint64_t)count * 8 > r->in.Remaining())
        return -1;
    keys->resize(count);
    for (uint32_t i = 0; i < count; i++) {
        KtemKey &k = (*keys)[i];
        if (ReadFloat(r, &k.at) < 0 || ReadFloat(r, &k.value) < 0)
            return -1;
        // The negated comparison refuses equal positions as well. Keys at 0, 5, 5 fail on the
        // third key.
        if (i > 0 && !(k.at > (*keys)[i - 1].at))
            return -1;
    }
    return 0;
}

int ReadPart(Reading *r, const KtemModel &m, size_t index, KtemPart *p)
{
    if (ReadName(r, &p->name) < 0)
        return -1;
    // These reads are checked together through Failed below, before any of the values is used.
    p->parent = r->in.I16();
    p->texture = r->in.U16();
    p->srcX = r->in.U16();
    p->srcY = r->in.U16();
    p->srcW = r->in.U16();
    p->srcH = r->in.U16();
    float *fields[] = {&p->pivotX,   &p->pivotY, &p->baseX,  &p->baseY,
                       &p->rotation, &p->scaleX, &p->scaleY, &p->opacity};
    for (float *f : fields) {
        if (ReadFloat(r, f) < 0)
            return -1;
    }
    uint16_t bindings = r->in.U16();
    r->in.Skip(2);
    if (r->in.Failed())
        return -1;
    // Parents come before their children, so the parts form no cycle.
    if (p->parent != kKtemNoParent && (p->parent < 0 || (size_t)p->parent >= index))
        return -1;
    // The texture index and source rectangle must lie inside a texture already read. The sums are
    // widened to 32 bits so that srcX 60000 plus srcW 10000 gives 70000 rather than wrapping.
    if (p->texture != kKtemNoTexture) {
        if (p->texture >= m.textures.size())
            return -1;
        const KtemTexture &t = m.textures[p->texture];
        if ((uint32_t)p->srcX + p->srcW > (uint32_t)t.width ||
            (uint32_t)p->srcY + p->srcH > (uint32_t)t.height)
            return -1;
    }
    // Each binding needs at least kKtemBindingRecord bytes, so an impossible count fails before
    // the resize.
    if ((uint64_t)bindings * kKtemBindingRecord > r->in.Remaining())
        return -1;
    p->bindings.resize(bindings);
    for (KtemBinding &b : p->bindings) {
        b.variable = r->in.U16();
        b.channel = r->in.U8();
        // The key count is one byte, so a binding has at most 255 keys.
        uint8_t keys = r->in.U8();
        if (r->in.Failed() || b.variable >= m.variables.size() || b.channel >= KTEM_CH_COUNT ||
            ReadKeys(r, keys, &b.keys) < 0)
            return -1;
    }
    return 0;
}

int ReadTimeline(Reading *r, const KtemModel &m, KtemTimeline *t)
{
    // A negative length is refused; a zero length is allowed.
    if (ReadName(r, &t->name) < 0 || ReadFloat(r, &t->length) < 0 || t->length < 0)
        return -1;
    t->flags = r->in.U8();
    r->in.Skip(1);
    uint16_t tracks = r->in.U16();
    // Any flag bit other than loop and autoplay makes the file unsound.
    if (r->in.Failed() || (t->flags & ~(KTEM_TL_LOOP | KTEM_TL_AUTOPLAY)) ||
        (uint64_t)tracks * kKtemTrackRecord > r->in.Remaining())
        return -1;
    t->tracks.resize(tracks);
    for (KtemTrack &k : t->tracks) {
        k.variable = r->in.U16();
        uint16_t keys = r->in.U16();
        // Track keys are capped at kKtemMaxTrackKeys on top of the remaining-bytes check in
        // ReadKeys.
        if (r->in.Failed() || k.variable >= m.variables.size() || keys > kKtemMaxTrackKeys ||
            ReadKeys(r, keys, &k.keys) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

int ReadKtemModel(const uint8_t *bytes, size_t byteCount, KtemModel *out)
{
    // The input must hold a full header and start with the 4-byte magic.
    if (!bytes || !out || byteCount < kKtemHeaderSize || memcmp(bytes, kKtemMagic, 4) != 0)
        return -1;
    Reading r{bytes, ByteReader(bytes, byteCount), nullptr, 0, 0};
    r.in.Skip(4);
    uint16_t version = r.in.U16(), flags = r.in.U16();
    r.stringBytes = r.in.U32();
    uint16_t textures = r.in.U16(), variables = r.in.U16(), parts = r.in.U16(), timelines = r.in.U16();
    KtemModel &m = *out;
    // out is reset, so no field of an earlier model survives a read.
    m = KtemModel{};
    m.canvasWidth = r.in.U16();
    m.canvasHeight = r.in.U16();
    // Only this version with zero flags is read. The part count is capped, and the string table
    // must fit in what follows the header.
    if (version != kKtemVersion || flags != 0 || ReadFloat(&r, &m.originX) < 0 ||
        ReadFloat(&r, &m.originY) < 0 || parts > kKtemMaxParts || r.stringBytes > r.in.Remaining())
        return -1;
    // The string table starts right after the header; records follow it.
    r.strings = bytes + r.in.Position();
    r.in.Skip(r.stringBytes);
    // Each record needs its fixed bytes at least: a count past the end fails
    // before anything is allocated for it.
    if ((uint64_t)textures * kKtemTextureRecord > r.in.Remaining())
        return -1;
    m.textures.resize(textures);
    for (KtemTexture &t : m.textures) {
        if (ReadTexture(&r, &t) < 0)
            return -1;
    }
    if ((uint64_t)variables * kKtemVariableRecord > r.in.Remaining())
        return -1;
    m.variables.resize(variables);
    for (KtemVariable &v : m.variables) {
        if (ReadVariable(&r, &v) < 0)
            return -1;
    }
    if ((uint64_t)parts * kKtemPartRecord > r.in.Remaining())
        return -1;
    m.parts.resize(parts);
    // Each part gets its own index, so ReadPart can require its parent to be an earlier part.
    for (size_t i = 0; i < m.parts.size(); i++) {
        if (ReadPart(&r, m, i, &m.parts[i]) < 0)
            return -1;
    }
    if ((uint64_t)timelines * kKtemTimelineRecord > r.in.Remaining())
        return -1;
    m.timelines.resize(timelines);
    for (KtemTimeline &t : m.timelines) {
        if (ReadTimeline(&r, m, &t) < 0)
            return -1;
    }
    // Bytes left over after the last timeline make the file unsound.
    return r.in.Failed() || !r.in.AtEnd() ? -1 : 0;
}

float EvaluateKtemKeys(const std::vector<KtemKey> &keys, float at)
{
    // An empty key list evaluates to 0.
    if (keys.empty())
        return 0;
    if (at <= keys.front().at)
        return keys.front().value;
    if (at >= keys.back().at)
        return keys.back().value;
    // Finds the first key at or past at. It stops before the end because at is below the last key.
    // With keys (0,0) and (10,100), at 2.5 gives i = 1 and 0 + 100 * 2.5 / 10 = 25.
    size_t i = 1;
    while (keys[i].at < at)
        i++;
    const KtemKey &a = keys[i - 1], &b = keys[i];
    return a.value + (b.value - a.value) * (at - a.at) / (b.at - a.at);
}
