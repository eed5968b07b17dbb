// Pictures decoded once and shared: the recently decoded pictures of the
// packs and the game folder, kept by the file they came from, whose pixels
// each later load of the same file gets as a private view (a layer's first
// write to its picture copies the pages it writes, for that layer alone).
//
// A picture is known by its source: the loose file (device, inode, size and
// modification time) or the pack file (the same) and the entry's place in it,
// and the decoder's type. A file changed or replaced on disk is another
// source, so a load after the change decodes the file again; the pictures of
// a pack that changed are dropped at the first load that meets the change.
// A file changed in the last two seconds is not kept: its time may not show
// a change made right after.
//
// The cache holds at most kPictureCacheBytes of pictures (the oldest used
// leave first); a larger picture is not kept. Only pictures whose decode
// depends on nothing but the file's bytes are kept: not GIFs (their frame
// table belongs to the layer), E-mote files, or files from the memory groups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/pictures/image_file.h"
#include "resources/file_sources.h"

constexpr size_t kPictureCacheBytes = (size_t)32 << 20;

struct PictureSource {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeNs;
    uint64_t position;  // of a pack entry; 0 for a loose file
    FileTypeCode type;
    // The native path of the file the source names: what is looked up again
    // to see whether the file changed.
    char path[1024];
};

// The source of a found file (record from the lookup, fullName its resolved
// name): 0, or -1 when pictures of that file are not kept.
int FindPictureSource(const FileSourceRecord *record, const char *fullName, PictureSource *source);

// A kept picture of the source: 1 and image filled (pixels a new view, sizes,
// alpha flags and type), or 0 when none is kept (image untouched). Kept
// pictures of the same path but another file are dropped.
int TakeKeptPicture(const PictureSource *source, DecodedImage *image);

// Keeps a picture just decoded from the source. When it is kept, the
// decoded buffer is freed and image->pixels becomes a view of the kept
// picture; otherwise the image is left as it is.
void KeepDecodedPicture(const PictureSource *source, DecodedImage *image);

// Drops every kept picture (the views already given stay valid).
void EmptyPictureCache(void);

// Bytes of the pictures kept now (for tests and benchmarks).
size_t PictureCacheBytes(void);
