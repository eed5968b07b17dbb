// Ogg pages read from the caller's file through its read and size callbacks,
// a block at a time, never past the size it states.
#pragma once
#include <cstdint>

#include <ogg/ogg.h>

#include "media/movie/theora_lib.h"

struct OggSource {
    void *user;
    TheoraReadFn read;
    int64_t size;  // as the size callback gave it (0 when negative)
    int64_t at;    // the next byte to read
    ogg_sync_state sync;
};

void OggSourceInit(OggSource *s, void *user, TheoraReadFn read, TheoraSizeFn size);
void OggSourceClear(OggSource *s);
// Back to the first byte, forgetting what was buffered.
void OggSourceRewind(OggSource *s);
// 1 with the next whole page whose checksum holds (bytes between pages are
// stepped over), 0 at the end of the file or when a read fails.
int OggSourceNextPage(OggSource *s, ogg_page *page);

// The logical stream of one codec a decoder reads: the links of a chained
// file one after the other, a second stream of the codec beside a running
// one passed over.
struct OggLink {
    int open;   // a stream of the codec was met and is read
    int ended;  // its last page went by
    int serial;
    ogg_stream_state stream;
};

enum { OGG_END = 0, OGG_PAGE_TAKEN = 1, OGG_BEGINNING_PAGE = 2 };
// Reads the next page of the file: a page of the link's stream goes into it
// (OGG_PAGE_TAKEN, pages of other streams are passed over the same way); a
// beginning page is left in *page for the caller's codec to look at
// (OGG_BEGINNING_PAGE); OGG_END at the end of what reads whole.
int OggLinkReadPage(OggSource *s, OggLink *link, ogg_page *page);
// Whether a beginning page may start a new link: none is open, or the open
// one has ended.
bool OggLinkTakesNew(const OggLink *link);
// The first packet of a beginning page, in a stream made for it; 0, or -1
// with nothing made.
int OggProbeBeginning(ogg_page *page, ogg_stream_state *probe, ogg_packet *first);
// The link is now read from the probe's stream (the old one closed first).
void OggLinkAdopt(OggLink *link, const ogg_stream_state &probe, ogg_page *page);
void OggLinkClose(OggLink *link);
