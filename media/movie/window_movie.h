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

// Frame thread and window procedures (which never run beside a frame step).
struct MovieWindowState {
    uint8_t playing;
    int32_t mciOpen;              // 1 while the MCI way has a movie open
    int32_t x, y, width, height;  // in window 0's game coordinates
    char path[261];               // the remembered movie path, code page 932
    int32_t volume;               // 0..256, 256 at start and after a stop
};
extern MovieWindowState gWindowMovie;

// What the movie query answers for its ids 0..5: 0 `playing`, 1 `x`, 2 `y`,
// 3 `width`, 4 `height`, 5 `volume`; 0 for any other id.
int32_t WindowMovieValue(int id);
// 1 while a window movie keeps the windows undrawn: the MCI way with a movie
// open, or the DirectShow way with `playing` set.
int WindowMoviePlaying(void);
// Back to the state of a fresh start: nothing playing, volume 256.
void ResetWindowMovieState(void);

// Copies a path (code page 932) into `path`.
void RememberMoviePath(const char *path);
