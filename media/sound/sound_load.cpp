// Loading and opening sound files: the whole file into memory, the Ogg
// decoder over it or the WAVE chunks in it (a compressed WAVE converted to
// PCM through FFmpeg), and the object's buffer.
#include "media/sound/sound_stream.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/kt_assert.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "media/sound/wave_convert.h"
#include "media/sound/wave_reader.h"
#include "platform/audio.h"
#include "resources/file_sources.h"
#include "media/sound/sound_object.h"
#include "script/project_settings.h"

namespace {

// The source is the SoundObject itself, so this read shares readPos with the seeks and tells. It
// copies at most what is left of fileData and returns the number of bytes copied, or 0 at the end.
size_t ReadMemory(void *ptr, size_t size, size_t count, void *source)
{
    SoundStreamState *s = &((SoundObject *)source)->stream;
    size_t want = size * count;
    size_t left = s->readPos < s->fileSize ? s->fileSize - s->readPos : 0;
    size_t n = want < left ? want : left;
    if (n)
        std::memcpy(ptr, s->fileData + s->readPos, n);
    s->readPos += (uint32_t)n;
    return n;
}

// A position exactly at the end of the file is accepted; a whence other than the three is refused
// with -1.
int SeekMemory(void *source, ogg_int64_t offset, int whence)
{
    SoundStreamState *s = &((SoundObject *)source)->stream;
    int64_t base;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = s->readPos;
    else if (whence == SEEK_END)
        base = s->fileSize;
    else
        return -1;
    // A position outside the file would let a later read run off it.
    int64_t to = base + offset;
    if (to < 0 || to > (int64_t)s->fileSize)
        return -1;
    s->readPos = (uint32_t)to;
    return 0;
}

// The bytes belong to the stream and are freed by ReleaseSoundBuffer, so closing frees nothing.
int CloseMemory(void *) { return 1; }

long TellMemory(void *source) { return (long)((SoundObject *)source)->stream.readPos; }

// The 44-byte header of a PCM WAVE file.
void WritePcmWaveHeader(uint8_t *out, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    // Stereo 16-bit gives an align of 4; the RIFF size is the file size minus 8, which is data +
    // 36.
    uint16_t align = (uint16_t)(channels * bits / 8);
    std::memcpy(out, "RIFF", 4);
    StoreU32LE(out + 4, dataBytes + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    StoreU32LE(out + 16, 16);
    StoreU16LE(out + 20, 1);  // PCM
    StoreU16LE(out + 22, channels);
    StoreU32LE(out + 24, rate);
    StoreU32LE(out + 28, rate * align);
    StoreU16LE(out + 32, align);
    StoreU16LE(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    StoreU32LE(out + 40, dataBytes);
}

// A PCM WAVE file around converted samples, so that the object can be opened
// again from its fileData (a suspended sound reopens on resume).
uint8_t *WrapPcmAsWave(const ConvertedWave &w, uint32_t *size)
{
    // 44 header bytes followed by the samples.
    uint8_t *file = (uint8_t *)KtMalloc((size_t)w.bytes + 44);
    if (!file)
        return nullptr;
    WritePcmWaveHeader(file, w.channels, w.rate, 16, w.bytes);
    if (w.bytes)
        std::memcpy(file + 44, w.pcm, w.bytes);
    *size = w.bytes + 44;
    return file;
}

}  // namespace

// Every opener resets readPos to 0 first, because each open reads from wherever the shared
// position stands.
const ov_callbacks gOggMemoryCallbacks = {ReadMemory, SeekMemory, CloseMemory, TellMemory};

void MakeSilentWave(uint8_t out[kSilentWaveSize])
{
    WritePcmWaveHeader(out, 1, 8000, 8, kSilentWaveSize - 44);
    // 0x80 is the midpoint of unsigned 8-bit PCM, which is silence.
    std::memset(out + 44, 0x80, kSilentWaveSize - 44);
}

int LoadSoundFile(SoundObject *object, int64_t sortKey)
{
    // The engine lock must be held.
    KT_ASSERT(EngineLockHeld());
    SoundStreamState *s = &object->stream;
    // Data already present is refused; the sound must be released before it is loaded again.
    if (s->fileData)
        return kErrSoundAlreadyLoaded;
    // The root sort key gets the silent wave built in memory instead of a file.
    if (sortKey == kRootSoundSortKey) {
        s->fileData = (uint8_t *)KtMalloc(kSilentWaveSize);
        if (!s->fileData)
            return kErrSoundFileRead;
        MakeSilentWave(s->fileData);
        s->fileSize = kSilentWaveSize;
        return OpenSoundData(object);
    }
    FileSourceRecord record = {};
    if (ProbeFileSources(&record, object->fileName, 1) <= 0 ||
        ReadFileSource(&record, object->fileName) != 0) {
        // The zeroed record makes this free harmless when nothing was read; on success the data
        // passes to the stream, which frees it with std::free in ReleaseSoundBuffer.
        std::free(record.data);
        return kErrSoundFileRead;
    }
    s->fileData = record.data;
    s->fileSize = record.size;
    return OpenSoundData(object);
}

int OpenSoundData(SoundObject *object)
{
    // Mode 0 holds the data but opens nothing, so blockAlign stays 0 and StartPlaying answers
    // kErrSoundNoBuffer.
    if (gSoundMode == 0)
        return 0;
    if (object->format == 1)
        return OpenOggSound(object);
    if (object->format == 2)
        return OpenWavSound(object);
    return 0;
}

int OpenOggSound(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    OggVorbis_File vf;
    s->readPos = 0;
    // The decoder opened here only checks the file and reads its format and length, and it is
    // cleared before returning; refills open a held decoder through HeldOggDecoder.
    if (ov_open_callbacks(object, &vf, nullptr, 0, gOggMemoryCallbacks) < 0)
        return kErrSoundOggOpen;
    int r = 0;
    vorbis_info *info = nullptr;
    if (!ov_seekable(&vf))
        r = kErrSoundOggNotSeekable;
    else if (ov_streams(&vf) != 1)
        r = kErrSoundOggChained;
    else if (!(info = ov_info(&vf, -1)))
        r = kErrSoundOggInfo;
    if (r != 0) {
        ov_clear(&vf);
        return r;
    }
    int channels = info->channels;
    int rate = (int)info->rate;
    // A total of 2.5 s gives 2500 ms, which is also the first end position.
    object->lengthMs = (int64_t)(ov_time_total(&vf, -1) * 1000.0);
    object->endMs = (int32_t)object->lengthMs;
    object->decoderKind = 1;
    ov_clear(&vf);
    // The buffer is 16-bit, matching the word size of 2 that the refill passes to ov_read.
    return CreateSoundBuffer(object, channels, rate, rate * channels * 2, channels * 2, 16);
}

int OpenWavSound(SoundObject *object)
{
    SoundStreamState *s = &object->stream;
    WaveChunks w;
    int r = ReadWaveChunks(s->fileData, s->fileSize, &w);
    if (r != 0)
        return r;
    uint16_t channels = w.format.channels, align = w.format.blockAlign, bits = w.format.bitsPerSample;
    uint32_t rate = w.format.samplesPerSec;
    if (w.format.formatTag == 1) {
        // Plain PCM is played in place: pcmData points into fileData, and nothing is copied.
        s->pcmData = (uint8_t *)w.data;
        s->pcmSize = w.dataSize;
        object->decoderKind = 0;
    } else {
        ConvertedWave c;
        r = ConvertCompressedWave(s->fileData, s->fileSize, &c);
        if (r != 0)
            return r;
        uint32_t size = 0;
        uint8_t *file = WrapPcmAsWave(c, &size);
        std::free(c.pcm);
        if (!file)
            return kErrSoundConvertOutput;
        // The converted file replaces the original, and its samples begin after the 44-byte
        // header.
        std::free(s->fileData);
        s->fileData = file;
        s->fileSize = size;
        s->pcmData = file + 44;
        s->pcmSize = size - 44;
        channels = c.channels;
        rate = c.rate;
        align = (uint16_t)(c.channels * 2);
        bits = 16;
        object->decoderKind = 2;
    }
    // In floating point: a half-second file lasts 500 ms.
    double product = (double)align * rate;
    // For example, 22050 bytes at align 2 and 22050 Hz: 22050 / 44100 x 1000 = 500.
    object->lengthMs = product > 0 ? (int64_t)(s->pcmSize / product * 1000.0) : 0;
    object->endMs = (int32_t)object->lengthMs;
    return CreateSoundBuffer(object, channels, (int)rate, (int)(rate * align), align, bits);
}

int CreateSoundBuffer(SoundObject *object, int channels, int rate, int avgBytesPerSec, int blockAlign,
                      int bits)
{
    SoundStreamState *s = &object->stream;
    // A format no buffer can take is refused before anything is sized by it
    // (a damaged header could otherwise ask for gigabytes of work buffers).
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || blockAlign != channels * bits / 8 ||
        rate < PLAT_AUDIO_FREQUENCY_MIN || rate > PLAT_AUDIO_FREQUENCY_MAX)
        return kErrSoundBufferCreate;
    s->format = SoundWaveFormat{
        1, (uint16_t)channels, (uint32_t)rate, (uint32_t)avgBytesPerSec, (uint16_t)blockAlign, (uint16_t)bits,
        0};
    // One second of sound: stereo 16-bit at 44100 Hz is 176400 bytes, and each half is 88200.
    s->bufferSize = (uint32_t)blockAlign * (uint32_t)rate;
    s->bytesPerSecond = s->bufferSize;
    uint32_t half = s->bufferSize / 2;
    if (s->carry)
        return kErrSoundCarryExists;
    s->carry = (uint8_t *)KtMalloc(kStreamPieceBytes);
    if (!s->carry)
        return kErrSoundCarryAlloc;
    if (s->scratch)
        return kErrSoundScratchExists;
    // Half a buffer plus one piece, because the last piece read can pass the half by up to a
    // piece; carry holds that overflow.
    s->scratch = (uint8_t *)KtCalloc((size_t)half + kStreamPieceBytes, 1);
    if (!s->scratch)
        return kErrSoundScratchAlloc;
    // Without the platform's sound, the work buffers exist but no platform buffer is made, and 0
    // is returned.
    if (!gDirectSound)
        return 0;
    PlatPcmFormat f = {(uint16_t)channels, (uint16_t)bits, (uint32_t)rate, (uint16_t)blockAlign};
    PlatSoundBuffer *buffer = nullptr;
    if (PlatSoundBufferCreate(&f, s->bufferSize, &buffer) != 0)
        return kErrSoundBufferCreate;
    s->buffer = buffer;
    return 0;
}
