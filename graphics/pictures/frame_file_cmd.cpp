// The frame container commands: load a container and show one of its
// frames (slot 109), release it (110), and ask for its counts (111).
#include "graphics/pictures/frame_file_cmd.h"

#include "base/cp932.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "graphics/pictures/frame_container.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/commands/layer_arg_path.h"
#include "script/machine/variables.h"

namespace {

// The layer node of ids 0 and 1; null after a reported failure (a path that
// does not resolve, or kErrLayerNotFound with the command's name and path).
ObjectNode *FrameLayer(int slot)
{
    char path[kObjectPathMax];
    // Arguments 0 and 1 give the path. A negative result has already been reported.
    if (ResolveLayerArgPath(path, 0, 1) < 0)
        return nullptr;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, LookupObject);
    // A node without a payload counts as not found, so every caller may use the payload directly.
    if (!node || !node->payload) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(slot), path);
        return nullptr;
    }
    return node;
}

}  // namespace

int8_t FrameFileLoadFromArgs(void)
{
    ObjectNode *node = FrameLayer(SLOT_FRAME_FILE_LOAD);
    if (!node)
        return -1;
    if (ArgPos(2)) {
        // Static, so the name buffer is kept off the stack.
        static char name[kArgTextSize];
        BoundedCopyCp932(name, sizeof name, ArgText(2));
        NormalizeNameCp932(name);
        // The result is not checked, because a failure is already reported. A failed attach keeps
        // the previous container, so argument 3 then shows one of its frames.
        LoadFrameContainer(node, name);
    }
    if (ArgPos(3))
        DecodeContainerFrame(node, ArgInt(3, 0));
    return 0;
}

int8_t FrameFileReleaseFromArgs(void)
{
    ObjectNode *node = FrameLayer(SLOT_FRAME_FILE_RELEASE);
    if (!node)
        return -1;
    FreeFrameContainer((LayerObject *)node->payload);
    return 0;
}

int8_t FrameFileInfoFromArgs(void)
{
    ObjectNode *node = FrameLayer(SLOT_FRAME_FILE_INFO);
    if (!node)
        return -1;
    // This is the position of the target variable. When it is absent, nothing is assigned.
    int dest = ArgPos(2);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    const FrameContainerDescriptor *c =
        (const FrameContainerDescriptor *)((LayerObject *)node->payload)->frameContainer;
    int64_t value;
    // The first present argument of 3 to 6 chooses the value. For example, with 2 and 4 given,
    // infoValue1 is stored. A layer without a container stores 0.
    if (!c)
        value = 0;
    else if (ArgPos(3))
        value = c->frameCount;
    else if (ArgPos(4))
        value = c->infoValue1;
    else if (ArgPos(5))
        value = c->infoValue2;
    else if (ArgPos(6))
        value = c->infoValue3;
    else
        return 0;
    // A text element takes no number: kErrAssignType (fatal).
    return SetNumberVarElement(var, element, value) == 0 || !gQuitRequested ? 0 : -1;
}

int8_t CmdFrameFileLoad(void)
{
    // DecodeCommandArgs fills gDecodedArgs. If it fails, the handler stops without looking up any
    // layer.
    return DecodeCommandArgs(SLOT_FRAME_FILE_LOAD) != 0 ? -1 : FrameFileLoadFromArgs();
}

int8_t CmdFrameFileRelease(void)
{
    return DecodeCommandArgs(SLOT_FRAME_FILE_RELEASE) != 0 ? -1 : FrameFileReleaseFromArgs();
}

int8_t CmdFrameFileInfo(void)
{
    return DecodeCommandArgs(SLOT_FRAME_FILE_INFO) != 0 ? -1 : FrameFileInfoFromArgs();
}

void RegisterFrameFileCommands(void)
{
    RegisterCommandHandler(SLOT_FRAME_FILE_LOAD, CmdFrameFileLoad);
    RegisterCommandHandler(SLOT_FRAME_FILE_RELEASE, CmdFrameFileRelease);
    RegisterCommandHandler(SLOT_FRAME_FILE_INFO, CmdFrameFileInfo);
}
