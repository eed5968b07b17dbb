// The movie decoder: bytes opened through the player's own I/O, a few
// units decoded and their pictures converted. Whatever the bytes, a picture
// handed out lies within its stated size and sound comes in whole frames.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "media/movie/movie_decoder.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktmov/movie_writer.h"

namespace {

uint32_t gChecksum;

struct Memory {
    const uint8_t *data;
    int64_t size, pos;
};

int Read(void *opaque, uint8_t *buf, int size)
{
    Memory *m = (Memory *)opaque;
    int64_t n = m->size - m->pos < size ? m->size - m->pos : size;
    memcpy(buf, m->data + m->pos, (size_t)n);
    m->pos += n;
    return (int)n;
}

int64_t Seek(void *opaque, int64_t offset, int whence)
{
    Memory *m = (Memory *)opaque;
    int64_t to = (whence == 1 ? m->pos : whence == 2 ? m->size : 0) + offset;
    if (to < 0 || to > m->size)
        return -1;
    return m->pos = to;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    for (KtMovieKind kind : {KT_MOVIE_MPEG1, KT_MOVIE_WMV, KT_MOVIE_AVI}) {
        KtMovieDesc d;
        d.kind = kind;
        d.width = 32;
        d.height = 16;
        d.frames = 3;
        std::string path = std::string(FuzzScratchFolder()) + "/seed";
        std::string why;
        if (KtWriteMovie(path.c_str(), d, &why) != 0)
            continue;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seeds->emplace_back(bytes.begin(), bytes.end());
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {1500, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const MovieDecoderApi *api = MovieDecoderOpenLibrary();
    if (!api)
        std::abort();
    Memory m = {data, (int64_t)size, 0};
    MovieIo io = {&m, Read, Seek, (int64_t)size};
    MovieDecoder *dec = nullptr;
    if (api->open(&io, &dec) != 0)
        return 0;
    MovieInfo info;
    api->info(dec, &info);
    // Every other unit asks for sound first, so that picture packets are
    // held and given back as well.
    for (int i = 0; i < 12; i++) {
        MovieUnit u;
        if (api->next(dec, (i & 1) ? MOVIE_UNIT_SOUND : 0, &u) != 0 || u.kind == MOVIE_UNIT_END)
            break;
        if (u.kind == MOVIE_UNIT_SOUND) {
            for (uint32_t k = 0; k < u.frames * 2; k++)
                gChecksum += (uint16_t)u.samples[k];
            continue;
        }
        MoviePicture p;
        if (api->picture(dec, &p) != 0)
            continue;
        if (p.width <= 0 || p.height <= 0 || p.stride < p.width * 4)
            std::abort();
        // The last pixel of the picture.
        gChecksum += p.bgra[(size_t)(p.height - 1) * p.stride + (size_t)(p.width - 1) * 4];
    }
    api->close(dec);
    return 0;
}
