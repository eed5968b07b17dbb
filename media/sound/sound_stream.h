// Sound streams: every sound object that plays owns one sound buffer of one
// second of PCM, refilled half by half while it plays looping, from the whole
// file in memory: through libvorbisfile for Ogg Vorbis, straight from the
// data chunk for PCM WAVE (a compressed WAVE is converted to PCM once at
// load). Everything here runs on the sound thread under gEngineLock, except
// InitDirectSound and ReleaseSoundDevice (start-up and shutdown).
//
// Positions in ms become bytes as ms x bytesPerSecond / 1000 and go back as
// bytes x 1000 / bytesPerSecond (64-bit, truncating).
#pragma once
#include <cstdint>

#include <vorbis/vorbisfile.h>

#include "media/sound/sound_device.h"

struct ObjectNode;
struct PlatSoundBuffer;
struct SoundObject;
struct SoundStreamState;

// The libvorbisfile callbacks over a sound object's fileData.
extern const ov_callbacks gOggMemoryCallbacks;

// Sort key of the ROOT sound: its file is the built-in silent WAVE.
constexpr int64_t kRootSoundSortKey = 999999999;
constexpr uint32_t kSilentWaveSize = 4044;
constexpr int kStreamPieceBytes = 4096;

// Reads the object's file (or the silent WAVE for sortKey kRootSoundSortKey)
// into fileData and opens it; kErrSoundAlreadyLoaded, kErrSoundFileRead.
int LoadSoundFile(SoundObject *object, int64_t sortKey);
int OpenSoundData(SoundObject *object);
int OpenOggSound(SoundObject *object);
int OpenWavSound(SoundObject *object);
int CreateSoundBuffer(SoundObject *object, int channels, int rate, int avgBytesPerSec, int blockAlign,
                      int bits);

int SeekSoundStream(SoundObject *object, int64_t ms);
// The decoder a stream keeps between refills (opened on first use); its
// positions and output are those of a decoder opened and seeked each time.
OggVorbis_File *HeldOggDecoder(SoundObject *object);
void ReleaseOggDecoder(SoundObject *object);
int RefillSoundStreams(ObjectNode *first);
int RefillStreamHalf(SoundObject *object);
// Puts the stream at its start position (0 when the start is not before the
// end) and fills the first half of its buffer from there; 0 or the error of
// the seek or the refill.
int RestartSoundStream(SoundObject *object);
// Writes count bytes at offset of the buffer (wrapping at its end);
// kErrSoundBufferWrite without a buffer, kErrSoundBufferLock, kErrSoundBufferUnlock.
int WriteSoundBuffer(uint32_t offset, PlatSoundBuffer *buffer, uint32_t byteCount, const uint8_t *bytes);
int UpdateSoundPlayback(ObjectNode *first);

void StopSoundBuffer(SoundObject *object);
// The buffer, the held decoder and the work buffers go; fileData stays.
void ReleaseStreamBuffers(SoundObject *object);
// The same and fileData too; start and loop start become 0.
void ReleaseSoundBuffer(SoundObject *object);

// The built-in silent WAVE (8,000 Hz, 8-bit mono, 4,000 samples of 0x80).
void MakeSilentWave(uint8_t out[kSilentWaveSize]);

// The start of the position and refill passes for one node: once the quit
// request is seen (quit 1) a loaded or playing node is dropped; a node that
// is not running is passed over (0). Else 1 with the object and its buffer's
// cursors, or the pass's own code for a missing buffer or a failed query.
int ReadStreamCursors(ObjectNode *node, int quit, int noBufferCode, int positionCode, SoundObject **object,
                      uint32_t *play, uint32_t *write);
// The bytes played since lastCursor (the cursor may have wrapped round the
// buffer); lastCursor moves on to play.
int64_t TakePlayedSinceLastCursor(SoundStreamState *s, uint32_t play);

// A sound object's payload, or null for a node without one.
SoundObject *SoundObjectOf(ObjectNode *node);
// Calls fn for the node, its following siblings and, depth first, the
// children of each; stops at the first negative result and returns it.
int ForEachSoundNode(ObjectNode *first, int (*fn)(ObjectNode *node, void *context), void *context);
