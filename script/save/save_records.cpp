// Save records.
#include "script/save/save_records.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "base/bytes.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "resources/compression.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/system_values.h"
#include "script/machine/variables.h"

// Builds, measures and reads back the records that fill a slot's pending stream: a variable or
// layer record is a record header (kind byte, a 1 byte, a 16-bit variable number, then stored and
// plain size words) followed by a compressed payload, with variables compressed through the Snappy
// calls and layers through zlib at level 9. A group record nests one whole-variable record per
// member, and the bundle packs every memory save at zlib level 1. Callers size a stream with
// GetSaveRecordSize, SaveRecordRoom or GetGroupRecordSize, reserve it, then write, and the writers
// patch both size words once compression is done. Payloads are serialized into one shared scratch
// buffer, released by FreeSaveScratch. Layer snapshots come only through gLayerRecordHooks.
LayerRecordHooks gLayerRecordHooks;

namespace {

// "※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイルを読み込むと、
// 予期せぬ動作をおこなう恐れがあります。\r\n読み込みを強制的に中断します。"
const char kBadSaveFileBox[] =
    "\x81\xa6\x95\x73\x90\xb3\x83\x5a\x81\x5b\x83\x75\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x89\xc2\x94\x5c"
    "\x90\xab\x81\xa6\r\n\r\n[%s]\r\n\r\n\x82\xb1\x82\xcc\x82\xdc\x82\xdc\x82\xb1\x82\xcc\x83\x5a\x81\x5b\x83"
    "\x75\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x82\xc6\x81\x41\x97\x5c\x8a"
    "\xfa\x82\xb9\x82\xca\x93\xae\x8d\xec\x82\xf0\x82\xa8\x82\xb1\x82\xc8\x82\xa4\x8b\xb0\x82\xea\x82\xaa\x82"
    "\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42\r\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xf0\x8b\xad\x90\xa7\x93\x49"
    "\x82\xc9\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb7\x81\x42";
// "圧縮エラー."
const char kCompressErrorBox[] = "\x88\xb3\x8f\x6b\x83\x47\x83\x89\x81\x5b.";
// "メモリ不足です."
const char kNoMemoryBox[] = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7.";

// The declaration commands of the three types (named in error kErrSaveWrongType).
constexpr int kDeclareSlots[4] = {0, 50, 25, 92};

// One buffer shared by every record write: the serialized payload waits here before it is
// compressed into the stream. It only grows, and only FreeSaveScratch releases it.
uint8_t *sScratch;
size_t sScratchSize;

// Grows to 1 MiB or to size, whichever is larger, and never shrinks. For example, a request of
// 3,000,000 bytes against a 1 MiB buffer reallocates to 3,000,000 bytes. On a failed reallocation
// it returns null, and the old buffer and its size stay as they were.
uint8_t *Scratch(uint64_t size)
{
    if (size > sScratchSize) {
        size_t want = size < (1u << 20) ? (1u << 20) : (size_t)size;
        uint8_t *p = (uint8_t *)KtRealloc(sScratch, want);
        if (!p)
            return nullptr;
        sScratch = p;
        sScratchSize = want;
    }
    return sScratch;
}

// The text of an element; system values are read from the engine's state.
const char *ElementText(uint32_t variable, int64_t element)
{
    // Numbers below kFirstScriptVariable are system values. Their text lands in one static buffer,
    // so the pointer holds only until the next system-value read.
    if (variable < kFirstScriptVariable) {
        static char text[kTextBufferSize];
        GetSystemStringValue(variable, text, element);
        return text;
    }
    // A missing element reads as empty, so it counts 4 bytes and saves as length 0.
    const char *s = GetStringVarElement(variable, element);
    return s ? s : "";
}

// The data bytes of a SavedVariable.
uint64_t VariableDataSize(const VariableRecord *v, int64_t element, int whole, uint32_t variable)
{
    // One element is a 4-byte length plus its bytes for a text, 8 for an int or double, and 0 for
    // any other type. A whole variable is 8 bytes per element for numbers, or the sum over its
    // texts. For example, the texts "ab", "" and "xyz" give 6 + 4 + 7 = 17.
    if (!whole) {
        if (v->type == VAR_TEXT)
            return 4 + std::strlen(ElementText(variable, element));
        return v->type == VAR_INT || v->type == VAR_DOUBLE ? 8 : 0;
    }
    if (v->type == VAR_INT || v->type == VAR_DOUBLE)
        return 8 * (uint64_t)v->elementCount;
    uint64_t n = 0;
    for (int64_t k = 0; k < v->elementCount; k++)
        n += 4 + std::strlen(ElementText(variable, k));
    return n;
}

uint64_t VariableRecordSize(uint32_t variable, int64_t element, int whole, uint64_t *dataSize)
{
    const VariableRecord *v = GetVariableRecord(variable);
    *dataSize = 0;
    // An unknown variable measures 0 with dataSize 0, and GetSaveRecordSize passes that 0 on.
    if (!v)
        return 0;
    // Only whole writes carry dimension sizes. For example, a whole int variable of 2 dimensions
    // and 10 elements measures the header + 8 + 8 + 4 + 80 bytes.
    int d = whole ? v->dimensionCount : 0;
    *dataSize = VariableDataSize(v, element, whole, variable);
    // Header, type, dimension count, sizes, data size, data.
    return kRecordHeaderSize + 8 + 4 * (uint64_t)d + 4 + *dataSize;
}

// Writes a SavedVariable (its length is known to fit out).
size_t SerializeVariable(uint8_t *out, uint32_t variable, int whole, int64_t element, uint64_t dataSize)
{
    const VariableRecord *v = GetVariableRecord(variable);
    uint8_t *p = out;
    // The layout is type, dimension count, dimension sizes, data size and data, the order
    // RestoreVariableData reads back.
    StoreU32LE(p, v->type);
    int d = whole ? v->dimensionCount : 0;
    StoreU32LE(p + 4, (uint32_t)d);
    p += 8;
    for (int k = 0; k < d; k++, p += 4)
        StoreU32LE(p, v->dimensions[k]);
    StoreU32LE(p, (uint32_t)dataSize);
    p += 4;
    int64_t first = whole ? 0 : element;
    int64_t count = whole ? v->elementCount : 1;
    // A whole script variable of numbers is its storage as it is, on a
    // little-endian host.
    const void *numbers = v->type == VAR_INT ? (const void *)v->intElements : (const void *)v->floatElements;
    // The memcpy gives the same bytes the element loop would write, and it is taken only for whole
    // script variables whose number storage exists. Doubles are copied as raw host bytes on both
    // paths.
    if (std::endian::native == std::endian::little && whole && numbers && variable >= kFirstScriptVariable &&
        (v->type == VAR_INT || v->type == VAR_DOUBLE)) {
        std::memcpy(p, numbers, 8 * (size_t)count);
        return (size_t)(p - out) + 8 * (size_t)count;
    }
    // System variables and single elements go element by element through the getters.
    for (int64_t k = first; k < first + count; k++) {
        if (v->type == VAR_INT) {
            StoreU64LE(p, (uint64_t)GetIntVarElement(variable, k));
            p += 8;
        } else if (v->type == VAR_DOUBLE) {
            double x = GetDoubleVarElement(variable, k);
            std::memcpy(p, &x, 8);
            p += 8;
        } else if (v->type == VAR_TEXT) {
            const char *s = ElementText(variable, k);
            size_t len = std::strlen(s);
            // A text is stored as its 32-bit length and its bytes, with no terminating NUL.
            StoreU32LE(p, (uint32_t)len);
            std::memcpy(p + 4, s, len);
            p += 4 + len;
        }
    }
    return (size_t)(p - out);
}

// Compresses n bytes of src to dest (room bytes). The compressed length, or
// -1 after the compressor failed.
int64_t CompressPayload(int isLayer, const uint8_t *src, uint32_t n, uint8_t *dest, uint32_t room)
{
    // out starts as the room of dest, and each compressor replaces it with the compressed length.
    uint32_t out = room;
    if (isLayer) {
        if (UseZlibDll().Compress(dest, &out, src, n, 9) != ZLIB_OK)
            return -1;
    } else if (UseSnappyDll().KTSnp_Compress(src, n, dest, &out) != 0) {
        return -1;
    }
    return out;
}

uint64_t CompressedRoom(int isLayer, uint64_t n)
{
    // A length over 32 bits gives UINT64_MAX, which SaveRecordRoom passes through unchanged as a
    // size no stream can reserve.
    if (n > UINT32_MAX)
        return UINT64_MAX;
    return isLayer ? ZlibCompressRoom((uint32_t)n) : UseSnappyDll().KTSnp_CompressedLength((uint32_t)n);
}

// A record header with two sizes to patch; the offset of storedSize.
uint32_t BeginRecord(SaveStream *s, uint8_t kind, uint16_t variable)
{
    // Returns the offset of the stored-size word, 4 bytes past the record start. Both size words
    // are written as 0 and patched once the payload is compressed.
    uint32_t at = GetStreamPos(s) + 4;
    WriteStreamByte(s, kind);
    WriteStreamByte(s, 1);
    WriteStreamWord(s, variable);
    WriteStreamDword(s, 0);
    WriteStreamDword(s, 0);
    return at;
}

}  // namespace

// A layer measures 0 when there is no hook or the snapshot is empty; otherwise it is the header
// plus the uncompressed snapshot size. A variable measures its plain record size.
uint64_t GetSaveRecordSize(int isLayer, uint32_t variable, int64_t element, int whole,
                           const ObjectNode *layer)
{
    if (isLayer) {
        uint64_t n = gLayerRecordHooks.snapshotSize ? gLayerRecordHooks.snapshotSize(layer) : 0;
        return n ? kRecordHeaderSize + n : 0;
    }
    uint64_t dataSize;
    return VariableRecordSize(variable, element, whole, &dataSize);
}

// The worst-case compressed size of a record whose plain size is bodySize. A body shorter than the
// header needs room for the header alone.
uint64_t SaveRecordRoom(int isLayer, uint64_t bodySize)
{
    if (bodySize < kRecordHeaderSize)
        return kRecordHeaderSize;
    uint64_t room = CompressedRoom(isLayer, bodySize - kRecordHeaderSize);
    return room == UINT64_MAX ? room : kRecordHeaderSize + room;
}

// Never grows the stream: without reserved room for the header plus the worst case it returns -1
// and shows nothing. Every failure after BeginRecord sets the length back to start, so the stream
// keeps its earlier records. On success it returns the header plus the compressed length.
int64_t WriteCompressedVarRecord(SaveStream *s, int isLayer, uint32_t variable, int64_t element, int whole,
                                 const ObjectNode *layer, uint64_t bodySize)
{
    uint64_t payload = bodySize - kRecordHeaderSize;
    if (bodySize < kRecordHeaderSize || payload > UINT32_MAX)
        return -1;
    if (!isLayer) {
        uint64_t dataSize;
        // The data size is measured again here only to hold it to kMaxVariablePayload before
        // anything is written.
        VariableRecordSize(variable, element, whole, &dataSize);
        if (dataSize > kMaxVariablePayload) {
            ReportScriptError(kErrSaveVariableData, kFatal);
            return -1;
        }
    }
    uint64_t room = CompressedRoom(isLayer, payload);
    if ((uint64_t)s->capacity - s->length < kRecordHeaderSize + room)
        return -1;
    uint8_t *scratch = Scratch(payload);
    if (!scratch) {
        ShowMessageF("", kNoMemoryBox);
        return -1;
    }
    uint32_t start = GetStreamPos(s);
    uint32_t sizes =
        BeginRecord(s, isLayer ? SAVE_KIND_LAYER : SAVE_KIND_VARIABLE, isLayer ? 0 : (uint16_t)variable);
    if (isLayer) {
        // A missing or failing snapshot hook rolls the record back with no box.
        if (!gLayerRecordHooks.writeSnapshot || gLayerRecordHooks.writeSnapshot(layer, scratch) != 0) {
            s->length = start;
            return -1;
        }
    } else {
        uint64_t dataSize;
        VariableRecordSize(variable, element, whole, &dataSize);
        SerializeVariable(scratch, variable, whole, element, dataSize);
    }
    // Compresses straight into the stream just past the header, using the reserved worst-case room
    // as its limit.
    int64_t stored =
        CompressPayload(isLayer, scratch, (uint32_t)payload, s->buffer + s->length, (uint32_t)room);
    if (stored < 0) {
        s->length = start;
        ShowMessageF("", kCompressErrorBox);
        return -1;
    }
    // The compressed bytes already sit past the length, and this step counts them before the two
    // sizes are patched.
    s->length += (uint32_t)stored;
    PatchStreamDword(s, sizes, (uint32_t)stored);
    PatchStreamDword(s, sizes + 4, (uint32_t)payload);
    return (int64_t)(kRecordHeaderSize + stored);
}

// The script variables of a group, in number order.
static std::vector<uint32_t> GroupMembers(int type, int category)
{
    // Scans every script variable on each call, so the sizing and the writing of a group see the
    // same members only while no variable changes between the two calls.
    std::vector<uint32_t> members;
    for (uint32_t n = kFirstScriptVariable; n < gVariableCount; n++) {
        const VariableRecord *v = GetVariableRecord(n);
        if (v && v->type == type && v->category == category)
            members.push_back(n);
    }
    return members;
}

// Returns the sum of the members' plain record sizes. *room is the group header plus each member's
// worst case, the reservation WriteGroupRecord needs.
uint64_t GetGroupRecordSize(int type, int category, uint64_t *room)
{
    uint64_t plain = 0;
    *room = kRecordHeaderSize;
    for (uint32_t n : GroupMembers(type, category)) {
        uint64_t size = GetSaveRecordSize(0, n, 0, 1, nullptr);
        plain += size;
        *room += SaveRecordRoom(0, size);
    }
    return plain;
}

// The group's stored size is the sum of its nested records' full lengths (header and compressed
// payload), and its plain size is the sum of their plain sizes. Any member failure removes the
// whole group. An empty group is a bare header with both sizes 0.
int64_t WriteGroupRecord(SaveStream *s, int type, int category)
{
    uint32_t start = GetStreamPos(s);
    uint32_t sizes = BeginRecord(s, SAVE_KIND_GROUP, 0);
    uint64_t stored = 0, plain = 0;
    for (uint32_t n : GroupMembers(type, category)) {
        uint64_t size = GetSaveRecordSize(0, n, 0, 1, nullptr);
        int64_t body = WriteCompressedVarRecord(s, 0, n, 0, 1, nullptr, size);
        if (body < 0) {
            s->length = start;
            return -1;
        }
        stored += (uint64_t)body;
        plain += size;
    }
    // Checked after writing, so a group too large for 32-bit size words is removed again.
    if (stored > UINT32_MAX || plain > UINT32_MAX) {
        s->length = start;
        ReportScriptError(kErrSaveVariableData, kFatal);
        return -1;
    }
    PatchStreamDword(s, sizes, (uint32_t)stored);
    PatchStreamDword(s, sizes + 4, (uint32_t)plain);
    return (int64_t)(kRecordHeaderSize + stored);
}

// The Snappy path first requires the length stated in the stream to equal plainSize. Both paths
// refuse output of any other length and show a box.
int UncompressSaveRecord(const uint8_t *src, uint32_t storedSize, uint8_t *dest, uint32_t plainSize,
                         int zlibFlag)
{
    uint32_t out = plainSize;
    if (zlibFlag) {
        if (UseZlibDll().Decompress(dest, &out, src, storedSize) != ZLIB_OK || out != plainSize) {
            ShowMessageF(nullptr, "Uncompress Error.");
            return -1;
        }
        return 0;
    }
    uint32_t stated = 0;
    if (UseSnappyDll().KTSnp_UncompressedLength(src, storedSize, &stated) != 0 || stated != plainSize ||
        UseSnappyDll().KTSnp_Uncompress(src, storedSize, dest, &out) != 0 || out != plainSize) {
        ShowMessageF(nullptr, "Snp Uncompress Error.");
        return -1;
    }
    return 0;
}

// An unknown variable or an out-of-range element returns -1 with no report. A variable that is not
// a text reports kErrAssignType.
int SetStringElement(uint32_t variable, int64_t element, const char *text, size_t length)
{
    const VariableRecord *v = GetVariableRecord(variable);
    if (!v || element < 0 || element >= v->elementCount)
        return -1;
    if (v->type != VAR_TEXT) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return -1;
    }
    return StoreStringElement(variable, element, text, length);
}

// Checks the type, the dimension count, the data size limit, the data bounds, the dimension match
// and the element range, in that order, before storing anything. A type mismatch with a stored
// type of 1-3 reports kErrSaveWrongType with the declaration command of the variable's own type.
// Any other stored type is an internal record error.
int RestoreVariableData(uint32_t variable, int whole, const uint8_t *payload, size_t size, int64_t element,
                        const char *sourceName, int slot)
{
    const VariableRecord *v = GetVariableRecord(variable);
    if (!v) {
        ReportScriptErrorNoArgs(kErrVariableNumber, kFatal);
        return -1;
    }
    ByteReader r(payload, size);
    uint32_t type = r.U32(), dims = r.U32();
    if (r.Failed()) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    if (type != v->type) {
        if (type < 1 || type > 3)
            ReportScriptErrorNoArgs(kErrRecordInternal, kFatal);
        else
            ReportScriptError(kErrSaveWrongType, kFatal, CommandNameOf(slot),
                              CommandNameOf(kDeclareSlots[v->type]));
        return -1;
    }
    if (dims > kMaxDimensions) {
        ReportScriptErrorNoArgs(kErrRecordInternal, kFatal);
        return -1;
    }
    uint32_t sizes[kMaxDimensions];
    for (uint32_t k = 0; k < dims; k++)
        sizes[k] = r.U32();
    uint32_t dataSize = r.U32();
    if (r.Failed()) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    // The size limit comes before the bounds: a record that claims more than
    // any variable may hold is refused as too large, whatever follows it.
    if (dataSize > kMaxVariablePayload) {
        ReportScriptErrorNoArgs(kErrSaveVariableData, kFatal);
        return -1;
    }
    if (dataSize > r.Remaining()) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    if ((whole && (int)dims != v->dimensionCount) || (!whole && dims != 0)) {
        ReportScriptErrorNoArgs(kErrSaveDimensionCount, kFatal);
        return -1;
    }
    for (uint32_t k = 0; whole && k < dims; k++) {
        if (sizes[k] != v->dimensions[k]) {
            ReportScriptErrorNoArgs(kErrSaveDimensionSize, kFatal);
            return -1;
        }
    }
    int64_t first = whole ? 0 : element;
    int64_t count = whole ? v->elementCount : 1;
    // A whole variable with no elements also fails here, because first is 0 and elementCount is 0.
    if (first < 0 || first >= v->elementCount) {
        ReportScriptErrorNoArgs(kErrSaveVariableData, kFatal);
        return -1;
    }
    const uint8_t *data = r.ReadSpan(dataSize);
    if (v->type == VAR_INT || v->type == VAR_DOUBLE) {
        // For example, a whole int variable of 10 elements needs a data size of exactly 80.
        if ((uint64_t)dataSize != 8 * (uint64_t)count) {
            ReportScriptErrorNoArgs(kErrSaveVariableData, kFatal);
            return -1;
        }
        void *to = v->type == VAR_INT ? (void *)(v->intElements + first) : (void *)(v->floatElements + first);
        if (to && dataSize)
            std::memcpy(to, data, dataSize);
        return 0;
    }
    ByteReader texts(data, dataSize);
    // Texts are stored one element at a time, so a damaged later text leaves the earlier elements
    // already stored.
    for (int64_t k = first; k < first + count; k++) {
        uint32_t len = texts.U32();
        if (texts.Failed()) {
            ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
            return -1;
        }
        if (len > kMaxSavedTextLength) {
            ShowMessageF("", kBadSaveFileBox, sourceName ? sourceName : "");
            return -1;
        }
        const uint8_t *bytes = texts.ReadSpan(len);
        if (!bytes) {
            ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
            return -1;
        }
        // A NUL inside the saved bytes ends the text, as the element store
        // of a terminated text would.
        const void *nul = std::memchr(bytes, 0, len);
        size_t n = nul ? (size_t)((const uint8_t *)nul - bytes) : len;
        if (SetStringElement(variable, k, (const char *)bytes, n) != 0)
            return -1;
    }
    return 0;
}

// ---- the memory-save bundle ---------------------------------------------------------------

int PackSaveBundle(void)
{
    // Lives in slot kBundleSlot's stream as one record with variable number 0. For each memory
    // save it holds a length word, a stored-size word and the zlib bytes. For example, memory
    // saves of 0 and 100 bytes give plain = 8 + 108 = 116.
    SaveStream *s = &gSaveStreams[kBundleSlot - 1];
    uint64_t room = kRecordHeaderSize, plain = 0, scratch = 0;
    for (const SaveStream &m : gMemorySaves) {
        uint64_t bound = m.length ? ZlibCompressRoom(m.length) : 0;
        room += 8 + bound;
        plain += 8 + (uint64_t)m.length;
        if (bound > scratch)
            scratch = bound;
    }
    // Setting the length to 0 drops whatever record the slot was holding. On any failure the
    // stream is freed.
    s->length = 0;
    if (room > UINT32_MAX || plain > UINT32_MAX || ReserveSaveStream(s, room) != 0) {
        FreeSaveStream(s);
        ShowMessageF("", kNoMemoryBox);
        return -1;
    }
    uint32_t sizes = BeginRecord(s, SAVE_KIND_VARIABLE, 0);
    // The plain size is known before compression and is patched at once. The stored size is
    // patched after the loop.
    PatchStreamDword(s, sizes + 4, (uint32_t)plain);
    uint64_t stored = 0;
    for (const SaveStream &m : gMemorySaves) {
        uint32_t length = m.length, out = 0;
        uint32_t at = GetStreamPos(s);
        WriteStreamDword(s, length);
        WriteStreamDword(s, 0);
        if (length) {
            // Each memory save may use all the capacity left in the stream.
            out = (uint32_t)(s->capacity - s->length);
            if (UseZlibDll().Compress(s->buffer + s->length, &out, m.buffer, length, 1) != ZLIB_OK) {
                FreeSaveStream(s);
                ShowMessageF("", kCompressErrorBox);
                return -1;
            }
            s->length += out;
            PatchStreamDword(s, at + 4, out);
        }
        stored += 8 + (uint64_t)out;
    }
    PatchStreamDword(s, sizes, (uint32_t)stored);
    return 0;
}

int LoadMemorySaveBundle(const uint8_t *body, size_t size)
{
    // Skips the kind, flag and variable bytes, then reads the stored size. The plain size that
    // follows is read past and not used.
    ByteReader r(body, size);
    r.Skip(4);
    uint32_t storedSize = r.U32();
    r.U32();
    if (r.Failed() || storedSize > r.Remaining()) {
        ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
        return -1;
    }
    // Every length is checked against the record before a save changes.
    ByteReader data(body + kRecordHeaderSize, storedSize);
    struct Entry {
        uint32_t length, stored;
        const uint8_t *bytes;
    };
    static Entry entries[kMemorySaveCount];
    for (Entry &e : entries) {
        e.length = data.U32();
        e.stored = data.U32();
        // An empty memory save has no stored bytes, matching what PackSaveBundle writes.
        e.bytes = e.length ? data.ReadSpan(e.stored) : nullptr;
        if (data.Failed() || !ZlibCanInflateTo(e.stored, e.length)) {
            ReportScriptErrorNoArgs(kErrSaveDamaged, kFatal);
            return -1;
        }
    }
    // Inflated into new buffers first, so a failure changes no save.
    static SaveStream fresh[kMemorySaveCount];
    for (int i = 0; i < kMemorySaveCount; i++) {
        const Entry &e = entries[i];
        fresh[i] = SaveStream{};
        if (!e.length)
            continue;
        uint32_t out = e.length;
        if (ReserveSaveStream(&fresh[i], e.length) != 0 ||
            UseZlibDll().Decompress(fresh[i].buffer, &out, e.bytes, e.stored) != ZLIB_OK || out != e.length) {
            for (int k = 0; k <= i; k++)
                FreeSaveStream(&fresh[k]);
            ShowMessageF(nullptr, "Load Error.");
            return -1;
        }
        fresh[i].length = e.length;
    }
    // The old memory saves are freed only after every save has inflated. The fresh streams'
    // buffers then pass to gMemorySaves, and fresh is reset without freeing on the next call.
    FreeMemorySaves();
    for (int i = 0; i < kMemorySaveCount; i++)
        gMemorySaves[i] = fresh[i];
    return 0;
}

// Resets the size too, so the next Scratch call allocates anew.
void FreeSaveScratch(void)
{
    std::free(sScratch);
    sScratch = nullptr;
    sScratchSize = 0;
}
