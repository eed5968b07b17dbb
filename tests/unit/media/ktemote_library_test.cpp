// The E-mote player library itself (libktemote.so), called by ordinal as the
// engine calls it, drawing through a device table that records the strips.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/ktem_format.h"
#include "base/ktemote_abi.h"
#include "platform/dynlib.h"
#include "tools/ktem/ktem_builder.h"

namespace ktemote_library_test {

// One draw-strip callback: the texture handle it used and a copy of its vertices.
struct Strip {
    uint64_t texture;
    std::vector<KtEmoteVertex> vertices;
};

// The table's user pointer points back at this struct, so each callback casts its user pointer to
// it. The made and released counters let TearDown check that no texture outlives the context.
struct RecordingDevice {
    KtEmoteDevice table;
    int made = 0, released = 0;
    std::vector<Strip> strips;
};

int MakeTexture(void *user, int32_t, int32_t, const uint8_t *, uint64_t *out)
{
    RecordingDevice *d = (RecordingDevice *)user;
    *out = (uint64_t)++d->made;
    return 0;
}
void FreeTexture(void *user, uint64_t) { ((RecordingDevice *)user)->released++; }
int DrawStrip(void *user, uint64_t texture, const KtEmoteVertex *v, int32_t n)
{
    ((RecordingDevice *)user)->strips.push_back(Strip{texture, std::vector<KtEmoteVertex>(v, v + n)});
    return 0;
}

// One variable "v" that moves part "mover" right by 100 pixels at 1, a
// looping timeline that plays by itself and a one-shot "once".
KtemBuild SmallCharacter()
{
    // "still" is a 10 x 10 part at (20, 30). "mover" is bound on channel X of variable 0, with
    // keys (0, 0) and (1, 100), so a value of 0.25 places it at 25. "loop" runs 30 frames with the
    // loop and autoplay flags. "once" runs 10 frames with no flags.
    KtemBuild b;
    AddKtemVariable(&b, "v", 0, 1, 0);
    AddKtemVariable(&b, "w", 0, 1, 0);
    AddKtemSolidPart(&b, "still", -1, 10, 10, 0xFFFF0000u, 20, 30);
    int mover = AddKtemSolidPart(&b, "mover", -1, 4, 4, 0x8000FF00u, 0, 0);
    b.parts[(size_t)mover].bindings.push_back(KtemBuildBinding{0, KTEM_CH_X, {{0, 0}, {1, 100}}});
    // Marks the last texture added as zlib-compressed, so loading also has to inflate it.
    b.textures.back().zlib = true;
    b.timelines.push_back(
        KtemBuildTimeline{"loop", 30, KTEM_TL_LOOP | KTEM_TL_AUTOPLAY, {{1, {{0, 0}, {30, 1}}}}});
    b.timelines.push_back(KtemBuildTimeline{"once", 10, 0, {{1, {{0, 0}, {10, 1}}}}});
    return b;
}

class KtemoteLibrary : public ::testing::Test {
protected:
    // Opens the built library, resolves every entry by ordinal, and creates a context whose record
    // carries a device table that records everything drawn.
    void SetUp() override
    {
        lib_ = PlatDynLibOpen(KOTAVE_EMOTE_LIBRARY_DIR "/libktemote.so");
        ASSERT_NE(lib_, nullptr) << PlatDynLibLastError();
        create_ = (KtEmoteCreateContextFn)Entry(KTEMOTE_CREATE_CONTEXT);
        releaseContext_ = (KtEmoteContextFn)Entry(KTEMOTE_RELEASE_CONTEXT);
        load_ = (KtEmoteLoadPlayerFn)Entry(KTEMOTE_LOAD_PLAYER);
        release_ = (KtEmotePlayerFn)Entry(KTEMOTE_RELEASE_PLAYER);
        start_ = (KtEmotePlayerFn)Entry(KTEMOTE_START_PLAYER);
        advance_ = (KtEmotePlayerFloatFn)Entry(KTEMOTE_ADVANCE);
        animating_ = (KtEmotePlayerFn)Entry(KTEMOTE_IS_ANIMATING);
        playing_ = (KtEmotePlayerNameFn)Entry(KTEMOTE_IS_PLAYING);
        play_ = (KtEmotePlayerNameFlagFn)Entry(KTEMOTE_PLAY_TIMELINE);
        setVariable_ = (KtEmoteSetVariableFn)Entry(KTEMOTE_SET_VARIABLE);
        draw_ = (KtEmotePlayerFn)Entry(KTEMOTE_DRAW);
        scale_ = (KtEmotePlayerFloat3Fn)Entry(KTEMOTE_SET_SCALE);
        position_ = (KtEmotePlayerFloat4Fn)Entry(KTEMOTE_SET_POSITION);
        device_.table = KtEmoteDevice{sizeof(KtEmoteDevice), &device_, MakeTexture, FreeTexture, DrawStrip};
        KtEmoteContextRecord record = {&device_.table, 0, 0};
        context_ = create_(&record);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override
    {
        // Releases the context only if the test has not already done so. The release must free
        // every texture made, which the check below asserts.
        if (context_)
            releaseContext_(context_);
        EXPECT_EQ(device_.made, device_.released) << "textures outlived the context";
        PlatDynLibClose(lib_);
    }
    void *Entry(int ordinal)
    {
        // EXPECT rather than ASSERT, so a missing ordinal is reported and null is returned to the
        // caller.
        void *f = PlatDynLibSymbolByOrdinal(lib_, (uint16_t)ordinal);
        EXPECT_NE(f, nullptr) << ordinal;
        return f;
    }
    void *Load(const std::vector<uint8_t> &bytes)
    {
        // The output starts as 1, so a load that never writes it is told apart from one that
        // writes null. The return value is ignored and only the pointer is judged.
        void *player = (void *)1;
        load_(context_, bytes.data(), (uint32_t)bytes.size(), &player);
        return player;
    }
    // The strips of one draw.
    std::vector<Strip> Draw(void *player)
    {
        device_.strips.clear();
        // Only the low byte of draw's result is compared, and it must be 1.
        EXPECT_EQ(draw_(player) & 0xFF, 1);
        return device_.strips;
    }
    // The left x of the mover (the second strip's first vertex, the world's
    // x growing leftward).
    float MoverX(void *player) { return -Draw(player).at(1).vertices.at(0).x; }

    PlatDynLib *lib_ = nullptr;
    KtEmoteCreateContextFn create_;
    KtEmoteContextFn releaseContext_;
    KtEmoteLoadPlayerFn load_;
    KtEmotePlayerFn release_, start_, animating_, draw_;
    KtEmotePlayerFloatFn advance_;
    KtEmotePlayerNameFn playing_;
    KtEmotePlayerNameFlagFn play_;
    KtEmoteSetVariableFn setVariable_;
    KtEmotePlayerFloat3Fn scale_;
    KtEmotePlayerFloat4Fn position_;
    RecordingDevice device_;
    void *context_ = nullptr;
};

TEST_F(KtemoteLibrary, EntriesTheEngineNeverCallsAnswerZero)
{
    // Each of these ordinals is called with no arguments and must return 0.
    for (int ordinal : {1, 3, 101, 121, 201, 252}) {
        auto f = (int (*)(void))Entry(ordinal);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f(), 0) << ordinal;
    }
    // A record without a device gives no context.
    KtEmoteContextRecord none = {nullptr, 0, 0};
    EXPECT_EQ(create_(&none), nullptr);
}

TEST_F(KtemoteLibrary, EveryTruncationAndEveryBrokenFileGivesNoPlayer)
{
    std::vector<uint8_t> whole = WriteKtem(SmallCharacter());
    void *p = Load(whole);
    ASSERT_NE(p, nullptr);
    release_(p);
    // Every prefix from 0 bytes up to one byte short of the whole file must give a null player.
    // The empty prefix passes a null data pointer.
    for (size_t n = 0; n < whole.size(); n++) {
        // A copy of exactly n bytes, so that a read past them is the
        // sanitizer's to see.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + (ptrdiff_t)n);
        void *player = (void *)1;
        load_(context_, n ? cut.data() : nullptr, (uint32_t)n, &player);
        ASSERT_EQ(player, nullptr) << n << " bytes";
    }
    for (int k = 0; k < KTEM_BREAK_KINDS; k++)
        EXPECT_EQ(Load(WriteBrokenKtem(k)), nullptr) << KtemBreakName(k);
    // A single zero byte after a valid file is enough to make the load fail.
    std::vector<uint8_t> trailing = whole;
    trailing.push_back(0);
    EXPECT_EQ(Load(trailing), nullptr) << "bytes after the last timeline";
}

TEST_F(KtemoteLibrary, PartsDrawAtTheirPlaceUnderTheFigure)
{
    void *p = Load(WriteKtem(SmallCharacter()));
    ASSERT_NE(p, nullptr);
    std::vector<Strip> s = Draw(p);
    // The two parts use different textures, so one draw gives two strips.
    ASSERT_EQ(s.size(), 2u);  // two textures: two strips
    ASSERT_EQ(s[0].vertices.size(), 4u);
    // "still": 10 x 10 at (20, 30); the world's x is mirrored.
    EXPECT_FLOAT_EQ(s[0].vertices[0].x, -20);
    EXPECT_FLOAT_EQ(s[0].vertices[0].y, 30);
    EXPECT_FLOAT_EQ(s[0].vertices[3].x, -30);
    EXPECT_FLOAT_EQ(s[0].vertices[3].y, 40);
    EXPECT_EQ(s[0].vertices[0].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s[0].vertices[3].u, 1);
    // Moved and halved: the position is the origin's place.
    position_(p, -100, 50, 0, 0);
    scale_(p, 0.5f, 0, 0);
    s = Draw(p);
    EXPECT_FLOAT_EQ(s[0].vertices[0].x, -100 - 10);
    EXPECT_FLOAT_EQ(s[0].vertices[0].y, 50 + 15);
    EXPECT_FLOAT_EQ(s[0].vertices[3].x, -100 - 15);
    // Scale 0 draws nothing at all.
    scale_(p, 0, 0, 0);
    EXPECT_TRUE(Draw(p).empty());
    release_(p);
}

TEST_F(KtemoteLibrary, TransitionReachesItsValueAfterExactlyItsFrames)
{
    void *p = Load(WriteKtem(SmallCharacter()));
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(MoverX(p), 0);
    // Moves v to 1 over 6 frames. While the move runs, the player counts as both animating and
    // busy.
    EXPECT_EQ(setVariable_(p, "v", 1, 6, 0) & 0xFF, 1);
    EXPECT_EQ(animating_(p) & 0xFF, 1);
    EXPECT_EQ(playing_(p, "") & 0xFF, 1);
    // After f frames the mover sits at 100 × f / 6, so frame 3 gives 50. The sixth frame lands
    // exactly on 100 and ends the animation.
    for (int f = 1; f <= 5; f++) {
        advance_(p, 1);
        EXPECT_NEAR(MoverX(p), 100.0f * (float)f / 6, 1e-3) << f;
        EXPECT_EQ(animating_(p) & 0xFF, 1) << f;
    }
    advance_(p, 1);
    EXPECT_FLOAT_EQ(MoverX(p), 100);
    EXPECT_EQ(animating_(p) & 0xFF, 0);
    // 0 frames: at once; a value past the variable's range is held in it.
    setVariable_(p, "v", 7, 0, 0);
    EXPECT_FLOAT_EQ(MoverX(p), 100);
    setVariable_(p, "v", 0.25f, 0, 0);
    EXPECT_FLOAT_EQ(MoverX(p), 25);
    // An unknown variable name gives a low byte of 0.
    EXPECT_EQ(setVariable_(p, "missing", 1, 0, 0) & 0xFF, 0);
    release_(p);
}

TEST_F(KtemoteLibrary, ActivityLastsUntilTheOneShotTimelineEnds)
{
    void *p = Load(WriteKtem(SmallCharacter()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(animating_(p) & 0xFF, 0) << "nothing plays before the start";
    // Starting the player sets the autoplay timeline going, which counts as animation but not as
    // being busy.
    start_(p);  // "loop" plays by itself and never ends
    EXPECT_EQ(animating_(p) & 0xFF, 1);
    EXPECT_EQ(playing_(p, "") & 0xFF, 0) << "a looping timeline is no busy player";
    EXPECT_EQ(playing_(p, "loop") & 0xFF, 1);
    play_(p, "once", 1);
    // "once" lasts 10 frames: it is still playing after 9 advances, and the tenth advance ends it.
    for (int f = 0; f < 9; f++) {
        advance_(p, 1);
        EXPECT_EQ(playing_(p, "") & 0xFF, 1) << f;
        EXPECT_EQ(playing_(p, "once") & 0xFF, 1) << f;
    }
    advance_(p, 1);
    EXPECT_EQ(playing_(p, "") & 0xFF, 0);
    EXPECT_EQ(playing_(p, "once") & 0xFF, 0);
    EXPECT_EQ(animating_(p) & 0xFF, 1) << "the loop still plays";
    // Stopping everything ends the activity.
    auto skip = (KtEmotePlayerFn)Entry(KTEMOTE_SKIP);
    // Skip is resolved here only, because no other test uses it.
    skip(p);
    EXPECT_EQ(animating_(p) & 0xFF, 0);
    release_(p);
}

TEST_F(KtemoteLibrary, ReleasingTheContextTakesItsPlayersAlong)
{
    // Two players from different builds, both drawn, so that textures exist for both of them.
    void *a = Load(WriteKtem(KtemDemoCharacter()));
    void *b = Load(WriteKtem(SmallCharacter()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Draw(a);
    Draw(b);
    EXPECT_GT(device_.made, 0);
    // Releasing the context alone must free every texture both players made. context_ is set to
    // null so TearDown does not release it a second time.
    releaseContext_(context_);
    context_ = nullptr;
    EXPECT_EQ(device_.released, device_.made);
}

}  // namespace ktemote_library_test
