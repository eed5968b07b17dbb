// Save images: the names of save files, reading a save image's table and
// records with every offset and size checked, writing the pending record
// streams into a memory save, and writing them into a save file as a new
// file, an append or a rewrite.
//
// A save file is never changed in place: the bytes an append or a rewrite
// would leave are written to a new file in the save folder, flushed to the
// disk and renamed over the old one, so a failure, a kill or a full disk at
// any point leaves the old file whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/save/save_stream.h"

constexpr size_t kSaveNameMax = 32;

// The checked name of a save file: lower-cased (ASCII letters), each "/"
// made "\", ".sd" appended unless it ends so (any case). With checks, a name
// over 32 bytes is error kErrSaveNameLength and one holding "\" error kErrSaveNameSeparator (both with
// the command's name). 0, or -1 after the report.
int BuildSaveFileName(const char *name, std::string *out, int slot, int checks);

// The native path of a save file name in the save folder.
int SaveFileNativePath(const std::string &fileName, std::string *out);

// A save image's header checked: 0, or the error code (kErrSaveDamaged not a save
// image or a table entry that does not point at its slot's record, kErrSaveVersion
// another version). offsets receives the table.
int CheckSaveImage(const uint8_t *data, size_t size, uint32_t offsets[kSaveSlotCount]);

// Slot s's record body in a checked image: 0 with *body and *size (the
// 12-byte header and the stored data), 1 when the slot is empty, or kErrSaveDamaged
// when the record does not fit the image.
int FindSaveRecord(const uint8_t *data, size_t size, const uint32_t offsets[kSaveSlotCount], uint32_t slot,
                   const uint8_t **body, size_t *bodySize);

// The pending streams of slots 1-1,023 as the whole image of memory save m.
// 0, or -1 after the box "メモリ不足です.".
int WriteMemorySaveImage(int m);

// The pending streams of slots 1-1,024 into the save file: a new file, or
// appended to the file, or the file rewritten with each pending record in
// the place of the slot's old one. 0, or -1 after a reported error or box
// (the file is then as it was).
int WriteSaveFile(const std::string &fileName, int slot);

// The number of the C runtime's error for a platform file error (its text
// is the command list's text of that number).
int CrtErrorNumber(int platError);
