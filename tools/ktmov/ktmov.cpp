// ktmov: writes a test movie.
//   ktmov KIND FILE [WIDTH HEIGHT FPS FRAMES TONE_HZ]
// KIND: mpeg1, mpeg2, wmv, avi or h264; TONE_HZ 0 writes no sound.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ktmov/movie_writer.h"

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 8) {
        fprintf(stderr, "usage: ktmov mpeg1|mpeg2|wmv|avi|h264 FILE [WIDTH HEIGHT FPS FRAMES TONE_HZ]\n");
        return 2;
    }
    static const char *const kKinds[] = {"mpeg1", "mpeg2", "wmv", "avi", "h264"};
    KtMovieDesc d;
    int kind = -1;
    for (int i = 0; i < 5; i++)
        if (strcmp(argv[1], kKinds[i]) == 0)
            kind = i;
    if (kind < 0) {
        fprintf(stderr, "ktmov: unknown kind %s\n", argv[1]);
        return 2;
    }
    d.kind = (KtMovieKind)kind;
    if (argc == 8) {
        d.width = atoi(argv[3]);
        d.height = atoi(argv[4]);
        d.fps = atoi(argv[5]);
        d.frames = atoi(argv[6]);
        d.toneHz = atoi(argv[7]);
    }
    std::string why;
    if (KtWriteMovie(argv[2], d, &why) != 0) {
        fprintf(stderr, "ktmov: %s: %s\n", argv[2], why.c_str());
        return 1;
    }
    return 0;
}
