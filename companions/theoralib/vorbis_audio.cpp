// The sound decoder: the Vorbis links of an Ogg file, one after the other,
// handed out as 16-bit stereo at 44,100 Hz (linear interpolation when a link
// has another rate; a mono link on both sides).
#include <cmath>
#include <new>
#include <vector>

#include <vorbis/codec.h>

#include "companions/theoralib/ogg_source.h"
#include "media/movie/theora_lib.h"

#define THEORALIB_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int kOutRate = 44100;

struct AudioDecoder {
    OggSource source;
    int loaded;

    OggLink link;
    int headers, synthesis;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;

    // Decoded stereo frames of the link not yet handed out, and the place of
    // the next output frame between frames 0 and 1 of them.
    std::vector<float> pending;  // left, right, ...
    double phase;
    double step;  // link rate / 44,100
    int32_t handed;
};

void CloseLink(AudioDecoder *d)
{
    if (d->synthesis) {
        vorbis_block_clear(&d->block);
        vorbis_dsp_clear(&d->dsp);
    }
    if (d->link.open) {
        vorbis_comment_clear(&d->comment);
        vorbis_info_clear(&d->info);
    }
    OggLinkClose(&d->link);
    d->synthesis = 0;
    d->headers = 0;
}

void MaybeOpenLink(AudioDecoder *d, ogg_page *page)
{
    ogg_stream_state probe;
    ogg_packet op;
    if (!OggLinkTakesNew(&d->link) || OggProbeBeginning(page, &probe, &op) != 0)
        return;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    if (vorbis_synthesis_headerin(&info, &comment, &op) != 0) {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_stream_clear(&probe);
        return;
    }
    CloseLink(d);
    OggLinkAdopt(&d->link, probe, page);
    d->info = info;
    d->comment = comment;
    d->headers = 1;
}

// Takes the link's decoded samples into `pending`.
void TakePcm(AudioDecoder *d)
{
    float **pcm;
    int n;
    while ((n = vorbis_synthesis_pcmout(&d->dsp, &pcm)) > 0) {
        int right = d->info.channels > 1 ? 1 : 0;
        for (int i = 0; i < n; i++) {
            d->pending.push_back(pcm[0][i]);
            d->pending.push_back(pcm[right][i]);
        }
        vorbis_synthesis_read(&d->dsp, n);
    }
}

// Decodes until `pending` holds more frames or the file ends; false at the end.
bool DecodeMore(AudioDecoder *d)
{
    size_t had = d->pending.size();
    for (;;) {
        if (d->link.open) {
            ogg_packet op;
            int r = ogg_stream_packetout(&d->link.stream, &op);
            if (r == 1) {
                if (d->headers < 3) {
                    if (vorbis_synthesis_headerin(&d->info, &d->comment, &op) != 0) {
                        CloseLink(d);
                        continue;
                    }
                    if (++d->headers == 3) {
                        if (d->info.rate < 1000 || d->info.rate > 200000 || d->info.channels < 1 ||
                            vorbis_synthesis_init(&d->dsp, &d->info) != 0) {
                            CloseLink(d);
                            continue;
                        }
                        vorbis_block_init(&d->dsp, &d->block);
                        d->synthesis = 1;
                        // A new link starts from its own first sample.
                        d->step = (double)d->info.rate / kOutRate;
                    }
                    continue;
                }
                if (vorbis_synthesis(&d->block, &op) == 0)
                    vorbis_synthesis_blockin(&d->dsp, &d->block);
                TakePcm(d);
                if (d->pending.size() > had)
                    return true;
                continue;
            }
            if (r < 0)
                continue;
        }
        ogg_page page;
        int read = OggLinkReadPage(&d->source, &d->link, &page);
        if (read == OGG_END)
            return false;
        if (read == OGG_BEGINNING_PAGE)
            MaybeOpenLink(d, &page);
    }
}

inline int16_t ToSample(float f)
{
    float s = f * 32767.0f;
    if (s >= 32767.0f)
        return 32767;
    if (s <= -32768.0f)
        return -32768;
    return (int16_t)std::lrint(s);
}

}  // namespace

extern "C" {

THEORALIB_EXPORT void *theoralib_w_create(void)
{
    AudioDecoder *d = new (std::nothrow) AudioDecoder{};
    if (d)
        d->step = 1.0;
    return d;
}

THEORALIB_EXPORT int32_t theoralib_w_free(void *decoder)
{
    AudioDecoder *d = (AudioDecoder *)decoder;
    if (!d)
        return 0;
    CloseLink(d);
    if (d->loaded)
        OggSourceClear(&d->source);
    delete d;
    return 0;
}

THEORALIB_EXPORT int32_t theoralib_w_load(void *decoder, void *sourceUser, TheoraReadFn read,
                                          TheoraSizeFn size)
{
    AudioDecoder *d = (AudioDecoder *)decoder;
    if (!d || d->loaded || !read || !size)
        return -1;
    OggSourceInit(&d->source, sourceUser, read, size);
    d->loaded = 1;
    // Ready when the first link has given samples (or the file has none).
    DecodeMore(d);
    return d->synthesis ? 0 : -1;
}

THEORALIB_EXPORT int32_t theoralib_w_decodesample(void *decoder, int16_t *out, int32_t frames)
{
    AudioDecoder *d = (AudioDecoder *)decoder;
    if (!d || !d->loaded || !out || frames <= 0)
        return 0;
    int32_t made = 0;
    while (made < frames) {
        size_t have = d->pending.size() / 2;
        size_t at = (size_t)d->phase;
        // Frame `at` and the one after it are needed, except at the very end.
        if (at + 1 >= have && DecodeMore(d))
            continue;
        if (at >= have)
            break;
        double frac = d->phase - (double)at;
        const float *a = &d->pending[at * 2];
        const float *b = at + 1 < have ? a + 2 : a;
        out[made * 2] = ToSample(a[0] + (float)frac * (b[0] - a[0]));
        out[made * 2 + 1] = ToSample(a[1] + (float)frac * (b[1] - a[1]));
        made++;
        d->phase += d->step;
        size_t done = (size_t)d->phase;
        if (done >= 4096) {
            if (done > d->pending.size() / 2)
                done = d->pending.size() / 2;
            d->pending.erase(d->pending.begin(), d->pending.begin() + (ptrdiff_t)(done * 2));
            d->phase -= (double)done;
        }
    }
    d->handed += made;
    return made;
}

THEORALIB_EXPORT int32_t theoralib_w_nowsample(void *decoder)
{
    return decoder ? ((AudioDecoder *)decoder)->handed : 0;
}

THEORALIB_EXPORT int32_t theoralib_w_init(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_w_exists(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_w_totalsample(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_w_totaltime(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_w_info(void *, void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_w_comment(void *, void *) { return 0; }

}  // extern "C"
