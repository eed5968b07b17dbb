// Layer movies: an Ogg Theora file decoded frame by frame into the image of a
// layer by the Theora companion ("TheoraLib.dll", media/movie/theora_lib.h),
// so that the compositor draws it like any other layer. The file is held in
// memory and handed to the companion through callbacks; the movie runs at 30
// frames per second from its start, the frame index following the clock (a
// slow frame is skipped, never delayed). Its sound track is pulled by each
// frame step into a streaming buffer of the mixer. One layer movie exists at
// a time; everything here runs on the thread that runs frames.
#pragma once
#include <cstdint>

#include "media/movie/theora_lib.h"

struct ObjectNode;
struct PlatDynLib;
struct PlatSoundBuffer;

constexpr int kLayerMovieFps = 30;

struct TheoraPlayerState {
    void *video;  // the companion's decoders
    void *audio;
    uint8_t *frameBuffer;  // frameWidth x 4 x frameHeight bytes
    uint8_t **rows;        // one pointer per frame row
    uint8_t *movieBytes;
    uint32_t movieSize;
    int32_t frameIndex;
    int32_t frameTotal;
    uint32_t startTime;  // PlatClockMs at the start
    uint32_t elapsedMs;
    int32_t frameWidth, frameHeight;
    ObjectNode *target;  // the layer shown into; null when it was deleted
    uint8_t playing;
    uint8_t bufferFailed;  // a frame buffer could not be made: the movie stops
    // The sound: a looping buffer of the mixer written ahead of its play
    // cursor; counts in stereo frames.
    PlatSoundBuffer *sound;
    uint64_t soundWritten;
    uint64_t soundPlayed;
    uint32_t soundLastCursor;
    uint8_t soundEnded;  // the track gave its last sample: silence follows
};
extern TheoraPlayerState gMovie;

// The companion and its 24 entries (null while it is not loaded).
struct TheoraDll {
    PlatDynLib *module;
#define THEORA_DLL_ENTRY(name) decltype(&theoralib_##name) name;
    THEORA_DLL_ENTRY(m_create)
    THEORA_DLL_ENTRY(m_free)
    THEORA_DLL_ENTRY(m_init)
    THEORA_DLL_ENTRY(m_load)
    THEORA_DLL_ENTRY(m_exists)
    THEORA_DLL_ENTRY(m_decodeframe)
    THEORA_DLL_ENTRY(m_setvrevers)
    THEORA_DLL_ENTRY(m_setdecodemode)
    THEORA_DLL_ENTRY(m_nowframe)
    THEORA_DLL_ENTRY(m_totalframe)
    THEORA_DLL_ENTRY(m_totaltime)
    THEORA_DLL_ENTRY(m_info)
    THEORA_DLL_ENTRY(m_comment)
    THEORA_DLL_ENTRY(w_create)
    THEORA_DLL_ENTRY(w_free)
    THEORA_DLL_ENTRY(w_init)
    THEORA_DLL_ENTRY(w_load)
    THEORA_DLL_ENTRY(w_exists)
    THEORA_DLL_ENTRY(w_decodesample)
    THEORA_DLL_ENTRY(w_nowsample)
    THEORA_DLL_ENTRY(w_totalsample)
    THEORA_DLL_ENTRY(w_totaltime)
    THEORA_DLL_ENTRY(w_info)
    THEORA_DLL_ENTRY(w_comment)
#undef THEORA_DLL_ENTRY
};
extern TheoraDll gTheoraDll;

// Unloads, then opens the companion and looks up its 24 names; 1, or 0 when
// it cannot be opened or lacks one of them (nothing stays loaded).
int LoadTheoraLib(void);
void UnloadTheoraDll(void);

// Makes the frame buffer width x 4 x height bytes with its row table. 0, or
// -1 when the size is negative or the memory cannot be had: the box
// "メモリ確保失敗. OGV_SX = %d, OGV_SY = %d", the frame size 0 x 0 with no
// buffer and no rows (the companion is then handed null rows, which it
// skips), and `bufferFailed` set so that the movie stops.
int AllocTheoraFrameBuffer(int32_t width, int32_t height);

// Loads the companion (the box "DLLの読み込みに失敗しました。" when it cannot),
// reads the whole file through the file sources (104060, 104010 or 901040,
// fatal) and opens its decoders and sound. 0, or -1 with nothing open.
int StartTheoraVideo(const char *name);
// Decodes frame gMovie.frameIndex; when a new picture came, copies the part
// of it that the layer covers into the layer's image and marks the layer
// dirty. The companion's result (1 a new picture), or -1 without a decoder.
int UpdateTheoraFrame(ObjectNode *target);
// Frees the decoders, the buffers, the movie's bytes and its sound, unloads
// the companion, and leaves the player idle (not playing, no target); 0.
int CloseTheoraVideo(void);

// The frame step: the frame the clock has reached, the movie closed after
// its last frame, and the sound topped up.
void StepLayerMovie(void);
// A layer node is going away: the movie stops drawing into it.
void ForgetLayerMovieTarget(ObjectNode *node);
