// The window movie's DirectShow and MCI operations on the movie player, and
// the rectangles and volumes they are given.
#include "media/movie/window_movie.h"

#include <cmath>
#include <string>

#include "base/cp932.h"
#include "core/display_state.h"
#include "core/engine_options.h"
#include "media/movie/movie_player.h"
#include "platform/events.h"
#include "platform/fs.h"

namespace {

struct GameSize {
    int64_t w, h;
};

GameSize Game(void) { return GameSize{GameWidth(), GameHeight()}; }

}  // namespace

// Position and size use two different routes: x and y are scaled by the back-buffer-over-game
// ratio and then moved by the client offset, while width and height go through ScaleToShown with
// the same two sizes.
MovieRect DirectShowMovieRect(void)
{
    GameSize g = Game();
    // The ratio falls back to 1.0 when the game size is 0, so a zero size never divides. For
    // example, game width 640 with back buffer 1280 gives sx = 2, and then movie x 10 with client
    // offset 20 gives 2*10+20 = 40.
    double sx = g.w ? (double)gBackBufferSize.w / (double)g.w : 1.0;
    double sy = g.h ? (double)gBackBufferSize.h / (double)g.h : 1.0;
    // std::trunc drops the fraction toward zero before the cast, so 40.9 becomes 40.
    return MovieRect{(int32_t)std::trunc(sx * gWindowMovie.x + gClientOffset.x),
                     (int32_t)std::trunc(sy * gWindowMovie.y + gClientOffset.y),
                     ScaleToShown(gWindowMovie.width, gBackBufferSize.w, g.w),
                     ScaleToShown(gWindowMovie.height, gBackBufferSize.h, g.h)};
}

MovieRect DirectShowMovieRectAfterResize(double sx, double sy)
{
    // The factors come from the caller and not from the back buffer, and the stored
    // game-coordinate rectangle is passed as it is.
    return RectAfterResize(gWindowMovie.x, gWindowMovie.y, gWindowMovie.width, gWindowMovie.height, sx, sy);
}

MovieRect MciMovieRect(void)
{
    GameSize g = Game();
    int64_t fw = gBackBufferSize.w, fh = gBackBufferSize.h;
    int64_t ox = gClientOffset.x, oy = gClientOffset.y;
    // In scale mode 2 the game's aspect is fitted into the current client area, and the frame size
    // and centring offset are worked out here instead of being read from the back buffer.
    if (gScaleMode == 2) {
        int64_t cw = gClientSize.w, ch = gClientSize.h;
        double gw = g.w ? (double)g.w : 1.0;
        // This tests whether the client is relatively wider than the game. If so, the height
        // limits the fit. Example: client 1000x600 and game 640x480 give 1000*480/640 = 750; since
        // 600 <= 750, fh = 600 and fw = 600*640/480 = 800.
        if ((double)ch <= (double)cw * (double)g.h / gw) {
            fw = g.h ? ch * g.w / g.h : ch;
            fh = ch;
        } else {
            fw = cw;
            // Otherwise the client width limits the fit and the height follows the game's aspect,
            // falling back to cw when the game width is 0.
            fh = g.w ? cw * g.h / g.w : cw;
        }
        // Integer halves centre the frame. In the 1000x600 example this gives ox = (1000-800)/2 =
        // 100 and oy = 0.
        ox = (cw - fw) / 2;
        oy = (ch - fh) / 2;
    }
    // Unlike the DirectShow rectangle, the movie position is added unscaled, and only the width
    // and height are scaled to the frame.
    return MovieRect{(int32_t)(ox + gWindowMovie.x), (int32_t)(oy + gWindowMovie.y),
                     ScaleToShown(gWindowMovie.width, fw, g.w), ScaleToShown(gWindowMovie.height, fh, g.h)};
}

int32_t DirectShowVolumeOf(int32_t volume)
{
    // Zero and negative volumes map to -10000 hundredths of a decibel, the floor that the clamp
    // below also uses.
    if (volume <= 0)
        return -10000;
    // volume/256 is turned into hundredths of a decibel at 4000*log10. So 256 gives 0, 128 gives
    // trunc(-1204.1) = -1204, and 1 gives about -9632.
    double mB = std::trunc(std::log10(volume * 0.00390625) * 40.0 * 100.0);
    // Volumes above 256 would come out positive and are held at 0; anything below -10000 is held
    // at the floor.
    return mB < -10000 ? -10000 : mB > 0 ? 0 : (int32_t)mB;
}

// The product is taken in 64 bits and truncated, so 256 gives 1000, 128 gives 500 and 1 gives 3.
int32_t MciVolumeOf(int32_t volume) { return (int32_t)((int64_t)volume * 1000 / 256); }

int SniffMovieFile(const char *name)
{
    char normal[1024];
    // The name is copied into a 1024-byte buffer before normalizing, so the caller's string is
    // never changed.
    BoundedCopyCp932(normal, sizeof normal, name);
    NormalizeNameCp932(normal);
    std::string native;
    PlatFile *f = nullptr;
    // A failure to resolve the path or to open the file returns 0, which is kept apart from 255 (a
    // file that opened but is not recognised).
    if (PlatResolvePath("", normal, &native) < 0 || PlatFileOpen(native.c_str(), PLAT_OPEN_READ, &f) < 0)
        return 0;
    uint8_t b[5] = {};
    // The file is closed before the bytes are inspected, so every return below has already
    // released it.
    int64_t n = PlatFileRead(f, b, sizeof b);
    PlatFileClose(f);
    // A short read, or a missing MPEG pack start code 00 00 01 BA, counts as another file.
    if (n < 5 || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA)
        return 255;
    // The byte after the pack start code tells the MPEG pack headers apart: top nibble 0010 for
    // MPEG-1 and top two bits 01 for MPEG-2.
    if ((b[4] & 0xF0) == 0x20)
        return 1;
    if ((b[4] & 0xC0) == 0x40)
        return 2;
    return 255;
}

// ---- DirectShow -----------------------------------------------------------------------

int OpenDirectShowMovie(int window, const char *path, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t volume)
{
    // An empty or null path fails before anything that is already playing is touched.
    if (!path || !path[0])
        return -1;
    // There is one player, so any earlier movie is stopped before the new one starts.
    ReleaseDirectShowMovie();
    // The descriptor carries the volume already converted to hundredths of a decibel, plus the
    // message to post at the end with code 0.
    MoviePlayDesc d = {path, window, PlatRect{x, y, w, h}, DirectShowVolumeOf(volume), kMovieGraphMessage, 0};
    // Any nonzero start result is reported as -2.
    return MoviePlayerStart(&d) == 0 ? 0 : -2;
}

void ReleaseDirectShowMovie(void) { MoviePlayerStop(); }

// Stopping a graph leaves nothing to show or hear here: the player goes.
void StopDirectShowMovie(void) { MoviePlayerStop(); }

int SetDirectShowVideoRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    PlatRect r = {x, y, w, h};
    return MoviePlayerSetRect(&r) == 0 ? 0 : -1;
}

void SetDirectShowVolume(int32_t volume) { MoviePlayerSetVolume(DirectShowVolumeOf(volume)); }

int PollDirectShowEvents(void)
{
    // Only the player's own end counts: a message left from a movie stopped
    // since then finds the player gone or playing on.
    MoviePlayerStats s;
    MoviePlayerGetStats(&s);
    if (!MoviePlayerActive() || !s.ended)
        return 0;
    // Once the end is seen the movie is released here, so the caller only has to clear its own
    // flag.
    ReleaseDirectShowMovie();
    return 1;
}

// ---- MCI ----------------------------------------------------------------------------------

int OpenMciMovie(int window, const char *path, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Unlike the DirectShow way there is no empty-path check; whatever was open is closed first.
    CloseMciMovie();
    // A volume of 0 hundredths of a decibel means full level. The end arrives as the MCI notify
    // message carrying the success code.
    MoviePlayDesc d = {path, window, PlatRect{x, y, w, h}, 0, PLAT_MSG_MCINOTIFY, kMciNotifySuccessful};
    // The result is the other way round from OpenDirectShowMovie: 1 means started and 0 means
    // failed.
    return MoviePlayerStart(&d) == 0 ? 1 : 0;
}

void CloseMciMovie(void) { MoviePlayerStop(); }

void StopMciMovie(void) { MoviePlayerStop(); }

// The device's 0..1000 is a linear level.
void SetMciMovieVolume(int32_t volume)
{
    int32_t level = MciVolumeOf(volume);
    // The level goes through 2000*log10, half the DirectShow slope: volume 128 gives level 500,
    // which gives -602, where DirectShowVolumeOf gives -1204.
    double mB = level <= 0 ? -10000.0 : 2000.0 * std::log10(level / 1000.0);
    MoviePlayerSetVolume(mB < -10000 ? -10000 : mB > 0 ? 0 : (int32_t)mB);
}

void SetMciMovieRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    PlatRect r = {x, y, w, h};
    // The player's result is dropped.
    MoviePlayerSetRect(&r);
}

// ---- Window 0 -----------------------------------------------------------------------------

void OnMovieGraphEvent(void)
{
    // playing is cleared only when the poll found the player's own end.
    if (PollDirectShowEvents())
        gWindowMovie.playing = 0;
}

void OnMciNotify(uint64_t code)
{
    // Other notification codes leave playing set, and mciOpen is left as it is.
    if (gWindowMovie.mciOpen && code == kMciNotifySuccessful)
        gWindowMovie.playing = 0;
}

void RepositionWindowMovie(double sx, double sy)
{
    if (!WindowMoviePlaying())
        return;
    // The DirectShow way scales by the given factors. The MCI way recomputes from the current
    // client size and ignores sx and sy.
    if (gMovieUseDirectShow) {
        MovieRect r = DirectShowMovieRectAfterResize(sx, sy);
        SetDirectShowVideoRect(r.x, r.y, r.w, r.h);
    } else {
        MovieRect r = MciMovieRect();
        SetMciMovieRect(r.x, r.y, r.w, r.h);
    }
}

void ReleaseWindowMovie(void)
{
    // Both ways are released whatever the engine option says, so MoviePlayerStop runs twice.
    ReleaseDirectShowMovie();
    CloseMciMovie();
    gWindowMovie.mciOpen = 0;
    gWindowMovie.playing = 0;
}
