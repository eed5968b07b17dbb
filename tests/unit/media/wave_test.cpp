// The WAVE chunk reader and the conversion of compressed WAVE through FFmpeg.
#include "core/error_codes.h"
#include "media/sound/wave_convert.h"
#include "media/sound/wave_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ktsnd/ktsnd_writers.h"

namespace wave_test {

// One table row: the WAVE file to write, how many of its bytes to keep, the code ReadWaveChunks
// must return, and, when that code is 0, how many data bytes the reader must report as present.
struct ReaderCase {
    const char *name;
    KtWavDesc desc;
    size_t cut;  // 0: keep every byte
    int result;
    uint32_t dataSize;  // present bytes the reader reports
};

// Two channels of 16-bit samples make 4 bytes a frame, so Ramp(100) carries the 400 data bytes
// most cases below expect.
KtWavDesc Ramp(uint32_t frames)
{
    KtWavDesc d;
    d.data = KtRampPcm(2, 16, frames);
    return d;
}

TEST(WaveReader, ChunksAndCodes)
{
    std::vector<ReaderCase> cases;
    cases.push_back({"plain", Ramp(100), 0, 0, 400});
    {
        KtWavDesc d = Ramp(100);
        // With the default tag a 12-byte fmt chunk is refused while 14 bytes pass (next case);
        // with tag 2 the same 12 bytes pass (the case after).
        d.fmtSize = 12;
        cases.push_back({"12-byte fmt", d, 0, kErrSoundWaveChunks, 400});
    }
    {
        KtWavDesc d = Ramp(100);
        d.fmtSize = 14;
        cases.push_back({"14-byte fmt", d, 0, 0, 400});
    }
    {
        KtWavDesc d = Ramp(100);
        d.formatTag = 2;
        d.fmtSize = 12;
        cases.push_back({"short fmt of a compressed file", d, 0, 0, 400});
    }
    {
        KtWavDesc d = Ramp(100);
        d.writeData = false;
        cases.push_back({"no data", d, 0, kErrSoundNoDataChunk, 0});
    }
    {
        KtWavDesc d = Ramp(100);
        d.writeFmt = false;
        cases.push_back({"no fmt", d, 0, kErrSoundNoFmtChunk, 0});
    }
    {
        KtWavDesc d = Ramp(100);
        d.form = "AVI ";
        cases.push_back({"not WAVE", d, 0, kErrSoundNotWave, 0});
    }
    // Ten bytes end inside the RIFF header itself, so the reader cannot find even the RIFF form
    // and returns kErrSoundNotRiff.
    cases.push_back({"cut inside the header", Ramp(100), 10, kErrSoundNotRiff, 0});
    {
        KtWavDesc d = Ramp(100);
        // Both sizes claim nearly 2 GiB, yet the reader must report only the 400 bytes that are
        // really there.
        d.riffSize = d.dataSize = 0x7FFFFFF0;
        cases.push_back({"lying sizes", d, 0, 0, 400});
    }
    {
        KtWavDesc d = Ramp(100);
        d.dataSize = 0xFFFFFFFF;
        cases.push_back({"data size -1", d, 0, 0, 400});
    }
    // The plain file's header is 44 bytes (12 for RIFF, 24 for fmt, 8 for the data chunk header),
    // so keeping 44 + 101 leaves 101 data bytes, not a whole number of frames.
    cases.push_back({"truncated data", Ramp(100), 44 + 101, 0, 101});
    {
        // 4 for the WAVE tag, 24 for the fmt chunk with its 16-byte body, 8 for the data header:
        // the RIFF size leaves 20 data bytes inside it, and 20 is reported.
        KtWavDesc d = Ramp(100);
        d.riffSize = 4 + 24 + 8 + 20;  // the RIFF size ends inside the data chunk
        cases.push_back({"data past the RIFF size", d, 0, 0, 20});
    }
    {
        KtWavDesc d = Ramp(100);
        // The reader has to step over the pad byte after the 3-byte LIST body to land on fact and
        // then on data.
        d.before.push_back({"LIST", {1, 2, 3}});  // odd size: padded
        d.before.push_back({"fact", {4, 0, 0, 0}});
        cases.push_back({"odd chunk before data", d, 0, 0, 400});
    }
    {
        // The RIFF size covers only the WAVE tag, so the chunk walk finds nothing and the missing
        // fmt chunk is what gets reported.
        KtWavDesc d = Ramp(100);
        d.riffSize = 4;  // no room for any chunk
        cases.push_back({"RIFF size too small", d, 0, kErrSoundNoFmtChunk, 0});
    }
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = KtWriteWav(c.desc);
        if (c.cut)
            bytes.resize(c.cut);
        // An exact-size heap copy, so that the sanitizers see any over-read.
        uint8_t *copy = (uint8_t *)std::malloc(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        WaveChunks w;
        EXPECT_EQ(ReadWaveChunks(copy, (uint32_t)bytes.size(), &w), c.result);
        if (c.result == 0) {
            EXPECT_EQ(w.dataSize, c.dataSize);
            EXPECT_EQ(w.format.formatTag, c.desc.formatTag);
            // Channels come out as 2 only when the fmt body is long enough to hold them after the
            // 2-byte tag; otherwise the reader leaves 0.
            EXPECT_EQ(w.format.channels, c.desc.fmtSize >= 4 ? 2 : 0);
            ASSERT_NE(w.data, nullptr);
            // Even with lying sizes, the reported data must end inside the copy.
            EXPECT_LE(w.data + w.dataSize, copy + bytes.size());
            if (c.dataSize >= 8) {
                EXPECT_EQ(std::memcmp(w.data, c.desc.data.data(), 8), 0);
            }
        }
        std::free(copy);
    }
    WaveChunks w;
    // A null buffer is its own error, kErrSoundWaveOpen.
    EXPECT_EQ(ReadWaveChunks(nullptr, 0, &w), kErrSoundWaveOpen);
}

// Each tag is encoded from a half-second 440 Hz tone, decoded once by FFmpeg directly as the
// reference, and ConvertCompressedWave must give the same samples byte for byte.
TEST(WaveConvert, CompressedTagsDecodeAsFfmpegDoes)
{
    struct Case {
        int tag, channels, rate;
        int written;  // the tag in the file: 32-bit float goes out as an extensible file
    };
    const Case cases[] = {
        {2, 2, 44100, 2},      {0x11, 2, 22050, 0x11}, {6, 1, 8000, 6},       {7, 2, 11025, 7},
        {0x31, 1, 8000, 0x31}, {0x55, 2, 44100, 0x55}, {3, 2, 48000, 0xFFFE}, {0x42, 1, 8000, 0x42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag);
        std::string why;
        std::vector<uint8_t> file =
            KtWriteEncodedWav(c.tag, c.channels, c.rate, KtToneSamples(c.channels, c.rate, 0.5, 440.0), &why);
        ASSERT_FALSE(file.empty()) << why;
        // Bytes 20 and 21 are the fmt chunk's format tag, little-endian (12 bytes of RIFF header
        // plus the 8-byte fmt chunk header); for float this reads 0xFFFE.
        EXPECT_EQ(file[20] | file[21] << 8, c.written);
        std::vector<int16_t> expect;
        int channels = 0, rate = 0;
        ASSERT_EQ(KtDecodeWithFfmpeg(file, &expect, &channels, &rate), 0);
        ASSERT_FALSE(expect.empty());
        ConvertedWave got;
        ASSERT_EQ(ConvertCompressedWave(file.data(), (uint32_t)file.size(), &got), 0);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.rate, (uint32_t)c.rate);
        // got.bytes counts bytes, while expect holds 16-bit samples, so it is twice their number.
        ASSERT_EQ(got.bytes, expect.size() * 2);
        EXPECT_EQ(std::memcmp(got.pcm, expect.data(), got.bytes), 0);
        // The converted samples belong to the caller, who frees them with free.
        std::free(got.pcm);
    }
}

TEST(WaveConvert, UnknownTagHasNoDecoder)
{
    KtWavDesc d = Ramp(100);
    // A tag with no decoder fails with kErrSoundNoDecoder and leaves pcm null.
    d.formatTag = 0x9999;
    std::vector<uint8_t> file = KtWriteWav(d);
    ConvertedWave got;
    EXPECT_EQ(ConvertCompressedWave(file.data(), (uint32_t)file.size(), &got), kErrSoundNoDecoder);
    EXPECT_EQ(got.pcm, nullptr);
    // Not a WAVE file at all.
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_EQ(ConvertCompressedWave(junk, sizeof junk, &got), kErrSoundNoDecoder);
}

TEST(WaveConvert, FileOfWhichNothingDecodesIsAFailure)
{
    // MS ADPCM whose every block names a predictor beyond the seven the
    // format has: each packet is refused, no sample comes out, and that is a
    // failed conversion, not an empty sound.
    std::string why;
    std::vector<uint8_t> file = KtWriteEncodedWav(2, 1, 22050, KtToneSamples(1, 22050, 0.3, 440.0), &why);
    ASSERT_FALSE(file.empty()) << why;
    // Walks the chunks from just after the 12-byte RIFF header, each step skipping an 8-byte chunk
    // header plus its little-endian 32-bit size, until the data chunk is found.
    size_t at = 12;
    while (at + 8 <= file.size() && std::memcmp(&file[at], "data", 4) != 0)
        at += 8 + (file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | (size_t)file[at + 7] << 24);
    ASSERT_LT(at + 8, file.size());
    // Every byte after the data chunk header becomes 0xFF, the block contents the comment above
    // describes.
    std::fill(file.begin() + (long)at + 8, file.end(), 0xFF);
    ConvertedWave got;
    EXPECT_EQ(ConvertCompressedWave(file.data(), (uint32_t)file.size(), &got), kErrSoundConvertFailed);
    EXPECT_EQ(got.pcm, nullptr);
}

}  // namespace wave_test
