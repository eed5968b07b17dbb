// KCG reader: header checks, then the two parts unpacked here or by workers
// 0 and 1 of the pool.
#include "graphics/pictures/image_kcg.h"

#include <cstring>

#include "base/bytes.h"
#include "core/errors.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_webp.h"
#include "resources/compression.h"

namespace {

// Header and bounds failures show kFileCheckError; the two uncompress texts are chosen in
// DecodeKcgBytes by which part failed and by the compression.
const char kFileCheckError[] = "File Check Error.";
const char kUncompressError1[] = "Uncompress Status Error 1.";
const char kUncompressError2[] = "Uncompress Status Error 2.";

// Unpacks one part into room bytes at dest. 0, or -1 when the part does not
// unpack into its room.
int UnpackPart(int compression, uint8_t *dest, uint32_t room, const uint8_t *src, uint32_t packed,
               int32_t width)
{
    // An empty part succeeds before any library is called, so a zero-size part passes even when
    // its packed bytes are absent or could not be unpacked.
    if (room == 0)
        return 0;
    switch (compression) {
    // Compression 0 copies the part's bytes as they lie: a packed size below the room fails, and
    // extra packed bytes are ignored. For example, room 400 with packed 300 fails, while room 300
    // with packed 400 copies 300.
    case 0:
        if (room > packed)
            return -1;
        std::memcpy(dest, src, room);
        return 0;
    case 1: {
        // length starts at the room, so the library's output is bounded by the part's share of the
        // picture.
        uint32_t length = room;
        return UseZlibDll().Decompress(dest, &length, src, packed) == ZLIB_OK ? 0 : -1;
    }
    case 2: {
        uint32_t length = room;
        return UseSnappyDll().KTSnp_Uncompress(src, packed, dest, &length) == 0 ? 0 : -1;
    }
    case 3: {
        // The band's size comes from its own WebP header, and it must be exactly the picture's
        // width so its rows line up with the picture's rows of width x 4 bytes. A 100-pixel-wide
        // picture whose part has 40000 bytes of room takes a band of at most 100 rows, since 100 x
        // 4 x 100 = 40000.
        int32_t w = 0, h = 0;
        if (UseWebpDll().GetInfo(src, packed, &w, &h) != 0 || w != width || h < 0)
            return -1;
        // The band must fit in the part's share of the picture.
        if ((uint64_t)w * 4 * (uint64_t)h > room)
            return -1;
        // Decode gets the band's own height, so it writes at most w x 4 x h bytes, which the check
        // above keeps within room.
        return UseWebpDll().Decode(src, dest, packed, w, h) == 0 ? 0 : -1;
    }
    default: return -1;
    }
}

// The part of a job's worker: worker 0 part 1, worker 1 part 2.
void RunPartJob(WorkerJob *job, int compression)
{
    // Both workers get identical parameter words and choose their part by worker index alone.
    uint32_t size1 = (uint32_t)job->params[KCG_JOB_PART1_SIZE].u;
    uint32_t packed1 = (uint32_t)job->params[KCG_JOB_PART1_PACKED].u;
    uint32_t size2 = (uint32_t)job->params[KCG_JOB_PART2_SIZE].u;
    uint32_t packed2 = (uint32_t)job->params[KCG_JOB_PART2_PACKED].u;
    int32_t width = (int32_t)job->params[KCG_JOB_WIDTH].i;
    uint8_t *pixels = (uint8_t *)job->params[KCG_JOB_PIXELS].p;
    const uint8_t *file = (const uint8_t *)job->params[KCG_JOB_FILE].cp;
    int r;
    // Part 2 unpacks from byte part1Size of the picture, and its packed bytes follow part 1's in
    // the file; DecodeKcgBytes checks both against the file and the picture before the jobs run.
    if (job->workerIndex == 0)
        r = UnpackPart(compression, pixels, size1, file + kKcgHeaderSize, packed1, width);
    else
        r = UnpackPart(compression, pixels + size1, size2, file + kKcgHeaderSize + packed1, packed2, width);
    // DecodeKcgBytes presets this word to -1, so a job that never reaches this line still reads as
    // a failure.
    job->params[KCG_JOB_STATUS].i = r;
}

int ReadKcgHeader(const uint8_t *data, size_t size, KcgImageHeader *h)
{
    // The header must be complete and start with "KCG" and a zero byte; the words are
    // little-endian, and those at other offsets are never read.
    if (!data || size < kKcgHeaderSize || std::memcmp(data, "KCG\0", 4) != 0)
        return -1;
    h->width = LoadU32LE(data + 4);
    h->height = LoadU32LE(data + 8);
    h->compression = LoadU32LE(data + 16);
    h->part1Size = LoadU32LE(data + 32);
    h->part1Packed = LoadU32LE(data + 36);
    h->part2Size = LoadU32LE(data + 48);
    h->part2Packed = LoadU32LE(data + 52);
    // A compression nobody defined would leave the picture unwritten: the
    // file is refused like one with a bad header.
    return h->compression <= kKcgCompressionMax ? 0 : -1;
}

}  // namespace

// DecodeKcgBytes picks the job type as JobCopyPart plus the header's compression, so each handler
// passes the compression that matches its job type.
void RunCopyPartJob(WorkerJob *job) { RunPartJob(job, 0); }
void RunInflatePartJob(WorkerJob *job) { RunPartJob(job, 1); }
void RunSnappyPartJob(WorkerJob *job) { RunPartJob(job, 2); }
void RunWebpDecodePartJob(WorkerJob *job) { RunPartJob(job, 3); }

void RegisterKcgJobHandlers(void)
{
    RegisterWorkerJobHandler(JobCopyPart, RunCopyPartJob);
    RegisterWorkerJobHandler(JobInflatePart, RunInflatePartJob);
    RegisterWorkerJobHandler(JobSnappyPart, RunSnappyPartJob);
    RegisterWorkerJobHandler(JobWebpDecodePart, RunWebpDecodePartJob);
}

int DecodeKcgBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    // pixels is cleared first so that every failure path leaves the caller with no picture.
    image->pixels = nullptr;
    KcgImageHeader h;
    if (ReadKcgHeader(data, size, &h) < 0) {
        ShowMessageF("", kFileCheckError);
        return -1;
    }
    // The sides are compared as unsigned before the cast to int32_t, so a word with its high bit
    // set counts as too large rather than negative.
    if (h.width > (uint32_t)kPictureSideMax || h.height > (uint32_t)kPictureSideMax) {
        ReportError(kErrImageTooLarge, kFatal, name);
        return -1;
    }
    int32_t width = (int32_t)h.width;
    int32_t height = (int32_t)h.height;
    // Both parts lie in the file and unpack inside the picture.
    uint64_t imageBytes = (uint64_t)h.width * 4 * h.height;
    uint64_t fileNeed = kKcgHeaderSize + (uint64_t)h.part1Packed + h.part2Packed;
    if (fileNeed > size || (uint64_t)h.part1Size + h.part2Size > imageBytes) {
        ShowMessageF("", kFileCheckError);
        return -1;
    }
    // The parts' library is opened here, on the loading thread, before any
    // worker unpacks a part with it.
    if (h.compression == 1)
        UseZlibDll();
    else if (h.compression == 2)
        UseSnappyDll();
    // The WebP library is checked before the picture is allocated, so a missing library shows its
    // box and allocates nothing.
    if (h.compression == 3 && !UseWebpDll().loaded) {
        ShowMessageF("", kWebpUnsupportedText);
        return -1;
    }
    // A failed allocation returns -1 without a box from this function.
    uint8_t *pixels = AllocPictureBuffer(width, height);
    if (!pixels)
        return -1;

    int status1 = 0, status2 = 0;
    // With fewer than two workers the parts are unpacked one after the other on this thread; part
    // 2 is skipped once part 1 fails, so status2 stays 0.
    if (WorkerBatchCapacity() < 2) {
        status1 =
            UnpackPart((int)h.compression, pixels, h.part1Size, data + kKcgHeaderSize, h.part1Packed, width);
        if (status1 == 0)
            status2 = UnpackPart((int)h.compression, pixels + h.part1Size, h.part2Size,
                                 data + kKcgHeaderSize + h.part1Packed, h.part2Packed, width);
    } else {
        RegisterKcgJobHandlers();
        for (int i = 0; i < 2; i++) {
            WorkerJob &job = gWorkerPool.jobs[i];
            job.jobType = JobCopyPart + (int)h.compression;
            job.params[KCG_JOB_PART1_SIZE].u = h.part1Size;
            job.params[KCG_JOB_PART1_PACKED].u = h.part1Packed;
            job.params[KCG_JOB_PART2_SIZE].u = h.part2Size;
            job.params[KCG_JOB_PART2_PACKED].u = h.part2Packed;
            job.params[KCG_JOB_WIDTH].i = width;
            job.params[KCG_JOB_HEIGHT].i = height;
            job.params[KCG_JOB_PIXELS].p = pixels;
            job.params[KCG_JOB_FILE].cp = data;
            // Both jobs start out failed; the handler overwrites the status only when it runs.
            job.params[KCG_JOB_STATUS].i = -1;
        }
        // A batch that cannot run counts as a part 1 failure, and neither status is read.
        if (RunWorkerBatch(2) < 0) {
            status1 = -1;
        } else {
            status1 = (int)gWorkerPool.jobs[0].params[KCG_JOB_STATUS].i;
            status2 = (int)gWorkerPool.jobs[1].params[KCG_JOB_STATUS].i;
        }
    }
    if (status1 != 0 || status2 != 0) {
        FreePictureBuffer(pixels);
        // Snappy always shows the part 1 text, whichever part failed; the other compressions show
        // the part 2 text only when part 1 succeeded.
        ShowMessageF(nullptr, status1 != 0 || h.compression == 2 ? kUncompressError1 : kUncompressError2);
        return -1;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    // Every KCG picture is marked as having alpha, whatever its pixels hold.
    image->hasAlpha = 1;
    return 0;
}
