// The window movie's record and the values read from it.
#include "media/movie/window_movie.h"

#include <cstring>

#include "base/cp932.h"
#include "core/engine_options.h"

// volume starts at 256, the same value that ResetWindowMovieState restores; everything else, the
// path included, starts at zero.
MovieWindowState gWindowMovie = {0, 0, 0, 0, 0, 0, {}, 256};

int32_t WindowMovieValue(int id)
{
    switch (id) {
    case 0: return gWindowMovie.playing;
    case 1: return gWindowMovie.x;
    case 2: return gWindowMovie.y;
    case 3: return gWindowMovie.width;
    case 4: return gWindowMovie.height;
    case 5: return gWindowMovie.volume;
    default: return 0;
    }
}

int WindowMoviePlaying(void)
{
    // Which flag counts depends on the engine option, so the same record can read as playing under
    // one way and idle under the other.
    if (gMovieUseDirectShow)
        return gWindowMovie.playing != 0;
    return gWindowMovie.mciOpen != 0;
}

void ResetWindowMovieState(void)
{
    // The memset also empties the remembered path.
    memset(&gWindowMovie, 0, sizeof gWindowMovie);
    gWindowMovie.volume = 256;
}

void RememberMoviePath(const char *path)
{
    // The copy is bounded by the 261-byte field.
    BoundedCopyCp932(gWindowMovie.path, sizeof gWindowMovie.path, path);
}
