// The movie player: plays one movie file over a window, its pictures in an
// overlay (platform/overlay.h) and its sound in a streaming buffer of the
// mixer, decoded by the FFmpeg library of ours (media/movie/movie_decoder.h)
// on a thread of the player's own.
//
// The sound buffer's play position is the movie's clock (the millisecond
// clock when the movie is silent or no sound device is open): each picture
// shows when the clock reaches its time, and a picture already late by its
// own length is dropped without being converted. The thread follows the
// virtual clock (platform/clock.h): on a headless run every picture due by a
// frame's presentation is in the overlay when it is presented, so two runs
// give the same frames and the same sound.
//
// When the movie has played to its end (or its file breaks off), the player
// posts the end message given at the start to the window and shows the last
// picture until it is stopped. Functions of the frame thread and window
// procedures, unless said otherwise.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum {
    MOVIE_ERR_NO_FILE = -1,     // the name names no file of the game folder
    MOVIE_ERR_NOT_MOVIE = -2,   // a file the decoder cannot play
    MOVIE_ERR_NO_LIBRARY = -3,  // the FFmpeg library of ours cannot be loaded
    MOVIE_ERR_RESOURCES = -4,   // no thread or no overlay to play it with
};

struct MoviePlayDesc {
    const char *name;  // code page 932, found from the working folder
    int window;        // the platform window to show it over
    PlatRect rect;     // client coordinates
    int32_t volumeMb;  // the sound buffer's volume, -10000..0
    uint32_t endMessage;
    uint64_t endWParam;
};

// Stops any movie first. 0, or a MOVIE_ERR_*.
int MoviePlayerStart(const MoviePlayDesc *desc);
// Stops the movie, the thread and its sound, and removes its overlay.
// Nothing to stop does nothing.
void MoviePlayerStop(void);
int MoviePlayerActive(void);  // 1 between a start and a stop
int MoviePlayerSetRect(const PlatRect *rect);
int MoviePlayerSetVolume(int32_t mB);

// What the player has shown and played so far (tests).
struct MoviePlayerStats {
    int picturesShown, picturesDropped;
    int ended;  // the end message was posted
    int64_t clockMs;
    int overlay;  // the overlay's id, -1 without one
};
void MoviePlayerGetStats(MoviePlayerStats *out);
