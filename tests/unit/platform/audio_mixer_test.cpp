// The software mixer through the headless device on the virtual clock: what
// reaches the capture, cursors, locks, levels, frequency, failures and the
// KOTAVE_AUDIO settings.
#include "platform/audio.h"
#include "platform/audio/mixer.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/temp_dir.h"

namespace audio_mixer_test {

class AudioMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(5000000);
        PlatHeadlessReset();
        // With capture on, everything the mixer produces is kept as interleaved stereo 16-bit
        // frames for Capture() to read.
        PlatHeadlessAudioCapture(1);
        ASSERT_EQ(PlatAudioOpen(), 0);
    }
    // Headless state is reset before the clock returns to real time, so no virtual-time state
    // outlives the test.
    void TearDown() override
    {
        PlatHeadlessReset();
        PlatClockSetVirtual(0);
    }

    // A buffer whose frames hold their own index (16-bit: left = i, right =
    // -i; 8-bit: i & 0xFF).
    PlatSoundBuffer *Ramp(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames)
    {
        // Fields are channels, bits, rate and block align, where block align is the bytes per
        // frame: 2 channels of 16 bits give 4.
        PlatPcmFormat f = {channels, bits, rate, (uint16_t)(channels * bits / 8)};
        PlatSoundBuffer *b = nullptr;
        EXPECT_EQ(PlatSoundBufferCreate(&f, frames * f.blockAlign, &b), 0);
        std::vector<uint8_t> bytes(frames * f.blockAlign);
        for (uint32_t i = 0; i < frames; i++) {
            for (int c = 0; c < channels; c++) {
                // Byte offset of channel c in frame i; for stereo 16-bit, frame 3 right starts at
                // 3 * 4 + 2 = 14.
                uint8_t *p = &bytes[i * f.blockAlign + c * bits / 8];
                if (bits == 16) {
                    int16_t v = (int16_t)(c == 0 ? (int)i : -(int)i);
                    std::memcpy(p, &v, 2);
                } else {
                    *p = (uint8_t)i;
                }
            }
        }
        // One write at offset 0 fills the whole buffer, so the ramp starts at frame 0.
        Write(b, 0, bytes);
        return b;
    }
    // The lock may split the range at the buffer end, so the bytes are copied across the first
    // region and then the second, in order.
    static void Write(PlatSoundBuffer *b, uint32_t offset, const std::vector<uint8_t> &bytes)
    {
        PlatSoundRegion r1, r2;
        ASSERT_EQ(PlatSoundBufferLock(b, offset, (uint32_t)bytes.size(), &r1, &r2), 0);
        std::memcpy(r1.data, bytes.data(), r1.bytes);
        if (r2.bytes)
            std::memcpy(r2.data, bytes.data() + r1.bytes, r2.bytes);
        ASSERT_EQ(PlatSoundBufferUnlock(b, &r1, &r2), 0);
    }
    // Taking the capture empties it, so calling this and discarding the result clears earlier
    // output before a measurement.
    static std::vector<int16_t> Capture()
    {
        std::vector<int16_t> out;
        PlatHeadlessAudioTakeCapture(&out);
        return out;
    }
};

TEST_F(AudioMixer, UnityVoiceAtTheDeviceRateReachesTheCaptureBitForBit)
{
    struct Case {
        uint16_t channels, bits;
    };
    for (Case c : {Case{2, 16}, Case{1, 16}, Case{2, 8}, Case{1, 8}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        // Drains whatever earlier cases left in the capture.
        Capture();
        PlatSoundBuffer *b = Ramp(c.channels, c.bits, 44100, 3000);
        ASSERT_EQ(PlatSoundBufferPlay(b, 1), 0);
        // 100 ms at 44,100 Hz is 4,410 frames, so output frame 3,000 reads buffer frame 0 again.
        PlatClockAdvance(100);  // 4,410 frames: the ramp wraps once
        std::vector<int16_t> out = Capture();
        ASSERT_EQ(out.size(), 4410u * 2);
        for (uint32_t i = 0; i < 4410; i++) {
            int frame = (int)(i % 3000);
            // 8-bit samples are unsigned: frame 300 stores 44, which becomes (44 - 128) * 256 =
            // -21,504.
            int left = c.bits == 16 ? frame : ((frame & 0xFF) - 128) * 256;
            // Mono is copied to both sides, and the 8-bit ramp stores the same byte in both
            // channels, so only 16-bit stereo has a distinct right side of -frame.
            int right = c.bits == 8 ? left : c.channels == 2 ? -frame : frame;
            ASSERT_EQ(out[i * 2], left) << i;
            ASSERT_EQ(out[i * 2 + 1], right) << i;
        }
        PlatSoundBufferRelease(b);
    }
}

TEST_F(AudioMixer, VolumeAndPanScaleEachSide)
{
    struct Case {
        int32_t volume, pan;
        // Volume and pan are in hundredths of a decibel: -602 halves a side, and a positive pan
        // lowers the left.
        int left, right;  // of a full-scale 16384 sample
    };
    // Case {-5000, 5000}: the right side is 16,384 * 10^(-50/20), about 51.8, expected as 51; the
    // left is down 100 dB and rounds to 0.
    const Case cases[] = {
        {0, 0, 16384, 16384},  {-10000, 0, 0, 0},     {0, -10000, 16384, 0}, {0, 10000, 0, 16384},
        {-602, 0, 8192, 8192}, {0, 602, 8192, 16384}, {-5000, 5000, 0, 51},  {-9999, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        PlatPcmFormat f = {2, 16, 44100, 4};
        PlatSoundBuffer *b = nullptr;
        // 400 bytes is 100 frames, more than the 44 frames one millisecond mixes.
        ASSERT_EQ(PlatSoundBufferCreate(&f, 400, &b), 0);
        std::vector<uint8_t> bytes(400);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = 0x00;
            bytes[i + 1] = 0x40;  // 16384
        }
        Write(b, 0, bytes);
        ASSERT_EQ(PlatSoundBufferSetVolume(b, c.volume), 0);
        ASSERT_EQ(PlatSoundBufferSetPan(b, c.pan), 0);
        Capture();
        ASSERT_EQ(PlatSoundBufferPlay(b, 1), 0);
        PlatClockAdvance(1);
        std::vector<int16_t> out = Capture();
        // 1 ms at 44,100 Hz is 44.1 frames, of which 44 are produced.
        ASSERT_EQ(out.size(), 44u * 2);
        EXPECT_EQ(out[0], c.left);
        EXPECT_EQ(out[1], c.right);
        PlatSoundBufferRelease(b);
    }
}

TEST_F(AudioMixer, SumsSaturateToSixteenBits)
{
    PlatPcmFormat f = {1, 16, 44100, 2};
    PlatSoundBuffer *b[3];
    const int16_t values[3] = {30000, 30000, -32768};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(PlatSoundBufferCreate(&f, 200, &b[i]), 0);
        std::vector<uint8_t> bytes(200);
        for (size_t k = 0; k < bytes.size(); k += 2)
            std::memcpy(&bytes[k], &values[i], 2);
        Write(b[i], 0, bytes);
    }
    // For the first millisecond two 30,000 voices add to 60,000.
    PlatSoundBufferPlay(b[0], 1);
    PlatSoundBufferPlay(b[1], 1);
    PlatClockAdvance(1);
    // For the second millisecond the left carries only -32,768 and the right 30,000 - 32,768.
    PlatSoundBufferStop(b[1]);
    PlatSoundBufferPlay(b[2], 1);
    PlatSoundBufferSetPan(b[0], 10000);  // right only
    PlatClockAdvance(1);
    std::vector<int16_t> out = Capture();
    // Two milliseconds give 88 frames; the second starts at index 44.
    ASSERT_EQ(out.size(), 88u * 2);
    EXPECT_EQ(out[0], 32767);  // 60000
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[44 * 2], -32768);     // left: 0 - 32768
    EXPECT_EQ(out[44 * 2 + 1], -2768);  // right: 30000 - 32768
}

TEST_F(AudioMixer, OtherRatesAreInterpolatedLinearly)
{
    // A 22,050 Hz ramp read at 44,100 Hz: every second frame lies halfway.
    PlatSoundBuffer *slow = Ramp(2, 16, 22050, 1000);
    PlatSoundBufferPlay(slow, 1);
    // 10 ms is 441 output frames, each stepping half a source frame.
    PlatClockAdvance(10);
    std::vector<int16_t> out = Capture();
    ASSERT_EQ(out.size(), 441u * 2);
    for (uint32_t i = 0; i < 441; i++) {
        int whole = (int)i / 2;
        ASSERT_EQ(out[i * 2], whole) << i;                      // 0, 0.5 -> 0, 1, 1.5 -> 1 ...
        ASSERT_EQ(out[i * 2 + 1], -whole - (int)(i & 1)) << i;  // floor(-0.5) = -1
    }
    PlatSoundBufferStop(slow);
    // Frequency 88,200 Hz skips every second frame; 0 goes back to the own rate.
    PlatSoundBuffer *b = Ramp(1, 16, 44100, 1000);
    // At twice the device rate each output frame advances two source frames, so output i reads
    // frame 2i.
    ASSERT_EQ(PlatSoundBufferSetFrequency(b, 88200), 0);
    PlatSoundBufferPlay(b, 1);
    PlatClockAdvance(1);
    out = Capture();
    ASSERT_EQ(out.size(), 44u * 2);
    for (uint32_t i = 0; i < 44; i++)
        ASSERT_EQ(out[i * 2], (int)i * 2) << i;
    PlatSoundBufferInfo info;
    ASSERT_EQ(PlatSoundBufferSetFrequency(b, 0), 0);
    ASSERT_EQ(PlatSoundBufferGetInfo(b, &info), 0);
    EXPECT_EQ(info.frequency, 44100u);
    // 99 and 200,001 lie outside the accepted range and are rejected.
    EXPECT_EQ(PlatSoundBufferSetFrequency(b, 99), PLAT_ERR_ARG);
    EXPECT_EQ(PlatSoundBufferSetFrequency(b, 200001), PLAT_ERR_ARG);
}

TEST_F(AudioMixer, CursorsFollowTheDevice)
{
    // 44,100 stereo 16-bit frames make 176,400 bytes; cursors are in bytes.
    PlatSoundBuffer *b = Ramp(2, 16, 44100, 44100);  // one second
    uint32_t play = 1, write = 1;
    ASSERT_EQ(PlatSoundBufferGetPosition(b, &play, &write), 0);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);  // stopped: nothing is read ahead
    PlatSoundBufferPlay(b, 1);
    PlatClockAdvance(250);
    ASSERT_EQ(PlatSoundBufferGetPosition(b, &play, &write), 0);
    // 250 ms is 11,025 frames, 44,100 bytes; the write cursor leads by one 10 ms chunk of 441
    // frames.
    EXPECT_EQ(play, 11025u * 4);
    EXPECT_EQ(write, (11025u + 441u) * 4);  // one mix chunk ahead
    // Stop keeps the cursor; Play goes on from it.
    PlatSoundBufferStop(b);
    PlatClockAdvance(500);
    PlatSoundBufferGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 11025u * 4);
    PlatSoundBufferPlay(b, 1);
    // 1,000 ms is exactly the 44,100 frames of the buffer, so the play cursor comes back to where
    // it was.
    PlatClockAdvance(1000);  // wraps
    PlatSoundBufferGetPosition(b, &play, &write);
    EXPECT_EQ(play, 11025u * 4);
    // Near the end the write cursor wraps too.
    PlatClockAdvance(745);
    PlatSoundBufferGetPosition(b, &play, &write);
    EXPECT_EQ(play, (11025u + 32854u) * 4);
    EXPECT_EQ(write, (11025u + 32854u + 441u - 44100u) * 4);
    // Played once, a buffer stops at its end with the cursor at 0.
    PlatSoundBufferPlay(b, 0);
    PlatClockAdvance(100);
    PlatSoundBufferInfo info;
    PlatSoundBufferGetInfo(b, &info);
    EXPECT_EQ(info.playing, 0);
    PlatSoundBufferGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 0u);
    std::vector<int16_t> out = Capture();
    EXPECT_EQ(out[out.size() - 2], 0);  // silence after the end
}

TEST_F(AudioMixer, LockGivesTwoRegionsAndWritesAtUnlock)
{
    // Frame n holds n, so byte offset 3,000 reads frame 1,500.
    PlatSoundBuffer *b = Ramp(1, 16, 44100, 2000);  // 4,000 bytes
    PlatSoundRegion r1, r2;
    // 2,000 bytes from offset 3,000 run 1,000 bytes to the end and wrap for 1,000 more from 0.
    ASSERT_EQ(PlatSoundBufferLock(b, 3000, 2000, &r1, &r2), 0);
    EXPECT_EQ(r1.bytes, 1000u);
    EXPECT_EQ(r2.bytes, 1000u);
    int16_t first;
    std::memcpy(&first, r1.data, 2);
    EXPECT_EQ(first, 1500);  // the present contents
    PlatSoundRegion o1, o2;
    // A second lock while the first is held is refused.
    EXPECT_EQ(PlatSoundBufferLock(b, 0, 2, &o1, &o2), PLAT_ERR_ARG);  // one lock at a time
    ASSERT_EQ(PlatSoundBufferUnlock(b, &r1, &r2), 0);
    // Playing, the frames of the next mix chunk (from the play to the write
    // cursor) are already fetched: what is written there now is not heard
    // on this pass; everything else is, once unlocked.
    PlatSoundBufferPlay(b, 1);
    PlatClockAdvance(10);
    uint32_t play, write;
    ASSERT_EQ(PlatSoundBufferGetPosition(b, &play, &write), 0);
    // After 10 ms play is at frame 441 and write at 882, one chunk ahead.
    EXPECT_EQ(play, 441u * 2);
    EXPECT_EQ(write, 882u * 2);
    // Locking the whole buffer from 0 needs no wrap, so the second region is empty.
    ASSERT_EQ(PlatSoundBufferLock(b, 0, 4000, &r1, &r2), 0);
    EXPECT_EQ(r2.bytes, 0u);
    for (uint32_t i = 0; i < r1.bytes; i += 2) {
        r1.data[i] = 0x33;
        r1.data[i + 1] = 0x33;
    }
    // The mix goes on during these 5 ms from the contents present before the lock.
    PlatClockAdvance(5);  // not heard before the unlock
    ASSERT_EQ(PlatSoundBufferUnlock(b, &r1, &r2), 0);
    // At the unlock, after 15 ms, play is at frame 661 and the fetched chunk reaches frame 1,102;
    // those frames keep the ramp, and every later one, including those past the wrap at 2,000,
    // reads 0x3333.
    PlatClockAdvance(45);  // 60 ms: 2,646 frames, the buffer wraps
    std::vector<int16_t> out = Capture();
    ASSERT_EQ(out.size(), 2646u * 2);
    for (uint32_t i = 0; i < 2646; i++) {
        int expect = i < 882 ? (int)i : i < 1102 ? (int)i : 0x3333;
        ASSERT_EQ(out[i * 2], expect) << i;
    }
    // Bad locks.
    EXPECT_EQ(PlatSoundBufferLock(b, 4000, 1, &r1, &r2), PLAT_ERR_ARG);
    EXPECT_EQ(PlatSoundBufferLock(b, 0, 0, &r1, &r2), PLAT_ERR_ARG);
    EXPECT_EQ(PlatSoundBufferLock(b, 0, 4001, &r1, &r2), PLAT_ERR_ARG);
}

TEST_F(AudioMixer, BadFormatsAndClosedDevice)
{
    struct Case {
        PlatPcmFormat format;
        uint32_t bytes;
    };
    // In order: three channels, 24 bits, block align 2 for a 4-byte frame, rate 99, 6 bytes for a
    // 4-byte frame, and zero bytes.
    const Case bad[] = {
        {{3, 16, 44100, 6}, 600}, {{2, 24, 44100, 6}, 600}, {{2, 16, 44100, 2}, 600},
        {{2, 16, 99, 4}, 600},    {{2, 16, 44100, 4}, 6},   {{1, 8, 44100, 1}, 0},
    };
    for (const Case &c : bad) {
        // A non-null start shows that a failed create writes nullptr.
        PlatSoundBuffer *b = (PlatSoundBuffer *)1;
        EXPECT_EQ(PlatSoundBufferCreate(&c.format, c.bytes, &b), PLAT_ERR_ARG);
        EXPECT_EQ(b, nullptr);
    }
    PlatSoundBuffer *b = Ramp(1, 16, 44100, 10);
    // Volume must lie between -10,000 and 0, and pan must not exceed 10,000.
    EXPECT_EQ(PlatSoundBufferSetVolume(b, 1), PLAT_ERR_ARG);
    EXPECT_EQ(PlatSoundBufferSetVolume(b, -10001), PLAT_ERR_ARG);
    EXPECT_EQ(PlatSoundBufferSetPan(b, 10001), PLAT_ERR_ARG);
    EXPECT_EQ(PlatHeadlessAudioBufferCount(), 1);
    PlatAudioClose();
    EXPECT_EQ(PlatHeadlessAudioBufferCount(), 0);  // closing frees them
    PlatPcmFormat f = {1, 16, 44100, 2};
    // With the device closed, create fails with the general error rather than the argument error.
    EXPECT_EQ(PlatSoundBufferCreate(&f, 20, &b), PLAT_ERR);
}

TEST_F(AudioMixer, InjectedFailures)
{
    PlatSoundBuffer *b = Ramp(1, 16, 44100, 10);
    PlatPcmFormat f = {1, 16, 44100, 2};
    PlatSoundBuffer *c = nullptr;
    PlatSoundRegion r1, r2;
    uint32_t play;
    // Each fail count makes that many following calls of that kind fail, after which calls succeed
    // again.
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_CREATE, 1);
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_LOCK, 1);
    PlatHeadlessAudioFail(PLAT_AUDIO_FAIL_POSITION, 2);
    EXPECT_EQ(PlatSoundBufferCreate(&f, 20, &c), PLAT_ERR);
    EXPECT_EQ(PlatSoundBufferCreate(&f, 20, &c), 0);
    EXPECT_EQ(PlatSoundBufferLock(b, 0, 2, &r1, &r2), PLAT_ERR);
    EXPECT_EQ(PlatSoundBufferLock(b, 0, 2, &r1, &r2), 0);
    EXPECT_EQ(PlatSoundBufferGetPosition(b, &play, nullptr), PLAT_ERR);
    EXPECT_EQ(PlatSoundBufferGetPosition(b, &play, nullptr), PLAT_ERR);
    EXPECT_EQ(PlatSoundBufferGetPosition(b, &play, nullptr), 0);
}

TEST(AudioDevice, OpenResultsFromTheSetting)
{
    struct Case {
        const char *value;
        int result;
    };
    // Each value of KOTAVE_AUDIO makes open return its error and leaves the device closed.
    const Case cases[] = {
        {"nodriver", PLAT_AUDIO_ERR_NODRIVER},
        {"allocated", PLAT_AUDIO_ERR_ALLOCATED},
        {"nomemory", PLAT_AUDIO_ERR_NOMEMORY},
    };
    PlatHeadlessReset();
    for (const Case &c : cases) {
        setenv("KOTAVE_AUDIO", c.value, 1);
        EXPECT_EQ(PlatAudioOpen(), c.result) << c.value;
        EXPECT_EQ(PlatAudioIsOpen(), 0);
    }
    unsetenv("KOTAVE_AUDIO");
    // A forced open result acts without the setting and is cleared by the reset.
    PlatHeadlessAudioSetOpenResult(PLAT_AUDIO_ERR_ALLOCATED);
    EXPECT_EQ(PlatAudioOpen(), PLAT_AUDIO_ERR_ALLOCATED);
    PlatHeadlessReset();
    EXPECT_EQ(PlatAudioOpen(), 0);
    PlatHeadlessReset();
}

TEST(AudioDevice, CaptureFileWrittenAtClose)
{
    PosixTempDir dir;
    std::string path = dir.Sub("out.wav");
    PlatClockSetVirtual(1);
    PlatHeadlessReset();
    // Any other value is taken as the path of a capture file; it is read at open, so it can be
    // unset right after.
    setenv("KOTAVE_AUDIO", path.c_str(), 1);
    ASSERT_EQ(PlatAudioOpen(), 0);
    unsetenv("KOTAVE_AUDIO");
    PlatPcmFormat f = {1, 16, 44100, 2};
    PlatSoundBuffer *b = nullptr;
    ASSERT_EQ(PlatSoundBufferCreate(&f, 2, &b), 0);
    PlatSoundRegion r1, r2;
    ASSERT_EQ(PlatSoundBufferLock(b, 0, 2, &r1, &r2), 0);
    r1.data[0] = 0x34;
    r1.data[1] = 0x12;
    PlatSoundBufferUnlock(b, &r1, &r2);
    // 10 ms of silence, 441 frames, comes before the one-frame buffer starts looping.
    PlatClockAdvance(10);
    PlatSoundBufferPlay(b, 1);
    PlatClockAdvance(20);
    PlatAudioClose();
    PlatClockSetVirtual(0);
    FILE *fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<uint8_t> bytes(1 << 16);
    size_t n = fread(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
    // 30 ms is 1,323 stereo 16-bit frames of 4 bytes after the 44-byte WAV header.
    ASSERT_EQ(n, 44u + 1323u * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    // Standard WAV header offsets: channels at 22, rate at 24, bits at 34, data tag at 36; 44,100
    // fits in the two low rate bytes checked.
    EXPECT_EQ(bytes[22], 2);  // channels
    EXPECT_EQ(bytes[24] | bytes[25] << 8, 44100);
    EXPECT_EQ(bytes[34], 16);  // bits
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(bytes[44 + 440 * 4], 0);     // silence for the first 10 ms
    // Frame 441 holds 0x1234 little-endian on both sides: byte 0 is the left low byte and byte 3
    // the right high byte.
    EXPECT_EQ(bytes[44 + 441 * 4], 0x34);  // then the sample on both sides
    EXPECT_EQ(bytes[44 + 441 * 4 + 3], 0x12);
    PlatHeadlessReset();
}

}  // namespace audio_mixer_test
