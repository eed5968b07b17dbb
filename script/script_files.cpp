// Loading compiled scripts and the label table.
#include "script/script_files.h"

#include "script/machine/compiled_statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/hash.h"
#include "core/errors.h"
#include "resources/descramble.h"
#include "script/data_file.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/machine/variables.h"

// Loads each compiled script once into a ScriptRecord kept in gScripts, and loads the label table
// that resolves label names. LoadScriptFile checks the header, descrambles the four sections and
// points each instruction at its 12-byte argument records and its command handler. It then turns
// goto and gosub arguments whose label is a constant text into label indexes through
// FindLabelByName; while no label table is loaded, none is resolved. EnterScript copies a loaded
// record's table pointers into a task, and FreeScripts and FreeLabels release both.
LabelRecord **gLabels;
uint32_t gLabelCount;
// For each top byte of a name's hash, the label index where FindLabelByName starts its search;
// entry 0 is forced to 0 on load.
uint32_t gLabelBuckets[256];

enum { kSlotGoto = 42, kSlotGosub = 43 };

// Frees everything the record owns and zeroes it; instructionWords and data point inside fileData
// and go with it. The zeroed record stays in gScripts, so the failure paths set loadFailed after
// calling this.
static void FreeScriptRecord(ScriptRecord *s)
{
    if (!s)
        return;
    FreeCompiledStatements(s);
    if (s->handlerArrays) {
        std::free(s->handlerArrays->entries[0]);
        std::free(s->handlerArrays->entries[1]);
        std::free(s->handlerArrays);
    }
    std::free(s->extraWords);
    std::free(s->argCounts);
    std::free(s->argRecords);
    std::free(s->lineTable);
    std::free(s->fileData);
    std::memset(s, 0, sizeof *s);
}

// Refuses a damaged script file: the record stays empty.
static int RefuseScript(ScriptRecord *s, const char *path)
{
    FreeScriptRecord(s);
    s->loadFailed = 1;
    ReportError(kErrFileRead, kFatal, path);
    // Returns 0, LoadScriptFile's failure result, so the loader can return it directly.
    return 0;
}

static void Descramble(uint8_t *p, uint32_t n)
{
    // Each section is XORed with the 4-byte key starting from its own first byte, since i restarts
    // at 0 on every call.
    for (uint32_t i = 0; i < n; i++)
        p[i] ^= gScriptSectionKey[i & 3];
}

// The label an argument record names by a constant text, or -1.
static int32_t ConstantLabel(const ScriptRecord *s, const ArgumentRecord *rec)
{
    // Offset is checked first, then length against the room after it, so offset + length can never
    // wrap.
    if (rec->offset > s->dataSize || rec->length > s->dataSize - rec->offset)
        return -1;
    char text[kTextBufferSize];
    // Cleared before evaluating so that a label text built from a variable is left unresolved, as
    // is one whose evaluation failed.
    gLabelVariableUsed = 0;
    uint32_t n = EvalExprToString(text, s->data + rec->offset, rec->length);
    if (gLabelVariableUsed || ExprLastFailed())
        return -1;
    return FindLabelByName(text, n);
}

int LoadScriptFile(uint16_t n)
{
    char path[32];
    std::snprintf(path, sizeof path, "ktbin\\ktt%05u.kbn", (unsigned)n);
    if (!gScripts || n >= gScriptCount) {
        ReportErrorNoArgs(kErrScriptNumber, kFatal);
        return 0;
    }
    // An existing record is never reloaded: a failed load keeps returning 0 until FreeScripts
    // clears the entry.
    if (gScripts[n])
        return gScripts[n]->instructionCount > 0 ? 1 : 0;
    ScriptRecord *s = (ScriptRecord *)KtCalloc(1, sizeof(ScriptRecord));
    if (!s) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return 0;
    }
    // Stored before the file is read, so a missing or refused file leaves an empty record behind
    // and is not tried again.
    gScripts[n] = s;
    uint8_t *file;
    uint32_t size;
    if (ReadDataSetFile(path, &file, &size) != 0) {
        s->loadFailed = 1;
        return 0;
    }
    s->fileData = file;
    if (!gDescrambleTablesBuilt)
        InitDescrambleTables();

    ByteReader r(file, size);
    r.Skip(8);
    uint32_t count = r.U32();
    uint32_t sizes[4];
    for (auto &z : sizes)
        z = r.U32();
    // Summed in 64 bits so four large section sizes cannot wrap past the check against the file
    // size; count words of 4 bytes must fit in the instruction section and count u32 lines in the
    // line section.
    uint64_t total = (uint64_t)kScriptHeaderSize + sizes[0] + sizes[1] + sizes[2] + sizes[3];
    // The argument records that follow the instructions must lie on whole words.
    if (r.Failed() || count == 0 || total > size || (uint64_t)count * 4 > sizes[0] || sizes[0] % 4 != 0 ||
        (uint64_t)count * 4 > sizes[3])
        return RefuseScript(s, path);
    // The sections lie back to back after the 32-byte header: instructions, argument records,
    // data, lines; each is descrambled in place.
    uint8_t *sections[4];
    sections[0] = file + kScriptHeaderSize;
    for (int i = 1; i < 4; i++)
        sections[i] = sections[i - 1] + sizes[i - 1];
    for (int i = 0; i < 4; i++)
        Descramble(sections[i], sizes[i]);
    s->instructionWords = sections[0];

    // All five tables have one entry per instruction; they are checked together below, and
    // FreeScriptRecord frees whichever were made.
    s->handlerArrays = (HandlerArrayPair *)KtCalloc(1, sizeof(HandlerArrayPair));
    s->extraWords = (uint16_t *)KtCalloc(count, sizeof(uint16_t));
    s->argCounts = (uint8_t *)KtCalloc(count, 1);
    s->argRecords = (ArgumentRecord **)KtCalloc(count, sizeof(ArgumentRecord *));
    s->lineTable = (uint32_t *)KtCalloc(count, sizeof(uint32_t));
    if (s->handlerArrays) {
        s->handlerArrays->entries[0] = (CommandHandler *)KtCalloc(count, sizeof(CommandHandler));
        s->handlerArrays->entries[1] = (CommandHandler *)KtCalloc(count, sizeof(CommandHandler));
    }
    if (!s->handlerArrays || !s->handlerArrays->entries[0] || !s->handlerArrays->entries[1] ||
        !s->extraWords || !s->argCounts || !s->argRecords || !s->lineTable) {
        FreeScriptRecord(s);
        s->loadFailed = 1;
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return 0;
    }
    s->data = sections[2];
    s->dataSize = sizes[2];
    // The line section follows a data section of any length: copied so that
    // the lines are whole aligned words.
    for (uint32_t k = 0; k < count; k++)
        s->lineTable[k] = LoadU32LE(sections[3] + 4 * k);

    // Bind every instruction and check what binding needs.
    uint64_t recordBytes = 0;
    // Argument records are packed in instruction order: with argc 2 then 1, instruction 0 uses
    // bytes 0-23 of the argument section and instruction 1 uses bytes 24-35. A bad opcode, more
    // than 99 arguments, records past the section or a goto with no argument refuses the whole
    // script; goto needs one because its first record is rewritten below.
    for (uint32_t k = 0; k < count; k++) {
        const uint8_t *w = sections[0] + 4 * k;
        uint8_t opcode = w[0], argc = w[1];
        if (opcode >= kCommandSlotCount || argc > kMaxInstructionArgs ||
            recordBytes + 12u * argc > sizes[1] || (opcode == kSlotGoto && argc < 1))
            return RefuseScript(s, path);
        s->argRecords[k] = (ArgumentRecord *)(sections[1] + recordBytes);
        recordBytes += 12u * argc;
        // Every instruction first runs PauseThenDispatch from entries[0]; entries[1] holds its
        // command, or CmdUnassigned for an empty table slot.
        s->handlerArrays->entries[0][k] = PauseThenDispatch;
        s->handlerArrays->entries[1][k] = gCommandTable[opcode] ? gCommandTable[opcode] : CmdUnassigned;
        s->argCounts[k] = argc;
        s->extraWords[k] = LoadU16LE(w + 2);
    }
    if (!gExprOpcodes[0])
        InitExprMachineTables();
    // Constant label texts are evaluated between InstallExprOpcodes(0) and InstallExprOpcodes(1);
    // the expression tables are built first when gExprOpcodes is still empty.
    InstallExprOpcodes(0);
    for (uint32_t k = 0; k < count; k++) {
        uint8_t opcode = sections[0][4 * k];
        ArgumentRecord *recs = s->argRecords[k];
        // A resolved goto keeps the label index in its first record's length: label 5 becomes
        // 0x10000005.
        if (opcode == kSlotGoto) {
            int32_t label = ConstantLabel(s, &recs[0]);
            if (label >= 0)
                recs[0].length = kResolvedLabelMark + (uint32_t)label;
        } else if (opcode == kSlotGosub) {
            // For gosub, every argument with paramId 0 has bytes 2-3 (exprType and assignOp)
            // zeroed, then set to the label index when that is a constant from 1 to 65535.
            for (int a = 0; a < s->argCounts[k]; a++) {
                if (recs[a].paramId != 0)
                    continue;
                uint8_t *bytes = (uint8_t *)&recs[a];
                StoreU16LE(bytes + 2, 0);
                int32_t label = ConstantLabel(s, &recs[a]);
                if (label > 0 && label <= 0xFFFF)
                    StoreU16LE(bytes + 2, (uint16_t)label);
            }
        }
    }
    InstallExprOpcodes(1);
    // Set only once binding has succeeded, and this count is what later calls to LoadScriptFile
    // and EnterScript test; variables and compiled statements are built after it.
    s->instructionCount = (int32_t)count;
    InitScriptVariables(n);
    BuildCompiledStatements(s);
    return 1;
}

int EnterScript(TaskObject *task, uint16_t n)
{
    // The task gets pointers into the record, so they stay valid only until FreeScripts frees it.
    if (!task || !gScripts || n >= gScriptCount || !gScripts[n] || gScripts[n]->instructionCount <= 0)
        return -1;
    const ScriptRecord *s = gScripts[n];
    task->scriptNumber = n;
    task->handlerArrays = s->handlerArrays;
    task->extraWords = s->extraWords;
    task->argCounts = s->argCounts;
    task->argRecords = s->argRecords;
    task->data = s->data;
    task->lineTable = s->lineTable;
    return 0;
}

uint32_t ScriptDataSize(uint16_t n)
{
    if (!gScripts || n >= gScriptCount || !gScripts[n])
        return 0;
    return gScripts[n]->dataSize;
}

void FreeScripts(void)
{
    if (!gScripts)
        return;
    // The gScripts array itself stays; each entry is freed and nulled so the next LoadScriptFile
    // loads it afresh.
    for (uint32_t i = 0; i < gScriptCount; i++) {
        FreeScriptRecord(gScripts[i]);
        std::free(gScripts[i]);
        gScripts[i] = nullptr;
    }
}

// ---- labels ---------------------------------------------------------------------------

void FreeLabels(void)
{
    if (gLabels) {
        for (uint32_t i = 0; i < gLabelCount; i++) {
            // Entries can be null after a load that stopped part way.
            if (gLabels[i])
                std::free(gLabels[i]->name);
            std::free(gLabels[i]);
        }
    }
    std::free(gLabels);
    gLabels = nullptr;
    gLabelCount = 0;
    std::memset(gLabelBuckets, 0, sizeof gLabelBuckets);
}

int LoadLabelTable(void)
{
    static const char kPath[] = "ktbin\\ktl.kbn";
    uint8_t *data;
    uint32_t size;
    // An unreadable file returns 1 and leaves the current table in place.
    if (ReadDataSetFile(kPath, &data, &size) != 0)
        return 1;
    // From here on, the old table is gone even if the new one is refused.
    FreeLabels();
    ByteReader r(data, size);
    r.Skip(8);
    uint32_t count = r.U32();
    uint32_t buckets[256];
    for (auto &b : buckets)
        b = r.U32();
    // A label entry takes at least 13 bytes.
    if (r.Failed() || count > r.Remaining() / 13) {
        std::free(data);
        ReportError(kErrFileRead, kFatal, kPath);
        return 1;
    }
    // At least one slot, so an empty table still leaves gLabels non-null and a search simply finds
    // nothing.
    gLabels = (LabelRecord **)KtCalloc(count ? count : 1, sizeof(LabelRecord *));
    if (!gLabels) {
        std::free(data);
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return 1;
    }
    gLabelCount = count;
    for (uint32_t i = 0; i < count; i++) {
        LabelRecord *l = (LabelRecord *)KtCalloc(1, sizeof(LabelRecord));
        gLabels[i] = l;
        uint8_t n = r.U8();
        // A null span leaves the copy as an empty string.
        const uint8_t *name = r.ReadSpan(n);
        char *copy = (char *)KtMalloc((size_t)n + 1);
        if (!l || !copy) {
            std::free(copy);
            std::free(data);
            FreeLabels();
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return 1;
        }
        l->name = copy;
        if (name)
            std::memcpy(copy, name, n);
        copy[name ? n : 0] = 0;
        l->hash = r.U32();
        l->pc = r.U32();
        l->scriptNumber = r.U16();
        l->blockDepth = r.I8();
        l->loopDepth = r.I8();
        if (r.Failed()) {
            std::free(data);
            FreeLabels();
            ReportError(kErrFileRead, kFatal, kPath);
            return 1;
        }
    }
    // The bucket starts are installed only after every entry has been read; bucket 0 always starts
    // at the first label.
    std::memcpy(gLabelBuckets, buckets, sizeof buckets);
    gLabelBuckets[0] = 0;
    // The names were copied, so the file buffer can be freed.
    std::free(data);
    return 0;
}

int32_t FindLabelByName(const char *name, uint32_t length)
{
    if (!gLabels || !name)
        return -1;
    // The hash's top byte picks the starting index: a hash 0x3Axxxxxx starts at
    // gLabelBuckets[0x3A]. The scan then runs to the end of the table, not just the bucket,
    // comparing hash, length and bytes; labels before the start index are never examined.
    uint32_t h = MurmurHash2(name, length, 0);
    uint32_t i = gLabelBuckets[h >> 24];
    for (; i < gLabelCount; i++) {
        const LabelRecord *l = gLabels[i];
        if (l->hash == h && std::strlen(l->name) == length && std::memcmp(l->name, name, length) == 0)
            return (int32_t)i;
    }
    return -1;
}
