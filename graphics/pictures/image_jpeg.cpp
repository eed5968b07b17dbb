// JPEG decoder over libjpeg: a memory source, an error exit that jumps back to
// the decoder, and rows converted straight into the picture as blue, green,
// red, alpha. Nothing with a destructor lives inside the jump's reach.
#include "graphics/pictures/image_jpeg.h"

#include <jerror.h>

#include "core/errors.h"
#include "graphics/image_buffer.h"

namespace {

void JpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorState *state = (JpegErrorState *)cinfo->err;
    longjmp(state->jump, 1);
}

void JpegSilentMessage(j_common_ptr) {}

// A progressive file may repeat its scans without end, and the decoder
// would read each as another refinement of the whole picture. Real pictures
// use a few dozen scans at most; past kJpegScansMax the decode is stopped
// through the error exit like any damaged file.
void JpegWatchScans(j_common_ptr cinfo)
{
    j_decompress_ptr d = (j_decompress_ptr)cinfo;
    if (d->input_scan_number > kJpegScansMax) {
        cinfo->err->msg_code = JERR_BAD_PROGRESSION;
        cinfo->err->error_exit(cinfo);
    }
}

void JpegInitSource(j_decompress_ptr cinfo)
{
    cinfo->src->next_input_byte = nullptr;
    cinfo->src->bytes_in_buffer = 0;
}

// The whole file is handed over once; asking again means the data ended
// before the image did, which is a damaged file. (The decoder reads at least
// one byte after every call, so an empty file is refused the same way.)
boolean JpegFillInputBuffer(j_decompress_ptr cinfo)
{
    JpegMemorySource *src = (JpegMemorySource *)cinfo->src;
    if (!src->handed && src->size > 0) {
        src->handed = 1;
        src->pub.next_input_byte = src->data;
        src->pub.bytes_in_buffer = src->size;
        return TRUE;
    }
    cinfo->err->msg_code = JERR_INPUT_EOF;
    cinfo->err->error_exit((j_common_ptr)cinfo);
    return FALSE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long n)
{
    if (n <= 0)
        return;
    jpeg_source_mgr *src = cinfo->src;
    if ((size_t)n > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    } else {
        src->next_input_byte += n;
        src->bytes_in_buffer -= (size_t)n;
    }
}

void JpegTermSource(j_decompress_ptr) {}

}  // namespace

jpeg_error_mgr *UseJpegErrorExit(JpegErrorState *state)
{
    jpeg_error_mgr *mgr = jpeg_std_error(&state->mgr);
    mgr->error_exit = JpegErrorExit;
    mgr->output_message = JpegSilentMessage;
    return mgr;
}

void UseJpegScanLimit(j_decompress_ptr cinfo, jpeg_progress_mgr *progress)
{
    *progress = {};
    progress->progress_monitor = JpegWatchScans;
    cinfo->progress = progress;
}

void UseJpegMemorySource(j_decompress_ptr cinfo, JpegMemorySource *src, const uint8_t *data, size_t size)
{
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillInputBuffer;
    src->pub.skip_input_data = JpegSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->data = data;
    src->size = data ? size : 0;
    src->handed = 0;
    cinfo->src = &src->pub;
}

int DecodeJpegBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    image->pixels = nullptr;
    jpeg_decompress_struct cinfo;
    JpegErrorState err;
    JpegMemorySource src;
    jpeg_progress_mgr progress;
    uint8_t *volatile pixels = nullptr;

    cinfo.err = UseJpegErrorExit(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        FreePictureBuffer(pixels);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    UseJpegMemorySource(&cinfo, &src, data, size);
    UseJpegScanLimit(&cinfo, &progress);

    jpeg_read_header(&cinfo, TRUE);
    // The size is known from the header: a huge image is refused before the
    // decoder sets up its buffers for it.
    if (cinfo.image_width > (JDIMENSION)kPictureSideMax || cinfo.image_height > (JDIMENSION)kPictureSideMax) {
        ReportError(kErrImageTooLarge, kFatal, name);
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
        cinfo.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    int32_t width = (int32_t)cinfo.output_width;
    int32_t height = (int32_t)cinfo.output_height;
    if (width > kPictureSideMax || height > kPictureSideMax || cinfo.output_components != 4) {
        if (width > kPictureSideMax || height > kPictureSideMax)
            ReportError(kErrImageTooLarge, kFatal, name);
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    pixels = AllocPictureBuffer(width, height);
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + (size_t)cinfo.output_scanline * (size_t)width * 4;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            FreePictureBuffer(pixels);
            return -1;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    image->hasAlpha = 0;
    image->opaque = 1;  // the library writes alpha 255
    return 0;
}
