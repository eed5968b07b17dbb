// Play positions: the bytes played follow the buffer's play cursor, the end
// of each play and its loops are counted, and a sound whose last play has
// ended gives up its buffer. Also stopping and releasing the buffers, and the
// walk over the sound tree.
#include "media/sound/sound_stream.h"

#include <cstdlib>

#include "core/frame_state.h"
#include "base/kt_assert.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "media/sound/sound_levels.h"
#include "platform/audio.h"
#include "media/sound/sound_object.h"
#include "core/object_tree.h"

namespace {

int TrackNode(ObjectNode *node, void *context)
{
    SoundObject *o = nullptr;
    uint32_t p = 0;
    // The context is the quit flag; 0 (skipped or dropped) or an error code is passed back as it
    // is.
    int r = ReadStreamCursors(node, *(int *)context, kErrSoundPlaybackNoBuffer, kErrSoundPlaybackPosition, &o,
                              &p, nullptr);
    if (r <= 0)
        return r;
    SoundStreamState *s = &o->stream;
    int64_t played = o->playedBytes + TakePlayedSinceLastCursor(s, p);
    // A wrap the decoder has passed decides the end of the play now heard.
    int pending = o->wrapEndMs != 0;
    // A wrap the decoder has already made (set in FillHalf) ends this play at wrapEndMs. For
    // example, 352800 bytes at 176400 bytes/s is 2000 ms.
    int64_t end = pending ? o->wrapEndMs : o->endMs;
    int64_t loopStart = pending ? o->wrapLoopStartMs : o->loopStartMs;
    if (played * 1000 / s->bytesPerSecond < end) {
        o->playedBytes = played;
        return 0;
    }
    o->wrapEndMs = 0;
    o->wrapLoopStartMs = 0;
    // Another play follows: the count goes up, and the position restarts at the loop start.
    if (o->playsDone + 1 != o->loopCount) {
        o->playsDone++;
        o->playedBytes = loopStart * s->bytesPerSecond / 1000;
        return 0;
    }
    // The last play has ended: the counters clear and the buffer and file data are freed.
    o->loopCount = 0;
    o->playsDone = 0;
    o->playedBytes = 0;
    ReleaseSoundBuffer(o);
    o->state = kSoundIdle;
    return 0;
}

}  // namespace

SoundObject *SoundObjectOf(ObjectNode *node) { return node ? (SoundObject *)node->payload : nullptr; }

int ReadStreamCursors(ObjectNode *node, int quit, int noBufferCode, int positionCode, SoundObject **object,
                      uint32_t *play, uint32_t *write)
{
    SoundObject *o = SoundObjectOf(node);
    if (!o)
        return 0;
    // With quit, the node drops to a low volume and goes idle instead of being read.
    if (quit) {
        DropSoundForQuit(node);
        return 0;
    }
    if (!IsSoundNodeRunning(node))
        return 0;
    if (!o->stream.buffer)
        return noBufferCode;
    if (PlatSoundBufferGetPosition((PlatSoundBuffer *)o->stream.buffer, play, write) != 0)
        return positionCode;
    *object = o;
    return 1;
}

int64_t TakePlayedSinceLastCursor(SoundStreamState *s, uint32_t play)
{
    // A cursor below the last one has wrapped: with a buffer of 176400, going from 170000 to 6400
    // gives 6400 - 170000 + 176400 = 12800.
    int64_t delta = (int64_t)play - s->lastCursor;
    if (play < s->lastCursor)
        delta += s->bufferSize;
    s->lastCursor = play;
    return delta;
}

// Each node comes before its children, and a group (kind 1) is entered right after itself. The
// first negative result ends the walk.
int ForEachSoundNode(ObjectNode *first, int (*fn)(ObjectNode *node, void *context), void *context)
{
    for (ObjectNode *n = first; n; n = n->nextSibling) {
        int r = fn(n, context);
        if (r < 0)
            return r;
        if (n->kind == 1 && n->firstChild) {
            r = ForEachSoundNode(n->firstChild, fn, context);
            if (r < 0)
                return r;
        }
    }
    return 0;
}

int UpdateSoundPlayback(ObjectNode *first)
{
    KT_ASSERT(EngineLockHeld());
    int quit = gQuitRequested ? 1 : 0;
    return ForEachSoundNode(first, TrackNode, &quit);
}

void StopSoundBuffer(SoundObject *object)
{
    if (gDirectSound && object->stream.buffer)
        PlatSoundBufferStop((PlatSoundBuffer *)object->stream.buffer);
}

void ReleaseStreamBuffers(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    // The buffer is stopped before it is released; then the Ogg decoder and both work buffers are
    // freed.
    StopSoundBuffer(object);
    PlatSoundBufferRelease((PlatSoundBuffer *)s->buffer);
    s->buffer = nullptr;
    ReleaseOggDecoder(object);
    std::free(s->scratch);
    s->scratch = nullptr;
    std::free(s->carry);
    s->carry = nullptr;
}

void ReleaseSoundBuffer(SoundObject *object)
{
    ReleaseStreamBuffers(object);
    std::free(object->stream.fileData);
    object->stream.fileData = nullptr;
    object->stream.fileSize = 0;
    // pcmData points into fileData or into the wrapped copy, so it is cleared together with the
    // data.
    object->stream.pcmData = nullptr;
    object->stream.pcmSize = 0;
    object->startMs = 0;
    object->loopStartMs = 0;
}
