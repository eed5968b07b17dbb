// Sound file writers for fixtures and authoring: WAVE files written here
// (PCM, with every chunk and size under the caller's control so that broken
// files can be made), compressed WAVE through FFmpeg's encoders and its WAVE
// muxer, and Ogg Vorbis through libvorbisenc.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- WAVE written here ------------------------------------------------------

struct KtWavChunk {
    std::string id;  // four characters
    std::vector<uint8_t> bytes;
};

struct KtWavDesc {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t blockAlign = 0;         // 0: channels x bits / 8
    int fmtSize = 16;                // bytes of the "fmt " chunk: shorter cuts it, longer pads with zeros
    std::vector<uint8_t> data;       // the "data" chunk's bytes
    std::vector<KtWavChunk> before;  // chunks written between "fmt " and "data"
    bool writeFmt = true;
    bool writeData = true;
    int64_t riffSize = -1;  // -1: the true size
    int64_t dataSize = -1;  // -1: the true size
    std::string form = "WAVE";
};
std::vector<uint8_t> KtWriteWav(const KtWavDesc &desc);

// PCM whose every sample holds its frame index: 16-bit signed (wrapping at
// 65536) or 8-bit unsigned (the low byte), the same on every channel.
std::vector<uint8_t> KtRampPcm(int channels, int bits, uint32_t frames);
// A whole WAVE file of that ramp: 16-bit stereo at 44,100 Hz.
std::vector<uint8_t> KtRampWav(uint32_t frames);

// ---- Compressed WAVE through FFmpeg -----------------------------------------

// Encodes interleaved 16-bit samples with the encoder that makes WAVE format
// tag `tag` (2 MS ADPCM, 0x11 IMA ADPCM, 6 A-law, 7 mu-law, 3 float, 0x31
// GSM 6.10, 0x42 G.723.1, 0x55 MP3) and writes them through the WAVE muxer.
// GSM and G.723.1 take 8,000 Hz mono only. Empty on failure (*error says why).
std::vector<uint8_t> KtWriteEncodedWav(int tag, int channels, int rate, const std::vector<int16_t> &samples,
                                       std::string *error);
// The samples FFmpeg's own decoder gives for such a file, interleaved 16-bit
// (converted by libswresample when the decoder gives another format).
int KtDecodeWithFfmpeg(const std::vector<uint8_t> &file, std::vector<int16_t> *samples, int *channels,
                       int *rate);
// The encoder name used for a tag, or nullptr.
const char *KtEncoderForTag(int tag);

// ---- Ogg Vorbis -------------------------------------------------------------

// A sine tone of `hz` (every channel; the right one an octave higher) at
// quality 0.4. serial numbers the stream.
std::vector<uint8_t> KtWriteOggTone(int channels, int rate, double seconds, double hz, int serial = 1);
// Two streams one after the other (a chained file).
std::vector<uint8_t> KtWriteOggChained(int channels, int rate, double seconds);

// Interleaved samples of a tone as KtWriteOggTone encodes it.
std::vector<int16_t> KtToneSamples(int channels, int rate, double seconds, double hz);
