// The layer records of save data: a layer's snapshot (the 1,680-byte
// record image with its width and height, and its pixels) written, and a
// layer made anew from one. The save commands reach these through the hooks
// InstallLayerRecordHooks sets.
#pragma once
#include <cstddef>
#include <cstdint>

struct ObjectNode;

// 8 + 1,680 + 4 x width x height; 0 for a node without a layer.
uint64_t LayerSnapshotSize(const ObjectNode *node);
// Writes exactly LayerSnapshotSize bytes. 0, or -1 for a node without a layer.
int WriteLayerSnapshot(const ObjectNode *node, uint8_t *out);
// Checks the snapshot (block size 1,680, 1 <= width, height <= 8,192, pixel
// bytes 4 x width x height within the snapshot; else error kErrSaveLayerSnapshot, nothing
// changed), then destroys the layer at path (existing, with its children
// when it is a group) and makes a new layer there with a new record's
// defaults, the snapshot's size and its pixels. 0, or -1 after a report.
int RestoreLayerSnapshot(ObjectNode *existing, const char *path, const uint8_t *snapshot, size_t size);

// Sets gLayerRecordHooks (start-up).
void InstallLayerRecordHooks(void);
