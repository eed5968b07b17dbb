// The window movie: one movie shown over window 0, outside the layer
// compositor, driven by the movie commands (slots 70-72). Its pictures go
// into an overlay of window 0 (platform/overlay.h) and its sound into a
// streaming buffer of the mixer, both through the movie player
// (media/movie/movie_player.h).
//
// The engine option of window movies (`gMovieUseDirectShow`) keeps the two
// ways the commands behave: the DirectShow way (the rectangle scaled like the
// picture, start failures reported, the end posted as message 0x8001) and
// the MCI way (the rectangle fitted into the client area, failures silent,
// the end posted as the MCI success notification). Both play through the
// same player. Movies start only from loose files of the game folder: the
// file is opened before anything else, and a pack is no file.
#pragma once
#include <cstdint>

#include "media/movie/movie_rect.h"

// Frame thread and window procedures (which never run beside a frame step).
struct MovieWindowState {
    uint8_t playing;
    int32_t mciOpen;              // 1 while the MCI way has a movie open
    int32_t x, y, width, height;  // in window 0's game coordinates
    char path[261];               // the remembered movie path, code page 932
    int32_t volume;               // 0..256, 256 at start and after a stop
};
extern MovieWindowState gWindowMovie;

enum { SLOT_MOVIE_PLAY = 70, SLOT_MOVIE_STOP = 71, SLOT_MOVIE_QUERY = 72 };
// The message the DirectShow way posts to window 0 at a movie's end, and the
// MCI notification code of a play that ran to its end.
constexpr uint32_t kMovieGraphMessage = 0x8001;
constexpr uint64_t kMciNotifySuccessful = 1;

// What the movie query answers for its ids 0..5: 0 `playing`, 1 `x`, 2 `y`,
// 3 `width`, 4 `height`, 5 `volume`; 0 for any other id.
int32_t WindowMovieValue(int id);
// 1 while a window movie keeps the windows undrawn: the MCI way with a movie
// open, or the DirectShow way with `playing` set.
int WindowMoviePlaying(void);
// Back to the state of a fresh start: nothing playing, volume 256.
void ResetWindowMovieState(void);

int8_t CmdMoviePlay(void);
int8_t CmdMovieStop(void);
int8_t CmdMovieQuery(void);
// The same on arguments decoded already (tests fill them).
int8_t MoviePlayFromArgs(void);
int8_t MovieStopFromArgs(void);
int8_t MovieQueryFromArgs(void);
void RegisterMovieCommands(void);

// The movie rectangle as the DirectShow way shows it when it starts: scaled
// by the picture's size over the game size and moved by the picture offset.
MovieRect DirectShowMovieRect(void);
// The same after window 0 changed size (sx, sy: client over game size).
MovieRect DirectShowMovieRectAfterResize(double sx, double sy);
// The MCI way: the game fitted into the client area in scale mode 2, else
// the picture's size and offset.
MovieRect MciMovieRect(void);
// Volume 0..256 as hundredths of a decibel (DirectShow's curve), and as the
// MCI device's 0..1000.
int32_t DirectShowVolumeOf(int32_t volume);
int32_t MciVolumeOf(int32_t volume);
// The kind of the movie file the name (code page 932, from the working
// folder) names: 1 an MPEG-1 system stream, 2 an MPEG-2 program stream, 255
// another file, 0 when it cannot be opened.
int SniffMovieFile(const char *name);
void RememberMoviePath(const char *path);

// The DirectShow and MCI operations, carried out by the movie player.
int OpenDirectShowMovie(int window, const char *path, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t volume);  // 0, -1 empty path, -2 any failure
void ReleaseDirectShowMovie(void);
void StopDirectShowMovie(void);
int SetDirectShowVideoRect(int32_t x, int32_t y, int32_t w, int32_t h);
void SetDirectShowVolume(int32_t volume);
int PollDirectShowEvents(void);  // 1 when the movie ended
int OpenMciMovie(int window, const char *path, int32_t x, int32_t y, int32_t w, int32_t h);  // 1 or 0
void CloseMciMovie(void);
void StopMciMovie(void);
void SetMciMovieVolume(int32_t volume);
void SetMciMovieRect(int32_t x, int32_t y, int32_t w, int32_t h);

// Window 0's messages and size changes (hooks of the window procedure), and
// shutdown.
void OnMovieGraphEvent(void);
void OnMciNotify(uint64_t code);
void RepositionWindowMovie(double sx, double sy);
void ReleaseWindowMovie(void);
