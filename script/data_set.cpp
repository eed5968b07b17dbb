// Loading the compiled data set.
#include "script/data_set.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/bytes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "script/machine/assignment.h"
#include "script/machine/command_table.h"
#include "script/data_file.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/system_values.h"
#include "script/machine/variables.h"

CommandInfoTables gCommandInfo;
const char *gErrnoTexts[37];
ScriptRecord **gScripts;
char **gScriptNames;
uint32_t *gScriptValues;
uint32_t gScriptCount;
uint8_t *gVariableDefinitions;
uint32_t gVariableDefinitionsSize;

// Owns the command file's bytes. Command names, argument names and gErrnoTexts point into them, so
// they are kept until FreeCommandInfo.
static uint8_t *sCommandFile;
// Owns the error text file's bytes, which the texts of gErrorTextTable point into.
static uint8_t *sErrorTextFile;
// One shared empty text for table entries that have no text of their own. The free paths skip it.
static char sEmptyText[1] = "";

static const char kErrorTextPath[] = "ktbin\\kte.kbn";
static const char kCommandPath[] = "ktbin\\ktc.kbn";
static const char kVariableTablePath[] = "ktbin\\ktt.kbn";
static const char kScriptListPath[] = "ktbin\\ktt_list.kbn";
static const char kDefinitionsPath[] = "ktbin\\ktv.kbn";

// A file whose counts or texts do not fit its size.
static int Damaged(const char *path)
{
    ReportError(kErrFileRead, kFatal, path);
    return 1;
}

// ---- error texts -------------------------------------------------------------------

int LoadErrorTexts(void)
{
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kErrorTextPath, &data, &size) != 0)
        return 1;
    // The table is emptied before parsing, so no entry points into a file about to be freed.
    for (auto &e : gErrorTextTable) {
        e.code = 0;
        e.text = sEmptyText;
    }
    gErrorTextCount = 0;
    ByteReader r(data, size);
    // Header: 8 bytes skipped, the entry count, then 4 more bytes skipped. Each entry is a 32-bit
    // code followed by a terminated text.
    r.Skip(8);
    uint32_t count = r.U32();
    r.Skip(4);
    // Every entry takes at least five bytes; a larger count cannot be true.
    if (r.Failed() || count > r.Remaining() / 5) {
        std::free(data);
        return Damaged(kErrorTextPath);
    }
    // Every entry is still checked, but only the first 256 are put into the table.
    uint32_t kept = count < 256 ? count : 256;  // entries past the table are not used
    for (uint32_t i = 0; i < count; i++) {
        uint32_t code = r.U32();
        size_t start = r.Position();
        // The text is only skipped; the table entry points at it in place inside data.
        if (r.ReadCString((std::string *)nullptr, size) < 0) {
            // A damaged entry empties the table again, since entries already set point into data,
            // which is freed next.
            for (auto &e : gErrorTextTable) {
                e.code = 0;
                e.text = sEmptyText;
            }
            std::free(data);
            return Damaged(kErrorTextPath);
        }
        if (i < kept) {
            gErrorTextTable[i].code = code;
            gErrorTextTable[i].text = (char *)data + start;
        }
    }
    gErrorTextCount = (int)kept;
    // The old file is freed only now, once no table entry points into it.
    std::free(sErrorTextFile);
    sErrorTextFile = data;
    return 0;
}

// ---- command list --------------------------------------------------------------------

static void FreeCommandInfo(void)
{
    // Names point into sCommandFile, so only the per-command arrays are freed one by one. The null
    // checks let this run on tables that are only partly built.
    for (uint32_t i = 0; i < gCommandInfo.count; i++) {
        if (gCommandInfo.argNames)
            std::free((void *)gCommandInfo.argNames[i]);
        if (gCommandInfo.argKinds)
            std::free((void *)gCommandInfo.argKinds[i]);
        if (gCommandInfo.argRules)
            std::free((void *)gCommandInfo.argRules[i]);
    }
    std::free((void *)gCommandInfo.names);
    std::free((void *)gCommandInfo.argNames);
    std::free((void *)gCommandInfo.argKinds);
    std::free((void *)gCommandInfo.argRules);
    std::free(gCommandInfo.argCounts);
    // Zeroing leaves count 0 and null arrays, so a later free does nothing.
    gCommandInfo = CommandInfoTables{};
    std::memset(gErrnoTexts, 0, sizeof gErrnoTexts);
    std::free(sCommandFile);
    sCommandFile = nullptr;
}

int LoadCommandTable(void)
{
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kCommandPath, &data, &size) != 0)
        return 1;
    // The old tables are dropped before parsing, so a damaged file leaves no command information
    // at all.
    FreeCommandInfo();
    sCommandFile = data;
    ByteReader r(data, size);
    r.Skip(8);
    uint32_t count = r.U32();
    r.Skip(4);
    // An entry takes at least two bytes (an empty name's terminator and its count).
    if (r.Failed() || count > r.Remaining() / 2) {
        FreeCommandInfo();
        return Damaged(kCommandPath);
    }
    gCommandInfo.count = count;
    // A count of 0 still allocates one slot, so that a null result always means out of memory.
    gCommandInfo.names = (const char **)KtCalloc(count ? count : 1, sizeof(char *));
    gCommandInfo.argNames = (const char ***)KtCalloc(count ? count : 1, sizeof(char **));
    gCommandInfo.argKinds = (const uint8_t **)KtCalloc(count ? count : 1, sizeof(uint8_t *));
    gCommandInfo.argRules = (const uint8_t **)KtCalloc(count ? count : 1, sizeof(uint8_t *));
    gCommandInfo.argCounts = (uint8_t *)KtCalloc(count ? count : 1, 1);
    if (!gCommandInfo.names || !gCommandInfo.argNames || !gCommandInfo.argKinds || !gCommandInfo.argRules ||
        !gCommandInfo.argCounts) {
        FreeCommandInfo();
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return 1;
    }
    for (uint32_t i = 0; i < count; i++) {
        // The name points into the file's bytes, which sCommandFile keeps alive.
        gCommandInfo.names[i] = (const char *)data + r.Position();
        if (r.ReadCString((std::string *)nullptr, size) < 0)
            break;
        // The command's argument count is one byte, so a command has at most 255 arguments. Each
        // argument is a terminated name, a kind byte and a rule byte.
        uint8_t a = r.U8();
        const char **names = (const char **)KtCalloc(a ? a : 1, sizeof(char *));
        uint8_t *kinds = (uint8_t *)KtCalloc(a ? a : 1, 1);
        uint8_t *rules = (uint8_t *)KtCalloc(a ? a : 1, 1);
        gCommandInfo.argNames[i] = names;
        gCommandInfo.argKinds[i] = kinds;
        gCommandInfo.argRules[i] = rules;
        if (!names || !kinds || !rules) {
            FreeCommandInfo();
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return 1;
        }
        gCommandInfo.argCounts[i] = a;
        for (uint32_t k = 0; k < a && !r.Failed(); k++) {
            names[k] = (const char *)data + r.Position();
            r.ReadCString((std::string *)nullptr, size);
            kinds[k] = r.U8();
            rules[k] = r.U8();
        }
    }
    // The 37 errno texts and then the key variable map follow the last command.
    for (int i = 0; i < 37 && !r.Failed(); i++) {
        gErrnoTexts[i] = (const char *)data + r.Position();
        r.ReadCString((std::string *)nullptr, size);
    }
    r.ReadBytes(gKeyVariableMap, sizeof gKeyVariableMap);
    if (r.Failed()) {
        FreeCommandInfo();
        return Damaged(kCommandPath);
    }
    // Handlers are registered and the table installed only once the whole file has parsed.
    RegisterVariableCommands();
    InstallCommandTable();
    return 0;
}

// ---- variable table ----------------------------------------------------------------------

int LoadVariableTableFile(void)
{
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kVariableTablePath, &data, &size) != 0)
        return 1;
    ByteReader r(data, size);
    // Header: 4 bytes skipped, then the version, the highest variable number and a value kept in
    // gVariableTableValue.
    r.Skip(4);
    uint32_t version = r.U32();
    uint32_t highest = r.U32();
    uint32_t value = r.U32();
    // Only the header is needed, so the file is freed before it is checked.
    std::free(data);
    if (r.Failed())
        return Damaged(kVariableTablePath);
    if (version != kDataSetVersion) {
        ReportErrorNoArgs(kErrTextTableVersion, kFatal);
        return -1;
    }
    // Variable numbers are 16-bit wherever scripts name them.
    if (highest > kMaxVariableNumber)
        return Damaged(kVariableTablePath);
    FreeVariables();
    // Numbers 0 to highest each get a zeroed record. Example: highest 99 gives 100 records.
    gVariables = (VariableRecord **)KtCalloc(highest + 1, sizeof(VariableRecord *));
    if (!gVariables) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    gVariableCount = highest + 1;
    for (uint32_t i = 0; i <= highest; i++) {
        gVariables[i] = (VariableRecord *)KtCalloc(1, sizeof(VariableRecord));
        if (!gVariables[i]) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return -1;
        }
    }
    gVariableTableValue = value;
    return 0;
}

// ---- script list ------------------------------------------------------------------------

static void FreeScriptList(void)
{
    // The script records go first, then each name except the shared empty text.
    FreeScripts();
    if (gScriptNames) {
        for (uint32_t i = 0; i < gScriptCount; i++) {
            if (gScriptNames[i] != sEmptyText)
                std::free(gScriptNames[i]);
        }
    }
    std::free(gScriptNames);
    std::free(gScriptValues);
    std::free(gScripts);
    gScriptNames = nullptr;
    gScriptValues = nullptr;
    gScripts = nullptr;
    gScriptCount = 0;
}

int AllocScriptRecordTable(void)
{
    // The table is sized by gScriptCount, which must be set before the call.
    gScripts = (ScriptRecord **)KtCalloc(gScriptCount ? gScriptCount : 1, sizeof(ScriptRecord *));
    if (!gScripts) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    return 0;
}

// The error location: the running task's script and the line of its
// current instruction.
static int ScriptErrorLocation(const char **file, int *line)
{
    TaskObject *t = gCurrentTask;
    // Without a running task, a list, or a script number in range, no location is given.
    if (!t || !gScriptNames || t->scriptNumber >= gScriptCount)
        return 0;
    *file = gScriptNames[t->scriptNumber];
    *line = 1;
    ScriptRecord *s = gScripts ? gScripts[t->scriptNumber] : nullptr;
    // The line is 1 when the script has no line table or the pc is past its instructions.
    if (s && s->lineTable && gCurrentPc < (uint32_t)s->instructionCount)
        *line = (int)s->lineTable[gCurrentPc];
    return 1;
}

int LoadScriptList(void)
{
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kScriptListPath, &data, &size) != 0)
        return 1;
    FreeScriptList();
    ByteReader r(data, size);
    r.Skip(8);
    uint32_t count = r.U32();
    // A record takes at least 28 bytes; script numbers are 16-bit.
    if (r.Failed() || count > r.Remaining() / 28 || count > 65536) {
        std::free(data);
        return Damaged(kScriptListPath);
    }
    gScriptCount = count;
    if (AllocScriptRecordTable() < 0) {
        std::free(data);
        gScriptCount = 0;
        return 1;
    }
    gScriptNames = (char **)KtCalloc(count ? count : 1, sizeof(char *));
    gScriptValues = (uint32_t *)KtCalloc(count ? count : 1, sizeof(uint32_t));
    if (!gScriptNames || !gScriptValues) {
        std::free(data);
        FreeScriptList();
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return 1;
    }
    // Script numbers that no record names keep the shared empty text.
    for (uint32_t i = 0; i < count; i++)
        gScriptNames[i] = sEmptyText;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t k = r.U32();
        uint32_t length = r.U32();
        const uint8_t *name = r.ReadSpan(length);
        r.Skip(16);
        uint32_t value = r.U32();
        if (r.Failed()) {
            std::free(data);
            FreeScriptList();
            return Damaged(kScriptListPath);
        }
        // The record's script number must lie below the count, since it indexes the name table.
        if (k >= count) {
            std::free(data);
            FreeScriptList();
            ReportErrorNoArgs(kErrScriptNumber, kFatal);
            return 1;
        }
        char *copy = (char *)KtMalloc((size_t)length + 1);
        if (!copy) {
            std::free(data);
            FreeScriptList();
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return 1;
        }
        std::memcpy(copy, name, length);
        copy[length] = 0;
        // When two records name the same script number, the later name replaces the earlier one,
        // which is freed.
        if (gScriptNames[k] != sEmptyText)
            std::free(gScriptNames[k]);
        gScriptNames[k] = copy;
        // Values are stored by record position i, while names are stored by script number k.
        gScriptValues[i] = value;
    }
    std::free(data);
    // The error location hook is installed only after a complete list is loaded.
    gErrorLocationHook = ScriptErrorLocation;
    return 0;
}

// ---- variable definitions -----------------------------------------------------------------

struct DefinitionView {
    uint8_t scope;
    uint8_t category;
    uint16_t script;
    uint16_t variable;
    uint8_t type;
    uint8_t dimensionCount;
    uint32_t dimensions[kMaxDimensions];
    int64_t intValue;
    double floatValue;
    const uint8_t *code;
    uint16_t codeLength;
};

// Reads the next definition; -1 when it does not fit the file.
static int ReadDefinition(ByteReader &r, DefinitionView *d)
{
    // Layout: scope, category, script number (16 bits), variable number (16 bits), type, dimension
    // count, one 32-bit size per dimension, then the initial value. That value is an int64 for
    // integers, a double for doubles, or a 16-bit length and expression code for texts.
    d->scope = r.U8();
    d->category = r.U8();
    d->script = r.U16();
    d->variable = r.U16();
    d->type = r.U8();
    d->dimensionCount = r.U8();
    if (r.Failed() || d->dimensionCount > kMaxDimensions)
        return -1;
    // Dimension slots past the count are zeroed, so a record copied from the view never keeps
    // sizes from an earlier definition.
    std::memset(d->dimensions, 0, sizeof d->dimensions);
    for (int i = 0; i < d->dimensionCount; i++)
        d->dimensions[i] = r.U32();
    d->code = nullptr;
    d->codeLength = 0;
    if (d->type == VAR_INT) {
        d->intValue = r.I64();
    } else if (d->type == VAR_DOUBLE) {
        d->floatValue = r.F64();
    } else if (d->type == VAR_TEXT) {
        d->codeLength = r.U16();
        d->code = r.ReadSpan(d->codeLength);
    }
    return r.Failed() ? -1 : 0;
}

static uint16_t DefinitionCount(ByteReader &r)
{
    // Header: 8 bytes skipped, then a 16-bit definition count.
    r.Skip(8);
    return r.U16();
}

int LoadVariableDefinitions(void)
{
    uint8_t *data;
    uint32_t size;
    if (ReadDataSetFile(kDefinitionsPath, &data, &size) != 0)
        return 1;
    // Every record is checked here, so later walks need no checks of their own.
    ByteReader r(data, size);
    uint16_t count = DefinitionCount(r);
    DefinitionView d;
    bool damaged = r.Failed();
    // Every record is read before the file is kept. A damaged file is dropped and the definitions
    // loaded before stay.
    for (uint32_t i = 0; i < count && !damaged; i++)
        damaged = ReadDefinition(r, &d) < 0;
    if (damaged) {
        std::free(data);
        return Damaged(kDefinitionsPath);
    }
    std::free(gVariableDefinitions);
    gVariableDefinitions = data;
    gVariableDefinitionsSize = size;
    return 0;
}

static int ApplyDefinition(const DefinitionView &d, char *scratch)
{
    // The variable's record must exist; WalkDefinitions checks this before calling.
    VariableRecord *v = gVariables[d.variable];
    // The shape version is raised once for each definition applied.
    gVariableShapeVersion++;
    v->category = d.category;
    v->type = d.type;
    v->dimensionCount = (int8_t)d.dimensionCount;
    std::memcpy(v->dimensions, d.dimensions, sizeof v->dimensions);
    switch (d.type) {
    case VAR_INT: return AllocIntElements(d.variable, d.intValue);
    case VAR_DOUBLE: return AllocFloatElements(d.variable, d.floatValue);
    case VAR_TEXT: {
        // A text's initial value is its expression, evaluated into scratch. A report during
        // evaluation fails the definition.
        uint32_t n = EvalExprToString(scratch, d.code, d.codeLength);
        if (ExprLastReported())
            return -1;
        return AllocStringElements(d.variable, scratch, n);
    }
    default: return 0;
    }
}

// Walks the definitions; select decides which are applied.
template <typename Select>
static int WalkDefinitions(Select select)
{
    // With no definitions loaded, nothing is applied and this succeeds.
    if (!gVariableDefinitions)
        return 0;
    // One scratch buffer serves every text definition in the walk.
    char *scratch = (char *)KtMalloc(kTextBufferSize);
    if (!scratch) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    ByteReader r(gVariableDefinitions, gVariableDefinitionsSize);
    uint16_t count = DefinitionCount(r);
    DefinitionView d;
    int result = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (ReadDefinition(r, &d) < 0)
            break;
        // The variable check runs for every definition, also those select passes over. A number
        // outside the table stops the walk with kErrVariableCount.
        if (d.variable >= gVariableCount || !gVariables || !gVariables[d.variable]) {
            ReportErrorNoArgs(kErrVariableCount, kFatal);
            result = -1;
            break;
        }
        if (select(d) && ApplyDefinition(d, scratch) < 0) {
            result = -1;
            break;
        }
    }
    std::free(scratch);
    return result;
}

int InitScriptVariables(int scriptNumber)
{
    // -1 applies the definitions of scope 1 and 3. A script number applies the scope 2 definitions
    // of that script. Example: 4 applies scope 2 definitions whose script is 4.
    return WalkDefinitions([scriptNumber](const DefinitionView &d) {
        if (scriptNumber == -1)
            return d.scope == 1 || d.scope == 3;
        return d.scope == 2 && d.script == scriptNumber;
    });
}

int ResetVariablesByCategory(int scope, uint32_t intMask, uint32_t floatMask, uint32_t textMask)
{
    return WalkDefinitions([=](const DefinitionView &d) {
        // Only a scope of -1 resets anything, and only scope 1 definitions with categories 1 to
        // 32.
        if (scope != -1 || d.scope != 1 || d.category < 1 || d.category > 32)
            return false;
        uint32_t mask = d.type == VAR_INT ? intMask
            : d.type == VAR_DOUBLE        ? floatMask
            : d.type == VAR_TEXT          ? textMask
                                          : 0;
        // Bit category - 1 of the mask for the definition's type selects it. Example: an integer
        // of category 3 is reset when intMask has bit 2 (value 4) set.
        return ((mask >> (d.category - 1)) & 1) != 0;
    });
}

// ---- the whole set ------------------------------------------------------------------------

int LoadScriptDataSet(void)
{
    // The expression and assignment tables are built only when they are still empty.
    if (!gExprOpcodes[0])
        InitExprMachineTables();
    if (!gAssignOps[0])
        InstallAssignOps();
    InstallCoreSystemValues();
    // The loads run in order and stop at the first failure. The variable table and the definitions
    // must both be loaded before InitScriptVariables(-1) applies them.
    if (LoadErrorTexts() != 0 || LoadCommandTable() != 0 || LoadVariableTableFile() != 0 ||
        LoadScriptList() != 0 || LoadVariableDefinitions() != 0 || InitScriptVariables(-1) != 0 ||
        LoadLabelTable() != 0)
        return 1;
    // 12 is the length of "SYSTEM_START".
    int32_t label = FindLabelByName("SYSTEM_START", 12);
    if (label < 0) {
        ReportError(kErrLabelMissing, kFatal, "SYSTEM_START");
        return 1;
    }
    const LabelRecord *l = gLabels[label];
    // The SYSTEM task must already be in the task tree. Without it, or without its payload, this
    // returns -1 without a report.
    ObjectNode *node = gTaskRoot ? FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject) : nullptr;
    if (!node || !node->payload)
        return -1;
    TaskObject *task = (TaskObject *)node->payload;
    task->scriptNumber = l->scriptNumber;
    // LoadScriptFile must return exactly 1, and the script must be entered, before the label's pc
    // can be checked against the script's instructions.
    if (LoadScriptFile(l->scriptNumber) != 1 || EnterScript(task, l->scriptNumber) != 0)
        return 1;
    // A label whose pc lies past the script's instructions is reported as a missing label.
    if (l->pc >= (uint32_t)gScripts[l->scriptNumber]->instructionCount) {
        ReportError(kErrLabelMissing, kFatal, "SYSTEM_START");
        return 1;
    }
    task->pc = l->pc;
    task->blockDepth = l->blockDepth;
    task->loopDepth = l->loopDepth;
    return 0;
}

void FreeScriptDataSet(void)
{
    FreeLabels();
    FreeScriptList();
    FreeCommandInfo();
    FreeVariables();
    std::free(gVariableDefinitions);
    gVariableDefinitions = nullptr;
    gVariableDefinitionsSize = 0;
    // The texts become null here, not the shared empty text that the loader uses.
    for (auto &e : gErrorTextTable) {
        e.code = 0;
        e.text = nullptr;
    }
    gErrorTextCount = 0;
    std::free(sErrorTextFile);
    sErrorTextFile = nullptr;
    // The hook is cleared only when it is still the one LoadScriptList installed.
    if (gErrorLocationHook == ScriptErrorLocation)
        gErrorLocationHook = nullptr;
}
