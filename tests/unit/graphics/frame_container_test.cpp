// Frame containers: the scramble, attaching checked containers, frames
// decoded into layers (sizes, alpha, the frame clamp, damaged frames), the
// three commands, and the container's end with its layer.
#include "graphics/pictures/frame_container.h"

#include <deque>

#include "base/bytes.h"
#include "graphics/pictures/frame_file_cmd.h"
#include "graphics/layer_delete.h"
#include "resources/pack_format.h"
#include "script/machine/variables.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/decoded_args.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/test_variables.h"
#include "tests/unit/graphics/image_ops_fixture.h"
#include "tools/ktimg/ktimg_writers.h"

namespace frame_container_test {

// Frame n of a test container: (8 + n) x (6 + n % 3) pixels of a pattern that
// changes with n, alpha varying.
std::vector<uint32_t> FramePixels(int n, int w, int h)
{
    // Only the low 24 bits are XORed, so frames differ in colour, while each frame keeps the
    // pattern's alpha bytes.
    std::vector<uint32_t> p = KtPattern(w, h, true);
    for (uint32_t &v : p)
        v ^= (uint32_t)(n * 0x1F3D5B) & 0xFFFFFF;
    return p;
}

// The info values 11, -22 and 33 are the ones read back through the descriptor and through info
// ids 4 to 6; frame n is (8 + n) x (6 + n % 3), or 16 x 12 for every frame when sameSize is set.
KtFrameContainer Container(int frames, bool alpha, bool sameSize = false)
{
    KtFrameContainer c;
    c.alphaFlag = alpha ? 1 : 0;
    c.info[0] = 11;
    c.info[1] = -22;
    c.info[2] = 33;
    for (int n = 0; n < frames; n++) {
        int w = sameSize ? 16 : 8 + n, h = sameSize ? 12 : 6 + n % 3;
        c.frames.push_back(KtMakeContainerFrame(w, h, FramePixels(n, w, h), alpha, 90));
    }
    return c;
}

uint8_t *Copy(const std::vector<uint8_t> &bytes)
{
    // At least one byte is allocated, so even an empty file is passed on as a real malloc'd
    // pointer with size 0.
    uint8_t *p = (uint8_t *)std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

class FrameContainerTest : public ImageOpsTest {
protected:
    void SetUp() override
    {
        ImageOpsTest::SetUp();
        ResetArgDecoder();
        // The frame file commands are registered for each test, and memory group 0 starts empty,
        // so Serve fills slots from 0.
        RegisterFrameFileCommands();
        std::memset(gMemoryFileGroups, 0, sizeof gMemoryFileGroups);
    }
    void TearDown() override
    {
        // The slots point into names_ and data_, so the groups are cleared before those members
        // are destroyed.
        std::memset(gMemoryFileGroups, 0, sizeof gMemoryFileGroups);
        FreeVariables();
        ResetArgDecoder();
        FreeArgDecoder();
        ImageOpsTest::TearDown();
    }

    // Attaches the container's bytes to the layer; 0 or -1.
    static int Attach(ObjectNode *n, const std::vector<uint8_t> &file)
    {
        // The container is read from a malloc'd copy of the bytes, not from the caller's vector.
        return AttachFrameContainer(Rec(n), Copy(file), (uint32_t)file.size(), "anim");
    }
    static const FrameContainerDescriptor *Descriptor(ObjectNode *n)
    {
        return (const FrameContainerDescriptor *)Rec(n)->frameContainer;
    }

    // The picture frame n of c must show: libjpeg's decode of its colour JPEG,
    // with the alpha bytes of libjpeg's decode of its alpha JPEG.
    static Picture32 Expected(const KtFrameContainer &c, int n)
    {
        Picture32 p;
        std::vector<uint32_t> colour = ReferenceJpegDecode(c.frames[n].colour, &p.w, &p.h);
        p.px = colour;
        // Only alphaFlag 1 adds alpha: the low byte of each alpha-JPEG pixel becomes the top byte,
        // and the colour keeps its low 24 bits.
        if (c.alphaFlag == 1) {
            int w, h;
            std::vector<uint32_t> alpha = ReferenceJpegDecode(c.frames[n].alpha, &w, &h);
            for (size_t i = 0; i < p.px.size(); i++)
                p.px[i] = (p.px[i] & 0xFFFFFFu) | (alpha[i] & 0xFF) << 24;
        }
        return p;
    }

    // A file in memory group 0, served to the file sources.
    void Serve(const char *name, const std::vector<uint8_t> &bytes)
    {
        // std::deque keeps earlier elements in place on push_back, so the name and data pointers
        // in earlier slots stay valid.
        names_.push_back(name);
        data_.push_back(bytes);
        MemoryFileGroup &g = gMemoryFileGroups[0];
        MemoryFileSlot &s = g.slots[g.count++];
        s.name = names_.back().data();
        s.size = (uint32_t)bytes.size();
        s.data = data_.back().data();
    }

    std::deque<std::string> names_;
    std::deque<std::vector<uint8_t>> data_;
};

TEST_F(FrameContainerTest, ScramblingTwiceGivesBackTheBytes)
{
    std::vector<uint8_t> plain(5000);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = (uint8_t)(i * 31 + 7);
    std::vector<uint8_t> b = plain;
    ScrambleFrameBytes(b.data(), b.size());
    size_t same = 0;
    for (size_t i = 0; i < b.size(); i++)
        same += b[i] == plain[i];
    // Fewer than 5000 / 64 = 78 of the 5000 bytes may be unchanged by one pass.
    EXPECT_LT(same, plain.size() / 64);  // the key changes nearly every byte
    // A second pass over the scrambled bytes must give back the plain bytes exactly.
    ScrambleFrameBytes(b.data(), b.size());
    EXPECT_TRUE(b == plain);
}

TEST_F(FrameContainerTest, AttachingUnscramblesEveryPartOnce)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        KtFrameContainer c = Container(3, alpha);
        ObjectNode *n = MakeLayer(alpha ? "a" : "b", Picture32());
        ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
        const FrameContainerDescriptor *d = Descriptor(n);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->frameCount, 3);
        EXPECT_EQ(d->alphaFlag, alpha ? 1 : 0);
        EXPECT_EQ(d->infoValue1, 11);
        EXPECT_EQ(d->infoValue2, -22);
        EXPECT_EQ(d->infoValue3, 33);
        for (int i = 0; i < 3; i++) {
            // The descriptor's tables hold 4-byte little-endian entries per frame: the part's
            // offset, its colour size and its alpha size; the alpha bytes follow the colour bytes
            // directly.
            const uint8_t *part = d->bytes + LoadU32LE(d->offsets + 4 * i);
            uint32_t size = LoadU32LE(d->colourSizes + 4 * i);
            uint32_t alphaSize = LoadU32LE(d->alphaSizes + 4 * i);
            // Matching the writer's frame bytes shows each part was unscrambled by the attach, and
            // only once.
            EXPECT_TRUE(std::vector<uint8_t>(part, part + size) == c.frames[i].colour) << i;
            EXPECT_TRUE(std::vector<uint8_t>(part + size, part + size + alphaSize) == c.frames[i].alpha) << i;
        }
    }
}

TEST_F(FrameContainerTest, FramesDecodeAsLibjpegDecodesThem)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        KtFrameContainer c = Container(4, alpha);
        ObjectNode *n = MakeLayer(alpha ? "a" : "b", Picture32());
        ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
        // Frames are decoded out of order, so each one must decode on its own, whatever was shown
        // before.
        for (int f : {2, 0, 3, 1}) {
            DecodeContainerFrame(n, f);
            EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, f)) << f;
            EXPECT_EQ(Rec(n)->hasAlpha, alpha ? 1 : 0);
        }
    }
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(FrameContainerTest, FrameNumbersAreHeldToTheFrames)
{
    KtFrameContainer c = Container(20, false);
    ObjectNode *n = MakeLayer("f", Picture32());
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
    const struct {
        int64_t asked;
        int shown;
    } cases[] = {{-3, 0}, {500, 19}, {7, 7}, {INT64_MIN, 0}, {INT64_MAX, 19}, {19, 19}, {20, 19}};
    for (const auto &k : cases) {
        DecodeContainerFrame(n, k.asked);
        EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, k.shown)) << k.asked;
    }
}

TEST_F(FrameContainerTest, AFrameOfAnotherSizeReplacesTheBufferAndMarksBothAreas)
{
    KtFrameContainer c;
    c.frames.push_back(KtMakeContainerFrame(10, 10, FramePixels(0, 10, 10), false, 90));
    c.frames.push_back(KtMakeContainerFrame(20, 6, FramePixels(1, 20, 6), false, 90));
    c.frames.push_back(KtMakeContainerFrame(20, 6, FramePixels(2, 20, 6), false, 90));
    ObjectNode *n = MakeLayer("f", Picture32());
    Rec(n)->x = 5;
    Rec(n)->y = 7;
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
    DecodeContainerFrame(n, 0);
    EXPECT_EQ(Rec(n)->width, 10);
    // The flag is cleared so the assertion after the next decode shows that this decode set it.
    w0_->dirtyRectValid = 0;
    DecodeContainerFrame(n, 1);
    EXPECT_EQ(Rec(n)->width, 20);
    EXPECT_EQ(Rec(n)->height, 6);
    EXPECT_EQ(Rec(n)->bufferWidth, 20);
    ASSERT_TRUE(w0_->dirtyRectValid);
    // The old 10 x 10 and the new 20 x 6 area, at the layer's place.
    EXPECT_EQ(w0_->dirtyRect.left, 5);
    EXPECT_EQ(w0_->dirtyRect.top, 7);
    EXPECT_EQ(w0_->dirtyRect.right, 24);
    EXPECT_EQ(w0_->dirtyRect.bottom, 16);
    // A frame of the same size is decoded into the buffer the layer has.
    const uint8_t *buffer = Rec(n)->ownPixels;
    DecodeContainerFrame(n, 2);
    EXPECT_EQ(Rec(n)->ownPixels, buffer);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 2));
}

TEST_F(FrameContainerTest, ALayerWithoutABufferGetsOneEvenAtItsOwnSize)
{
    KtFrameContainer c;
    c.frames.push_back(KtMakeContainerFrame(1, 1, {0xFF336699u}, false, 95));
    // MakeLayer with an empty picture gives a 1 x 1 layer without pixels; a 1 x 1 frame still has
    // to allocate a buffer.
    ObjectNode *n = MakeLayer("f", Picture32());  // 1 x 1, no pixels
    ASSERT_EQ(Rec(n)->ownPixels, nullptr);
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
    DecodeContainerFrame(n, 0);
    ASSERT_NE(Rec(n)->ownPixels, nullptr);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 0));
}

TEST_F(FrameContainerTest, AnAlphaPictureOfAnotherSizeIsNotApplied)
{
    KtFrameContainer c = Container(1, true, true);
    // Only the alpha JPEG of this 40 x 12 frame is used, so the alpha picture is wider than the 16
    // x 12 colour picture.
    KtContainerFrame wide = KtMakeContainerFrame(40, 12, FramePixels(0, 40, 12), true, 90);
    c.frames[0].alpha = wide.alpha;
    ObjectNode *n = MakeLayer("f", Picture32());
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
    DecodeContainerFrame(n, 0);
    Picture32 want;
    want.px = ReferenceJpegDecode(c.frames[0].colour, &want.w, &want.h);
    // The expected picture is the colour decode alone, with no alpha bytes merged in.
    EXPECT_TRUE(LayerPicture(Rec(n)) == want);  // alpha 0xFF everywhere
}

TEST_F(FrameContainerTest, ADamagedFrameDoesNotStopTheNext)
{
    KtFrameContainer c = Container(3, true, true);
    // Only frame 1's bytes are damaged, so attaching still succeeds; the test does not check what
    // decoding frame 1 shows.
    std::vector<uint8_t> file = KtDamageFrameContainer(KtWriteFrameContainer(c), KT_CONTAINER_FRAME_BYTES, 1);
    ObjectNode *n = MakeLayer("f", Picture32());
    ASSERT_EQ(Attach(n, file), 0);
    DecodeContainerFrame(n, 0);
    DecodeContainerFrame(n, 1);
    DecodeContainerFrame(n, 2);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 2));
    DecodeContainerFrame(n, 0);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 0));
}

// A frame whose progressive JPEG repeats its last scan without end is
// stopped like a damaged one: the layer keeps the frame shown before it.
TEST_F(FrameContainerTest, AFrameOfEndlessScansIsStopped)
{
    KtFrameContainer c = Container(2, false, true);
    // The colour JPEG of frame 0 is a progressive 16 x 12 one whose last scan is repeated 1500
    // times.
    c.frames[0].colour = KtRepeatJpegLastScan(KtWriteJpeg(16, 12, 3, FramePixels(0, 16, 12), 90, true), 1500);
    ASSERT_FALSE(c.frames[0].colour.empty());
    ObjectNode *n = MakeLayer("f", Picture32());
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(c)), 0);
    DecodeContainerFrame(n, 1);
    // Frame 1 is shown first, so when frame 0 is stopped the layer must still show frame 1.
    DecodeContainerFrame(n, 0);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 1));
}

TEST_F(FrameContainerTest, DamagedContainersAre104010AndKeepTheOldOne)
{
    std::vector<uint8_t> good = KtWriteFrameContainer(Container(3, true));
    const struct {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"no frames", KtDamageFrameContainer(good, KT_CONTAINER_NO_FRAMES, 0)},
        {"tables past the end", KtDamageFrameContainer(good, KT_CONTAINER_TABLES_PAST_END, 0)},
        {"table end wrapping", KtDamageFrameContainer(good, KT_CONTAINER_COUNT_WRAPS, 0)},
        {"offset past the end", KtDamageFrameContainer(good, KT_CONTAINER_OFFSET_PAST_END, 2)},
        {"size past the end", KtDamageFrameContainer(good, KT_CONTAINER_SIZE_PAST_END, 1)},
        {"part inside the tables", KtDamageFrameContainer(good, KT_CONTAINER_PART_IN_TABLES, 0)},
        {"last byte cut", KtDamageFrameContainer(good, KT_CONTAINER_TRUNCATED, 0)},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"empty", {}},
    };
    ObjectNode *n = MakeLayer("f", Picture32());
    // The good container is attached once; every damaged one after it must leave that same
    // descriptor in place.
    ASSERT_EQ(Attach(n, good), 0);
    const FrameContainerDescriptor *kept = Descriptor(n);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gSceneEvents.codes.clear();
        // Each damaged file is refused with -1 and exactly one event, 104010, leaving the attached
        // container unchanged.
        EXPECT_EQ(Attach(n, c.file), -1);
        EXPECT_EQ(gSceneEvents.codes, std::vector<int>{104010});
        EXPECT_EQ(Descriptor(n), kept);
    }
}

// ---- the commands ------------------------------------------------------------------------------

TEST_F(FrameContainerTest, LoadDecodeQueryAndRelease)
{
    KtFrameContainer c = Container(5, true);
    Serve("anim.kfc", KtWriteFrameContainer(c));
    ObjectNode *n = MakeLayer("f", Picture32());
    // The references below use variable 1000 as the int, 1001 as the double and 1002 as the text
    // variable.
    DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT});

    // Loading and showing a frame in one command; the name is put into normal form.
    ArgsBuilder().Text(0, "f").Text(2, "Anim.KFC").Int(3, 4);
    ASSERT_EQ(FrameFileLoadFromArgs(), 0);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 4));
    // Without a file argument, the frame is taken from the container the layer already holds.
    ArgsBuilder().Text(0, "f").Int(3, 1);
    ASSERT_EQ(FrameFileLoadFromArgs(), 0);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 1));

    const struct {
        int id;
        int64_t value;
    } infos[] = {{3, 5}, {4, 11}, {5, -22}, {6, 33}};
    for (const auto &k : infos) {
        ArgsBuilder().Text(0, "f").Ref(2, 1000, 0).Int(k.id, 1);
        ASSERT_EQ(FrameFileInfoFromArgs(), 0);
        EXPECT_EQ(GetIntVarElement(1000, 0), k.value) << k.id;
    }
    ArgsBuilder().Text(0, "f").Ref(2, 1001, 0).Int(4, 1).Int(3, 1);
    ASSERT_EQ(FrameFileInfoFromArgs(), 0);
    // With both ids given, id 3 wins, and a double variable receives the count as 5.0.
    EXPECT_EQ(GetDoubleVarElement(1001, 0), 5.0);  // id 3 comes first
    // Without ids 3 to 6 nothing is written.
    ArgsBuilder().Text(0, "f").Ref(2, 1000, 0);
    ASSERT_EQ(FrameFileInfoFromArgs(), 0);
    // Still 33 from the id-6 query above, because nothing was written this time.
    EXPECT_EQ(GetIntVarElement(1000, 0), 33);

    ArgsBuilder().Text(0, "f");
    ASSERT_EQ(FrameFileReleaseFromArgs(), 0);
    EXPECT_EQ(Rec(n)->frameContainer, nullptr);
    // Without a container: 0, even without ids 3 to 6; the picture stays.
    ArgsBuilder().Text(0, "f").Ref(2, 1000, 0);
    ASSERT_EQ(FrameFileInfoFromArgs(), 0);
    // Without a container, the info command writes 0 even with no ids given.
    EXPECT_EQ(GetIntVarElement(1000, 0), 0);
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 1));
    ArgsBuilder().Text(0, "f").Int(3, 2);
    ASSERT_EQ(FrameFileLoadFromArgs(), 0);
    // A load without a container and without a file changes nothing and reports nothing.
    EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 1));
    EXPECT_TRUE(gSceneEvents.codes.empty());
    // A text variable takes no answer.
    ArgsBuilder().Text(0, "f").Ref(2, 1002, 0).Int(3, 1);
    // A text variable cannot take the answer: -1 and event 101140.
    EXPECT_EQ(FrameFileInfoFromArgs(), -1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101140});
}

TEST_F(FrameContainerTest, CommandErrors)
{
    MakeLayer("f", Picture32());
    const struct {
        const char *what;
        int8_t (*run)(void);
        const char *layer;
        const char *file;
        std::vector<int> codes;
        int8_t result;
    } cases[] = {
        {"missing layer, load", FrameFileLoadFromArgs, "none", nullptr, {101250}, -1},
        {"missing layer, release", FrameFileReleaseFromArgs, "none", nullptr, {101250}, -1},
        {"missing layer, info", FrameFileInfoFromArgs, "none", nullptr, {101250}, -1},
        {"no layer name", FrameFileLoadFromArgs, nullptr, nullptr, {101250}, -1},
        {"missing file", FrameFileLoadFromArgs, "f", "none.kfc", {104060}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gSceneEvents.codes.clear();
        // A fresh builder for each case, so arguments set by one case never reach the next.
        ArgsBuilder a;
        if (c.layer)
            a.Text(0, c.layer);
        if (c.file)
            a.Text(2, c.file);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(gSceneEvents.codes, c.codes);
    }
}

TEST_F(FrameContainerTest, DeletingTheLayerFreesItsContainer)
{
    ObjectNode *n = MakeLayer("f", Picture32());
    ASSERT_EQ(Attach(n, KtWriteFrameContainer(Container(2, true))), 0);
    // What the layer held is freed with it; the leak checker of the
    // sanitizer build sees anything left behind.
    DestroyLayerNode(n);
    EXPECT_EQ(FindObjectByPath(gLayerRoot, "W0/f", LookupObject), nullptr);
}

// Every allocation of attaching a container and decoding a frame into a new
// layer can fail: memory running out is reported, nothing else is, and a run
// that reports nothing shows the frame.
TEST_F(FrameContainerTest, EachAllocationFailureOfAttachAndDecodeIsReportedAsNoMemory)
{
    KtFrameContainer c = Container(2, true);
    std::vector<uint8_t> file = KtWriteFrameContainer(c);
    int layers = 0;
    ObjectNode *n = nullptr;
    // Each run gets a fresh layer under a new name (w0, w1, ...), so no run sees what an earlier,
    // failed run left on its layer.
    WalkAllocationFailures([&] { n = MakeLayer(("w" + std::to_string(layers++)).c_str(), Picture32()); },
                           [&] {
                               gSceneEvents = SceneEvents{};
                               gQuitRequested = 0;
                               int r = Attach(n, file);
                               // Frame 1 is decoded only after a successful attach, and the
                               // picture is checked only in runs that reported nothing.
                               if (r == 0)
                                   DecodeContainerFrame(n, 1);
                               if (gSceneEvents.codes.empty()) {
                                   EXPECT_TRUE(LayerPicture(Rec(n)) == Expected(c, 1));
                               }
                               return r;
                           },
                           [&](long, int) {
                               // Whatever fails, each reported code must be one of the two
                               // out-of-memory codes.
                               for (int code : gSceneEvents.codes)
                                   EXPECT_TRUE(code == kErrOutOfMemory || code == kErrFileNoMemory) << code;
                           });
}

}  // namespace frame_container_test
