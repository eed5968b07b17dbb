// Layer records of save data: a snapshot written from a layer and a layer
// made anew from it, and the snapshots that are refused.
#include "base/bytes.h"
#include "graphics/layer_save_record.h"
#include "script/save/save_records.h"
#include "tests/unit/graphics/layer_scene_fixture.h"
#include "tools/ktsave/save_image.h"

namespace layer_save_record_test {

class LayerSaveRecordTest : public LayerScene {
protected:
    void SetUp() override
    {
        LayerScene::SetUp();
        MakeWindow0(32, 16);
        // Hooks go in after window 0 exists.
        InstallLayerRecordHooks();
    }

    std::vector<uint8_t> Snapshot(const char *path)
    {
        ObjectNode *n = Node(path);
        // Sized by LayerSnapshotSize, so the write fills it exactly.
        std::vector<uint8_t> out(LayerSnapshotSize(n));
        EXPECT_EQ(WriteLayerSnapshot(n, out.data()), 0);
        return out;
    }
};

TEST_F(LayerSaveRecordTest, ALayerComesBackWithItsSizePixelsAndDefaults)
{
    LayerObject *l = AddImage("pic", 5, 7, 3, 6, 4, Noise(1, false));
    l->opacity = 100;
    l->blendMode = 3;
    l->tag1 = 42;
    // The pixels are copied before the snapshot, to compare with the restored layer.
    std::vector<uint8_t> pixels(l->ownPixels, l->ownPixels + 6 * 4 * 4);
    std::vector<uint8_t> snap = Snapshot("W0/pic");
    // An 8-byte head, a 1680-byte block and the pixels: 8 + 1680 + 96 = 1784 bytes. The head holds
    // the block size and the pixel byte count, 6 * 4 * 4 = 96.
    ASSERT_EQ(snap.size(), 8u + 1680 + 6 * 4 * 4);
    EXPECT_EQ(LoadU32LE(snap.data()), 1680u);
    EXPECT_EQ(LoadU32LE(snap.data() + 4), 96u);
    // Width and height sit at block bytes 136 and 140, the same places as in the save image.
    EXPECT_EQ(LoadU32LE(snap.data() + 8 + 136), 6u);
    EXPECT_EQ(LoadU32LE(snap.data() + 8 + 140), 4u);

    // Restored over the same node, so every field not in the snapshot can be checked against a new
    // layer's defaults.
    ASSERT_EQ(RestoreLayerSnapshot(Node("W0/pic"), "W0/pic", snap.data(), snap.size()), 0);
    EXPECT_TRUE(gSceneEvents.codes.empty());
    ObjectNode *n = Node("W0/pic");
    ASSERT_NE(n, nullptr);
    const LayerObject *back = (const LayerObject *)n->payload;
    EXPECT_EQ(back->width, 6);
    EXPECT_EQ(back->height, 4);
    EXPECT_EQ(std::vector<uint8_t>(back->ownPixels, back->ownPixels + 96), pixels);
    // Everything else is a new layer's: place, opacity, blend, tags.
    EXPECT_EQ(back->x, 0);
    EXPECT_EQ(back->opacity, 256);
    EXPECT_EQ(back->blendMode, 0);
    EXPECT_EQ(back->tag1, 0);
    // The restored node's sort key is 1.
    EXPECT_EQ(n->sortKey, 1);
}

TEST_F(LayerSaveRecordTest, RestoringOverAGroupRemovesItsChildren)
{
    ASSERT_NE(CreateBlankCg("W0/grp", 4, 4, 3), nullptr);
    AddImage("grp/child", 1, 0, 0, 2, 2, Noise(2, true));
    AddImage("pic", 2, 0, 0, 3, 3, Noise(3, true));
    std::vector<uint8_t> snap = Snapshot("W0/pic");
    // The snapshot of a 3x3 image lands on a node that held a 4x4 group.
    ASSERT_EQ(RestoreLayerSnapshot(Node("W0/grp"), "W0/grp", snap.data(), snap.size()), 0);
    EXPECT_EQ(Node("W0/grp/child"), nullptr);
    ASSERT_NE(Node("W0/grp"), nullptr);
    EXPECT_EQ(((const LayerObject *)Node("W0/grp")->payload)->width, 3);
}

TEST_F(LayerSaveRecordTest, BadSnapshotsAreRefusedAndTheLayerStays)
{
    AddImage("pic", 1, 0, 0, 2, 2, Noise(4, true));
    // Sixteen bytes, the pixels of a 2x2 image.
    std::vector<uint8_t> four(16, 7);
    struct Case {
        const char *what;
        std::vector<uint8_t> snapshot;
    };
    std::vector<uint8_t> cut = LayerSnapshot(2, 2, four);
    // One byte short of the pixel data.
    cut.pop_back();
    // Each case breaks one rule: a block one byte under 1680, a zero or negative side, a side over
    // 8192, 12 pixel bytes where 2x2 needs 16, a cut file, and 100 zero bytes with no block.
    const Case cases[] = {
        {"block size", LayerSnapshot(2, 2, four, 1679)},
        {"width 0", LayerSnapshot(0, 2, {})},
        {"negative height", LayerSnapshot(2, -2, four)},
        {"width 8193", LayerSnapshot(8193, 1, std::vector<uint8_t>(4 * 8193))},
        {"pixel bytes not 4wh", LayerSnapshot(2, 2, std::vector<uint8_t>(12))},
        {"pixels cut short", cut},
        {"no block", std::vector<uint8_t>(100)},
    };
    for (const Case &c : cases) {
        // Cleared per case, so each refusal must add exactly one code.
        gSceneEvents.codes.clear();
        EXPECT_EQ(RestoreLayerSnapshot(Node("W0/pic"), "W0/pic", c.snapshot.data(), c.snapshot.size()), -1)
            << c.what;
        EXPECT_EQ(gSceneEvents.codes, std::vector<int>{108110}) << c.what;
        ASSERT_NE(Node("W0/pic"), nullptr) << c.what;
        // The 2x2 layer is still there after every refused snapshot.
        EXPECT_EQ(((const LayerObject *)Node("W0/pic")->payload)->width, 2) << c.what;
    }
}

}  // namespace layer_save_record_test
