// JPEG frame containers (the file layout is in resources/pack_format.h): a
// container is read whole, checked, unscrambled once and attached to a layer,
// which then shows any of its frames decoded from memory. The frames stay
// unscrambled in memory for as long as the layer keeps the container.
//
// Every frame is decoded by one libjpeg decompressor kept for the run, with
// the memory source and error exit of the JPEG loader (graphics/pictures/image_jpeg.h);
// after a frame that libjpeg refuses it is aborted and armed again, so the
// next frame decodes.
#pragma once
#include <cstdint>

#include "resources/file_sources.h"

struct LayerObject;
struct ObjectNode;

// What a layer's frameContainer points at. The layer owns it and the bytes.
struct FrameContainerDescriptor {
    int32_t frameCount;  // at least 1
    int32_t alphaFlag;
    int32_t infoValue1;
    int32_t infoValue2;
    int32_t infoValue3;
    uint8_t *bytes;  // the whole file, its frames unscrambled
    uint32_t size;
    // The three tables inside bytes: u32 offsets, colour sizes, alpha sizes.
    const uint8_t *offsets;
    const uint8_t *colourSizes;
    const uint8_t *alphaSizes;
    char name[kResourceNameMax];  // the file, for the reports of a frame's buffer
};

// 0 when the header, the tables and every part of every frame lie inside the
// size bytes (counted in 64 bits) with the parts after the tables, and there
// is at least one frame; else -1.
int CheckFrameContainer(const uint8_t *bytes, uint32_t size);

// Takes bytes (malloc'ed, size bytes; freed on failure too): checks them
// (kErrFileRead with the name when they are no container), unscrambles every
// frame and gives the layer the container in place of the one it had
// (kErrOutOfMemory for the descriptor). 0 or -1 after the report; on failure
// the layer keeps its container.
int AttachFrameContainer(LayerObject *layer, uint8_t *bytes, uint32_t size, const char *name);

// Reads the named file over the file sources (kErrFileMissing,
// kErrFileRead, kErrPackOpen as the lookup and the read fail) and attaches it
// to the node's layer. 0 or -1 after the report.
int LoadFrameContainer(ObjectNode *node, const char *fileName);

// Decodes frame n (held to 0..frameCount - 1) into the node's layer: its
// colour JPEG, then, when the alpha flag is not 0, its alpha JPEG; hasAlpha
// is 1 exactly when the flag is 1. The layer is marked dirty. Nothing without
// a container.
void DecodeContainerFrame(ObjectNode *node, int64_t n);

// The colour JPEG into the node's layer: a JPEG of another size than the
// layer's image (or a layer without pixels) gets a new buffer, the old and
// the new area marked dirty; rows become blue, green, red, alpha 0xFF. 0, or
// -1 when libjpeg refused the data (the layer keeps the rows written so far)
// or no buffer could be had. The alpha arguments are not used.
int DecodeJpegFromMemory(const uint8_t *colourData, const uint8_t *alphaData, uint32_t colourSize,
                         uint32_t alphaSize, ObjectNode *node);
// A greyscale JPEG of the layer's size into its alpha bytes; any other JPEG
// leaves them as they are. 0, or -1 when libjpeg refused the data.
int DecodeJpegAlphaFromMemory(const uint8_t *alphaData, uint32_t alphaSize, ObjectNode *node);

// Frees the layer's container and clears frameContainer (layer deletion calls it).
void FreeFrameContainer(LayerObject *layer);
