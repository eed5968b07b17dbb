// The movie decoder: a movie file's pictures as BGRA and its sound as 16-bit
// stereo at 44,100 Hz, in the order the file holds them. It is FFmpeg's work,
// built into "libkotave_ffmpeg.so" beside the program (media/ffmpeg/) and
// opened on the first movie, so that a run without movies never loads the
// codec libraries. The library hands out this table of plain functions; it
// keeps no state of the engine and starts no thread.
#pragma once
#include <cstdint>

constexpr char kMovieDecoderLibrary[] = "libkotave_ffmpeg.so";

// Where the decoder reads the file from: the player's own I/O (a file of the
// game folder, or bytes in memory for the fuzz entry). `read` returns the
// count read, 0 at the end, negative on failure; `seek` works as lseek
// (whence 0, 1, 2) and returns the new position or a negative number.
struct MovieIo {
    void *opaque;
    int (*read)(void *opaque, uint8_t *buf, int size);
    int64_t (*seek)(void *opaque, int64_t offset, int whence);
    int64_t size;  // the file's size in bytes
};

struct MovieInfo {
    int width, height;   // 0 without pictures
    int hasSound;        // 1 when a sound stream decodes
    int frameMs;         // a picture's time on screen (the stream's rate), at least 1
    int64_t durationMs;  // the container's word for it; 0 when unknown
};

enum {
    MOVIE_UNIT_PICTURE = 1,
    MOVIE_UNIT_SOUND = 2,
    MOVIE_UNIT_END = 3,
};

struct MovieUnit {
    int kind;        // MOVIE_UNIT_*
    int64_t timeMs;  // when it is due, from the movie's start
    // MOVIE_UNIT_SOUND: interleaved stereo frames, valid until the next call.
    const int16_t *samples;
    uint32_t frames;
};

struct MoviePicture {
    const uint8_t *bgra;  // width x height, alpha 255, valid until the next call
    int width, height, stride;
};

struct MovieDecoder;

struct MovieDecoderApi {
    // 0, or a negative number when the bytes are no movie FFmpeg can play
    // (nothing to show and nothing to hear, an unknown container or codec).
    int (*open)(const MovieIo *io, MovieDecoder **out);
    void (*info)(const MovieDecoder *dec, MovieInfo *out);
    // The next unit in file order: 0 with *out filled (MOVIE_UNIT_END once
    // the file is done, and from then on). A file that breaks off or turns
    // to garbage part-way ends there: what decoded plays, then END.
    //
    // With `want` MOVIE_UNIT_SOUND the next sound unit comes first: the
    // packets of pictures read on the way are held (undecoded, up to a
    // bound) and give the pictures afterwards, in their order. Files store
    // their sound up to seconds behind their pictures; a player would
    // otherwise have to decode that many pictures ahead to keep its sound
    // going. When the file has no more sound, or the bound is reached, the
    // unit is the next in file order as with `want` 0.
    int (*next)(MovieDecoder *dec, int want, MovieUnit *out);
    // The picture of the last MOVIE_UNIT_PICTURE, converted now (a picture
    // that is never asked for costs no conversion: late ones are dropped that
    // way). 0, or negative when there is none or it cannot be converted.
    int (*picture)(MovieDecoder *dec, MoviePicture *out);
    void (*close)(MovieDecoder *dec);  // nullptr does nothing
};

// The library's entry for movies.
typedef const MovieDecoderApi *(*MovieDecoderEntryFn)(void);
extern "C" const MovieDecoderApi *KotaveFfmpegMovieDecoder(void);

// The decoder table from the library, opened once per run; nullptr when the
// library cannot be loaded (standard error says why, once).
const MovieDecoderApi *MovieDecoderOpenLibrary(void);
