// The request handlers and the fade pass.
#include "media/sound/sound_handlers.h"

#include <algorithm>
#include <cstring>

#include "base/cp932.h"
#include "core/error_codes.h"
#include "core/object_tree.h"
#include "media/sound/sound_levels.h"
#include "media/sound/sound_stream.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "media/sound/sound_object.h"

namespace {

// NodeOf and ArgumentOf read gSoundRing's arrays at the slot a handler is called with; every
// handler here takes its node and its argument from there.
ObjectNode *NodeOf(int slot) { return gSoundRing.nodes[slot]; }
int32_t ArgumentOf(int slot) { return gSoundRing.arguments[slot]; }

// The fade step: volume units x 1024 per ms (the whole way at once for 0 ms).
int32_t FadeStep(int32_t distance, int32_t ms)
{
    // Widened to 64 bits before the multiply. For example, a distance of 256 over 1000 ms gives
    // 256 x 1024 / 1000 = 262, so the fade pass adds e x 262 / 1024, which reaches 256 at e = 1001
    // ms; -256 gives -262.
    int64_t units = (int64_t)distance * 1024;
    // With 0 ms the step is the whole distance x 1024, so a single elapsed millisecond covers it.
    return (int32_t)(ms != 0 ? units / ms : units);
}

// Volume 0 on the buffer; a group puts its children's volumes back.
void SilenceNode(ObjectNode *node) { ApplyNodeVolumeValue(node, 0); }

// The start of a play from a loaded sound (state 1), or from idle after a
// reload: seek, the first half, the levels, the buffer playing looping.
int StartPlaying(ObjectNode *node, SoundObject *o, int playFailure)
{
    SoundStreamState *s = &o->stream;
    // Nothing opened (no format the loader knows): there is nothing to seek
    // in, and no buffer to play.
    if (s->format.blockAlign == 0)
        return kErrSoundNoBuffer;
    // The cursor tracking, the carried bytes and the pending silence start from zero, so
    // TakePlayedSinceLastCursor measures from cursor 0 and FillHalf copies no bytes or silence
    // left from an earlier play into the first half.
    s->lastCursor = 0;
    s->carryCount = 0;
    s->leadSilence = 0;
    o->fadeEndTime = 0;
    // The fade pass measures its elapsed time from this moment.
    o->fadeStartTime = PlatClockMs();
    // Seeks to startMs (0 when it is at or past endMs) and writes the first half at offset 0; on
    // failure the code is returned and the state stays as it was.
    int r = RestartSoundStream(o);
    if (r != 0)
        return r;
    // Silent before it starts, so what is heard first comes from the fade pass, which starts at
    // fadeStartVolume 0.
    SilenceNode(node);
    ApplyNodePan(o, o->pan);
    // The frequency too: a buffer made anew by a reload has the file's rate.
    ApplyNodeFrequency(o, o->frequency);
    if (!s->buffer)
        return kErrSoundNoBuffer;
    // The failure code is the caller's, so a failure from idle and one from loaded give different
    // codes.
    if (PlatSoundBufferPlay((PlatSoundBuffer *)s->buffer, 1) != 0)
        return playFailure;
    o->fadeStartVolume = 0;
    // From 0 to the target: for example, target 128 over 500 ms gives 128 x 1024 / 500 = 262.
    o->fadeStep = FadeStep(o->targetVolume, o->fadeMs);
    o->state = kSoundFadingIn;
    return 1;
}

// The handlers of the settings that an idle sound ignores.
template <typename F>
int WhenLoaded(int slot, F apply)
{
    // A missing or idle sound leaves the setting unapplied, yet 1 is still returned, so the
    // request counts as done.
    SoundObject *o = SoundObjectOf(NodeOf(slot));
    if (o && o->state != kSoundIdle)
        apply(NodeOf(slot), o, ArgumentOf(slot));
    return 1;
}

}  // namespace

void InstallSoundRequestHandlers(SoundRequestHandler table[kSoundRequestCodeCount])
{
    // Code 0 has no handler; every other code from 1 to 14 gets one.
    table[0] = nullptr;
    table[kSoundLoad] = HandleSoundLoad;
    table[kSoundPlay] = HandleSoundPlay;
    table[kSoundPause] = HandleSoundPause;
    table[kSoundFadeOutStop] = HandleSoundFadeOutStop;
    table[kSoundSetVolume] = HandleSoundSetVolume;
    table[kSoundFadeVolume] = HandleSoundFadeVolume;
    table[kSoundSetLoopCount] = HandleSoundSetLoopCount;
    table[kSoundSetEnd] = HandleSoundSetEnd;
    table[kSoundSetStart] = HandleSoundSetStart;
    table[kSoundSetLoopStart] = HandleSoundSetLoopStart;
    table[kSoundSetPan] = HandleSoundSetPan;
    table[kSoundSetFrequency] = HandleSoundSetFrequency;
    table[kSoundNoOp] = HandleSoundNoOp;
    table[kSoundStop] = HandleSoundStop;
}

int HandleSoundLoad(int slot)
{
    ObjectNode *node = NodeOf(slot);
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 1;
    // A sound that is not idle is stopped and released first; returning 0 leaves the request for
    // the next pass, which then finds it idle and loads.
    if (o->state != kSoundIdle) {
        // Stop this pass, load in the next.
        SilenceNode(node);
        ReleaseSoundBuffer(o);
        o->state = kSoundIdle;
        return 0;
    }
    // Copied within the field's size, so a long name is cut to fit.
    BoundedCopyCp932(o->fileName, sizeof o->fileName, gSoundRing.names[slot]);
    o->loopsLeft = 0;
    o->stream.nextHalf = 1;
    // 256 is the centre pan and the file's own rate for the frequency factor.
    o->pan = 256;
    o->frequency = 256;
    o->startMs = o->loopStartMs = o->endMs = 0;
    o->playedBytes = 0;
    o->wrapLoopStartMs = o->wrapEndMs = 0;
    // LoadSoundFile refuses when data is already held; on failure the sound stays idle and the
    // negative code is returned.
    int r = LoadSoundFile(o, node->sortKey);
    if (r < 0)
        return r;
    o->state = kSoundLoaded;
    return 1;
}

int HandleSoundPlay(int slot)
{
    ObjectNode *node = NodeOf(slot);
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 1;
    // The fade time is taken in every state, including the stop-and-restart case below.
    o->fadeMs = ArgumentOf(slot);
    switch (o->state) {
    case kSoundIdle: {
        // Stop clears the name, so a stopped sound does nothing here until it is loaded again.
        if (!o->fileName[0])
            return 1;
        o->startMs = 0;
        o->playedBytes = 0;
        o->stream.nextHalf = 1;
        int r = LoadSoundFile(o, node->sortKey);
        if (r < 0)
            return r;
        return StartPlaying(node, o, kErrSoundPlayFromIdle);
    }
    case kSoundLoaded: return StartPlaying(node, o, kErrSoundPlayLoaded);
    // Already playing: a new fade-in starts from the volume now heard. The distance is measured
    // from previousTarget while fading in, otherwise from the volume: steady at 128 with target
    // 256 over 1000 ms gives (256 - 128) x 1024 / 1000 = 131.
    case kSoundFadingIn:
    case kSoundSteady:
        o->fadeStartTime = PlatClockMs();
        o->fadeEndTime = 0;
        o->fadeStep = FadeStep(o->targetVolume - (o->state == kSoundFadingIn ? o->previousTarget : o->volume),
                               o->fadeMs);
        o->fadeStartVolume = o->volume;
        o->state = kSoundFadingIn;
        return 1;
    // FadeOutStop left fadeStartVolume at the volume it started from and targetVolume at 0. The
    // swap makes that volume the target again, so the replay from idle in the next pass fades from
    // 0 back up to it. Returning 0 repeats this request then, and the name kept by the release
    // lets it reload.
    default:
        // Fading out: stop now, and start again from idle in the next pass.
        std::swap(o->fadeStartVolume, o->targetVolume);
        SilenceNode(node);
        ReleaseSoundBuffer(o);
        o->state = kSoundIdle;
        return 0;
    }
}

int HandleSoundPause(int slot)
{
    ObjectNode *node = NodeOf(slot);
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 1;
    int pause = ArgumentOf(slot);
    o->paused = (uint8_t)pause;
    int r = SetSoundNodePaused(node, pause);
    // A group (kind 1) also pauses the whole subtree below it; a negative result from either call
    // is returned.
    if (r >= 0 && node->kind == 1)
        r = SetSoundTreePaused(node->firstChild, pause);
    return r < 0 ? r : 1;
}

int HandleSoundFadeOutStop(int slot)
{
    SoundObject *o = SoundObjectOf(NodeOf(slot));
    // Only a playing sound (states 2 to 4) fades out; any other state ignores the request.
    if (!o || !SoundIsPlaying(o->state))
        return 1;
    // Measured the same way as in Play: steady at 200 over 400 ms gives -200 x 1024 / 400 = -512,
    // half a unit per ms, reaching 0 at 400 ms.
    int32_t base = o->state == kSoundFadingIn ? o->previousTarget : o->volume;
    o->fadeMs = ArgumentOf(slot);
    o->fadeStartTime = PlatClockMs();
    o->fadeEndTime = 0;
    // Starts from the volume now heard; the fade pass makes the sound idle once the volume reaches
    // the target of 0.
    o->fadeStartVolume = o->volume;
    o->targetVolume = 0;
    o->fadeStep = FadeStep(-base, o->fadeMs);
    o->state = kSoundFadingOut;
    return 1;
}

int HandleSoundSetVolume(int slot)
{
    ObjectNode *node = NodeOf(slot);
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 1;
    int32_t v = ClampSoundVolume(ArgumentOf(slot));
    // All three levels take the value, so a fade that is already running has its target equal to
    // the level set here.
    o->volume = o->targetVolume = o->previousTarget = v;
    // The value is applied at once; a node without a buffer is not changed.
    ApplyNodeVolumeValue(node, v);
    return 1;
}

int HandleSoundFadeVolume(int slot)
{
    SoundObject *o = SoundObjectOf(NodeOf(slot));
    if (!o)
        return 1;
    // Only the target is recorded; the fade itself starts with the next Play, which measures its
    // distance from previousTarget.
    o->previousTarget = o->targetVolume;
    o->targetVolume = ClampSoundVolume(ArgumentOf(slot));
    return 1;
}

int HandleSoundSetLoopCount(int slot)
{
    return WhenLoaded(slot, [](ObjectNode *, SoundObject *o, int32_t a) { o->loopsLeft = a; });
}

int HandleSoundSetEnd(int slot)
{
    return WhenLoaded(slot, [](ObjectNode *, SoundObject *o, int32_t a) {
        // Held to the length: with a length of 3000 ms, an end of 5000 becomes 3000.
        o->endMs = (int32_t)std::min<int64_t>(a, o->lengthMs);
    });
}

int HandleSoundSetStart(int slot)
{
    // A start at or past the length falls back to 0: with a length of 3000 ms, 5000 gives 0.
    return WhenLoaded(slot,
                      [](ObjectNode *, SoundObject *o, int32_t a) { o->startMs = a < o->lengthMs ? a : 0; });
}

int HandleSoundSetLoopStart(int slot)
{
    return WhenLoaded(
        slot, [](ObjectNode *, SoundObject *o, int32_t a) { o->loopStartMs = a < o->lengthMs ? a : 0; });
}

int HandleSoundSetPan(int slot)
{
    return WhenLoaded(slot, [](ObjectNode *, SoundObject *o, int32_t a) {
        // The value is stored as given; ApplyNodePan counts one outside 0..512 as 256.
        o->pan = a;
        ApplyNodePan(o, a);
    });
}

int HandleSoundSetFrequency(int slot)
{
    return WhenLoaded(slot, [](ObjectNode *, SoundObject *o, int32_t a) {
        o->frequency = a;
        ApplyNodeFrequency(o, a);
    });
}

// Accepted and done with nothing changed.
int HandleSoundNoOp(int) { return 1; }

int HandleSoundStop(int slot)
{
    return WhenLoaded(slot, [](ObjectNode *node, SoundObject *o, int32_t) {
        // Clearing the name keeps a later Play from reloading this sound.
        o->fileName[0] = 0;
        SilenceNode(node);
        ReleaseSoundBuffer(o);
        o->state = kSoundIdle;
    });
}

void UpdateSoundFades(ObjectNode *first)
{
    ForEachSoundNode(
        first,
        [](ObjectNode *node, void *) {
            SoundObject *o = SoundObjectOf(node);
            // Only fading nodes move; returning 0 keeps the walk going.
            if (!o || (o->state != kSoundFadingIn && o->state != kSoundFadingOut))
                return 0;
            uint32_t now = PlatClockMs();
            // Paused (itself, through a group, or the whole tree): the fade
            // stands still by the time since the last look.
            if (gSoundPausedAll || IsSoundChainPaused(node)) {
                if (o->suspendTime != 0) {
                    o->fadeStartTime += now - o->suspendTime;
                    o->suspendTime = now;
                }
                return 0;
            }
            // The unsigned difference, read as signed, is negative when fadeStartTime lies ahead
            // of the clock.
            int32_t e = (int32_t)(now - o->fadeStartTime);
            if (o->state == kSoundFadingIn && e < 0) {
                // Before the fade begins, the buffer holds volume 2 scaled by the groups: under a
                // group at 128 that is 2 x 128 / 256 = 1. The state is not changed.
                int32_t v = 2;
                if (node->parent && node->parent != gSoundRoot)
                    v = v * GetEffectiveVolume(node->parent) / 256;
                ApplyNodeVolume(node, v);
                return 0;
            }
            // In 64 bits, and within 0..256: a short fade seen after a long
            // stall must not run past its target and off the curve.
            int64_t v = o->fadeStartVolume + (int64_t)e * o->fadeStep / 1024;
            v = std::clamp<int64_t>(v, 0, 256);
            // The sign of the step gives the direction; passing the target snaps to it, and
            // fadeEndTime marks the end.
            if ((o->fadeStep < 0 && v <= o->targetVolume) || (o->fadeStep >= 0 && v >= o->targetVolume)) {
                v = o->targetVolume;
                o->fadeEndTime = now;
            }
            ApplyNodeVolumeValue(node, (int32_t)v);
            o->volume = (int32_t)v;
            if (o->fadeEndTime) {
                o->fadeEndTime = 0;
                if (o->state == kSoundFadingIn) {
                    o->state = kSoundSteady;
                } else {
                    // Fade-out done: the levels return to 256 for the next play, and the buffer
                    // and file data are released, while the file name stays.
                    o->state = kSoundIdle;
                    o->volume = 256;
                    o->fadeStartVolume = 0;
                    o->targetVolume = 256;
                    o->previousTarget = 256;
                    ReleaseSoundBuffer(o);
                }
            }
            return 0;
        },
        nullptr);
}
