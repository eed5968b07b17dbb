// Ogg Vorbis files through libvorbisenc.
#include "tools/ktsnd/ktsnd_writers.h"

#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

namespace {

// Writes the page header and then its body, which is how a page is laid out in the file.
void AppendPage(std::vector<uint8_t> *out, const ogg_page &page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

// Produces interleaved samples: frames = seconds*rate, truncated, and channel c plays hz*(c+1).
// With hz 440 and two channels, that is 440 Hz and 880 Hz, at an amplitude of 12000.
std::vector<int16_t> KtToneSamples(int channels, int rate, double seconds, double hz)
{
    const double kPi = 3.14159265358979323846;
    size_t frames = (size_t)(seconds * rate);
    std::vector<int16_t> out(frames * (size_t)channels);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            out[i * channels + c] =
                (int16_t)std::lround(12000.0 * std::sin(2 * kPi * hz * (c + 1) * (double)i / rate));
    return out;
}

std::vector<uint8_t> KtWriteOggTone(int channels, int rate, double seconds, double hz, int serial)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // VBR at quality 0.4. If the rate or channel count is refused, an empty vector is returned.
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flush forces the three header packets onto their own pages, ahead of any audio page.
    while (ogg_stream_flush(&os, &page))
        AppendPage(&out, page);

    std::vector<int16_t> pcm = KtToneSamples(channels, rate, seconds, hz);
    size_t frames = pcm.size() / (size_t)channels;
    const size_t kStep = 1024;
    bool eos = false;
    // Feeds at most 1024 frames per pass. 2500 frames go in as 1024, 1024 and 452, then n is 0,
    // which ends the stream. Looping continues until a page carrying the end-of-stream flag has
    // been written.
    for (size_t at = 0; !eos;) {
        size_t n = frames - at < kStep ? frames - at : kStep;
        if (n) {
            float **buf = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    buf[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, (int)n);  // 0 marks the end
        at += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) {
                    AppendPage(&out, page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<uint8_t> KtWriteOggChained(int channels, int rate, double seconds)
{
    // Two complete streams with distinct serials are placed back to back, giving a chained file
    // whose second link plays 660 Hz.
    std::vector<uint8_t> a = KtWriteOggTone(channels, rate, seconds, 440.0, 1);
    std::vector<uint8_t> b = KtWriteOggTone(channels, rate, seconds, 660.0, 2);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
