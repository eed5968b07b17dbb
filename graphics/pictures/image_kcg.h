// KCG files, the engine's own picture format: a 56-byte header and two parts,
// each packed alone (copy, zlib, Snappy or WebP) so that two workers can
// unpack them at the same time straight into the picture.
//
//   0  "KCG\0"          16 compression (0 none, 1 zlib, 2 Snappy, 3 WebP)
//   4  width            32 part1Size    36 part1Packed
//   8  height           48 part2Size    52 part2Packed
//   56 part 1, then part 2 (other words reserved, 0)
// Part 1 unpacks to the first part1Size bytes of the picture (blue, green,
// red, alpha, rows top-down), part 2 from byte part1Size on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/worker_pool.h"
#include "graphics/pictures/image_file.h"

constexpr size_t kKcgHeaderSize = 56;
constexpr uint32_t kKcgCompressionMax = 3;  // a higher number is refused with the header

struct KcgImageHeader {
    uint32_t width;
    uint32_t height;
    uint32_t compression;
    uint32_t part1Size;
    uint32_t part1Packed;
    uint32_t part2Size;
    uint32_t part2Packed;
};

// Parameter words of the part jobs (types JobCopyPart + compression).
enum {
    KCG_JOB_PART1_SIZE = 0,
    KCG_JOB_PART1_PACKED = 1,
    KCG_JOB_PART2_SIZE = 2,
    KCG_JOB_PART2_PACKED = 3,
    KCG_JOB_WIDTH = 4,
    KCG_JOB_HEIGHT = 5,
    KCG_JOB_PIXELS = 6,
    KCG_JOB_FILE = 7,
    KCG_JOB_STATUS = 8,  // out: 0, or -1 when the part did not unpack
};

// Decodes the bytes of a KCG file: 0, or -1 after a box or a report: wrong
// magic, a compression above kKcgCompressionMax, a file shorter than its
// header or parts reaching past the file or the picture ("File Check
// Error."), a side above 8192 (kErrImageTooLarge, fatal, the
// name), a part that does not unpack ("Uncompress Status Error 1." for part
// 1 and for Snappy, "Uncompress Status Error 2." for part 2), WebP parts
// without the WebP library (its box). With two or more workers the parts are
// unpacked by workers 0 and 1; the result is the same.
int DecodeKcgBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image);

// Registers the four part jobs with the worker pool (done by every KCG load;
// may also be called at start-up).
void RegisterKcgJobHandlers(void);

// The part jobs: worker 0 unpacks part 1, worker 1 part 2.
void RunCopyPartJob(WorkerJob *job);
void RunInflatePartJob(WorkerJob *job);
void RunSnappyPartJob(WorkerJob *job);
void RunWebpDecodePartJob(WorkerJob *job);
