// Compressed WAVE: a file whose format tag is not PCM is decoded whole, once
// at load, through FFmpeg (its WAVE demuxer over the bytes in memory, its
// decoder, and libswresample) into 16-bit interleaved PCM at the file's own
// rate and channels. That covers MS and IMA ADPCM, A-law, mu-law, GSM 6.10,
// MP3, TrueSpeech, G.723.1, float and extensible files.
//
// The FFmpeg part is a library of ours, "libkotave_ffmpeg.so" beside the
// program (media/ffmpeg), opened on the first compressed file: FFmpeg and the
// hundred codec libraries it needs are never loaded by a run without one.
#pragma once
#include <cstdint>

struct ConvertedWave {
    uint8_t *pcm;  // malloc'd; the caller frees it
    uint32_t bytes;
    uint16_t channels;
    uint32_t rate;
};

// 0, or kErrSoundNoDecoder (nothing can decode it), kErrSoundConvertAlloc,
// kErrSoundConvertOutput (no memory), kErrSoundConvertFailed (decoding failed).
// Without the library every compressed file gets kErrSoundNoDecoder, and
// standard error says once why the library could not be loaded.
int ConvertCompressedWave(const uint8_t *file, uint32_t size, ConvertedWave *out);

constexpr char kWaveConvertLibrary[] = "libkotave_ffmpeg.so";
// The library's one entry, which does ConvertCompressedWave's work.
typedef int (*WaveConvertFn)(const uint8_t *file, uint32_t size, ConvertedWave *out);
extern "C" int KotaveFfmpegConvertWave(const uint8_t *file, uint32_t size, ConvertedWave *out);
