// File sources and resource lookup: every resource read by name is looked up
// over the memory file groups, the compiler's files, the packs and the loose
// files, and read whole into a new heap buffer that the caller frees (free()).
#pragma once
#include <cstdint>

enum class FileSourceKind : uint8_t {
    None = 0,
    LooseFile = 1,
    PackedFile = 2,
    MemoryList = 3,
    MemoryGroup = 4
};

enum class FileTypeCode : uint8_t {
    None = 0,
    Bmp = 1,
    Png = 2,
    Jpeg = 3,
    Gif = 4,
    Wave = 5,
    Ogg = 6,
    Psd = 7,
    Kcg = 8,
    Psb = 9,
    Webp = 10,
};

enum ResourceClass { ResourceImage = 0, ResourceSound = 1, ResourceAny = 9 };

struct FileSourceRecord {
    uint32_t size;        // bytes in data (set by the reader)
    uint8_t *data;        // the whole file (set by the reader; the caller frees it)
    FileSourceKind kind;  // None when nothing was found
    FileTypeCode typeCode;
    int32_t packEntryIndex;
    int32_t packNumber;
    uint64_t packPosition;  // position of the hit's compression byte, from the pack base
    int32_t memoryListIndex;
    int32_t memoryGroup;
    int32_t memorySlot;
};

// The memory file groups (filled by resources/memory_groups.h): changed and
// read only under gEngineLock, since the sound thread reads them too.
constexpr int kMemoryFileGroupCount = 4;
constexpr int kMemoryFileSlots = 513;

struct MemoryFileSlot {
    char *name;
    uint32_t size;
    uint8_t *data;
    FileTypeCode typeCode;
};
struct MemoryFileGroup {
    int32_t count;  // used slots are 0 to count - 1
    uint64_t byteTotal;
    MemoryFileSlot slots[kMemoryFileSlots];
};
extern MemoryFileGroup gMemoryFileGroups[kMemoryFileGroupCount];

struct MemoryListEntry {
    char *name;
    uint32_t length;
    uint8_t *data;
};
struct CompilerFileList {
    int32_t count;
    MemoryListEntry **entries;
};
extern CompilerFileList gCompilerFiles;

// Default extensions: image codes 1 ".png", 2 ".bmp", 3 ".jpg", 4 ".gif",
// 5 ".psb", 6 ".webp" (first seven used); sound codes 1 ".ogg", 2 ".wav"
// (first two used); other values are skipped.
struct ExtensionOrder {
    uint8_t image[8];
    uint8_t sound[4];
};
extern ExtensionOrder gExtensionOrder;

struct SourceOrderFlags {
    uint8_t looseFirstInDebug;
    uint8_t looseFirstInRelease;
};
extern SourceOrderFlags gSourceOrderFlags;

// Longest normal-form resource name, terminator included (outName buffers).
constexpr int kResourceNameMax = 260;

// The kind of the hit (1-4), 0 when no source holds the name, or negative
// when a pack the index was built from can no longer be used; that failure
// is reported (fatal) by the pack lookup, so callers report nothing more.
int ProbeFileSources(FileSourceRecord *record, const char *name, int wantType);
// 0 found, 1 not found (also for a name too long for outName), -1 a probe
// failed or the class is unknown. name's backslashes become slashes.
int ResolveResourceFile(FileSourceRecord *record, char *outName, char *name, int resourceClass);

int ReadFileSource(FileSourceRecord *record, const char *name);
// Only regular files are loose files (see LooseFileExists); a file that
// cannot be opened, or gives fewer bytes than its size, is kErrFileRead.
int ReadLooseFile(FileSourceRecord *record, const char *name);
int ReadMemoryListFile(FileSourceRecord *record, const char *name);
int ReadMemoryGroupFile(FileSourceRecord *record, const char *name);

// True for a regular file (links followed): a folder, named pipe, socket or
// device of that name is not a hit.
bool LooseFileExists(const char *path);
int FindInMemoryGroups(FileSourceRecord *record, const char *name);
int FindInMemoryList(FileSourceRecord *record, const char *name);

FileTypeCode FileTypeByExtension(const char *name);
