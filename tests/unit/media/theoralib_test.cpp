// The Ogg Theora companion over files written by the Theora and Vorbis
// encoders: frame counts, colours of every chroma layout, frames asked out of
// order, size changes between links, truncated files and the sound track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/unit/media/theoralib_support.h"
#include "tools/ktogv/ogv_writer.h"

namespace theoralib_test {

constexpr int kTolerance = 12;  // per channel, after a lossy round trip

class TheoraLibTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(lib.Open()) << PlatDynLibLastError(); }
    static void TearDownTestSuite() { lib.Close(); }

    void TearDown() override
    {
        lib.m_free(video);
        lib.w_free(audio);
        EXPECT_FALSE(file.strayRead);
    }

    int Load(const std::vector<uint8_t> &bytes)
    {
        file.bytes = bytes;
        video = lib.m_create();
        lib.m_setvrevers(video, 1);
        return lib.m_load(video, &file, HeldFile::Read, HeldFile::Size, &frame, HeldFrame::Row,
                          HeldFrame::Size, 0);
    }

    // The frame number the whole picture shows, or -1 when it is not one
    // colour within the tolerance.
    int ShownFrame(void) const
    {
        const uint8_t *first = frame.At(0, 0);
        int n = KtOgvFrameOfColour(first[2], first[1], first[0], kTolerance);
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++) {
                const uint8_t *p = frame.At(x, y);
                if (p[3] != 255 || KtOgvFrameOfColour(p[2], p[1], p[0], kTolerance) != n)
                    return -1;
            }
        return n;
    }

    static TheoraLibEntries lib;
    HeldFile file;
    HeldFrame frame;
    void *video = nullptr;
    void *audio = nullptr;
};

TheoraLibEntries TheoraLibTest::lib;

struct LayoutCase {
    int chroma, x, y, width, height;
};

TEST_F(TheoraLibTest, EveryFrameShowsItsColourInEveryLayout)
{
    // An odd size and a picture set inside a white coded frame: a decoder
    // that ignored the picture's place would show white at its edges.
    const LayoutCase kCases[] = {
        {420, 0, 0, 64, 48}, {422, 0, 0, 64, 48},  {444, 0, 0, 64, 48},
        {420, 8, 6, 40, 30}, {422, 10, 4, 37, 21}, {444, 3, 5, 33, 19},
    };
    for (const LayoutCase &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.chroma << " at " << c.x << "," << c.y);
        KtOgvDesc d;
        d.chroma = c.chroma;
        d.pictureX = c.x;
        d.pictureY = c.y;
        d.width = c.width;
        d.height = c.height;
        d.frames = 12;
        ASSERT_EQ(Load(KtWriteOgv(d)), 0);
        EXPECT_EQ(lib.m_totalframe(video), 12);
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        for (int i = 0; i < 12; i++) {
            ASSERT_EQ(lib.m_decodeframe(video, i), 1) << i;
            EXPECT_EQ(ShownFrame(), i);
        }
        lib.m_free(video);
        video = nullptr;
        frame = HeldFrame();
    }
}

TEST_F(TheoraLibTest, FramesAskedOutOfOrderEqualFramesInOrder)
{
    KtOgvDesc d;
    d.frames = 90;  // past the encoder's keyframe interval of 64
    ASSERT_EQ(Load(KtWriteOgv(d)), 0);
    std::vector<std::vector<uint8_t>> inOrder;
    for (int i = 0; i < 90; i++) {
        ASSERT_EQ(lib.m_decodeframe(video, i), 1);
        inOrder.push_back(frame.pixels);
    }
    for (int i : {70, 3, 89, 0, 64, 63, 10}) {
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
        ASSERT_EQ(lib.m_decodeframe(video, i), 1) << i;
        EXPECT_EQ(frame.pixels, inOrder[(size_t)i]) << i;
    }
    // The same frame again writes nothing new; frames outside the movie none.
    EXPECT_EQ(lib.m_decodeframe(video, 10), 0);
    EXPECT_EQ(lib.m_decodeframe(video, 90), 0);
    EXPECT_EQ(lib.m_decodeframe(video, -1), 0);
}

TEST_F(TheoraLibTest, RowsRunBottomUpUnlessTopDownIsAsked)
{
    struct Rows {
        std::vector<int32_t> asked;
        static uint8_t *Row(void *user, int32_t row)
        {
            ((Rows *)user)->asked.push_back(row);
            return nullptr;  // a skipped row
        }
    } rows;
    KtOgvDesc d;
    d.height = 16;
    file.bytes = KtWriteOgv(d);
    for (int topDown : {0, 1}) {
        rows.asked.clear();
        void *v = lib.m_create();
        lib.m_setvrevers(v, topDown);
        ASSERT_EQ(lib.m_load(v, &file, HeldFile::Read, HeldFile::Size, &rows, Rows::Row, nullptr, 0), 0);
        EXPECT_EQ(lib.m_decodeframe(v, 0), 1);
        ASSERT_EQ(rows.asked.size(), 16u);
        EXPECT_EQ(rows.asked.front(), topDown ? 0 : 15);
        EXPECT_EQ(rows.asked.back(), topDown ? 15 : 0);
        lib.m_free(v);
    }
}

TEST_F(TheoraLibTest, ASizeChangeTellsTheNewSizeBeforeItsRows)
{
    KtOgvDesc d;
    d.frames = 20;
    d.changeAt = 12;
    d.width2 = 32;
    d.height2 = 24;
    ASSERT_EQ(Load(KtWriteOgv(d)), 0);
    EXPECT_EQ(lib.m_totalframe(video), 20);
    ASSERT_EQ(frame.sizes.size(), 1u);
    EXPECT_EQ(frame.sizes[0], std::make_pair(64, 48));
    ASSERT_EQ(lib.m_decodeframe(video, 11), 1);
    EXPECT_EQ(ShownFrame(), 11);
    ASSERT_EQ(lib.m_decodeframe(video, 15), 1);
    ASSERT_EQ(frame.sizes.size(), 2u);
    EXPECT_EQ(frame.sizes[1], std::make_pair(32, 24));
    EXPECT_EQ(ShownFrame(), 15);
    // Back to the first link: its size again.
    ASSERT_EQ(lib.m_decodeframe(video, 2), 1);
    ASSERT_EQ(frame.sizes.size(), 3u);
    EXPECT_EQ(frame.sizes[2], std::make_pair(64, 48));
    EXPECT_EQ(ShownFrame(), 2);
}

TEST_F(TheoraLibTest, TruncatedFilesGiveFewerFramesAndNoFault)
{
    KtOgvDesc d;
    d.frames = 30;
    d.toneHz = 440;
    d.textured = true;  // frames large enough to spread past the headers
    std::vector<uint8_t> whole = KtWriteOgv(d);
    int last = 30;
    for (size_t cut : {whole.size() / 2, whole.size() / 4, (size_t)100, (size_t)0}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (ptrdiff_t)cut);
        int r = Load(part);
        int total = lib.m_totalframe(video);
        if (cut == whole.size() / 2) {
            EXPECT_GT(total, 0);  // the frames before the cut still play
        }
        if (r == 0) {
            EXPECT_LE(total, last);
            EXPECT_LT(total, 30);
            for (int i = 0; i < total; i++)
                EXPECT_GE(lib.m_decodeframe(video, i), 0);
            last = total;
        } else {
            EXPECT_EQ(total, 0);
            EXPECT_EQ(lib.m_decodeframe(video, 0), -1);
        }
        audio = lib.w_create();
        lib.w_load(audio, &file, HeldFile::Read, HeldFile::Size);
        int16_t samples[2 * 4096];
        while (lib.w_decodesample(audio, samples, 4096) > 0) {
        }
        lib.m_free(video);
        lib.w_free(audio);
        video = audio = nullptr;
    }
}

TEST_F(TheoraLibTest, TheSoundTrackIsTheToneAtTheMixerRate)
{
    KtOgvDesc d;
    d.frames = 30;
    d.toneHz = 441;
    file.bytes = KtWriteOgv(d);
    audio = lib.w_create();
    ASSERT_EQ(lib.w_load(audio, &file, HeldFile::Read, HeldFile::Size), 0);
    std::vector<int16_t> got;
    int16_t block[2 * 1000];
    int32_t n;
    while ((n = lib.w_decodesample(audio, block, 1000)) > 0) {
        got.insert(got.end(), block, block + 2 * n);
        EXPECT_EQ(lib.w_nowsample(audio), (int32_t)(got.size() / 2));
    }
    // One second of sound, lossy: the error stays far below the tone.
    ASSERT_NEAR((double)got.size() / 2, 44100.0, 2048.0);
    double error = 0, power = 0;
    for (size_t i = 0; i < got.size() / 2; i++) {
        int16_t l, r;
        KtOgvToneSample(441, (int64_t)i, &l, &r);
        error += std::pow(got[i * 2] - l, 2) + std::pow(got[i * 2 + 1] - r, 2);
        power += (double)l * l + (double)r * r;
    }
    EXPECT_LT(error, power * 0.01);

    // A movie without sound gives none.
    KtOgvDesc silent;
    HeldFile other;
    other.bytes = KtWriteOgv(silent);
    void *none = lib.w_create();
    EXPECT_EQ(lib.w_load(none, &other, HeldFile::Read, HeldFile::Size), -1);
    EXPECT_EQ(lib.w_decodesample(none, block, 1000), 0);
    EXPECT_EQ(lib.w_nowsample(none), 0);
    lib.w_free(none);
}

}  // namespace theoralib_test
