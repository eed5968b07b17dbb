// Volume down the sound tree, pan per side and the frequency factor, on the
// object's buffer.
#include "media/sound/sound_levels.h"

#include <algorithm>
#include <cmath>

#include "media/sound/sound_stream.h"
#include "platform/audio.h"
#include "media/sound/sound_object.h"
#include "core/object_tree.h"

namespace {

// Top level: no group above scales the volume.
bool ParentIsRoot(ObjectNode *node) { return !node->parent || node->parent == gSoundRoot; }

PlatSoundBuffer *BufferOf(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    return o ? (PlatSoundBuffer *)o->stream.buffer : nullptr;
}

}  // namespace

int32_t LoudnessFromLevel(int32_t level)
{
    // 0.00390625 is 1/256. Level 128 gives trunc(log10(0.5) x 4000) = -1204; 0 gives the minimum.
    level = std::clamp(level, 0, 256);
    if (level == 0)
        return PLAT_AUDIO_VOLUME_MIN;
    int32_t mB = (int32_t)(std::log10(level * 0.00390625) * 40.0 * 100.0);
    return std::clamp(mB, (int32_t)PLAT_AUDIO_VOLUME_MIN, (int32_t)0);
}

int32_t GetEffectiveVolume(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 0;
    // A disabled node counts as 0, and so does everything below it.
    int32_t v = o->enabled == 1 ? o->volume : 0;
    if (!ParentIsRoot(node))
        v = v * GetEffectiveVolume(node->parent) >> 8;
    return v;
}

void ApplyNodeVolume(ObjectNode *node, int32_t volume)
{
    PlatSoundBuffer *b = BufferOf(node);
    if (b)
        PlatSoundBufferSetVolume(b, LoudnessFromLevel(volume));
}

int ApplyNodeVolumeValue(ObjectNode *node, int32_t volume)
{
    SoundObject *o = SoundObjectOf(node);
    if (!gDirectSound || !o)
        return 0;
    // A group has no level of its own here: each child is given its own effective volume again,
    // and the argument is ignored.
    if (node->kind == 1) {
        ApplyVolumeTree(node->firstChild);
        return 1;
    }
    // A disabled sound is silent whatever its volume.
    int32_t v = o->enabled == 1 ? volume : 0;
    if (!ParentIsRoot(node))
        v = v * GetEffectiveVolume(node->parent) / 256;
    ApplyNodeVolume(node, v);
    return 1;
}

void ApplyVolumeTree(ObjectNode *first)
{
    for (ObjectNode *n = first; n; n = n->nextSibling) {
        ApplyNodeVolume(n, GetEffectiveVolume(n));
        if (n->kind == 1)
            ApplyVolumeTree(n->firstChild);
    }
}

int ApplyNodePan(SoundObject *object, int32_t pan)
{
    if (!gDirectSound || !object || !object->stream.buffer)
        return 0;
    if (pan < 0 || pan > 512)
        pan = 256;
    // Above the centre the value turns positive and lowers the other side: pan 384 gives
    // -LoudnessFromLevel(128) = 1204.
    int32_t mB = pan >= 257 ? -LoudnessFromLevel(512 - pan) : LoudnessFromLevel(pan);
    PlatSoundBufferSetPan((PlatSoundBuffer *)object->stream.buffer, mB);
    return 1;
}

void ApplyNodeFrequency(SoundObject *object, int32_t factor)
{
    if (!gDirectSound || !object || !object->stream.buffer)
        return;
    if (factor < 0 || factor > 512)
        factor = 256;
    int64_t rate = object->stream.format.samplesPerSec;
    // The factor spans half to one and a half times the rate: at 44100 Hz, factor 512 gives 44100
    // + 256 x 22050 / 256 = 66150, and factor 0 gives 22050.
    int64_t hz = rate + (factor - 256) * (rate / 2) / 256;
    PlatSoundBufferSetFrequency((PlatSoundBuffer *)object->stream.buffer, (uint32_t)hz);
}

void DropSoundForQuit(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    if (!o || o->state == kSoundIdle)
        return;
    int32_t v = 2;
    if (!ParentIsRoot(node))
        v = v * GetEffectiveVolume(node->parent) / 256;
    ApplyNodeVolume(node, v);
    o->state = kSoundIdle;
}
