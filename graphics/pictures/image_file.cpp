// The image load dispatch: lookup, decoder by type code, colour key.
#include "graphics/pictures/image_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "core/errors.h"
#include "graphics/image_object_cmd.h"
#include "graphics/pictures/image_bmp.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/pictures/image_jpeg.h"
#include "graphics/pictures/image_kcg.h"
#include "graphics/pictures/image_png.h"
#include "graphics/pictures/picture_cache.h"
#include "graphics/pictures/image_webp.h"
#include "resources/pack_reader.h"
#include "script/machine/arg_decoder.h"

EmoteAvailableFn gEmoteAvailableHook;

// "E-mote 読込に失敗しました. = %s"
const char kEmoteLoadFailedText[] = "E-mote \x93\xC7\x8D\x9E\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
                                    "\x82\xB5\x82\xBD. = %s";

void FillColourKeyPixels(uint8_t *pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    size_t n = (size_t)width * (size_t)height;
    for (size_t i = 0; i < n; i++) {
        uint8_t *p = pixels + i * 4;
        if (p[3] == 0) {
            p[0] = 0x80;
            p[1] = 0x80;
            p[2] = 0x80;
        }
    }
}

void ReleaseDecodedPixels(DecodedImage *image)
{
    FreePictureBuffer(image->pixels);
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
    image->hasAlpha = 0;
}

int ReadImageSource(FileSourceRecord *record, const char *name)
{
    record->data = nullptr;
    record->size = 0;
    int r = ReadFileSource(record, name);
    if (r < 0 || !record->data) {
        std::free(record->data);
        record->data = nullptr;
        record->size = 0;
        // The readers report what they meet; -1 is a kind without a reader
        // or a slot that holds no file any more, which nobody has reported.
        if (r == -1)
            ReportError(kErrFileRead, kFatal, name);
        return r < 0 ? r : -1;
    }
    return 0;
}

int ReadFileFromSources(FileSourceRecord *record, const char *name, int reportMissing, int probe)
{
    if (probe) {
        record->kind = FileSourceKind::None;
        record->typeCode = FileTypeCode::None;
        int r = ProbeFileSources(record, name, 1);
        if (r <= 0) {
            // A failed lookup has reported the pack it could not use.
            if (reportMissing && r == 0)
                ReportError(kErrFileMissing, kFatal, name);
            return -1;
        }
    }
    if (record->kind == FileSourceKind::None || (int)record->kind > (int)FileSourceKind::MemoryGroup) {
        if (reportMissing)
            ReportError(kErrPackOpen, kFatal, name);
        return -1;
    }
    return ReadImageSource(record, name);
}

namespace {

bool IsImageType(FileTypeCode t)
{
    switch (t) {
    case FileTypeCode::Bmp:
    case FileTypeCode::Png:
    case FileTypeCode::Jpeg:
    case FileTypeCode::Gif:
    case FileTypeCode::Psd:
    case FileTypeCode::Kcg:
    case FileTypeCode::Psb:
    case FileTypeCode::Webp: return true;
    default: return false;
    }
}

int OnePixelImage(DecodedImage *image)
{
    uint8_t *pixels = AllocPictureBuffer(1, 1);
    if (!pixels)
        return -1;
    image->pixels = pixels;
    image->width = 1;
    image->height = 1;
    image->hasAlpha = 0;
    return 0;
}

// The placeholder of an E-mote layer: 2 x 2, drawn only by the card.
int EmotePlaceholder(DecodedImage *image)
{
    uint8_t *pixels = AllocPictureBuffer(2, 2);
    if (!pixels)
        return -1;
    image->pixels = pixels;
    image->width = 2;
    image->height = 2;
    image->hasAlpha = 0;
    return 0;
}

}  // namespace

int DecodeImageBytes(FileTypeCode type, const uint8_t *data, size_t size, const char *name,
                     DecodedImage *image)
{
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
    image->hasAlpha = 0;
    image->opaque = 0;
    image->typeCode = type;
    int r;
    switch (type) {
    case FileTypeCode::Bmp: r = DecodeBmpBytes(data, size, name, image); break;
    case FileTypeCode::Png: r = DecodePngBytes(data, size, name, image); break;
    case FileTypeCode::Jpeg:
        r = DecodeJpegBytes(data, size, name, image);
        if (r < 0)
            ReportError(kErrJpegFailed, kFatal);
        break;
    case FileTypeCode::Gif:
        r = DecodeGifBytes(data, size, name, image);
        if (r < 0)
            ReportError(kErrGifFailed, kFatal);
        break;
    case FileTypeCode::Psd:
        ReportError(kErrImagePsd, kFatal, name);
        r = -1;
        break;
    case FileTypeCode::Kcg: r = DecodeKcgBytes(data, size, name, image); break;
    case FileTypeCode::Psb: r = EmotePlaceholder(image); break;
    case FileTypeCode::Webp: r = DecodeWebpBytes(data, size, name, image); break;
    default: {
        // The command that asks for pictures by name: the image-object command.
        ReportError(kErrImageType, kFatal, CommandNameOf(SLOT_IMAGE_OBJECT), name);
        r = -1;
        break;
    }
    }
    if (r < 0) {
        ReleaseDecodedPixels(image);
        return -1;
    }
    if (!image->opaque)
        FillColourKeyPixels(image->pixels, image->width, image->height);
    return 0;
}

namespace {

// The picture found as fullName: read, then decoded.
int DecodeFoundImage(FileSourceRecord &record, const char *fullName, DecodedImage *image)
{
    FileTypeCode type = record.typeCode;
    image->typeCode = type;
    if (!IsImageType(type))
        return DecodeImageBytes(type, nullptr, 0, fullName, image);
    if (type == FileTypeCode::Webp && !UseWebpDll().loaded)
        return DecodeImageBytes(type, nullptr, 0, fullName, image);
    int keepForEmote = type == FileTypeCode::Psb && gEmoteAvailableHook && gEmoteAvailableHook();
    if (type == FileTypeCode::Psb && !keepForEmote)
        return DecodeImageBytes(type, nullptr, 0, fullName, image);

    int read = type == FileTypeCode::Jpeg ? ReadFileFromSources(&record, fullName, 1, 0)
                                          : ReadImageSource(&record, fullName);
    if (read < 0) {
        if (type == FileTypeCode::Jpeg)
            ReportError(kErrJpegFailed, kFatal);
        else if (type == FileTypeCode::Gif)
            ReportError(kErrGifFailed, kFatal);
        return -1;
    }
    int r = DecodeImageBytes(type, record.data, record.size, fullName, image);
    if (r == 0 && keepForEmote) {
        image->emoteData = record.data;
        image->emoteSize = record.size;
        return 0;
    }
    std::free(record.data);
    return r;
}

}  // namespace

// share: a picture of a pack or of the game folder may come from the cache
// of decoded pictures, and one decoded is offered to it.
static int DecodeImageFileFrom(const char *name, DecodedImage *image, int share)
{
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
    image->hasAlpha = 0;
    image->typeCode = FileTypeCode::None;
    image->emoteData = nullptr;
    image->emoteSize = 0;

    char lookup[kResourceNameMax * 4];
    BoundedCopyCp932(lookup, sizeof lookup, name ? name : "");
    char fullName[kResourceNameMax];
    FileSourceRecord record = {};
    int found = ResolveResourceFile(&record, fullName, lookup, ResourceImage);
    if (found < 0)
        return -1;
    if (found > 0) {
        // An empty picture and no report is what the engine shows; the
        // author still hears which name found nothing.
        SayToAuthor(("picture \"" + std::string(lookup) +
                     "\" is in no pack and no file of the game folder; "
                     "an empty picture stands in")
                        .c_str());
        if (OnePixelImage(image) < 0)
            return -1;
        FillColourKeyPixels(image->pixels, 1, 1);
        return 0;
    }
    // A kept picture of the same file stands for reading and decoding it.
    PictureSource source;
    int keep = share && FindPictureSource(&record, fullName, &source) == 0;
    if (keep && TakeKeptPicture(&source, image))
        return 0;
    // The reports of a picture that cannot be read or decoded do not all
    // carry its name: standard error says it beside them.
    SetReportSubject(fullName);
    int r = DecodeFoundImage(record, fullName, image);
    SetReportSubject(nullptr);
    if (r == 0 && keep && !image->emoteData)
        KeepDecodedPicture(&source, image);
    return r;
}

int DecodeImageFile(const char *name, DecodedImage *image) { return DecodeImageFileFrom(name, image, 0); }

int DecodeSharedImageFile(const char *name, DecodedImage *image)
{
    return DecodeImageFileFrom(name, image, 1);
}
