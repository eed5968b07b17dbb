// Image files: a name in, a decoded picture out. DecodeImageFile resolves the
// name over the file sources with the default image extensions, chooses the
// decoder by the file's type code, and finishes every successful load with
// the colour key. The layer code attaches the result to a layer.
//
// Decoders: BMP (image_bmp), PNG through the PNG companion (image_png), JPEG
// through libjpeg (image_jpeg), GIF (image_gif), KCG (image_kcg), WebP through
// the WebP companion (image_webp); E-mote ".psb" files give a placeholder
// (image_emote); PSD files are refused.
//
// Every decoder reads sizes from the file only after checking them: a bad
// file gives its error code and -1, never a read or write outside a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/file_sources.h"

struct GifFrameRecord;

// The colour key that every pixel of alpha 0 becomes after a load.
constexpr uint32_t kColourKey = 0x00808080u;

struct DecodedImage {
    int32_t width;
    int32_t height;
    // AllocPictureBuffer(width, height): 32-bit blue, green, red, alpha,
    // rows top-down without gaps. The caller owns it (FreePictureBuffer).
    uint8_t *pixels;
    uint8_t hasAlpha;
    // Set by a decoder that wrote alpha 255 into every pixel (an opaque JPEG,
    // BMP or PNG): the colour key then has nothing to change and is skipped.
    uint8_t opaque;
    FileTypeCode typeCode;  // the decoder that ran; None for a missing file
    // In: the layer's GIF frame table (8192 entries) or null. Out: the table
    // after the load (a GIF load makes one when there was none). The layer
    // keeps it across loads; FreeGifFrameTable releases it. Set even when the
    // load fails.
    GifFrameRecord **gifFrames;
    // E-mote: when gEmoteAvailableHook says the E-mote library is there, the
    // file's bytes (the caller frees them with free()) for the player.
    uint8_t *emoteData;
    uint32_t emoteSize;
};

// "E-mote 読込に失敗しました. = %s" (the file name): the box, with an empty
// caption, of a player that could not be made from emoteData.
extern const char kEmoteLoadFailedText[];

// Tells whether the E-mote library is loaded; null until media sets it.
typedef int (*EmoteAvailableFn)(void);
extern EmoteAvailableFn gEmoteAvailableHook;

// Loads the named image: 0 and a picture in *image, or -1 after the failure
// was reported (image->pixels null; the layer keeps its old image). A name
// found in no source gives a 1 x 1 picture of the colour key, hasAlpha 0,
// and 0: a missing image file is not an error. image->gifFrames must be set
// on entry (null or the layer's table).
int DecodeImageFile(const char *name, DecodedImage *image);
// DecodeImageFile for a layer: a picture of a pack or of the game folder
// decoded before may come from the cache of decoded pictures
// (picture_cache.h) as a view of its pixels, which the layer writes as its
// own; nothing is read from the file then. The pixels are given back with
// FreePictureBuffer, never free().
int DecodeSharedImageFile(const char *name, DecodedImage *image);

// Decodes the bytes of a file of the given type (the same dispatch without the
// lookup): 0 or -1 as above. The colour key is applied on success.
int DecodeImageBytes(FileTypeCode type, const uint8_t *data, size_t size, const char *name,
                     DecodedImage *image);

// Every pixel whose alpha byte is 0 becomes kColourKey; the others stay.
void FillColourKeyPixels(uint8_t *pixels, int32_t width, int32_t height);

// The read of a decoder: the reader of the record's kind; any other kind is a
// failed read (kErrFileRead). 0 and record->data / record->size (free()
// them), or negative after a report.
int ReadImageSource(FileSourceRecord *record, const char *name);

// The JPEG loader's read: with probe set the name is looked up first (the
// record's kind and type cleared); a failed lookup with reportMissing set
// reports kErrFileMissing (not found) or kErrPackOpen (a kind without a
// reader), fatal with the name, and gives -1 (a lookup that failed on a
// pack has reported that itself). Then the reader of the record's kind
// reads the file.
int ReadFileFromSources(FileSourceRecord *record, const char *name, int reportMissing, int probe);

// Frees a picture's buffer and clears the record's picture fields (not the
// frame table).
void ReleaseDecodedPixels(DecodedImage *image);
