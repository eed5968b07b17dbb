// Seeking and refilling the streams: half a buffer at a time, in pieces of
// 4,096 bytes, with the bytes beyond the half carried into the next refill,
// silence before a negative start, and the loop wrap at the end position.
#include "media/sound/sound_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/frame_state.h"
#include "base/kt_assert.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "media/sound/sound_levels.h"
#include "platform/audio.h"
#include "media/sound/sound_object.h"
#include "core/object_tree.h"

namespace {

int64_t MsToBytes(const SoundStreamState *s, int64_t ms) { return ms * s->bytesPerSecond / 1000; }

// Seeking to t ms, Ogg and WAVE alike: the leading silence of a negative
// start and the decoded position.
int64_t BeginSeek(SoundObject *o, int64_t ms)
{
    SoundStreamState *s = &o->stream;
    if (ms >= o->lengthMs)
        ms = o->lengthMs - 10;
    if (ms < 0) {
        int64_t lead = s->leadSilence + (-ms) * s->bytesPerSecond / 1000;
        s->leadSilence = lead - lead % s->format.blockAlign;
    }
    s->decodePos = (int32_t)MsToBytes(s, ms);
    return ms;
}

int SeekOggMs(SoundObject *o, OggVorbis_File *vf, int64_t ms)
{
    ms = BeginSeek(o, ms);
    // A decoder that stands at the start (just opened, as a first play
    // finds it) gives the same samples without the seek, which costs a page
    // search and a decode.
    if (!(ms <= 0 && ov_pcm_tell(vf) == 0) &&
        ov_time_seek(vf, (double)std::max<int64_t>(ms, 0) / 1000.0) != 0)
        return kErrSoundSeekOgg;
    o->stream.sourcePos = (uint32_t)ov_pcm_tell(vf);
    return 0;
}

void SeekWavMs(SoundObject *o, int64_t ms)
{
    SoundStreamState *s = &o->stream;
    ms = BeginSeek(o, ms);
    int64_t at = MsToBytes(s, std::max<int64_t>(ms, 0));
    at -= at % s->format.blockAlign;
    if (at >= s->pcmSize)
        at = s->pcmSize >= s->format.blockAlign ? s->pcmSize - s->format.blockAlign : 0;
    s->sourcePos = (uint32_t)at;
}

// The next piece of PCM into dst: Ogg through the decoder (a piece of fewer
// than 32 bytes counts as the end), WAVE from the data chunk. The bytes
// produced, 0 at the end, or a decoder error.
int64_t ReadPiece(SoundObject *o, OggVorbis_File *vf, uint8_t *dst, int64_t piece)
{
    SoundStreamState *s = &o->stream;
    if (vf) {
        if (piece < 32)
            return 0;
        int section = 0;
        long got = ov_read(vf, (char *)dst, (int)piece, 0, 2, 1, &section);
        if (got == OV_HOLE)
            return kErrSoundOggHole;
        if (got == OV_EBADLINK)
            return kErrSoundOggBadLink;
        return got;
    }
    // Never past the data chunk, whatever the end position says.
    int64_t left = s->pcmSize > s->sourcePos ? (int64_t)s->pcmSize - s->sourcePos : 0;
    piece = std::min(piece, left);
    piece -= piece % s->format.blockAlign;
    if (piece > 0) {
        std::memcpy(dst, s->pcmData + s->sourcePos, (size_t)piece);
        s->sourcePos += (uint32_t)piece;
    }
    return piece;
}

// Fills scratch with half a buffer (both decoders; vf null for WAVE).
int FillHalf(SoundObject *o, OggVorbis_File *vf)
{
    SoundStreamState *s = &o->stream;
    const int64_t half = s->bufferSize / 2;
    const int64_t align = s->format.blockAlign;
    std::memcpy(s->scratch, s->carry, (size_t)s->carryCount);
    int64_t n = s->carryCount, c = 0;
    s->carryCount = 0;
    const int64_t endBytes = MsToBytes(s, o->endMs);
    bool wrapped = false;
    while (n < half) {
        if (s->leadSilence > 0) {
            int64_t k = std::min(s->leadSilence, half - n);
            std::memset(s->scratch + n, 0, (size_t)k);
            s->leadSilence -= k;
            n += k;
            c += k;
            continue;
        }
        // A piece never has a negative length: an end below the position
        // is the end.
        int64_t piece = kStreamPieceBytes;
        int64_t at = s->decodePos + c;
        if (at + kStreamPieceBytes >= endBytes) {
            piece = endBytes - at;
            piece = piece > 0 ? piece - piece % align : 0;
        }
        int64_t got = ReadPiece(o, vf, s->scratch + n, piece);
        if (got < 0) {
            // scratch is freed here and nowhere else afterwards.
            std::free(s->scratch);
            s->scratch = nullptr;
            ReleaseOggDecoder(o);
            return (int)got;
        }
        if (got > 0) {
            n += got;
            c += got;
            continue;
        }
        // The end of the piece stream. The last play, or a loop that gave
        // nothing since the last wrap (an end at or before the loop start),
        // ends the stream: the rest of the half is silence.
        if (o->loopsLeft == 1 || o->loopsLeft < 0 || (wrapped && c == 0)) {
            std::memset(s->scratch + n, 0, (size_t)(half - n));
            n = half;
            break;
        }
        o->loopsLeft = std::max(o->loopsLeft - 1, 0);
        o->wrapEndMs = o->endMs;
        if (o->loopStartMs >= o->endMs)
            o->loopStartMs = 0;
        o->wrapLoopStartMs = o->loopStartMs;
        if (vf) {
            int r = SeekOggMs(o, vf, o->loopStartMs);
            if (r != 0)
                return r;
        } else {
            SeekWavMs(o, o->loopStartMs);
        }
        c = 0;
        wrapped = true;
    }
    s->decodePos += (int32_t)c;
    if (vf)
        s->sourcePos = (uint32_t)ov_pcm_tell(vf);
    if (n > half) {
        s->carryCount = (int32_t)(n - half);
        std::memcpy(s->carry, s->scratch + half, (size_t)s->carryCount);
    }
    return 0;
}

int RefillOggHalf(SoundObject *o)
{
    SoundStreamState *s = &o->stream;
    OggVorbis_File *vf = HeldOggDecoder(o);
    if (!vf)
        return kErrSoundRefillOpen;
    if (ov_pcm_tell(vf) != (ogg_int64_t)s->sourcePos && ov_pcm_seek(vf, s->sourcePos) != 0)
        return kErrSoundRefillSeek;
    int r = FillHalf(o, vf);
    if (r != 0)
        return r;
    return WriteSoundBuffer(s->writeOffset, (PlatSoundBuffer *)s->buffer, s->bufferSize / 2, s->scratch);
}

int RefillWavHalf(SoundObject *o)
{
    SoundStreamState *s = &o->stream;
    int r = FillHalf(o, nullptr);
    if (r != 0)
        return r;
    return WriteSoundBuffer(s->writeOffset, (PlatSoundBuffer *)s->buffer, s->bufferSize / 2, s->scratch);
}

int RefillNode(ObjectNode *node, void *context)
{
    SoundObject *o = nullptr;
    uint32_t play = 0, write = 0;
    int r = ReadStreamCursors(node, *(int *)context, kErrSoundRefillNoBuffer, kErrSoundRefillPosition, &o,
                              &play, &write);
    if (r <= 0)
        return r;
    SoundStreamState *s = &o->stream;
    uint32_t half = s->bufferSize / 2;
    if (s->nextHalf == 1 && write < half) {
        s->nextHalf = 2;
        s->writeOffset = half;
        return RefillStreamHalf(o);
    }
    if (s->nextHalf == 2 && write > half) {
        s->nextHalf = 1;
        s->writeOffset = 0;
        return RefillStreamHalf(o);
    }
    return 0;
}

}  // namespace

OggVorbis_File *HeldOggDecoder(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    if (s->decoder)
        return (OggVorbis_File *)s->decoder;
    OggVorbis_File *vf = (OggVorbis_File *)KtCalloc(1, sizeof(OggVorbis_File));
    if (!vf)
        return nullptr;
    s->readPos = 0;
    if (ov_open_callbacks(object, vf, nullptr, 0, gOggMemoryCallbacks) < 0) {
        std::free(vf);
        return nullptr;
    }
    s->decoder = vf;
    return vf;
}

void ReleaseOggDecoder(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    if (!s->decoder)
        return;
    ov_clear((OggVorbis_File *)s->decoder);
    std::free(s->decoder);
    s->decoder = nullptr;
}

int SeekSoundStream(SoundObject *object, int64_t ms)
{
    if (object->decoderKind == 1) {
        OggVorbis_File *vf = HeldOggDecoder(object);
        if (!vf)
            return kErrSoundSeekOpen;
        return SeekOggMs(object, vf, ms);
    }
    SeekWavMs(object, ms);
    return 0;
}

int RefillStreamHalf(SoundObject *object)
{
    return object->decoderKind == 1 ? RefillOggHalf(object) : RefillWavHalf(object);
}

int WriteSoundBuffer(uint32_t offset, PlatSoundBuffer *buffer, uint32_t byteCount, const uint8_t *bytes)
{
    if (!buffer)
        return kErrSoundBufferWrite;
    PlatSoundRegion r1, r2;
    if (PlatSoundBufferLock(buffer, offset, byteCount, &r1, &r2) != 0)
        return kErrSoundBufferLock;
    std::memcpy(r1.data, bytes, r1.bytes);
    if (r2.bytes)
        std::memcpy(r2.data, bytes + r1.bytes, r2.bytes);
    if (PlatSoundBufferUnlock(buffer, &r1, &r2) != 0)
        return kErrSoundBufferUnlock;
    return 0;
}

int RefillSoundStreams(ObjectNode *first)
{
    KT_ASSERT(EngineLockHeld());
    int quit = gQuitRequested ? 1 : 0;
    return ForEachSoundNode(first, RefillNode, &quit);
}

int RestartSoundStream(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    if (object->startMs >= object->endMs)
        object->startMs = 0;
    int r = SeekSoundStream(object, object->startMs);
    if (r != 0)
        return r;
    object->playedBytes = s->decodePos;
    s->nextHalf = 1;
    s->writeOffset = 0;
    return RefillStreamHalf(object);
}
