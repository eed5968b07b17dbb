// Test movies for fixtures and benchmarks, written with FFmpeg's encoders
// and muxers: every picture one solid colour that tells its frame number,
// and a sine tone on both channels.
#pragma once
#include <cstdint>
#include <string>

enum KtMovieKind {
    KT_MOVIE_MPEG1 = 0,  // MPEG-1 system stream: MPEG-1 video, MP2 sound
    KT_MOVIE_MPEG2 = 1,  // MPEG-2 program stream: MPEG-2 video, MP2 sound
    KT_MOVIE_WMV = 2,    // ASF: WMV 8 video, WMA 2 sound
    KT_MOVIE_AVI = 3,    // AVI: MPEG-4 part 2 video, PCM sound
    KT_MOVIE_H264 = 4,   // MP4: H.264 video, AAC sound
};

struct KtMovieDesc {
    KtMovieKind kind = KT_MOVIE_MPEG1;
    int width = 160, height = 120;  // even sizes
    int fps = 25;
    int frames = 25;
    int toneHz = 440;        // 0: no sound stream at all
    double amplitude = 0.5;  // of full scale
    int bitrate = 0;         // video bits per second; 0: a high quality for the size
};

// 0, or -1 with *error saying why.
int KtWriteMovie(const char *path, const KtMovieDesc &desc, std::string *error);

// The colour (0xRRGGBB) of frame n, and the frame whose colour is nearest to
// a decoded one (-1 when none is within the tolerance lossy coding leaves).
uint32_t KtMovieFrameColour(int frame);
int KtMovieFrameOfColour(uint32_t rgb);

// A file of the 5 header bytes a movie query sniffs: 00 00 01 BA and `fifth`.
std::string KtMpegHeader(uint8_t fifth);
