// The Ogg Theora companion's reading of a movie held in memory: whatever the
// bytes, loading, counting, decoding frames forward and back and pulling the
// sound never fault and never read outside the file, and every row written
// lies inside the frame size the library last told. The pages' checksums are
// mended before each input is read, so that mutated bytes reach the Theora
// and Vorbis decoders instead of being dropped with their page.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "media/movie/theora_lib.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tests/support/theoralib_entries.h"
#include "tools/ktogv/ogv_writer.h"

namespace {

// The companion stays open for the whole run and is closed at exit, so that
// a sanitizer run ends with nothing of the harness left allocated.
TheoraLibEntries sLib;

void CloseLib(void) { sLib.Close(); }

const TheoraLibEntries &Lib(void)
{
    static bool done = false;
    if (done)
        return sLib;
    done = true;
    if (!sLib.Open())
        std::abort();
    atexit(CloseLib);
    return sLib;
}

struct Input {
    const uint8_t *data;
    int64_t size;
};

int32_t Read(void *user, void *destination, int64_t offset, int32_t count)
{
    const Input *in = (const Input *)user;
    if (offset < 0 || count < 0 || offset > in->size)
        std::abort();
    int64_t n = count < in->size - offset ? count : in->size - offset;
    std::memcpy(destination, in->data + offset, (size_t)n);
    return (int32_t)n;
}

int64_t Size(void *user) { return ((const Input *)user)->size; }

struct Frame {
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

uint8_t *Row(void *user, int32_t row)
{
    Frame *f = (Frame *)user;
    if (row < 0 || row >= f->height)
        std::abort();
    return f->pixels.data() + (size_t)row * (size_t)f->width * 4;
}

void FrameSize(void *user, int32_t width, int32_t height)
{
    Frame *f = (Frame *)user;
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        std::abort();
    f->width = width;
    f->height = height;
    f->pixels.assign((size_t)width * (size_t)height * 4, 0);
}

// Sets the checksum of every whole page found in the bytes.
void MendChecksums(std::vector<uint8_t> *bytes)
{
    size_t n = bytes->size();
    uint8_t *b = bytes->data();
    for (size_t at = 0; at + 27 <= n; at++) {
        if (std::memcmp(b + at, "OggS", 4) != 0)
            continue;
        size_t segments = b[at + 26];
        if (at + 27 + segments > n)
            break;
        size_t body = 0;
        for (size_t s = 0; s < segments; s++)
            body += b[at + 27 + s];
        if (at + 27 + segments + body > n)
            continue;
        ogg_page page;
        page.header = b + at;
        page.header_len = (long)(27 + segments);
        page.body = b + at + 27 + segments;
        page.body_len = (long)body;
        ogg_page_checksum_set(&page);
    }
}

void MakeSeeds(FuzzSeeds *seeds)
{
    KtOgvDesc a;
    a.width = 32;
    a.height = 16;
    a.frames = 6;
    a.toneHz = 440;
    seeds->push_back(KtWriteOgv(a));
    KtOgvDesc b = a;
    b.chroma = 444;
    b.pictureX = 5;
    b.pictureY = 3;
    b.toneHz = 0;
    seeds->push_back(KtWriteOgv(b));
    KtOgvDesc c = a;
    c.chroma = 422;
    c.changeAt = 3;
    c.width2 = 16;
    c.height2 = 48;
    seeds->push_back(KtWriteOgv(c));
}

}  // namespace

const FuzzEntry gFuzzEntry = {3000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TheoraLibEntries &lib = Lib();
    std::vector<uint8_t> bytes(data, data + size);
    MendChecksums(&bytes);
    // Exactly the file's bytes, so that a read past them is a finding.
    uint8_t *held = (uint8_t *)std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(held, bytes.data(), bytes.size());
    Input in = {held, (int64_t)bytes.size()};

    Frame frame = {0, 0, {}};
    void *video = lib.m_create();
    lib.m_setvrevers(video, (int32_t)(size & 1));
    if (lib.m_load(video, &in, Read, Size, &frame, Row, FrameSize, 0) == 0) {
        int32_t total = lib.m_totalframe(video);
        for (int32_t i = 0; i < total && i < 12; i++)
            lib.m_decodeframe(video, i);
        if (total > 1)
            lib.m_decodeframe(video, total / 2);
        lib.m_decodeframe(video, total - 1);
    }
    lib.m_free(video);

    void *audio = lib.w_create();
    lib.w_load(audio, &in, Read, Size);
    int16_t samples[2 * 2048];
    for (int i = 0; i < 64 && lib.w_decodesample(audio, samples, 2048) > 0; i++) {
    }
    lib.w_free(audio);
    std::free(held);
    return 0;
}
