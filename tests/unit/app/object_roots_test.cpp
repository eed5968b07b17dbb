// The four object-tree roots start-up makes, with their first children.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/object_roots.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "media/sound/sound_object.h"
#include "script/object_records.h"
#include "tests/support/error_capture.h"
#include "tests/support/object_tree_support.h"

namespace object_roots_test {

TEST(ObjectRoots, FourTreesWithTheirFirstChildren)
{
    // Errors are captured before the roots are made, so the empty list that follows proves that
    // CreateObjectRoots reported none while it also returned 0.
    CaptureErrors();
    ASSERT_EQ(CreateObjectRoots(640, 480), 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    EXPECT_STREQ(gLayerContext, "W0");
    // Each context string matches the name of the first child under that root, and the task tree's
    // is empty to match the unnamed group found below.
    EXPECT_STREQ(gTaskContext, "");
    EXPECT_STREQ(gSoundContext, "S0");
    EXPECT_STREQ(gMenuContext, "M0");

    ObjectNode *w0 = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
    ASSERT_NE(w0, nullptr);
    EXPECT_EQ(w0->sortKey, 1);
    LayerObject *l = (LayerObject *)w0->payload;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->width, 640);
    EXPECT_EQ(l->height, 480);
    EXPECT_EQ(l->useCount, 1);
    EXPECT_EQ(l->visible, 1);
    EXPECT_EQ(l->opacity, 256);
    EXPECT_EQ(l->zoomX, 10000);
    EXPECT_EQ(l->wholeDirty, 1);
    // The whole surface starts dirty, so the rectangle's right and bottom edges are width - 1 and
    // height - 1: 639 and 479 for 640 x 480.
    EXPECT_EQ(l->dirtyRect.right, 639);
    EXPECT_EQ(l->dirtyRect.bottom, 479);
    ASSERT_NE(l->pixels, nullptr);
    // At 4 bytes a pixel, 640 * 4 * 480 = 1,228,800 bytes, so index 1,228,799 is the last byte;
    // reading it checks that the buffer spans the full size and is zeroed at its end.
    EXPECT_EQ(l->pixels[640 * 4 * 480 - 1], 0);
    EXPECT_EQ(((LayerObject *)gLayerRoot->payload)->width, 640);

    // SYSTEM is found as an object, not a group, and sorts at 100, after W0-style children at 1 or
    // 0.
    ObjectNode *sys = FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->sortKey, 100);
    EXPECT_EQ(((TaskObject *)sys->payload)->isSystemTask, 1);
    EXPECT_EQ(((TaskObject *)sys->payload)->runFlagA, 1);
    // An empty name looked up as a group finds a second task node, whose name key carries
    // kGroupKeyBit.
    ObjectNode *unnamed = FindObjectByPath(gTaskRoot, "", LookupGroup);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->nameKey & kGroupKeyBit, kGroupKeyBit);

    ObjectNode *s0 = FindObjectByPath(gSoundRoot, "S0", LookupGroup);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(((SoundObject *)s0->payload)->volume, 256);
    EXPECT_EQ(((SoundObject *)s0->payload)->enabled, 1);
    ObjectNode *m0 = FindObjectByPath(gMenuRoot, "M0", LookupGroup);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(m0->sortKey, 0);
    EXPECT_STREQ(((MenuObject *)m0->payload)->label, "M0");
    EXPECT_EQ(((MenuObject *)m0->payload)->enabled, 256);

    // Torn down here so that the leak check stays quiet.
    std::free(l->pixels);
    std::free(l->maskPath);
    std::free(l->refPath);
    std::free(l);
    std::free(gLayerRoot->payload);
    FreeObjectSubtree(gLayerRoot);
    // The task payloads are read out of their nodes here, before FreeObjectSubtree(gTaskRoot)
    // releases those nodes; each task owns the first entry of three frame arrays, which are freed
    // before the task itself.
    TaskObject *tasks[2] = {(TaskObject *)sys->payload, (TaskObject *)unnamed->payload};
    for (TaskObject *t : tasks) {
        std::free(t->blockFrames[0]);
        std::free(t->callFrames[0]);
        std::free(t->loopFrames[0]);
        std::free(t);
    }
    std::free(gTaskRoot->payload);
    FreeObjectSubtree(gTaskRoot);
    std::free(s0->payload);
    std::free(gSoundRoot->payload);
    FreeObjectSubtree(gSoundRoot);
    std::free(((MenuObject *)m0->payload)->label);
    std::free(m0->payload);
    std::free(gMenuRoot->payload);
    FreeObjectSubtree(gMenuRoot);
    // Contexts and roots are nulled as well as freed, so a later test cannot reach the freed
    // trees; ResetErrorState ends the capture begun at the start.
    for (char **c : {&gLayerContext, &gTaskContext, &gSoundContext, &gMenuContext}) {
        std::free(*c);
        *c = nullptr;
    }
    gLayerRoot = gTaskRoot = gSoundRoot = gMenuRoot = nullptr;
    ResetErrorState();
}

}  // namespace object_roots_test
