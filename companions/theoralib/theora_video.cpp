// The video decoder: the Theora links of an Ogg file, one after the other,
// decoded forward to the frame asked for, the picture converted only when it
// is delivered.
#include <cstdlib>
#include <new>

#include <theora/theoradec.h>

#include "companions/theoralib/ogg_source.h"
#include "companions/theoralib/yuv_to_bgra.h"
#include "media/movie/theora_lib.h"

#define THEORALIB_EXPORT __attribute__((visibility("default")))

namespace {

constexpr uint32_t kPictureSideMax = 8192;

struct VideoDecoder {
    OggSource source;
    int loaded;
    void *frameUser;
    TheoraRowFn row;
    TheoraFrameSizeFn frameSize;
    int topDown;
    int32_t total;

    // The Theora link being read.
    OggLink link;
    int headersRead;  // its three headers are in and the next packet is a frame
    th_info info;
    th_comment comment;
    th_setup_info *setup;
    th_dec_ctx *decoder;  // made at the link's first frame (never when counting)

    int32_t nextFrame;       // the frame the next packet makes
    int32_t pictureFrame;    // the frame whose packet made the picture held, -1 none
    int32_t deliveredFrame;  // the picture the rows hold, -1 none
    int32_t toldWidth, toldHeight;
};

void CloseLink(VideoDecoder *d)
{
    if (d->decoder)
        th_decode_free(d->decoder);
    d->decoder = nullptr;
    if (d->setup)
        th_setup_free(d->setup);
    d->setup = nullptr;
    if (d->link.open) {
        th_info_clear(&d->info);
        th_comment_clear(&d->comment);
    }
    OggLinkClose(&d->link);
    d->headersRead = 0;
}

// A beginning page that starts a Theora stream opens a link of it: the
// current link is closed when it has ended (a chained file), and a second
// Theora track beside a running one is passed over.
void MaybeOpenLink(VideoDecoder *d, ogg_page *page)
{
    ogg_stream_state probe;
    ogg_packet op;
    if (!OggLinkTakesNew(&d->link) || OggProbeBeginning(page, &probe, &op) != 0)
        return;
    th_info info;
    th_comment comment;
    th_setup_info *setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    if (th_decode_headerin(&info, &comment, &setup, &op) <= 0) {
        th_info_clear(&info);
        th_comment_clear(&comment);
        ogg_stream_clear(&probe);
        return;
    }
    CloseLink(d);
    OggLinkAdopt(&d->link, probe, page);
    d->info = info;
    d->comment = comment;
    d->setup = setup;
}

bool PictureFits(const th_info &info)
{
    return info.pic_width >= 1 && info.pic_height >= 1 && info.pic_width <= kPictureSideMax &&
        info.pic_height <= kPictureSideMax && info.frame_width <= kPictureSideMax + 16 &&
        info.frame_height <= kPictureSideMax + 16;
}

// The link's first frame: when decoding, its decoder is made and the caller
// told the picture size when it differs from the size it knows.
int StartFrames(VideoDecoder *d, bool decoding)
{
    if (!PictureFits(d->info))
        return -1;
    if (!decoding)
        return 0;
    d->decoder = th_decode_alloc(&d->info, d->setup);
    if (!d->decoder)
        return -1;
    int32_t w = (int32_t)d->info.pic_width, h = (int32_t)d->info.pic_height;
    if (w != d->toldWidth || h != d->toldHeight) {
        d->toldWidth = w;
        d->toldHeight = h;
        d->deliveredFrame = -1;  // the caller's rows are new
        if (d->frameSize)
            d->frameSize(d->frameUser, w, h);
    }
    return 0;
}

// The next frame packet of the Theora links; 1, or 0 at the end of what reads
// whole. Header packets are taken in on the way.
int NextFramePacket(VideoDecoder *d, ogg_packet *op, bool decoding)
{
    for (;;) {
        if (d->link.open) {
            int r = ogg_stream_packetout(&d->link.stream, op);
            if (r == 1) {
                if (d->headersRead)
                    return 1;
                int h = th_decode_headerin(&d->info, &d->comment, &d->setup, op);
                if (h > 0)
                    continue;
                if (h == 0 && StartFrames(d, decoding) == 0) {
                    d->headersRead = 1;
                    return 1;
                }
                // Headers that do not read, or a picture too large: the link
                // is passed over to its end.
                CloseLink(d);
                continue;
            }
            if (r < 0)
                continue;  // a gap in the stream
        }
        ogg_page page;
        int read = OggLinkReadPage(&d->source, &d->link, &page);
        if (read == OGG_END)
            return 0;
        if (read == OGG_BEGINNING_PAGE)
            MaybeOpenLink(d, &page);
    }
}

void Restart(VideoDecoder *d)
{
    CloseLink(d);
    OggSourceRewind(&d->source);
    d->nextFrame = 0;
    d->pictureFrame = -1;
}

void Deliver(VideoDecoder *d)
{
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(d->decoder, planes) != 0 || !d->row)
        return;
    int xShift = (d->info.pixel_fmt & 1) ? 0 : 1;
    int yShift = (d->info.pixel_fmt & 2) ? 0 : 1;
    int x0 = (int)d->info.pic_x, y0 = (int)d->info.pic_y;
    int w = (int)d->info.pic_width, h = (int)d->info.pic_height;
    for (int y = 0; y < h; y++) {
        uint8_t *out = d->row(d->frameUser, d->topDown ? y : h - 1 - y);
        if (!out)
            continue;
        int fy = y0 + y, cy = fy >> yShift;
        const uint8_t *luma = planes[0].data + (ptrdiff_t)fy * planes[0].stride + x0;
        const uint8_t *cb = planes[1].data + (ptrdiff_t)cy * planes[1].stride;
        const uint8_t *cr = planes[2].data + (ptrdiff_t)cy * planes[2].stride;
        ConvertYuvRowToBgra(luma, cb, cr, x0, xShift, w, out);
    }
}

}  // namespace

extern "C" {

THEORALIB_EXPORT void *theoralib_m_create(void)
{
    VideoDecoder *d = new (std::nothrow) VideoDecoder{};
    if (d) {
        d->pictureFrame = -1;
        d->deliveredFrame = -1;
    }
    return d;
}

THEORALIB_EXPORT int32_t theoralib_m_free(void *decoder)
{
    VideoDecoder *d = (VideoDecoder *)decoder;
    if (!d)
        return 0;
    CloseLink(d);
    if (d->loaded)
        OggSourceClear(&d->source);
    delete d;
    return 0;
}

THEORALIB_EXPORT int32_t theoralib_m_load(void *decoder, void *sourceUser, TheoraReadFn read,
                                          TheoraSizeFn size, void *frameUser, TheoraRowFn row,
                                          TheoraFrameSizeFn frameSize, int32_t flags)
{
    VideoDecoder *d = (VideoDecoder *)decoder;
    if (!d || d->loaded || !read || !size || flags != 0)
        return -1;
    OggSourceInit(&d->source, sourceUser, read, size);
    d->loaded = 1;
    // The frames are counted over the whole file first, then decoding starts
    // again from its top.
    ogg_packet op;
    int32_t frames = 0;
    th_info first;
    th_info_init(&first);
    bool haveFirst = false;
    while (frames < INT32_MAX && NextFramePacket(d, &op, false)) {
        if (!haveFirst) {
            first = d->info;
            haveFirst = true;
        }
        frames++;
    }
    Restart(d);
    d->total = frames;
    if (!haveFirst)
        return -1;
    d->frameUser = frameUser;
    d->row = row;
    d->frameSize = frameSize;
    d->toldWidth = (int32_t)first.pic_width;
    d->toldHeight = (int32_t)first.pic_height;
    if (frameSize)
        frameSize(frameUser, d->toldWidth, d->toldHeight);
    return 0;
}

THEORALIB_EXPORT int32_t theoralib_m_setvrevers(void *decoder, int32_t topDown)
{
    if (decoder)
        ((VideoDecoder *)decoder)->topDown = topDown ? 1 : 0;
    return 0;
}

THEORALIB_EXPORT int32_t theoralib_m_totalframe(void *decoder)
{
    return decoder ? ((VideoDecoder *)decoder)->total : 0;
}

THEORALIB_EXPORT int32_t theoralib_m_decodeframe(void *decoder, int32_t frame)
{
    VideoDecoder *d = (VideoDecoder *)decoder;
    if (!d || !d->loaded || d->total == 0)
        return -1;
    if (frame < 0 || frame >= d->total)
        return 0;
    if (frame < d->nextFrame - 1)
        Restart(d);
    while (d->nextFrame <= frame) {
        ogg_packet op;
        if (!NextFramePacket(d, &op, true))
            return -1;
        ogg_int64_t granule = 0;
        // A duplicate or a packet that does not decode keeps the picture.
        if (th_decode_packetin(d->decoder, &op, &granule) == 0)
            d->pictureFrame = d->nextFrame;
        d->nextFrame++;
    }
    if (d->pictureFrame < 0 || d->pictureFrame == d->deliveredFrame)
        return 0;
    Deliver(d);
    d->deliveredFrame = d->pictureFrame;
    return 1;
}

THEORALIB_EXPORT int32_t theoralib_m_init(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_exists(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_setdecodemode(void *, int32_t) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_nowframe(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_totaltime(void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_info(void *, void *) { return 0; }
THEORALIB_EXPORT int32_t theoralib_m_comment(void *, void *) { return 0; }

}  // extern "C"
