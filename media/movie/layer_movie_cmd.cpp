#include "media/movie/layer_movie_cmd.h"

#include "base/arith.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/layer_delete.h"
#include "media/movie/layer_movie.h"
#include "media/movie/window_movie.h"
#include "platform/clock.h"
#include "resources/file_sources.h"
#include "script/commands/layer_arg_path.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

namespace {

// The movie rectangle's side of argument `id`, combined with its current
// value by the argument's assignment.
int32_t RectSide(int id, int32_t current)
{
    int p = ArgPos(id);
    return (int32_t)ApplyArithOp(gDecodedArgs.gArgAssignOp[p], current, ArgInt(id, 0));
}

}  // namespace

int8_t TheoraPlayFromArgs(void)
{
    char path[kObjectPathMax];
    if (ResolveLayerArgPath(path, 0, 1) < 0)
        return -1;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, LookupObject);
    if (!node || !node->payload) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(SLOT_THEORA_PLAY), path);
        return -1;
    }
    // The rectangle is the window movie's: both kinds of movie share it.
    if (ArgPos(4))
        gWindowMovie.width = RectSide(4, gWindowMovie.width);
    if (ArgPos(5))
        gWindowMovie.height = RectSide(5, gWindowMovie.height);
    if (!ArgPos(2))
        return 0;
    static char name[kArgTextSize];
    BoundedCopyCp932(name, sizeof name, ArgText(2));
    NormalizeNameCp932(name);
    if (!ArgPos(4) && gWindows[0])
        gWindowMovie.width = gWindows[0]->width;
    if (!ArgPos(5) && gWindows[0])
        gWindowMovie.height = gWindows[0]->height;
    // Movies play from loose files: one that cannot be opened is no movie.
    if (!LooseFileExists(name))
        return 0;
    if (gMovie.video)
        CloseTheoraVideo();
    if (StartTheoraVideo(name) != 0)
        return 0;
    gMovie.target = node;
    gMovie.frameIndex = 0;
    gMovie.startTime = PlatClockMs();
    UpdateTheoraFrame(gMovie.target);
    gMovie.playing = 1;
    return 0;
}

int8_t TheoraQueryFromArgs(void)
{
    int dest = ArgPos(5);
    if (!dest)
        return 0;
    int64_t value;
    if (ArgPos(0)) {
        value = WindowMovieValue(0);  // whether a window movie plays
    } else if (ArgPos(1) || ArgPos(2)) {
        // Both give the sound's position: id 2's other reading, the movie
        // rectangle's height, is the window movie's query.
        value = gMovie.audio && gTheoraDll.w_nowsample ? gTheoraDll.w_nowsample(gMovie.audio) : 0;
    } else if (ArgPos(3)) {
        value = WindowMovieValue(5);  // the window movie's volume
    } else if (ArgPos(4)) {
        // The file's kind as the window movie's query sniffs it: 0 for no
        // file, 1 or 2 for an MPEG-1 or MPEG-2 pack header, 255 otherwise.
        value = SniffMovieFile(ArgText(4));
    } else {
        return 0;
    }
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    return SetNumberVarElement(var, element, value) == 0 || !gQuitRequested ? 0 : -1;
}

int8_t CmdTheoraPlay(void) { return DecodeCommandArgs(SLOT_THEORA_PLAY) != 0 ? -1 : TheoraPlayFromArgs(); }

int8_t CmdTheoraStop(void)
{
    if (DecodeCommandArgs(SLOT_THEORA_STOP) != 0)
        return -1;
    CloseTheoraVideo();
    return 0;
}

int8_t CmdTheoraQuery(void) { return DecodeCommandArgs(SLOT_THEORA_QUERY) != 0 ? -1 : TheoraQueryFromArgs(); }

int8_t CmdArgsOnly76(void) { return DecodeCommandArgs(SLOT_ARGS_ONLY76) != 0 ? -1 : 0; }

void RegisterLayerMovieCommands(void)
{
    RegisterCommandHandler(SLOT_THEORA_PLAY, CmdTheoraPlay);
    RegisterCommandHandler(SLOT_THEORA_STOP, CmdTheoraStop);
    RegisterCommandHandler(SLOT_THEORA_QUERY, CmdTheoraQuery);
    RegisterCommandHandler(SLOT_ARGS_ONLY76, CmdArgsOnly76);
    gLayerNodeGoingHook = ForgetLayerMovieTarget;
}
