// The save commands.
#include "script/save/save_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/numtext.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "platform/fs.h"
#include "resources/compression.h"
#include "script/machine/arg_decoder.h"
#include "script/object_records.h"
#include "script/save/save_file.h"
#include "script/save/save_records.h"
#include "script/save/save_stream.h"
#include "script/machine/variables.h"

// Command table slots for load, write and free. CommandNameOf uses the same slots to name the
// command in error reports.
enum { SLOT_SAVE_LOAD = 54, SLOT_SAVE_WRITE = 86, SLOT_FREE_SAVE_STREAMS = 87 };

// Argument ids as passed to ArgPos, ArgInt and ArgText. Each command reads only the ids that apply
// to it.
enum {
    SAVE_FILE = 0,
    SAVE_MEMORY = 1,
    SAVE_SLOT = 2,
    SAVE_VARIABLE = 3,
    SAVE_LAYER = 4,
    SAVE_LAYER_NUMBER = 5,
    SAVE_GROUP_FLAGS = 6  // 6-17: 6 + 4 x (type - 1) + (category - 1)
};

// The largest payloads a record can have: a whole variable's data, and a
// layer of 8,192 x 8,192.
constexpr uint64_t kMaxVariableRecordPlain = 8 + 4 * kMaxDimensions + 4 + kMaxVariablePayload;
// These caps limit the plain length a record may state, which UnpackBody checks before it makes a
// buffer.
constexpr uint64_t kMaxLayerRecordPlain = kLayerSnapshotHeader + 4ull * 8192 * 8192;

// "メモリ不足です."
static const char kNoMemoryBox[] = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7.";
// "[Load]メモリ不足エラーです。" and the same with the slot and sizes.
static const char kLoadNoMemoryBox[] =
    "[Load]\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42";
// The slot variant takes the slot number and the stored and plain sizes as format arguments.
static const char kLoadNoMemorySlotBox[] =
    "[Load]\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42"
    "VAL_ID=%d :%u, %u";

// The layer a command names (ids 4 and 5): 0 with *node (null when id 4 is
// not given), -1 after a reported error (kErrLayerNotFound when there is no layer).
static int CommandLayer(int slot, ObjectNode **node, char *path)
{
    *node = nullptr;
    if (!ArgPos(SAVE_LAYER))
        return 0;
    std::string name = ArgText(SAVE_LAYER);
    // A layer number is appended after a dot, so name "bg" with number 3 resolves as "bg.3".
    if (ArgPos(SAVE_LAYER_NUMBER))
        name += "." + Int64ToString(ArgInt(SAVE_LAYER_NUMBER, 0));
    if (ResolveObjectPath(path, name.c_str(), gLayerContext, 0) < 0)
        return -1;
    *node = FindObjectByPath(gLayerRoot, path, LookupAny);
    // A node without a payload counts as no layer at all.
    if (!*node || !(*node)->payload) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(slot), path);
        return -1;
    }
    return 0;
}

// An argument that must lie in lo..hi (kErrArgRange otherwise). 0 or -1.
static int CheckRange(int slot, int id, int64_t lo, int64_t hi)
{
    int64_t v = ArgInt(id, 0);
    if (v >= lo && v <= hi)
        return 0;
    ReportScriptError(kErrArgRange, kFatal, CommandNameOf(slot), CommandArgNameOf(slot, id), v, lo, hi);
    return -1;
}

// The group a write's flags 6-17 select: the highest type and the highest
// category among them; 0 when none is given.
static int GroupSelection(int *type, int *category)
{
    *type = *category = 0;
    for (int id = SAVE_GROUP_FLAGS; id < SAVE_GROUP_FLAGS + 12; id++) {
        if (!ArgPos(id))
            continue;
        // Ids 6-9 are type 1 with categories 1-4, 10-13 are type 2 and 14-17 are type 3. Each
        // maximum is taken separately: ids 7 (type 1, category 2) and 14 (type 3, category 1) give
        // type 3, category 2.
        int t = 1 + (id - SAVE_GROUP_FLAGS) / 4, c = 1 + (id - SAVE_GROUP_FLAGS) % 4;
        *type = t > *type ? t : *type;
        *category = c > *category ? c : *category;
    }
    return *type != 0;
}

// Builds slot s's record from the command's layer, variable or group. 0, or
// -1 after a report or box (the stream is left empty).
static int BuildSlotRecord(uint32_t s, ObjectNode *layer)
{
    // Slots are numbered from 1, while streams are indexed from 0.
    SaveStream *stream = &gSaveStreams[s - 1];
    int type, category;
    uint64_t body = 0, room = 0;
    // A group selection comes first, then a named layer, then a variable. Only the first that
    // applies is saved.
    if (GroupSelection(&type, &category)) {
        // A group needs only the room; body stays 0 because WriteGroupRecord takes no body size.
        GetGroupRecordSize(type, category, &room);
    } else if (layer) {
        body = GetSaveRecordSize(1, 0, 0, 0, layer);
        room = SaveRecordRoom(1, body);
    } else if (ArgPos(SAVE_VARIABLE)) {
        int p = ArgPos(SAVE_VARIABLE);
        body = GetSaveRecordSize(0, (uint32_t)gDecodedArgs.gArgVarNumber[p], gDecodedArgs.gArgElementIndex[p],
                                 gDecodedArgs.gArgIsReference[p], nullptr);
        // A zero size is reported as kErrVariableNumber.
        if (!body) {
            ReportScriptErrorNoArgs(kErrVariableNumber, kFatal);
            return -1;
        }
        room = SaveRecordRoom(0, body);
    } else {
        return 0;  // nothing to save in this slot
    }
    stream->length = 0;
    // Room beyond 32 bits is refused like a failed reservation: it shows the out-of-memory box,
    // not a script error, and leaves the stream freed.
    if (room > UINT32_MAX || ReserveSaveStream(stream, room) != 0) {
        FreeSaveStream(stream);
        ShowMessageF("", kNoMemoryBox);
        return -1;
    }
    int64_t written;
    if (type) {
        written = WriteGroupRecord(stream, type, category);
    } else if (layer) {
        written = WriteCompressedVarRecord(stream, 1, 0, 0, 0, layer, body);
    } else {
        int p = ArgPos(SAVE_VARIABLE);
        written = WriteCompressedVarRecord(stream, 0, (uint32_t)gDecodedArgs.gArgVarNumber[p],
                                           gDecodedArgs.gArgElementIndex[p], gDecodedArgs.gArgIsReference[p],
                                           nullptr, body);
    }
    if (written < 0) {
        FreeSaveStream(stream);
        return -1;
    }
    return 0;
}

int8_t CmdSaveWrite(void)
{
    if (DecodeCommandArgs(SLOT_SAVE_WRITE) != 0)
        return -1;
    char layerPath[kObjectPathMax];
    ObjectNode *layer;
    if (CommandLayer(SLOT_SAVE_WRITE, &layer, layerPath) != 0)
        return -1;
    std::string fileName;
    if (ArgPos(SAVE_FILE) && BuildSaveFileName(ArgText(SAVE_FILE), &fileName, SLOT_SAVE_WRITE, 1) != 0)
        return -1;
    // The pack value makes the command pack a bundle and do nothing else. It is tested before the
    // memory range check and before any slot or file write.
    if (ArgPos(SAVE_MEMORY) && ArgInt(SAVE_MEMORY, 0) == kPackMemorySaves)
        return PackSaveBundle() == 0 ? 0 : -1;
    if (ArgPos(SAVE_MEMORY) && CheckRange(SLOT_SAVE_WRITE, SAVE_MEMORY, 0, kMemorySaveCount - 1) != 0)
        return -1;
    if (ArgPos(SAVE_SLOT)) {
        if (CheckRange(SLOT_SAVE_WRITE, SAVE_SLOT, 1, kSaveSlotCount) != 0)
            return -1;
        uint32_t s = (uint32_t)ArgInt(SAVE_SLOT, 0);
        // A slot that holds a record is refused. The record waits in its stream until a write to
        // memory or file, or CmdFreeSaveStreams, empties every stream.
        if (gSaveStreams[s - 1].length) {
            ReportScriptError(kErrSaveSlotFilled, kFatal, CommandNameOf(SLOT_SAVE_WRITE),
                              CommandArgNameOf(SLOT_SAVE_WRITE, SAVE_SLOT), (int64_t)s);
            return -1;
        }
        if (BuildSlotRecord(s, layer) != 0)
            return -1;
    }
    // When both memory and file are given, memory wins. The file name was still validated above.
    if (ArgPos(SAVE_MEMORY)) {
        if (WriteMemorySaveImage((int)ArgInt(SAVE_MEMORY, 0)) != 0)
            return -1;
    } else if (ArgPos(SAVE_FILE)) {
        if (WriteSaveFile(fileName, SLOT_SAVE_WRITE) != 0)
            return -1;
    } else {
        return 0;  // the record waits in its stream
    }
    // Every stream is freed only after a successful memory or file write.
    FreeSaveStreams(-1);
    return 0;
}

// ---- loading ------------------------------------------------------------------------------

namespace {

// A buffer of the load that grows only: the record read from a file, and
// the decompressed payload.
struct LoadBuffer {
    uint8_t *data;
    size_t capacity;
};
LoadBuffer sFileRecord, sPlain;

// The buffer only grows, and a size of 0 still allocates 1 byte so data is non-null. A
// reallocation can move it, so any earlier pointer into it becomes invalid.
uint8_t *Room(LoadBuffer *b, size_t size)
{
    if (size > b->capacity || !b->data) {
        uint8_t *p = (uint8_t *)KtRealloc(b->data, size ? size : 1);
        if (!p)
            return nullptr;
        b->data = p;
        b->capacity = size ? size : 1;
    }
    return b->data;
}

// One record read for a load: its body (header and stored data).
struct LoadedRecord {
    const uint8_t *body;
    size_t size;
};

// Slot s's record of a save file. 0, 1 for an empty slot (kErrSaveSlotEmpty reported,
// the command goes on), -1 after a reported error.
int ReadFileRecord(const std::string &fileName, uint32_t s, LoadedRecord *out)
{
    std::string path;
    PlatFile *f = nullptr;
    // A failure either to map the name or to open the file is reported as kErrSaveOpen.
    if (SaveFileNativePath(fileName, &path) < 0 || PlatFileOpen(path.c_str(), PLAT_OPEN_READ, &f) < 0) {
        ReportScriptError(kErrSaveOpen, kFatal, CommandNameOf(SLOT_SAVE_LOAD),
                          CommandArgNameOf(SLOT_SAVE_LOAD, SAVE_FILE), fileName.c_str());
        return -1;
    }
    static uint8_t header[kSaveHeaderSize];
    uint32_t offsets[kSaveSlotCount];
    int64_t fileSize = PlatFileSize(f);
    int code = PlatFileRead(f, header, sizeof header) == (int64_t)sizeof header
        ? CheckSaveImage(header, sizeof header, offsets)
        : kErrSaveDamaged;
    uint8_t word[4 + kRecordHeaderSize];
    // A zero offset in the slot table means the slot is empty.
    uint32_t at = code ? 0 : offsets[s - 1];
    // word holds the 4-byte slot number followed by the record header, whose bytes 4-7 (word + 8)
    // give the stored length.
    if (!code && at) {
        // The slot's record must lie inside the file and carry its slot.
        if (at < kSaveHeaderSize || (int64_t)at > fileSize - (int64_t)sizeof word ||
            PlatFileSeek(f, at, PLAT_SEEK_SET) < 0 ||
            PlatFileRead(f, word, sizeof word) != (int64_t)sizeof word || LoadU32LE(word) != s ||
            (int64_t)LoadU32LE(word + 8) > fileSize - (int64_t)at - (int64_t)sizeof word)
            code = kErrSaveDamaged;
    }
    if (code || !at) {
        PlatFileClose(f);
        if (code)
            ReportScriptErrorNoArgs(code, kFatal);
        else
            ReportScriptError(kErrSaveSlotEmpty, kFatal, CommandNameOf(SLOT_SAVE_LOAD),
                              CommandArgNameOf(SLOT_SAVE_LOAD, SAVE_SLOT));
        // An empty slot returns 1, and CmdSaveLoad then ends the command with 0, not -1.
        return code ? -1 : 1;
    }
    size_t stored = LoadU32LE(word + 8);
    // The body lives in sFileRecord and is reused by the next file load.
    uint8_t *body = Room(&sFileRecord, kRecordHeaderSize + stored);
    if (!body) {
        PlatFileClose(f);
        ShowMessageF(nullptr, kLoadNoMemoryBox);
        return -1;
    }
    // The header is copied without the slot number, so body is laid out like a memory record.
    std::memcpy(body, word + 4, kRecordHeaderSize);
    int64_t got = stored ? PlatFileRead(f, body + kRecordHeaderSize, stored) : 0;
    PlatFileClose(f);
    if (got != (int64_t)stored) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    out->body = body;
    out->size = kRecordHeaderSize + stored;
    return 0;
}

int ReadMemoryRecord(int m, uint32_t s, LoadedRecord *out)
{
    const SaveStream &save = gMemorySaves[m];
    uint32_t offsets[kSaveSlotCount];
    // An empty memory save is reported as damaged.
    int code = save.length ? CheckSaveImage(save.buffer, save.length, offsets) : kErrSaveDamaged;
    if (!code)
        code = FindSaveRecord(save.buffer, save.length, offsets, s, &out->body, &out->size);
    // FindSaveRecord's 1 is the empty-slot case, reported but returned as 1 so the command ends
    // without -1.
    if (code == 1) {
        ReportScriptError(kErrSaveSlotEmpty, kFatal, CommandNameOf(SLOT_SAVE_LOAD),
                          CommandArgNameOf(SLOT_SAVE_LOAD, SAVE_SLOT));
        return 1;
    }
    if (code) {
        ReportScriptErrorNoArgs(code, kFatal);
        return -1;
    }
    return 0;
}

// Decompresses a body's data into the payload buffer; null after a report
// or box. *plainSize receives its length.
const uint8_t *UnpackBody(const uint8_t *body, size_t size, int zlibFlag, uint64_t maxPlain, int fromMemory,
                          uint32_t s, size_t *plainSize)
{
    // Bytes 4-7 of the header are the stored length and bytes 8-11 the plain length.
    uint32_t stored = LoadU32LE(body + 4), plain = LoadU32LE(body + 8);
    if (stored > size - kRecordHeaderSize || plain > maxPlain ||
        (zlibFlag && !ZlibCanInflateTo(stored, plain))) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return nullptr;
    }
    // Snappy data states its length: a record that disagrees is refused
    // before a buffer is made for it.
    uint32_t stated = 0;
    if (!zlibFlag &&
        (UseSnappyDll().KTSnp_UncompressedLength(body + kRecordHeaderSize, stored, &stated) != 0 ||
         stated != plain)) {
        ShowMessageF(nullptr, "Snp Uncompress Error.");
        return nullptr;
    }
    // The plain length is checked against maxPlain and, for Snappy, against the stream's own
    // length before this allocation.
    uint8_t *out = Room(&sPlain, plain);
    if (!out) {
        if (fromMemory)
            ShowMessageF(nullptr, kLoadNoMemorySlotBox, (int64_t)s, (uint64_t)stored, (uint64_t)plain);
        else
            ShowMessageF(nullptr, kLoadNoMemoryBox);
        return nullptr;
    }
    *plainSize = plain;
    // The result points into sPlain and stays valid only until the next UnpackBody.
    return UncompressSaveRecord(body + kRecordHeaderSize, stored, out, plain, zlibFlag) == 0 ? out : nullptr;
}

// Whether the members of a group record are variable bodies that tile its
// data exactly.
bool GroupMembersFit(const uint8_t *data, size_t size)
{
    ByteReader members(data, size);
    while (!members.AtEnd()) {
        const uint8_t *member = members.ReadSpan(kRecordHeaderSize);
        // A member fails if its header runs past the data, if its kind byte is not a variable, or
        // if skipping its stored bytes passes the end.
        if (!member || member[0] != SAVE_KIND_VARIABLE || members.Skip(LoadU32LE(member + 4)) != 0)
            return false;
    }
    return true;
}

// A group record: each member body restored into its own variable (whole).
// The layout of every member is checked before the first is restored.
int RestoreGroup(const uint8_t *body, size_t size, const char *source, int fromMemory, uint32_t s)
{
    uint32_t stored = LoadU32LE(body + 4);
    if (stored > size - kRecordHeaderSize || !GroupMembersFit(body + kRecordHeaderSize, stored)) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    ByteReader members(body + kRecordHeaderSize, stored);
    while (!members.AtEnd()) {
        const uint8_t *member = members.ReadSpan(kRecordHeaderSize);
        // The stored bytes are skipped first, so the reader is already at the next member.
        // GroupMembersFit has guaranteed member is non-null here.
        members.Skip(LoadU32LE(member + 4));
        size_t memberSize = kRecordHeaderSize + LoadU32LE(member + 4), plainSize = 0;
        const uint8_t *plain =
            UnpackBody(member, memberSize, 0, kMaxVariableRecordPlain, fromMemory, s, &plainSize);
        if (!plain ||
            RestoreVariableData(LoadU16LE(member + 2), 1, plain, plainSize, 0, source, SLOT_SAVE_LOAD) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

int8_t CmdSaveLoad(void)
{
    if (DecodeCommandArgs(SLOT_SAVE_LOAD) != 0)
        return -1;
    char layerPath[kObjectPathMax];
    ObjectNode *layer;
    if (CommandLayer(SLOT_SAVE_LOAD, &layer, layerPath) != 0)
        return -1;
    bool fromMemory = ArgPos(SAVE_MEMORY) != 0;
    if (fromMemory && CheckRange(SLOT_SAVE_LOAD, SAVE_MEMORY, 0, kMemorySaveCount - 1) != 0)
        return -1;
    // A load needs either a memory index or a file name.
    if (!fromMemory && !ArgPos(SAVE_FILE)) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);  // nothing names what to read
        return -1;
    }
    std::string fileName;
    if (!fromMemory && BuildSaveFileName(ArgText(SAVE_FILE), &fileName, SLOT_SAVE_LOAD, 1) != 0)
        return -1;
    // The slot is checked on every load, whether from memory or file.
    if (CheckRange(SLOT_SAVE_LOAD, SAVE_SLOT, 1, kSaveSlotCount) != 0)
        return -1;
    uint32_t s = (uint32_t)ArgInt(SAVE_SLOT, 0);
    LoadedRecord record{nullptr, 0};
    int r = fromMemory ? ReadMemoryRecord((int)ArgInt(SAVE_MEMORY, 0), s, &record)
                       : ReadFileRecord(fileName, s, &record);
    if (r != 0)
        return r < 0 ? -1 : 0;
    // In a file, the bundle slot holds the memory-save bundle, which is restored instead of a
    // record.
    if (!fromMemory && s == kBundleSlot)
        return LoadMemorySaveBundle(record.body, record.size) == 0 ? 0 : -1;
    const char *source = fromMemory ? "" : fileName.c_str();
    uint8_t kind = record.body[0];
    if (kind == SAVE_KIND_GROUP) {
        // After a group the task yields for the rest of the frame.
        RestoreGroup(record.body, record.size, source, fromMemory, s);
        return -1;
    }
    if (kind != SAVE_KIND_VARIABLE && kind != SAVE_KIND_LAYER) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    // The record kind must match whether a layer was named. A variable record with a layer, or a
    // layer record without one, is refused.
    if ((kind == SAVE_KIND_LAYER) != (layer != nullptr)) {
        ReportScriptErrorNoArgs(layer ? kErrSaveVariableIntoLayer : kErrSaveLayerIntoVariable, kFatal);
        return -1;
    }
    bool isLayer = kind == SAVE_KIND_LAYER;
    size_t plainSize = 0;
    const uint8_t *plain =
        UnpackBody(record.body, record.size, isLayer,
                   isLayer ? kMaxLayerRecordPlain : kMaxVariableRecordPlain, fromMemory, s, &plainSize);
    if (!plain)
        return -1;
    if (isLayer) {
        if (!gLayerRecordHooks.restoreSnapshot ||
            gLayerRecordHooks.restoreSnapshot(layer, layerPath, plain, plainSize) != 0)
            return -1;
        // The load time is stamped only after a layer is restored.
        StampLoadTime();
        return 0;
    }
    int p = ArgPos(SAVE_VARIABLE);
    // Without a variable argument, variable 0 is used, at element 0 and not whole.
    uint32_t var = p ? (uint32_t)gDecodedArgs.gArgVarNumber[p] : 0;
    int64_t element = p ? gDecodedArgs.gArgElementIndex[p] : 0;
    int whole = p ? gDecodedArgs.gArgIsReference[p] : 0;
    return RestoreVariableData(var, whole, plain, plainSize, element, source, SLOT_SAVE_LOAD) == 0 ? 0 : -1;
}

int8_t CmdFreeSaveStreams(void)
{
    if (DecodeCommandArgs(SLOT_FREE_SAVE_STREAMS) != 0)
        return -1;
    FreeSaveStreams(-1);
    return 0;
}

int ResetSaveData(void)
{
    FreeSaveStreams(-1);
    FreeMemorySaves();
    FreeSaveScratch();
    // The buffers are freed and zeroed, so the next Room allocates them anew.
    for (LoadBuffer *b : {&sFileRecord, &sPlain}) {
        std::free(b->data);
        *b = LoadBuffer{};
    }
    return 0;
}
