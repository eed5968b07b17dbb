// The window movie's commands: play (slot 70), stop (71) and query (72).
#include "base/cp932.h"
#include "core/engine_options.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "media/movie/window_movie.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

namespace {

const RectArgFields kRectArgs = {
    {&gWindowMovie.x, &gWindowMovie.y, &gWindowMovie.width, &gWindowMovie.height}, 2};

int8_t PlayDirectShow(void)
{
    MovieRect r = DirectShowMovieRect();
    int rc =
        OpenDirectShowMovie(MovieHostWindow(), gWindowMovie.path, r.x, r.y, r.w, r.h, gWindowMovie.volume);
    if (rc == -1) {
        ReportScriptErrorNoArgs(kErrMoviePathEmpty, kNotFatal);
        return -1;
    }
    if (rc < 0) {
        ReportScriptError(kErrMovieCannotPlay, kNotFatal, gWindowMovie.path);
        return -1;
    }
    gWindowMovie.playing = 1;
    return 0;
}

// Failures stay silent here. The movie counts as playing only when it
// opened: a device that failed to open plays nothing, and a script waiting
// for the movie's end would wait for ever.
void PlayMci(void)
{
    MovieRect r = MciMovieRect();
    gWindowMovie.mciOpen = OpenMciMovie(MovieHostWindow(), gWindowMovie.path, r.x, r.y, r.w, r.h);
    SetMciMovieVolume(gWindowMovie.volume);
    gWindowMovie.playing = gWindowMovie.mciOpen ? 1 : 0;
}

}  // namespace

// Arguments 0 and 2 to 5 are applied before anything can fail. If the named file does not open,
// the command returns 0 without an error, and the volume and play arguments (6 and 1) are not
// applied. A new file copies its name, bounded to the path's size, fills any rectangle arguments
// left out, and resets playing until argument 1 starts it.
int8_t MoviePlayFromArgs(void)
{
    ApplyRectArgs(kRectArgs);
    if (ArgPos(0)) {
        char name[sizeof gWindowMovie.path];
        BoundedCopyCp932(name, sizeof name, ArgText(0));
        NormalizeNameCp932(name);
        DefaultMissingRectArgs(kRectArgs);
        if (!OpensForReading(name))
            return 0;
        RememberMoviePath(name);
        gWindowMovie.playing = 0;
    }
    // The volume is stored and passed to the selected backend even when no movie is open.
    if (ArgPos(6)) {
        gWindowMovie.volume = (int32_t)ArgInt(6, 0);
        if (gMovieUseDirectShow)
            SetDirectShowVolume(gWindowMovie.volume);
        else
            SetMciMovieVolume(gWindowMovie.volume);
    }
    // Only 1 (play) and 0 (stop) act; any other value is ignored.
    if (ArgPos(1)) {
        int64_t play = ArgInt(1, 0);
        if (play == 1) {
            if (gMovieUseDirectShow)
                return PlayDirectShow();
            PlayMci();
        } else if (play == 0) {
            if (gMovieUseDirectShow)
                StopDirectShowMovie();
            else
                StopMciMovie();
            gWindowMovie.playing = 0;
        }
    }
    return 0;
}

// The backend is closed first, then the state goes back to no path, not playing, volume 256 and no
// MCI device.
int8_t MovieStopFromArgs(void)
{
    if (gMovieUseDirectShow)
        ReleaseDirectShowMovie();
    else
        CloseMciMovie();
    gWindowMovie.path[0] = 0;
    gWindowMovie.playing = 0;
    gWindowMovie.volume = 256;
    gWindowMovie.mciOpen = 0;
    return 0;
}

// Argument 7 names the number variable element to set. Only the lowest given argument among 0 to 6
// is answered: 6 sniffs the file named by its own text, and the others read the window movie's
// values. With none given, the variable is left as it was.
int8_t MovieQueryFromArgs(void)
{
    int dest = ArgPos(7);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    for (int id = 0; id <= 6; id++) {
        if (!ArgPos(id))
            continue;
        int64_t value = id == 6 ? SniffMovieFile(ArgText(6)) : WindowMovieValue(id);
        SetNumberVarElement(var, element, value);
        break;
    }
    // A quit request during the query turns the result into -1.
    return gQuitRequested ? -1 : 0;
}

// Each handler decodes its own slot's arguments first; a nonzero decode result returns -1 without
// running the command.
int8_t CmdMoviePlay(void) { return DecodeCommandArgs(SLOT_MOVIE_PLAY) != 0 ? -1 : MoviePlayFromArgs(); }

int8_t CmdMovieStop(void) { return DecodeCommandArgs(SLOT_MOVIE_STOP) != 0 ? -1 : MovieStopFromArgs(); }

int8_t CmdMovieQuery(void) { return DecodeCommandArgs(SLOT_MOVIE_QUERY) != 0 ? -1 : MovieQueryFromArgs(); }

void RegisterMovieCommands(void)
{
    RegisterCommandHandler(SLOT_MOVIE_PLAY, CmdMoviePlay);
    RegisterCommandHandler(SLOT_MOVIE_STOP, CmdMovieStop);
    RegisterCommandHandler(SLOT_MOVIE_QUERY, CmdMovieQuery);
}
