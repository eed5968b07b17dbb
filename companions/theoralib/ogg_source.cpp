/*
 * Reads an Ogg file through a caller's positioned read callback and sorts its pages into one
 * logical stream, the link, at a time. OggSourceNextPage fills the sync layer in blocks of at most
 * 64 KiB until libogg yields a whole page. OggLinkReadPage feeds pages with the link's serial into
 * it and hands beginning pages back to the caller, who can check them with OggProbeBeginning and
 * pass the probe to OggLinkAdopt. OggSourceInit comes first and OggSourceClear last.
 */
#include "companions/theoralib/ogg_source.h"

namespace {

constexpr int32_t kReadBlock = 64 * 1024;

}  // namespace

void OggSourceInit(OggSource *s, void *user, TheoraReadFn read, TheoraSizeFn size)
{
    s->user = user;
    s->read = read;
    // A missing size callback or a negative size leaves size 0, so nothing is ever read.
    int64_t n = size ? size(user) : 0;
    s->size = n > 0 ? n : 0;
    s->at = 0;
    ogg_sync_init(&s->sync);
}

void OggSourceClear(OggSource *s) { ogg_sync_clear(&s->sync); }

void OggSourceRewind(OggSource *s)
{
    ogg_sync_reset(&s->sync);
    s->at = 0;
}

int OggSourceNextPage(OggSource *s, ogg_page *page)
{
    for (;;) {
        int r = ogg_sync_pageout(&s->sync, page);
        if (r == 1)
            return 1;
        // A negative result means bytes were skipped; the loop searches again before reading more.
        if (r < 0)
            continue;  // stepped over bytes that were no page
        if (!s->read || s->at >= s->size)
            return 0;
        int64_t left = s->size - s->at;
        // 100000 bytes left asks for 65536; 1000 left asks for 1000.
        int32_t want = left < kReadBlock ? (int32_t)left : kReadBlock;
        char *buffer = ogg_sync_buffer(&s->sync, want);
        if (!buffer)
            return 0;
        int32_t got = s->read(s->user, buffer, s->at, want);
        // A callback that claims more than was asked is not believed.
        if (got <= 0 || got > want)
            return 0;
        ogg_sync_wrote(&s->sync, got);
        s->at += got;
    }
}

int OggLinkReadPage(OggSource *s, OggLink *link, ogg_page *page)
{
    if (!OggSourceNextPage(s, page))
        return OGG_END;
    // A beginning page is not fed to any link, so the caller decides whether it starts a new one.
    if (ogg_page_bos(page))
        return OGG_BEGINNING_PAGE;
    if (link->open && ogg_page_serialno(page) == link->serial) {
        ogg_stream_pagein(&link->stream, page);
        if (ogg_page_eos(page))
            link->ended = 1;
    }
    return OGG_PAGE_TAKEN;
}

bool OggLinkTakesNew(const OggLink *link) { return !link->open || link->ended; }

int OggProbeBeginning(ogg_page *page, ogg_stream_state *probe, ogg_packet *first)
{
    if (ogg_stream_init(probe, ogg_page_serialno(page)) != 0)
        return -1;
    if (ogg_stream_pagein(probe, page) != 0 || ogg_stream_packetout(probe, first) != 1) {
        ogg_stream_clear(probe);
        return -1;
    }
    return 0;
}

void OggLinkAdopt(OggLink *link, const ogg_stream_state &probe, ogg_page *page)
{
    OggLinkClose(link);
    // The probe's state is copied by value, so the link now holds its buffers and the probe must
    // not be cleared after this.
    link->stream = probe;
    link->serial = ogg_page_serialno(page);
    link->open = 1;
    link->ended = ogg_page_eos(page) ? 1 : 0;
}

void OggLinkClose(OggLink *link)
{
    if (link->open)
        ogg_stream_clear(&link->stream);
    link->open = 0;
    link->ended = 0;
}
