// Saving a layer's image as a BMP, PNG, JPEG or WebP file: the writers the
// file command reaches through gSaveLayerImageHook (script/commands/file_command.h).
//
// A writer reads the layer's own image (not its tone copy); a layer without
// pixels covering its size is not read (-1). The file name is an engine name
// (code page 932), made native by PlatNativePath. Every write and the close
// are checked; a file that could not be written whole is deleted. A file that
// cannot be created shows the writer's box (no caption of its own).
#pragma once

struct LayerObject;
struct ObjectNode;

// "File Create Error.", the box of the BMP and JPEG writers.
extern const char kFileCreateErrorText[];
// "[SavePNG] File Create Error.\r\n\r\n%s" (the file name).
extern const char kSavePngCreateErrorText[];
// "[SaveWEBP] File Create Error.\r\n\r\n%s" (the file name).
extern const char kSaveWebpCreateErrorText[];
// "エンコードエラー.": no room for the WebP encoder's output, or no output.
extern const char kWebpEncodeErrorText[];

// A 24-bit BMP, rows from the bottom, each padded with zeros to a multiple of
// 4 bytes; alpha is dropped. 0 or -1.
int SaveLayerBmp(const LayerObject *layer, const char *fileName);
// An 8-bit PNG through the PNG companion's writer: RGBA when the layer has
// alpha, else RGB, at the zlib level (0..9). 0; -1 on failure; 1 when the
// quit request is set after the writer ran.
int SaveLayerPng(const LayerObject *layer, const char *fileName, int level);
// A baseline JPEG of the quality (1..100) through libjpeg. 0, -1 when the
// file cannot be created or the layer has no pixels, -2 after libjpeg's error
// exit (a failed write among them).
int SaveLayerJpeg(const LayerObject *layer, const char *fileName, int quality);
// A WebP through the WebP companion's encoder: quality 0..100 lossy, 101
// lossless. 0 or -1.
int SaveLayerWebp(const LayerObject *layer, const char *fileName, int quality);

// The hook of the file command: the writer of the format (kSaveAsBmp ...,
// script/commands/file_command.h) on the node's layer. 0, or non-zero on failure.
int SaveLayerImage(ObjectNode *node, const char *fileName, int format, int quality);

// Start-up: makes SaveLayerImage the file command's layer writer.
void InstallLayerSaveHook(void);
