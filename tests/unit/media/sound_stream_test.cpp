// Sound streams on ramp fixtures (every sample holds its frame index), so
// that the captured output shows which bytes played where: starts, seeks,
// loops, suspension, Ogg decoding, converted WAVE, damaged files.
#include "sound_fixture.h"
#include "tests/support/alloc_failure.h"

#include <vorbis/vorbisfile.h>

namespace sound_stream_test {

// 16-bit stereo at 44,100 Hz: the device rate, so the capture is the data.
const uint32_t kFramesPerMs = 44;  // 44.1, for whole multiples of 10 ms
// Converts milliseconds to frames at exactly 44.1 frames per ms by multiplying before dividing,
// e.g. 700 ms gives 700 * 441 / 10 = 30,870 frames and 500 ms gives 22,050; for a whole multiple
// of 10 ms the division leaves no remainder.
uint32_t FramesAt(uint32_t ms) { return ms * 441 / 10; }

// Keeps only the low 16 bits of the frame index, so the expected value wraps as the fixture's
// samples do: frame 70,000 expects 4,464, and frames 32,768 to 65,535 read as negative.
int16_t Ramp(uint32_t frame) { return (int16_t)(uint16_t)frame; }

// The frames of the capture from `from` on must be the ramp's frames `first`
// onwards, `count` of them.
::testing::AssertionResult PlaysRamp(const std::vector<int16_t> &cap, uint32_t from, uint32_t first,
                                     uint32_t count)
{
    // The capture is interleaved stereo, so frame f is cap[2f] and cap[2f+1]; the check needs
    // (from + count) * 2 samples before indexing.
    if ((from + count) * 2 > cap.size())
        return ::testing::AssertionFailure() << "capture has " << cap.size() / 2 << " frames";
    // Both channels must hold the same ramp value; the first mismatch ends the scan, so the
    // message names only the earliest bad frame.
    for (uint32_t k = 0; k < count; k++)
        for (int c = 0; c < 2; c++)
            if (cap[(from + k) * 2 + c] != Ramp(first + k))
                return ::testing::AssertionFailure()
                    << "capture frame " << from + k << " holds " << cap[(from + k) * 2 + c]
                    << ", not ramp frame " << first + k;
    // A count of 0 succeeds whenever `from` lies within the capture.
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Silent(const std::vector<int16_t> &cap, uint32_t from, uint32_t count)
{
    if ((from + count) * 2 > cap.size())
        return ::testing::AssertionFailure() << "capture has " << cap.size() / 2 << " frames";
    // Walks samples rather than frames, so k / 2 turns the failing sample back into a frame number
    // for the message.
    for (uint32_t k = 0; k < count * 2; k++)
        if (cap[from * 2 + k] != 0)
            return ::testing::AssertionFailure() << "capture frame " << from + k / 2 << " is not silent";
    return ::testing::AssertionSuccess();
}

TEST_F(SoundTest, NegativeStartPlaysSilenceFirst)
{
    ObjectNode *n = Sound("S0/a");
    // 700 ms of ramp, 30,870 frames.
    ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(FramesAt(700))), 0);
    EXPECT_EQ(Obj(n)->lengthMs, 700);
    // A negative start asks for 500 ms of silence before frame 0 of the file.
    Obj(n)->startMs = -500;
    Obj(n)->loopsLeft = 1;
    Obj(n)->loopCount = 1;
    ASSERT_EQ(Play(n), 0);
    // 1,500 ms covers 500 ms of silence, 700 ms of ramp and 300 ms after the end.
    ASSERT_EQ(Run(1500), 0);
    std::vector<int16_t> cap = Capture();
    // 88,200 bytes of silence, then the ramp from its start.
    EXPECT_TRUE(Silent(cap, 0, 22050));
    // 22,050 frames is the 500 ms lead, at 4 bytes a frame the 88,200 bytes named above.
    EXPECT_TRUE(PlaysRamp(cap, 22050, 0, FramesAt(700)));
    // Only 200 of the 300 ms left after the end are checked to be silent.
    EXPECT_TRUE(Silent(cap, 22050 + FramesAt(700), FramesAt(200)));
}

TEST_F(SoundTest, StartPastTheLengthSeeksTenMillisecondsBeforeTheEnd)
{
    ObjectNode *n = Sound("S0/a");
    ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(FramesAt(700))), 0);
    SoundObject *o = Obj(n);
    {
        EngineLockGuard lock;
        // 5,000 ms lies past the 700 ms length, so the seek is clamped to 690 ms.
        ASSERT_EQ(SeekSoundStream(o, 5000), 0);
    }
    // 176,400 bytes per second is 44,100 frames * 2 channels * 2 bytes; 690 ms gives 121,716
    // bytes, the same for the decode and source positions.
    EXPECT_EQ(o->stream.decodePos, 690 * 176400 / 1000);
    EXPECT_EQ(o->stream.sourcePos, (uint32_t)(690 * 176400 / 1000));
    // A clamped seek adds no lead silence; only a negative start does.
    EXPECT_EQ(o->stream.leadSilence, 0);
}

TEST_F(SoundTest, LoopCountsGiveTheExactSequence)
{
    // 30,870 frames of sound, with the loop start 200 ms in at frame 8,820.
    const uint32_t length = FramesAt(700), loopStart = FramesAt(200);
    struct Case {
        int loops;
        uint32_t runMs;
    };
    // One play fits in 1,500 ms, three plays need 700 + 500 + 500 = 1,700 ms of the 2,800, and 0
    // loops is endless, run for 3,000 ms.
    for (Case c : {Case{1, 1500}, Case{3, 2800}, Case{0, 3000}}) {
        SCOPED_TRACE(testing::Message() << c.loops << " loops");
        ObjectNode *n = Sound("S0/a");
        SoundObject *o = Obj(n);
        ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(length)), 0);
        o->loopCount = o->loopsLeft = c.loops;
        o->loopStartMs = 200;
        // Discards whatever earlier cases left in the capture, so this case's output starts at
        // capture frame 0.
        Capture();
        ASSERT_EQ(Play(n), 0);
        ASSERT_EQ(Run(c.runMs), 0);
        std::vector<int16_t> cap = Capture();
        uint32_t at = 0;
        // For the endless case only the first four plays are checked: 700 + 3 * 500 = 2,200 ms,
        // well inside the 3,000 ms run.
        int plays = c.loops ? c.loops : 4;
        for (int p = 0; p < plays; p++) {
            // Only the first play starts at frame 0; every later one restarts at the loop start.
            uint32_t first = p == 0 ? 0 : loopStart;
            ASSERT_TRUE(PlaysRamp(cap, at, first, length - first)) << "play " << p + 1;
            at += length - first;
        }
        if (c.loops) {
            // Once the counted plays are over, the rest of the capture must be silent and the
            // buffer, file data and headless buffers all released.
            EXPECT_TRUE(Silent(cap, at, (uint32_t)cap.size() / 2 - at));
            EXPECT_EQ(o->state, 0);
            EXPECT_EQ(o->stream.buffer, nullptr);
            EXPECT_EQ(o->stream.fileData, nullptr);
            EXPECT_EQ(PlatHeadlessAudioBufferCount(), 0);
        } else {
            EXPECT_EQ(o->state, 3);      // 0 loops on for ever
            EXPECT_EQ(o->playsDone, 5);  // ends at 700, 1200, 1700, 2200 and 2700 ms
        }
        {
            EngineLockGuard lock;
            // The buffer is released under the lock before the node is unlinked and freed, so the
            // next case's Sound("S0/a") builds a new node.
            ReleaseSoundBuffer(o);
        }
        UnlinkObjectNode(n);
        FreeTree(n);
    }
}

TEST_F(SoundTest, SuspendedSoundResumesWhereItWas)
{
    // 4,000 ms is 176,400 frames, more than 16 bits hold, so Ramp's wrap is exercised.
    const uint32_t length = FramesAt(4000);
    ObjectNode *n = Sound("S0/a");
    SoundObject *o = Obj(n);
    ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(length)), 0);
    o->loopCount = o->loopsLeft = 1;
    ASSERT_EQ(Play(n), 0);
    ASSERT_EQ(Run(2500), 0);
    {
        EngineLockGuard lock;
        // Suspending drops the device buffer but keeps the file data, as the next two checks
        // require.
        ASSERT_EQ(SuspendSoundNode(n), 0);
    }
    EXPECT_EQ(o->stream.buffer, nullptr);
    EXPECT_NE(o->stream.fileData, nullptr);
    // Suspended, the passes leave it alone.
    ASSERT_EQ(Run(1000), 0);
    {
        EngineLockGuard lock;
        ASSERT_EQ(ResumeSoundNode(n), 0);
    }
    // Resume records the position reached at the suspension, 2,500 ms, as the new start and clears
    // the suspension time.
    EXPECT_EQ(o->startMs, 2500);
    EXPECT_EQ(o->suspendTime, 0u);
    ASSERT_EQ(Run(2000), 0);
    std::vector<int16_t> cap = Capture();
    // Capture frames run on through the suspension: 2,500 ms played plus 1,000 ms of silence puts
    // the resumed output at 3,500 ms.
    const uint32_t resumed = FramesAt(3500);
    EXPECT_TRUE(PlaysRamp(cap, 0, 0, FramesAt(2500)));
    EXPECT_TRUE(Silent(cap, FramesAt(2500), FramesAt(1000)));
    // The remaining 1,500 ms finish the 4,000 ms file by 5,000 ms, inside the 5,500 ms in all, so
    // the state returns to 0.
    EXPECT_TRUE(PlaysRamp(cap, resumed, FramesAt(2500), FramesAt(1500)));
    EXPECT_EQ(o->state, 0);  // played to its end
}

TEST_F(SoundTest, BrokenFilesGiveTheirCodes)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int result;
    };
    KtWavDesc fmt12;
    // A fmt chunk of 12 bytes is too short for the format fields the loader reads.
    fmt12.fmtSize = 12;
    fmt12.data = KtRampPcm(2, 16, 100);
    KtWavDesc unknown;
    unknown.formatTag = 0x9999;
    unknown.data = KtRampPcm(2, 16, 100);
    KtWavDesc bits24;
    bits24.bits = 24;
    // 600 zero bytes of 24-bit data get as far as buffer creation, which gives its code.
    bits24.data = std::vector<uint8_t>(600);
    std::vector<uint8_t> garbage(3000, 0x5A);
    std::vector<uint8_t> cut = KtWriteOggTone(2, 44100, 1.0, 440.0);
    // Cut to 60 bytes, the file ends before the Ogg headers are complete.
    cut.resize(60);  // inside the headers
    const Case cases[] = {
        {"fmt12.wav", KtWriteWav(fmt12), kErrSoundWaveChunks},
        {"unknown.wav", KtWriteWav(unknown), kErrSoundNoDecoder},
        {"bits24.wav", KtWriteWav(bits24), kErrSoundBufferCreate},
        {"garbage.wav", garbage, kErrSoundNotRiff},
        {"chained.ogg", KtWriteOggChained(2, 44100, 0.3), kErrSoundOggChained},
        {"garbage.ogg", garbage, kErrSoundOggOpen},
        {"cut.ogg", cut, kErrSoundOggOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh node, released, unlinked and freed before the next.
        ObjectNode *n = Sound("S0/a");
        EXPECT_EQ(Load(n, c.name, c.bytes), c.result);
        {
            EngineLockGuard lock;
            ReleaseSoundBuffer(Obj(n));
        }
        UnlinkObjectNode(n);
        FreeTree(n);
    }
    ObjectNode *n = Sound("S0/b");
    std::snprintf(Obj(n)->fileName, sizeof Obj(n)->fileName, "missing.wav");
    // Format 2 is what PostLoad sets for a name not ending in ".ogg"; no file of this name is
    // written, so reading it fails.
    Obj(n)->format = 2;
    EngineLockGuard lock;
    EXPECT_EQ(LoadSoundFile(Obj(n), 1), kErrSoundFileRead);
}

TEST_F(SoundTest, DamagedWavesPlayWithoutReadingPastTheFile)
{
    KtWavDesc lying;
    lying.data = KtRampPcm(2, 16, FramesAt(300));
    // Both header sizes claim almost 2 GB while only 300 ms of samples follow; the loader must
    // bound the data by the file.
    lying.riffSize = lying.dataSize = 0x7FFFFFF0;
    KtWavDesc empty;
    KtWavDesc partial;  // a data chunk shorter than one frame
    partial.data = {1, 2};
    std::vector<uint8_t> truncated = KtRampWav(FramesAt(300));
    // Keeps the 44 bytes before the samples, 100 ms of 4-byte frames and 3 stray bytes, so the
    // incomplete last frame must not play.
    truncated.resize(44 + FramesAt(100) * 4 + 3);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t frames;  // ramp frames that play
    };
    const Case cases[] = {
        {"lying.wav", KtWriteWav(lying), FramesAt(300)},
        {"truncated.wav", truncated, FramesAt(100)},
        {"empty.wav", KtWriteWav(empty), 0},
        {"partial.wav", KtWriteWav(partial), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectNode *n = Sound("S0/a");
        SoundObject *o = Obj(n);
        ASSERT_EQ(Load(n, c.name, c.bytes), 0);
        // Whatever the headers claim, the PCM range must end inside the bytes read from the file.
        EXPECT_LE(o->stream.pcmData + o->stream.pcmSize, o->stream.fileData + o->stream.fileSize);
        // A start past the end seeks before it, whatever the data chunk holds.
        {
            EngineLockGuard lock;
            ASSERT_EQ(SeekSoundStream(o, 100000), 0);
            // Even for the empty and partial files, a seek past the end must stay within the PCM
            // data.
            EXPECT_LE(o->stream.sourcePos, o->stream.pcmSize);
        }
        // Two plays, so each damaged file plays its frames twice in a row and then stays silent;
        // 600 ms at most inside the 1,500 ms run.
        o->loopCount = o->loopsLeft = 2;
        Capture();
        ASSERT_EQ(Play(n), 0);
        ASSERT_EQ(Run(1500), 0);
        std::vector<int16_t> cap = Capture();
        if (c.frames) {
            EXPECT_TRUE(PlaysRamp(cap, 0, 0, c.frames));
            EXPECT_TRUE(PlaysRamp(cap, c.frames, 0, c.frames));
            EXPECT_TRUE(Silent(cap, 2 * c.frames, (uint32_t)cap.size() / 2 - 2 * c.frames));
        } else {
            // Files with no whole frame produce only silence.
            EXPECT_TRUE(Silent(cap, 0, (uint32_t)cap.size() / 2));
        }
        {
            EngineLockGuard lock;
            ReleaseSoundBuffer(o);
        }
        UnlinkObjectNode(n);
        FreeTree(n);
    }
}

TEST_F(SoundTest, EndlessLoopWithNothingToPlayEndsTheRefill)
{
    // An end before the loop start (here 0): every wrap gives nothing. The
    // refill must come back instead of wrapping for ever under the lock.
    ObjectNode *n = Sound("S0/a");
    SoundObject *o = Obj(n);
    ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(FramesAt(700))), 0);
    // 0 loops means endless.
    o->loopCount = o->loopsLeft = 0;
    o->loopStartMs = 300;
    ASSERT_EQ(Play(n), 0);
    ASSERT_EQ(Run(200), 0);
    // Set after 200 ms of play: an end at 0 lies before the 300 ms loop start, so each wrap yields
    // no data.
    o->endMs = 0;
    ASSERT_EQ(Run(2000), 0);
    // The refill is expected to have set the loop start to 0.
    EXPECT_EQ(o->loopStartMs, 0);
    EXPECT_EQ(o->wrapLoopStartMs, 0);  // the loop start the wrap recorded
    std::vector<int16_t> cap = Capture();
    // Only the last 500 ms are required to be silent.
    EXPECT_TRUE(Silent(cap, (uint32_t)cap.size() / 2 - FramesAt(500), FramesAt(500)));
}

TEST_F(SoundTest, OggDecodesAsLibvorbisfileDoes)
{
    std::vector<uint8_t> file = KtWriteOggTone(2, 44100, 3.0, 440.0);
    // The reference: a plain ov_read loop over the whole file.
    std::vector<uint8_t> expect;
    {
        FILE *f = std::fopen(dir_.Sub("ref.ogg").c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(dir_.Sub("ref.ogg").c_str(), &vf), 0);
        char buf[4096];
        int section;
        long got;
        // The ov_read arguments ask for little-endian, 16-bit, signed samples.
        while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
            expect.insert(expect.end(), buf, buf + got);
        ov_clear(&vf);
    }
    // Half after half, with the decoder held and with it reopened for every
    // refill: the same bytes.
    for (int reopen = 0; reopen < 2; reopen++) {
        SCOPED_TRACE(reopen ? "reopened" : "held");
        ObjectNode *n = Sound("S0/a");
        SoundObject *o = Obj(n);
        ASSERT_EQ(Load(n, "tone.ogg", file), 0);
        EXPECT_EQ(o->decoderKind, 1);
        EXPECT_EQ(o->lengthMs, 3000);
        o->loopsLeft = 1;
        std::vector<uint8_t> got;
        {
            EngineLockGuard lock;
            ASSERT_EQ(SeekSoundStream(o, 0), 0);
            // Each RefillStreamHalf fills half the stream buffer in scratch; the halves are
            // appended until the output is at least as long as the reference.
            uint32_t half = o->stream.bufferSize / 2;
            while (got.size() < expect.size()) {
                if (reopen)
                    ReleaseOggDecoder(o);
                ASSERT_EQ(RefillStreamHalf(o), 0);
                got.insert(got.end(), o->stream.scratch, o->stream.scratch + half);
            }
        }
        ASSERT_GE(got.size(), expect.size());
        // Decoded bytes must match the reference exactly, and any padding beyond its end must be
        // zero.
        EXPECT_EQ(std::memcmp(got.data(), expect.data(), expect.size()), 0);
        for (size_t i = expect.size(); i < got.size(); i++)
            ASSERT_EQ(got[i], 0) << i;  // silence after the end
        {
            EngineLockGuard lock;
            ReleaseSoundBuffer(o);
        }
        UnlinkObjectNode(n);
        FreeTree(n);
    }
}

TEST_F(SoundTest, OggDamagedMidwayEndsTheRefillWithItsCode)
{
    // A page in the middle whose body no longer matches its checksum is
    // dropped by the reader, so the decoder meets a hole there. The refill
    // gives the hole's code and frees its scratch once: releasing the sound
    // afterwards must not free it again (the sanitizer build sees that).
    std::vector<uint8_t> file = KtWriteOggTone(2, 44100, 3.0, 440.0);
    size_t page = file.size() / 2;
    // Scans from the middle of the file for the "OggS" pattern that begins a page.
    while (page + 4 < file.size() && std::memcmp(&file[page], "OggS", 4) != 0)
        page++;
    ASSERT_LT(page + 200, file.size());
    // Flips 140 bytes from 60 bytes into that page, so its checksum no longer matches and the
    // reader drops it.
    for (size_t i = page + 60; i < page + 200; i++)
        file[i] ^= 0x5A;
    ObjectNode *n = Sound("S0/a");
    SoundObject *o = Obj(n);
    ASSERT_EQ(Load(n, "damaged.ogg", file), 0);
    o->loopsLeft = 1;
    int r = 0;
    {
        EngineLockGuard lock;
        ASSERT_EQ(SeekSoundStream(o, 0), 0);
        // Up to 20 refills, stopping at the first nonzero code.
        for (int i = 0; i < 20 && r == 0; i++)
            r = RefillStreamHalf(o);
    }
    EXPECT_EQ(r, kErrSoundOggHole);
    // After the failure the scratch and decoder are already null, which lets the
    // ReleaseSoundBuffer below run without freeing them a second time.
    EXPECT_EQ(o->stream.scratch, nullptr);
    EXPECT_EQ(o->stream.decoder, nullptr);
    {
        EngineLockGuard lock;
        ReleaseSoundBuffer(o);
    }
    UnlinkObjectNode(n);
    FreeTree(n);
}

TEST_F(SoundTest, CompressedWaveLoadsAsFfmpegDecodesIt)
{
    struct Case {
        int tag, channels, rate;
    };
    for (Case c : {Case{2, 2, 22050}, Case{0x11, 1, 44100}, Case{6, 1, 8000}, Case{7, 2, 8000},
                   Case{0x31, 1, 8000}, Case{0x55, 2, 44100}}) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag);
        std::string why;
        std::vector<uint8_t> file =
            KtWriteEncodedWav(c.tag, c.channels, c.rate, KtToneSamples(c.channels, c.rate, 0.6, 300.0), &why);
        ASSERT_FALSE(file.empty()) << why;
        std::vector<int16_t> expect;
        int channels = 0, rate = 0;
        // FFmpeg's decode of the same file is the reference for the converted PCM.
        ASSERT_EQ(KtDecodeWithFfmpeg(file, &expect, &channels, &rate), 0);
        ObjectNode *n = Sound("S0/a");
        SoundObject *o = Obj(n);
        ASSERT_EQ(Load(n, "coded.wav", file), 0);
        EXPECT_EQ(o->decoderKind, 2);
        EXPECT_EQ(o->stream.format.channels, c.channels);
        EXPECT_EQ(o->stream.format.samplesPerSec, (uint32_t)c.rate);
        EXPECT_EQ(o->stream.format.bitsPerSample, 16);
        // pcmSize is in bytes, two for each 16-bit sample.
        ASSERT_EQ(o->stream.pcmSize, expect.size() * 2);
        EXPECT_EQ(std::memcmp(o->stream.pcmData, expect.data(), o->stream.pcmSize), 0);
        // Length is bytes / (channels * 2 * rate) seconds, truncated to whole ms; e.g. 9,600 bytes
        // of mono at 8,000 Hz gives 9,600 / 16,000 * 1,000 = 600 ms.
        EXPECT_EQ(o->lengthMs, (int64_t)((double)(expect.size() * 2) / (c.channels * 2 * c.rate) * 1000.0));
        // Suspended and resumed, it reopens from its converted bytes.
        o->loopsLeft = o->loopCount = 1;
        ASSERT_EQ(Play(n), 0);
        ASSERT_EQ(Run(100), 0);
        {
            EngineLockGuard lock;
            EXPECT_EQ(SuspendSoundNode(n), 0);
            EXPECT_EQ(ResumeSoundNode(n), 0);
        }
        EXPECT_EQ(o->decoderKind, 2);
        // After 100 ms of play the resume starts within 1 ms of 100.
        EXPECT_NEAR(o->startMs, 100, 1);  // the position the device reached
        {
            EngineLockGuard lock;
            ReleaseSoundBuffer(o);
        }
        UnlinkObjectNode(n);
        FreeTree(n);
    }
}

TEST_F(SoundTest, RootSoundIsTheSilentWave)
{
    ObjectNode *root = CreateObjectByPath(gSoundRoot, "ROOT", 0, kRootSoundSortKey);
    root->payload = NewObject();
    SoundObject *o = Obj(root);
    o->format = 2;
    {
        EngineLockGuard lock;
        ASSERT_EQ(LoadSoundFile(o, kRootSoundSortKey), 0);
    }
    // 4,044 bytes are 44 bytes ahead of the 4,000 bytes of samples.
    ASSERT_EQ(o->stream.fileSize, 4044u);
    EXPECT_EQ(std::memcmp(o->stream.fileData, "RIFF", 4), 0);
    // Reads the low two bytes of the little-endian RIFF size, 4,036, the file size less 8.
    EXPECT_EQ(o->stream.fileData[4] | o->stream.fileData[5] << 8, 4036);
    EXPECT_EQ(o->stream.pcmSize, 4000u);
    EXPECT_EQ(o->stream.pcmData[3999], 0x80);
    // 4,000 bytes in 500 ms is 8,000 bytes a second, so the 8,000-byte buffer holds one second.
    EXPECT_EQ(o->lengthMs, 500);
    EXPECT_EQ(o->stream.bufferSize, 8000u);
    {
        EngineLockGuard lock;
        // A second load into the same object is refused with its own code.
        EXPECT_EQ(LoadSoundFile(o, kRootSoundSortKey), kErrSoundAlreadyLoaded);
    }
}

TEST_F(SoundTest, FailingBufferCallsGiveTheirCodes)
{
    ObjectNode *n = Sound("S0/a");
    SoundObject *o = Obj(n);
    // The next buffer creation fails once, so the load stops with that code.
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_CREATE, 1);
    EXPECT_EQ(Load(n, "ramp.wav", KtRampWav(FramesAt(700))), kErrSoundBufferCreate);
    {
        EngineLockGuard lock;
        // The failed load's leftovers are released before the same node is loaded again.
        ReleaseSoundBuffer(o);
    }
    ASSERT_EQ(Load(n, "ramp.wav", KtRampWav(FramesAt(700))), 0);
    ASSERT_EQ(Play(n), 0);
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_POSITION, 1);
    // A single failing position query ends that run with its code; the next run succeeds.
    EXPECT_EQ(Run(10), kErrSoundPlaybackPosition);
    // The first half refill comes once the cursor passes the middle.
    ASSERT_EQ(Run(10), 0);
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_LOCK, 1);
    // The failing lock is met in the half refill due within the next 600 ms.
    EXPECT_EQ(Run(600), kErrSoundBufferLock);
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_POSITION, 1);
    {
        EngineLockGuard lock;
        // The suspension reads the position too, and gives its own code when that fails.
        EXPECT_EQ(SuspendSoundNode(n), kErrSoundSuspendPosition);
    }
}

// Every allocation of loading and starting a sound can fail: the sound thread
// gets a code that names what could not be had, and the object is released
// whole.
TEST_F(SoundTest, EachAllocationFailureOfALoadAndPlayGivesACode)
{
    // The Ogg decoder held for seeks and refills is made on first use: when
    // it cannot be had, the seek says the stream did not open again.
    const int memoryCodes[] = {kErrSoundFileRead,     kErrSoundCarryAlloc,   kErrSoundScratchAlloc,
                               kErrSoundBufferCreate, kErrSoundConvertAlloc, kErrSoundConvertOutput,
                               kErrSoundOggOpen,      kErrSoundSeekOpen,     kErrSoundRefillOpen};
    std::string error;
    // 4,000 samples of a constant value encoded with tag 2.
    std::vector<uint8_t> adpcm = KtWriteEncodedWav(2, 2, 22050, std::vector<int16_t>(4000, 1000), &error);
    ASSERT_FALSE(adpcm.empty()) << error;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"tone.wav", KtRampWav(FramesAt(400))},
        {"tone.ogg", KtWriteOggTone(2, 44100, 0.5, 440.0)},
        {"adpcm.wav", adpcm},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectNode *n = nullptr;
        // The first callback builds a fresh node for every step of the walk.
        WalkAllocationFailures([&] { n = Sound("S0/a"); },
                               [&] {
                                   // Play runs only after a successful load, while the release,
                                   // unlink and free run either way, so each failing allocation
                                   // must leave nothing behind.
                                   int r = Load(n, c.name, c.bytes);
                                   if (r == 0)
                                       r = Play(n);
                                   {
                                       EngineLockGuard lock;
                                       ReleaseSoundBuffer(Obj(n));
                                   }
                                   UnlinkObjectNode(n);
                                   FreeTree(n);
                                   return r;
                               },
                               [&](long n, int result) {
                                   // Step 0 must succeed; a later step whose result is still 0 is
                                   // accepted, and any other result must be one of the memory
                                   // codes above.
                                   if (n == 0 || result == 0) {
                                       EXPECT_EQ(result, 0);
                                       return;
                                   }
                                   EXPECT_NE(
                                       std::find(std::begin(memoryCodes), std::end(memoryCodes), result),
                                       std::end(memoryCodes))
                                       << result;
                               });
    }
}

}  // namespace sound_stream_test
