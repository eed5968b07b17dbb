// The engine's side of the E-mote player library: loading it, the driver
// context, players for layers and the E-mote command, against a stand-in
// library that records every call (tests/fixtures/emote_recorder.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/emote_players.h"
#include "graphics/pictures/image_file.h"
#include "media/emote/emote_host.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "render/emote_draw.h"
#include "resources/compression.h"
#include "resources/file_sources.h"
#include "script/commands/small_commands.h"
#include "script/machine/variables.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/graphics/layer_scene_fixture.h"

namespace emote_host_test {

// Converts a UTF-8 literal into the CP932 bytes the engine uses, so that expected message boxes
// and script text can be written readably and still compare byte for byte.
std::string Cp932(const char *utf8)
{
    std::string out;
    PlatUtf8ToCp932(utf8, &out);
    return out;
}

// A device record whose size field is filled in and whose four pointers are all null. Later a test
// checks that the library receives this exact address.
const KtEmoteDevice kNoDrawing = {sizeof(KtEmoteDevice), nullptr, nullptr, nullptr, nullptr};

// Builds a layer scene with window 0 at 64 x 48 and loads the recording library through the
// engine's own driver. It then looks up the recorder's four control exports, registers the E-mote
// commands and hooks, and sets up the device. The log is cleared last, so each test sees only the
// calls it makes itself.
class EmoteHost : public LayerScene {
protected:
    void SetUp() override
    {
        LayerScene::SetUp();
        MakeWindow0(64, 48);
        // The driver looks for the library in the companion folder, so the folder must point at
        // the recorder before LoadEmoteDriver runs. The test without a library points it at an
        // empty folder instead.
        snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_EMOTE_RECORDER_DIR);
        ASSERT_EQ(LoadEmoteDriver(), 0);
        ASSERT_EQ(gEmoteAvailable, 1) << "the stand-in library did not load";
        // The control exports are looked up in the module handle the driver keeps. They are only
        // valid until FreeEmoteDriver, which is why the device test looks them up again after
        // reloading.
        log_ = (const char *(*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderLog");
        clear_ = (void (*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderClear");
        configure_ = (void (*)(int, int, int, int))PlatDynLibSymbol(gEmoteDll.module, "RecorderConfigure");
        live_ = (int (*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderLive");
        ASSERT_TRUE(log_ && clear_ && configure_ && live_);
        // Turns off all of the recorder's failure switches. The tests set the first one to refuse
        // a context and the fourth one to refuse a player.
        configure_(0, 0, 0, 0);
        RegisterEmoteCommands();
        InstallEmoteRenderHooks();  // the release of players on replacement
        ASSERT_EQ(InitEmoteDevice(&kNoDrawing), 0);
        // Clears the log after InitEmoteDevice, so the device set-up calls never appear in a
        // test's expectations.
        clear_();
    }
    void TearDown() override
    {
        // Unloads the library first, then empties the companion folder so that a later test
        // without the fixture finds nothing. FreeVariables releases the arrays that MakeArrays
        // builds.
        FreeEmoteDriver();
        gCompanionFolder[0] = 0;
        FreeVariables();
        LayerScene::TearDown();
    }
    // The calls recorded since the last look, one a line.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> out;
        std::istringstream in(log_());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        clear_();
        return out;
    }
    // A layer W0/<name> holding a player (the recorder numbers them from 1).
    LayerObject *PlayerLayer(const char *name)
    {
        // The layer is marked as texture kind 2, the kind that a .psb picture load gives in
        // PictureLoadsBindAndReplaceThePlayer. The log is then cleared so the load's own calls are
        // kept out of the test.
        LayerObject *l = AddImage(name, 1, 0, 0, 2, 2, [](int, int) { return 0u; });
        l->textureKind = 2;
        EXPECT_EQ(LoadEmotePlayer(l, (const uint8_t *)"KTEM", 4), 0);
        clear_();
        return l;
    }

    // These stay null until SetUp resolves them from the loaded recorder.
    const char *(*log_)(void) = nullptr;
    void (*clear_)(void) = nullptr;
    void (*configure_)(int, int, int, int) = nullptr;
    int (*live_)(void) = nullptr;
};

TEST_F(EmoteHost, DeviceRecordKeepsThePointerAndAContextIsAskedOnce)
{
    // Reloading gives a fresh recorder whose earlier symbols are no longer valid, so log, clear,
    // configure and the device getter are all looked up again.
    FreeEmoteDriver();
    ASSERT_EQ(LoadEmoteDriver(), 0);
    configure_ = (void (*)(int, int, int, int))PlatDynLibSymbol(gEmoteDll.module, "RecorderConfigure");
    log_ = (const char *(*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderLog");
    clear_ = (void (*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderClear");
    auto device = (const KtEmoteDevice *(*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderDevice");
    clear_();
    EXPECT_EQ(InitEmoteDevice(&kNoDrawing), 0);
    // Initialising the device on a fresh library logs exactly two calls, in this order.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"2 1 0 0", "110 1 0"}));
    EXPECT_EQ(device(), &kNoDrawing) << "the device pointer arrived whole";
    // A library that gives no context is asked once, and 110 never sees null.
    configure_(1, 0, 0, 0);
    // When the library gives no context, InitEmoteDevice returns 1 and the driver keeps no
    // context. The log then holds only two lines, which shows that no call was made with a null
    // context.
    EXPECT_EQ(InitEmoteDevice(&kNoDrawing), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"102 1", "2 1 0 0"}));
    EXPECT_EQ(gEmoteDll.context, nullptr);
}

TEST_F(EmoteHost, LoadingSetsTheCoefficientsAndRefusesWhatItCannotHold)
{
    LayerObject *a = AddImage("a", 1, 0, 0, 2, 2, [](int, int) { return 0u; });
    EXPECT_EQ(LoadEmotePlayer(a, (const uint8_t *)"KTEM", 4), 0);
    // A load logs the player's bytes, followed by the three default coefficients of 0.5. The new
    // player takes slot 0.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"119 1 KTEM", "214 1 0.5", "218 1 0.5", "216 1 0.5"}));
    EXPECT_EQ(gEmotePlayers.layer[0], a);
    // A second load into the same layer.
    EXPECT_EQ(LoadEmotePlayer(a, (const uint8_t *)"KTEM", 4), 1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_EQ(gSceneEvents.boxes[0], Cp932("EmotePlayerがすでに読み込まれています."));
    EXPECT_TRUE(Calls().empty());
    // A library that makes no player.
    configure_(0, 0, 0, 1);
    LayerObject *b = AddImage("b", 2, 0, 0, 2, 2, [](int, int) { return 0u; });
    EXPECT_EQ(LoadEmotePlayer(b, (const uint8_t *)"PSB!", 4), 1);
    EXPECT_EQ(gSceneEvents.boxes.back(), Cp932("EmotePlayer読み込みに失敗しました."));
    EXPECT_EQ(b->textures.emotePlayer, nullptr);
    configure_(0, 0, 0, 0);
    // 128 slots: the 129th player stays on its layer without a slot.
    for (int i = 1; i < kEmotePlayerSlots; i++) {
        std::string name = "p" + std::to_string(i);
        PlayerLayer(name.c_str());
    }
    // The earlier boxes are dropped so that the comparison below sees only the overflow message.
    gSceneEvents.boxes.clear();
    LayerObject *extra = AddImage("extra", 3, 0, 0, 2, 2, [](int, int) { return 0u; });
    // The overflow load returns 1 but still leaves the player on the layer, as the next check
    // shows.
    EXPECT_EQ(LoadEmotePlayer(extra, (const uint8_t *)"KTEM", 4), 1);
    EXPECT_EQ(gSceneEvents.boxes,
              (std::vector<std::string>{Cp932("EmotePlayer最大読込数をオーバーしました.")}));
    EXPECT_NE(extra->textures.emotePlayer, nullptr);
    // Without a slot, only the layer can let go of it.
    ReleaseEmotePlayer(extra);
    EXPECT_EQ(extra->textures.emotePlayer, nullptr);
}

// One command case: a label for failure messages, the arguments added after the layer name in
// argument 0, and the exact log lines expected.
struct CommandCase {
    const char *what;
    std::function<void(ArgsBuilder &)> args;
    std::vector<std::string> calls;
};

TEST_F(EmoteHost, CommandArgumentsMapOntoTheEntries)
{
    PlayerLayer("ch");
    // Arguments 2 to 4 are coefficients in ten-thousandths, so 5000 becomes 0.5 and 10000 becomes
    // 1. In the skip case, the timeline play is logged first, then the skip, then the coefficient.
    // An argument 11 of 2 logs nothing. The last case names layer "nobody", which holds no player,
    // so nothing is logged.
    const CommandCase cases[] = {
        {"coefficients in ten-thousandths",
         [](ArgsBuilder &b) { b.Int(2, 5000).Int(3, 5000).Int(4, 5000); },
         {"214 1 0.5", "218 1 0.5", "216 1 0.5"}},
        {"colour with only green given", [](ArgsBuilder &b) { b.Int(5, 1).Int(8, 3); }, {"235 1 0 1 3 1 1"}},
        {"colour 0 resets", [](ArgsBuilder &b) { b.Int(5, 0).Int(8, 3); }, {"236 1"}},
        {"play a timeline", [](ArgsBuilder &b) { b.Text(12, "wave").Int(13, 1); }, {"245 1 wave 1"}},
        {"stop a timeline", [](ArgsBuilder &b) { b.Text(12, "wave"); }, {"247 1 wave"}},
        {"skip, after the timeline, before the rest",
         [](ArgsBuilder &b) { b.Int(2, 10000).Int(11, 1).Text(12, "idle").Int(13, 1); },
         {"245 1 idle 1", "253 1", "214 1 1"}},
        {"skip only for 1", [](ArgsBuilder &b) { b.Int(11, 2); }, {}},
        {"another layer holds no player", [](ArgsBuilder &b) { b.Text(0, "nobody").Int(2, 1); }, {}},
    };
    // Each case uses a fresh builder with layer "ch" in argument 0. It must return 0 and leave
    // exactly the listed calls in the log.
    for (const CommandCase &c : cases) {
        ArgsBuilder b;
        b.Text(0, "ch");
        c.args(b);
        EXPECT_EQ(EmoteFromArgs(), 0) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
}

TEST_F(EmoteHost, TimelineNamesArriveInUtf8)
{
    PlayerLayer("ch");
    // The script hands over the timeline name in CP932. The log shows the UTF-8 text, so the
    // command converts the name before calling the library.
    std::string name = Cp932("手を振る");
    ArgsBuilder().Text(0, "ch").Text(12, name.c_str()).Int(13, 1);
    EXPECT_EQ(EmoteFromArgs(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"245 1 手を振る 1"}));
}

// A text array at 1000 and a double array at 1001, of n elements each.
void MakeArrays(int n, int nullAt)
{
    // Sizing the table to 1002 makes ids 1000 and 1001 valid. All lower entries stay null.
    gVariableCount = 1002;
    gVariables = (VariableRecord **)calloc(gVariableCount, sizeof(VariableRecord *));
    for (uint32_t v : {1000u, 1001u}) {
        gVariables[v] = (VariableRecord *)calloc(1, sizeof(VariableRecord));
        gVariables[v]->type = v == 1000 ? VAR_TEXT : VAR_DOUBLE;
        gVariables[v]->dimensionCount = 1;
        gVariables[v]->dimensions[0] = (uint32_t)n;
        // The element count has to be derived from the dimensions before the element stores are
        // allocated.
        ASSERT_EQ(ComputeVarElementCount(gVariables[v]), 0);
    }
    ASSERT_EQ(AllocStringElements(1000, "", 0), 0);
    ASSERT_EQ(AllocFloatElements(1001, 0), 0);
    // The names are "v0", "v1" and so on, and each value is the index times 0.5. Element 255
    // therefore holds 127.5, which the capping test expects.
    for (int i = 0; i < n; i++) {
        std::string name = "v" + std::to_string(i);
        SetStringVarElement(1000, i, name.c_str());
        gVariables[1001]->floatElements[i] = i * 0.5;
    }
    // A negative nullAt leaves every name in place. Otherwise that one name is freed and replaced
    // with null, to test where the list stops.
    if (nullAt >= 0) {
        free(gVariables[1000]->stringElements[nullAt]);
        gVariables[1000]->stringElements[nullAt] = nullptr;
    }
}

TEST_F(EmoteHost, VariablePairsAreCappedAndEndAtANullName)
{
    PlayerLayer("ch");
    MakeArrays(300, -1);
    // Both references name element 7, but the pairs still begin at element 0. With 300 elements, a
    // count of 300 and argument 14 set to 500, only 256 calls are logged.
    ArgsBuilder().Text(0, "ch").Ref(15, 1000, 7).Ref(16, 1001, 7).Int(17, 300).Int(14, 500);
    EXPECT_EQ(EmoteFromArgs(), 0);
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 256u);
    // Pairs start at element 0, whatever element the reference named.
    EXPECT_EQ(calls[0], "233 1 v0 0 30 0");
    EXPECT_EQ(calls[255], "233 1 v255 127.5 30 0");
    // The count and the smaller array bound the pairs too.
    ArgsBuilder().Text(0, "ch").Ref(15, 1000, 0).Ref(16, 1001, 0).Int(17, 3);
    EXPECT_EQ(EmoteFromArgs(), 0);
    EXPECT_EQ(Calls().size(), 3u);
    // MakeArrays allocates a new table, so the old one has to be freed first.
    FreeVariables();
    MakeArrays(10, 4);
    ArgsBuilder().Text(0, "ch").Ref(15, 1000, 0).Ref(16, 1001, 0).Int(17, 10);
    EXPECT_EQ(EmoteFromArgs(), 0);
    // The name at index 4 is null, so only elements 0 to 3 are sent, which gives 4 calls out of
    // 10.
    EXPECT_EQ(Calls().size(), 4u) << "a null name ends the list";
}

// A file in memory file group 0 (the group is emptied by the caller).
void AddMemoryFile(const char *name, FileTypeCode type, const std::vector<uint8_t> &bytes)
{
    // The file is appended at the group's current count. The name and bytes are heap copies that
    // ClearMemoryFiles releases.
    MemoryFileGroup &g = gMemoryFileGroups[0];
    MemoryFileSlot &s = g.slots[g.count++];
    s.name = strdup(name);
    s.size = (uint32_t)bytes.size();
    s.data = (uint8_t *)malloc(bytes.size());
    memcpy(s.data, bytes.data(), bytes.size());
    s.typeCode = type;
}

void ClearMemoryFiles(void)
{
    // Frees every slot's name and data and resets the count, because group 0 is shared global
    // state that outlives the test.
    MemoryFileGroup &g = gMemoryFileGroups[0];
    for (int i = 0; i < g.count; i++) {
        free(g.slots[i].name);
        free(g.slots[i].data);
    }
    g.count = 0;
}

// A 1 x 1 BMP of 32 bits.
std::vector<uint8_t> OnePixelBmp()
{
    std::vector<uint8_t> b(58, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[2] = 58;
    b[10] = 54;
    b[14] = 40;
    b[18] = 1;
    b[22] = 1;
    b[26] = 1;
    b[28] = 32;
    b[54] = 0x10;
    return b;
}

TEST_F(EmoteHost, PictureLoadsBindAndReplaceThePlayer)
{
    // The first .psb file holds bytes the recorder accepts. The second holds bytes it refuses once
    // the fourth switch is set.
    AddMemoryFile("girl.psb", FileTypeCode::Psb, {'K', 'T', 'E', 'M'});
    AddMemoryFile("bad.psb", FileTypeCode::Psb, {'P', 'S', 'B', '!'});
    AddMemoryFile("plain.bmp", FileTypeCode::Bmp, OnePixelBmp());
    LayerObject *l = AddImage("l", 1, 0, 0, 2, 2, [](int, int) { return 0u; });
    ASSERT_EQ(LoadImageIntoLayer(l, "girl.psb", 0), 0);
    EXPECT_EQ(l->textureKind, 2);
    EXPECT_EQ(l->width, 2);
    // A .psb picture makes a player and keeps the layer's 2 x 2 size. The log shows the load, the
    // default coefficients, and two further calls.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"119 1 KTEM", "214 1 0.5", "218 1 0.5", "216 1 0.5", "222 1 0 0 0",
                                        "205 1"}));
    // Another character into the same layer: the first player goes first.
    ASSERT_EQ(LoadImageIntoLayer(l, "girl.psb", 0), 0);
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    // The first logged call releases player 1 before the new player is made. The new player reuses
    // slot 0, and no box is shown.
    EXPECT_EQ(calls[0], "202 1");
    EXPECT_EQ(gEmotePlayers.layer[0], l);
    EXPECT_TRUE(gSceneEvents.boxes.empty());
    // A picture replaces the character.
    ASSERT_EQ(LoadImageIntoLayer(l, "plain.bmp", 0), 0);
    // Loading a BMP releases player 2 and clears the layer's player. The texture kind goes back to
    // 0 and slot 0 is emptied.
    EXPECT_EQ(Calls(), std::vector<std::string>{"202 2"});
    EXPECT_EQ(l->textures.emotePlayer, nullptr);
    EXPECT_EQ(l->textureKind, 0);
    EXPECT_EQ(gEmotePlayers.layer[0], nullptr);
    // A file the library refuses: its box, then the loader's.
    configure_(0, 0, 0, 1);
    // A refused .psb makes the picture loader return -1. Two boxes appear: the player loader's
    // first, then the picture loader's with the file name.
    EXPECT_EQ(LoadImageIntoLayer(l, "bad.psb", 0), -1);
    EXPECT_EQ(gSceneEvents.boxes,
              (std::vector<std::string>{Cp932("EmotePlayer読み込みに失敗しました."),
                                        Cp932("E-mote 読込に失敗しました. = bad.psb")}));
    // Removes the three memory files so that later tests start with an empty group 0.
    ClearMemoryFiles();
}

TEST_F(EmoteHost, Cp932ConvertsToUtf8)
{
    struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"abc", "abc"},
        {"\xB1\xB2", "ｱｲ"},            // half-width kana
        {"\x8A\xBF\x8E\x9A", "漢字"},  // kanji
    };
    for (const auto &c : cases) {
        char *u = ConvertCp932ToUtf8(c.in.c_str(), (int)c.in.size());
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u, c.out);
        free(u);
    }
    // A lone lead byte at the end gives no read past the text.
    char *u = ConvertCp932ToUtf8("a\x82", 2);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u[0], 'a');
    free(u);
}

TEST(EmoteHostWithoutLibrary, NothingLoadsAndPsbStaysAPlaceholder)
{
    // An empty temporary folder holds no library, so loading still returns 0 but sets nothing up.
    PosixTempDir empty;
    snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", empty.path.c_str());
    EXPECT_EQ(LoadEmoteDriver(), 0);
    EXPECT_EQ(gEmoteAvailable, 0);
    EXPECT_EQ(gEmoteDll.module, nullptr);
    RegisterEmoteCommands();
    EXPECT_EQ(gEmoteAvailableHook(), 0) << "the loader keeps no bytes for a player";
    // This test has no fixture TearDown, so it resets the companion folder itself.
    gCompanionFolder[0] = 0;
}

}  // namespace emote_host_test
