// Ogg Theora files through libtheoraenc and libvorbisenc.
#include "tools/ktogv/ogv_writer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace {

// Sample rate of the Vorbis track. It is also the divisor that turns an absolute sample index into
// seconds for the tone, and into each frame's span of samples.
constexpr int kAudioRate = 44100;
// Six levels per channel give 6*6*6 = 216 colours. The levels are 40, 75, 110, 145, 180 and 215,
// so neighbouring levels are 35 apart and a decoded value can drift up to 17 and still round to
// the right one.
constexpr int kLevels = 6;
constexpr int kLevelBase = 40;
constexpr int kLevelStep = 35;

// An Ogg page on disk is its header bytes followed by its body bytes, copied in that order.
void AppendPage(std::vector<uint8_t> *out, const ogg_page &page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// Rounds to the nearest value (halves away from zero) and saturates: 260.4 gives 255, -3 gives 0,
// 120.5 gives 121.
uint8_t Clamp(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// BT.601 over the limited range, the inverse of what a player applies.
void RgbToYuv(int r, int g, int b, uint8_t *y, uint8_t *u, uint8_t *v)
{
    *y = Clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    *u = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    *v = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
}

// The plane descriptors in buffer point into y, u and v, so they are valid only until those
// vectors are refilled. PaintFrame rewrites both together each frame.
struct Planes {
    std::vector<uint8_t> y, u, v;
    th_ycbcr_buffer buffer;
};

// One frame: white, with the picture rectangle in the frame's colour.
void PaintFrame(const th_info &info, int frame, bool textured, Planes *p)
{
    // In Theora's pixel formats, bit 0 set means full-width chroma and bit 1 set means full-height
    // chroma. So 420 (0) gives xs=1, ys=1; 422 (2) gives xs=1, ys=0; 444 (3) gives xs=0, ys=0.
    int xs = (info.pixel_fmt & 1) ? 0 : 1, ys = (info.pixel_fmt & 2) ? 0 : 1;
    int fw = (int)info.frame_width, fh = (int)info.frame_height;
    // Coded frame sizes are multiples of 16, so the shifts are exact: 64x48 at 420 gives 32x24
    // chroma planes.
    int cw = fw >> xs, ch = fh >> ys;
    // Luma 235 with chroma 128 is limited-range white. It stays outside the picture rectangle,
    // which the loops below overwrite.
    p->y.assign((size_t)fw * fh, 235);
    p->u.assign((size_t)cw * ch, 128);
    p->v.assign((size_t)cw * ch, 128);
    uint8_t r, g, b, yy, uu, vv;
    KtOgvFrameColour(frame, &r, &g, &b);
    RgbToYuv(r, g, b, &yy, &uu, &vv);
    int x0 = (int)info.pic_x, y0 = (int)info.pic_y, w = (int)info.pic_width, h = (int)info.pic_height;
    for (int y = y0; y < y0 + h; y++)
        std::memset(&p->y[(size_t)y * fw + x0], yy, (size_t)w);
    if (textured)
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                // wave is a diagonal ramp from -32 to 31 that moves 5 steps per frame. dots is an
                // 8x8 checker of plus or minus 12 that slides 2 pixels per frame. Both average
                // near zero, so the region's mean luma stays near yy.
                int wave = ((x * 7 + y * 3 + frame * 5) & 63) - 32;
                int dots = (((x + frame * 2) >> 3 ^ y >> 3) & 1) * 24 - 12;
                p->y[(size_t)y * fw + x] = Clamp(yy + wave + dots);
            }
    // Start indices round down and end indices round up, so every chroma sample touched by a
    // picture pixel is coloured. At 420 with x0=3, w=10, luma columns 3..12 map to chroma columns
    // 1..6, because (3+10+1)>>1 = 7.
    for (int y = y0 >> ys; y < (y0 + h + ys) >> ys; y++)
        for (int x = x0 >> xs; x < (x0 + w + xs) >> xs; x++) {
            p->u[(size_t)y * cw + x] = uu;
            p->v[(size_t)y * cw + x] = vv;
        }
    // The descriptors cover the whole coded frame with stride equal to width. The encoder reads
    // through these pointers, so planes must outlive th_encode_ycbcr_in.
    uint8_t *data[3] = {p->y.data(), p->u.data(), p->v.data()};
    int widths[3] = {fw, cw, cw}, heights[3] = {fh, ch, ch};
    for (int i = 0; i < 3; i++) {
        p->buffer[i].width = widths[i];
        p->buffer[i].height = heights[i];
        p->buffer[i].stride = widths[i];
        p->buffer[i].data = data[i];
    }
}

// One link: frames [first, end) of one size, with their sound.
bool WriteLink(const KtOgvDesc &d, int first, int end, int width, int height, int serial,
               std::vector<uint8_t> *out)
{
    th_info info;
    th_info_init(&info);
    info.pic_width = (uint32_t)width;
    info.pic_height = (uint32_t)height;
    info.pic_x = (uint32_t)d.pictureX;
    info.pic_y = (uint32_t)d.pictureY;
    // Rounds the offset plus the picture size up to a multiple of 16, as Theora's coded frame
    // requires: offset 5 with width 64 gives 69, which becomes 80. KtWriteOgv keeps the offsets
    // within 0..255.
    info.frame_width = (uint32_t)((d.pictureX + width + 15) & ~15);
    info.frame_height = (uint32_t)((d.pictureY + height + 15) & ~15);
    info.fps_numerator = (uint32_t)d.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_ITU_REC_470BG;
    info.pixel_fmt = d.chroma == 444 ? TH_PF_444 : d.chroma == 422 ? TH_PF_422 : TH_PF_420;
    info.quality = d.quality < 0 ? 0 : d.quality > 63 ? 63 : d.quality;
    th_enc_ctx *enc = th_encode_alloc(&info);
    if (!enc) {
        th_info_clear(&info);
        return false;
    }
    ogg_stream_state video, audio;
    // Video takes serial and audio takes serial+1. KtWriteOgv passes 1 and 3, so the streams of
    // two chained links never share a serial.
    ogg_stream_init(&video, serial);
    ogg_stream_init(&audio, serial + 1);
    bool sound = d.toneHz > 0;
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    // When the Vorbis encoder rejects the setup, the link is written without sound rather than
    // failing.
    if (sound && vorbis_encode_init_vbr(&vi, 2, kAudioRate, 0.4f) != 0)
        sound = false;
    // vd and vb exist only when there is sound, and the teardown below clears them under the same
    // test.
    if (sound) {
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
    }

    // Beginning pages first (video, then sound), then the other headers.
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet op;
    ogg_page page;
    bool firstHeader = true;
    // Ogg requires every stream's first page before any other page. So the first Theora header is
    // flushed onto its own page at once, and the remaining Theora headers are only queued.
    while (th_encode_flushheader(enc, &tc, &op) > 0) {
        ogg_stream_packetin(&video, &op);
        if (firstHeader) {
            while (ogg_stream_flush(&video, &page))
                AppendPage(out, page);
            firstHeader = false;
        }
    }
    // The Vorbis identification header gets its own page, right after Theora's. The comment and
    // setup headers are queued and flushed together with the queued Theora headers, so all header
    // pages come before any data.
    if (sound) {
        ogg_packet h1, h2, h3;
        vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
        ogg_stream_packetin(&audio, &h1);
        while (ogg_stream_flush(&audio, &page))
            AppendPage(out, page);
        ogg_stream_packetin(&audio, &h2);
        ogg_stream_packetin(&audio, &h3);
    }
    while (ogg_stream_flush(&video, &page))
        AppendPage(out, page);
    while (sound && ogg_stream_flush(&audio, &page))
        AppendPage(out, page);

    Planes planes;
    for (int f = first; f < end; f++) {
        PaintFrame(info, f, d.textured, &planes);
        th_encode_ycbcr_in(enc, planes.buffer);
        // The last frame is flagged so the encoder marks its packet as the end of the stream.
        while (th_encode_packetout(enc, f == end - 1, &op) > 0)
            ogg_stream_packetin(&video, &op);
        // A page a frame, as players' muxers write them: the frames spread
        // over the file, so a cut file keeps the frames before the cut.
        while (ogg_stream_flush(&video, &page))
            AppendPage(out, page);
        if (!sound)
            continue;
        // Integer division makes the spans tile with no gap or overlap. At 24 fps, frame 0 gets
        // samples 0..1836 (1837 samples) and frame 1 gets 1837..3674 (1838). Because f is
        // absolute, a second link continues the tone's phase.
        int64_t from = (int64_t)f * kAudioRate / d.fps, to = (int64_t)(f + 1) * kAudioRate / d.fps;
        int n = (int)(to - from);
        // Two channels were set up at init: buf[0] is left and buf[1] is right, and the 16-bit
        // samples are scaled to -1..1.
        float **buf = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; i++) {
            int16_t l, r;
            KtOgvToneSample(d.toneHz, from + i, &l, &r);
            buf[0][i] = l / 32768.0f;
            buf[1][i] = r / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, n);
        // Writing 0 samples after the last frame tells Vorbis the input has ended, so its final
        // blocks are released and the last packet ends the stream.
        if (f == end - 1)
            vorbis_analysis_wrote(&vd, 0);
        // Each ready block is analysed and passed through the bitrate manager, and every packet it
        // yields is queued on the audio stream.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op))
                ogg_stream_packetin(&audio, &op);
        }
        // Audio uses pageout, which emits only full pages, while video is flushed every frame.
        // Audio pages therefore appear among the video pages as they fill.
        while (ogg_stream_pageout(&audio, &page))
            AppendPage(out, page);
    }
    // Emits the partial pages left at the end, including both streams' end-of-stream pages.
    while (ogg_stream_flush(&video, &page))
        AppendPage(out, page);
    while (sound && ogg_stream_flush(&audio, &page))
        AppendPage(out, page);

    if (sound) {
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    th_comment_clear(&tc);
    ogg_stream_clear(&audio);
    ogg_stream_clear(&video);
    th_encode_free(enc);
    th_info_clear(&info);
    return true;
}

}  // namespace

// n is written in base 6: the lowest digit picks red, the next green, the highest blue. Frame 7
// gives levels 1, 1, 0, which is (75, 75, 40). Frame 216 repeats frame 0.
void KtOgvFrameColour(int frame, uint8_t *r, uint8_t *g, uint8_t *b)
{
    int n = frame % (kLevels * kLevels * kLevels);
    *r = (uint8_t)(kLevelBase + kLevelStep * (n % kLevels));
    *g = (uint8_t)(kLevelBase + kLevelStep * (n / kLevels % kLevels));
    *b = (uint8_t)(kLevelBase + kLevelStep * (n / (kLevels * kLevels)));
}

// Each channel is rounded to its nearest level and rejected if that level is out of range or
// farther than the tolerance. For (78, 70, 44) with tolerance 10, the levels are 1, 1, 0 and the
// result is 1 + 6 + 0 = 7.
int KtOgvFrameOfColour(int r, int g, int b, int tolerance)
{
    int levels[3];
    int values[3] = {r, g, b};
    for (int i = 0; i < 3; i++) {
        int k = (int)std::lround((values[i] - kLevelBase) / (double)kLevelStep);
        if (k < 0 || k >= kLevels || std::abs(values[i] - (kLevelBase + kLevelStep * k)) > tolerance)
            return -1;
        levels[i] = k;
    }
    return levels[0] + kLevels * levels[1] + kLevels * kLevels * levels[2];
}

// The amplitude is 12000 of a 32767 full scale. Phase comes from the absolute sample index, so the
// tone is continuous across frames.
void KtOgvToneSample(double toneHz, int64_t at, int16_t *left, int16_t *right)
{
    const double kPi = 3.14159265358979323846;
    *left = (int16_t)std::lround(12000.0 * std::sin(2 * kPi * toneHz * (double)at / kAudioRate));
    *right = (int16_t)std::lround(12000.0 * std::sin(2 * kPi * 2 * toneHz * (double)at / kAudioRate));
}

std::vector<uint8_t> KtWriteOgv(const KtOgvDesc &d)
{
    // An empty vector is the refusal result for bad sizes, rates, counts or offsets.
    std::vector<uint8_t> out;
    if (d.frames < 1 || d.fps < 1 || d.width < 1 || d.height < 1 || d.pictureX < 0 || d.pictureY < 0 ||
        d.pictureX > 255 || d.pictureY > 255)
        return out;
    // A changeAt of 0, a negative one, or one at or past frames writes a single link.
    bool change = d.changeAt > 0 && d.changeAt < d.frames;
    int end1 = change ? d.changeAt : d.frames;
    if (!WriteLink(d, 0, end1, d.width, d.height, 1, &out))
        return {};
    // The second link is appended straight after the first, as a chained Ogg file with serials 3
    // and 4.
    if (change && !WriteLink(d, end1, d.frames, d.width2, d.height2, 3, &out))
        return {};
    return out;
}
