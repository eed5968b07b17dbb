// The roots of the four object trees and their first children, made at
// start-up with the records each tree gives them.
#include "app/object_roots.h"

#include <cstdlib>
#include <cstring>

#include "app/menus.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/image_buffer.h"
#include "graphics/layer_object.h"
#include "media/sound/sound_commands.h"
#include "media/sound/sound_object.h"
#include "script/object_records.h"

// The records of the first children, made with the defaults their trees
// give them. The tree modules own the general constructors; these make only
// what start-up needs before those modules run.

static TaskObject *NewTaskObject(ObjectNode *node)
{
    // A null node returns null with nothing allocated. If any of the four allocations fails, all
    // four are freed (freeing null does nothing), the fatal error is reported and null returned.
    if (!node)
        return nullptr;
    TaskObject *t = (TaskObject *)KtCalloc(1, sizeof(TaskObject));
    void *block = KtCalloc(1, kBlockFrameSize);
    void *call = KtCalloc(1, kCallFrameSize);
    void *loop = KtCalloc(1, kLoopFrameSize);
    if (!t || !block || !call || !loop) {
        std::free(t);
        std::free(block);
        std::free(call);
        std::free(loop);
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    // Each frame stack starts with its first frame in place.
    t->blockFrames[0] = (BlockFrame *)block;
    t->callFrames[0] = (CallFrame *)call;
    t->loopFrames[0] = (LoopFrame *)loop;
    t->runFlagA = 1;
    t->runFlagB = 1;
    // The node takes the record only after every allocation succeeded.
    node->payload = t;
    return t;
}

static ObjectNode *NewRootNode()
{
    // The node is zero-filled: no payload, links or children until they are set.
    ObjectNode *n = (ObjectNode *)KtCalloc(1, sizeof(ObjectNode));
    if (!n)
        ReportError(kErrOutOfMemory, kFatal);
    return n;
}

static char *NewContext(const char *text)
{
    // Each tree's context is set to the name of the first child made below it, copied into a
    // buffer of kContextPathSize.
    char *c = (char *)KtCalloc(kContextPathSize, 1);
    if (!c) {
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    BoundedCopyCp932(c, kContextPathSize, text);
    return c;
}

int CreateObjectRoots(int width, int height)
{
    // Layers.
    gLayerRoot = NewRootNode();
    if (!gLayerRoot)
        return -1;
    LayerObject *rootLayer = (LayerObject *)KtCalloc(1, sizeof(LayerObject));
    if (!rootLayer) {
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }
    rootLayer->width = width;
    rootLayer->height = height;
    rootLayer->bufferWidth = width;
    rootLayer->bufferHeight = height;
    gLayerRoot->payload = rootLayer;
    gLayerContext = NewContext("W0");
    ObjectNode *w0 = CreateObjectByPath(gLayerRoot, "W0", 1, 1);
    LayerObject *w0Layer = AttachNewLayerObject(w0);
    if (!gLayerContext || !w0 || !w0Layer)
        return -1;
    // W0 gets a picture buffer of the full client size.
    if (AttachCgPixels(w0Layer, AllocPictureBuffer(width, height), width, height) != 0)
        return -1;
    w0Layer->wholeDirty = 1;
    w0Layer->dirtyRectValid = 1;
    // The corners are inclusive: a 640 by 480 window gives 0,0 to 639,479. With both layers
    // needing compose, the first frame draws all of W0.
    w0Layer->dirtyRect = Rect64{0, 0, (int64_t)width - 1, (int64_t)height - 1};
    w0Layer->needsCompose = 1;
    rootLayer->needsCompose = 1;
    // Window 0 shows the "W0" group.
    if (gWindows[0])
        gWindows[0]->rootLayer = FindObjectByPath(gLayerRoot, "W0", LookupGroup);

    // Tasks: the empty-named group and "SYSTEM".
    gTaskRoot = NewRootNode();
    if (!gTaskRoot)
        return -1;
    // The task, sound and menu roots get bare zeroed records; only the first children get full
    // ones. These allocations are checked only after the children are made.
    gTaskRoot->payload = KtCalloc(1, sizeof(TaskObject));
    gTaskContext = NewContext("");
    ObjectNode *tg = CreateObjectByPath(gTaskRoot, "", 1, 100);
    ObjectNode *sys = CreateObjectByPath(gTaskRoot, "SYSTEM", 0, 100);
    if (!gTaskRoot->payload || !gTaskContext || !tg || !sys || !NewTaskObject(tg))
        return -1;
    TaskObject *sysTask = NewTaskObject(sys);
    if (!sysTask)
        return -1;
    // Only SYSTEM is flagged; otherwise its task matches the empty-named group's.
    sysTask->isSystemTask = 1;

    // Sounds.
    gSoundRoot = NewRootNode();
    if (!gSoundRoot)
        return -1;
    gSoundRoot->payload = KtCalloc(1, sizeof(SoundObject));
    gSoundContext = NewContext("S0");
    ObjectNode *s0 = CreateObjectByPath(gSoundRoot, "S0", 1, 1);
    if (!gSoundRoot->payload || !gSoundContext || !s0 || !CreateSoundObject(s0))
        return -1;

    // Menus.
    gMenuRoot = NewRootNode();
    if (!gMenuRoot)
        return -1;
    gMenuRoot->payload = KtCalloc(1, sizeof(MenuObject));
    gMenuContext = NewContext("M0");
    ObjectNode *m0 = CreateObjectByPath(gMenuRoot, "M0", 1, 0);
    // M0's payload comes from CreateMenuObject, so it is shown and enabled, with label "M0".
    if (!gMenuRoot->payload || !gMenuContext || !m0 || !CreateMenuObject(m0, "M0"))
        return -1;
    return 0;
}
