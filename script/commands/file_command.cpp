// The file command (slot 20) and the file query (slot 21). The file command
// runs its parts in a fixed order, each only when its arguments are given:
// group loads, the layer save, folder creation, copy, delete and remove,
// shell open. Copying, deleting, making and removing folders and opening
// fail silently.
#include "script/commands/file_command.h"

#include <cstring>
#include <string>

#include "base/cp932.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "resources/memory_groups.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/commands/layer_arg_path.h"
#include "script/machine/variables.h"

SaveLayerImageFn gSaveLayerImageHook = nullptr;

namespace {

// An engine name with room for an extension.
struct NameText {
    char text[kArgTextSize + 8];
};

// Argument id as a name in normal form ("" when not given).
void TakeName(int id, NameText *out)
{
    BoundedCopyCp932(out->text, kArgTextSize, ArgText(id));
    NormalizeNameCp932(out->text);
}

int Native(const char *name, std::string *native) { return name[0] ? PlatNativePath(name, native) : -1; }

// ---- layer save --------------------------------------------------------------------------------

struct SaveFormat {
    const char *extension;
    int quality;  // default
    int lowest;
    int highest;
};
const SaveFormat kSaveFormats[] = {
    {nullptr, 0, 0, 0}, {".bmp", 0, 0, 0}, {".png", 5, 0, 9}, {".jpg", 90, 1, 100}, {".webp", 90, 0, 101},
};

// Ids 12 to 15 pick the format; of those set to 1 the last wins.
int ChosenFormat()
{
    int format = kSaveAsPng;
    static const int kIds[] = {12, 13, 14, 15};
    for (int i = 0; i < 4; i++) {
        if (ArgPos(kIds[i]) && ArgInt(kIds[i], 0) == 1)
            format = kSaveAsBmp + i;
    }
    return format;
}

int SaveQuality(int format)
{
    const SaveFormat &f = kSaveFormats[format];
    if (!ArgPos(9))
        return f.quality;
    int64_t q = ArgInt(9, f.quality);
    return (int)(q < f.lowest ? f.lowest : q > f.highest ? f.highest : q);
}

// The layer of ids 10 and 11 saved to the name (id 0). 0, or -1.
int SaveLayerStep(NameText *name)
{
    char path[kObjectPathMax];
    int isGroup = ResolveLayerArgPath(path, 10, 11);
    if (isGroup < 0)
        return -1;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, isGroup ? LookupGroup : LookupObject);
    if (!node || !node->payload) {
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(SLOT_FILE), path);
        return -1;
    }
    int format = ChosenFormat();
    const char *ext = kSaveFormats[format].extension;
    if (!EndsWithNoCase(name->text, ext)) {
        size_t n = std::strlen(name->text);
        BoundedCopyCp932(name->text + n, sizeof name->text - n, ext);
    }
    if (!gSaveLayerImageHook)
        return -1;
    return gSaveLayerImageHook(node, name->text, format, SaveQuality(format)) == 0 ? 0 : -1;
}

// ---- shell ---------------------------------------------------------------------------------------

// Opens the name through the desktop shell with the parameters of id 8 and,
// when wait is set, waits for the started process to end.
void ShellOpen(const char *name, int wait)
{
    std::string native, params;
    if (Native(name, &native) != 0)
        return;
    PlatCp932ToUtf8(ArgText(8), &params);
    int pid = 0;
    if (PlatShellOpen(native.c_str(), params.c_str(), wait ? &pid : nullptr) == 0 && pid > 0)
        PlatProcessWait(pid, PLAT_WAIT_INFINITE, nullptr);
}

}  // namespace

void CreateFolderPath(const char *path)
{
    std::string prefix, native;
    for (const char *p = path; *p; p = Cp932Next(p)) {
        if (*p != '\\' || p == path)
            continue;
        prefix.assign(path, (size_t)(p - path));
        if (PlatNativePath(prefix.c_str(), &native) == 0)
            PlatMakeDirectory(native.c_str());
    }
}

bool IsDirectory(const char *path)
{
    std::string native;
    return Native(path, &native) == 0 && PlatIsDirectory(native.c_str()) == 1;
}

int8_t FileCommandFromArgs(void)
{
    static NameText name, destination, folder;
    TakeName(0, &name);
    TakeName(1, &destination);
    TakeName(2, &folder);
    if (!EndsWithNoCase(folder.text, "\\")) {
        size_t n = std::strlen(folder.text);
        BoundedCopyCp932(folder.text + n, sizeof folder.text - n, "\\");
    }

    // Group numbers other than 1 to 4 name no group and are ignored.
    static const struct {
        int id;
        int resourceClass;
    } kGroupLoads[] = {{16, ResourceImage}, {17, ResourceSound}};
    for (const auto &load : kGroupLoads) {
        int64_t group = ArgInt(load.id, 0);
        if (group >= 1 && group <= kMemoryFileGroupCount &&
            LoadFileIntoMemoryGroup((int)group - 1, name.text, load.resourceClass) != 0 && gQuitRequested)
            return -1;
    }
    if (ArgPos(10) && SaveLayerStep(&name) != 0)
        return -1;

    std::string native, other;
    if (ArgPos(3))
        CreateFolderPath(folder.text);
    if (ArgPos(4) && Native(name.text, &native) == 0 && Native(destination.text, &other) == 0)
        PlatCopyFile(native.c_str(), other.c_str(), 0);
    if (ArgPos(5)) {
        if (ArgPos(0) && Native(name.text, &native) == 0)
            PlatDeleteFile(native.c_str());
        if (ArgPos(2) && Native(folder.text, &native) == 0)
            PlatRemoveDirectory(native.c_str());
    }
    if (ArgPos(6))
        ShellOpen(name.text, 0);
    else if (ArgPos(7) && name.text[0])
        ShellOpen(name.text, 1);
    return 0;
}

int8_t CmdFile(void)
{
    if (DecodeCommandArgs(SLOT_FILE) != 0)
        return -1;
    return FileCommandFromArgs();
}

namespace {

// The kinds of name a query takes: ids 0 to 3.
enum { kQueryFolder = 0, kQueryFile = 1, kQueryImage = 2, kQuerySound = 3 };

int64_t Exists(int kind, char *name)
{
    if (kind == kQueryFolder)
        return IsDirectory(name) ? 1 : 0;
    static const int kClasses[] = {0, ResourceAny, ResourceImage, ResourceSound};
    FileSourceRecord record = {};
    char found[kResourceNameMax];
    return ResolveResourceFile(&record, found, name, kClasses[kind]) == 0 ? 1 : 0;
}

int64_t FileSize(const char *name)
{
    std::string native;
    PlatStatInfo info;
    if (Native(name, &native) != 0 || PlatStat(native.c_str(), &info) != 0 || info.isDir)
        return 0;
    return info.size;
}

// The program that opens the named file, in code page 932, at most 260 bytes
// and without one trailing space; "" when there is none.
void AssociatedProgram(const char *name, char *out, size_t cap)
{
    out[0] = 0;
    std::string native, program, text;
    if (Native(name, &native) != 0 || PlatShellFindProgram(native.c_str(), &program) != 0 ||
        PlatUtf8ToCp932(program.c_str(), &text) != 0)
        return;
    BoundedCopyCp932(out, cap, text.c_str());
    size_t n = std::strlen(out);
    if (n && out[n - 1] == ' ')
        out[n - 1] = 0;
}

// 0, or -1 when the store ended the run (a number into a text element).
int8_t StoreNumber(uint32_t var, int64_t element, int64_t value)
{
    return SetNumberVarElement(var, element, value) == 0 || !gQuitRequested ? 0 : -1;
}

// A text answer: into a text element as it is, into a number element as 0.
int8_t StoreText(uint32_t var, int64_t element, const char *text)
{
    VariableRecord *v = GetVariableRecord(var);
    if (v && v->type == VAR_TEXT)
        return SetStringVarElement(var, element, text) == 0 || !gQuitRequested ? 0 : -1;
    return StoreNumber(var, element, 0);
}

}  // namespace

int8_t FileQueryFromArgs(void)
{
    int dest = ArgPos(7);
    if (!dest)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[dest];
    int64_t element = gDecodedArgs.gArgElementIndex[dest];
    int kind = -1;
    for (int id = kQuerySound; id >= kQueryFolder && kind < 0; id--) {
        if (ArgPos(id))
            kind = id;
    }
    static NameText name;
    name.text[0] = 0;
    if (kind >= 0)
        TakeName(kind, &name);

    if (ArgPos(4))
        return StoreNumber(var, element, kind >= 0 ? Exists(kind, name.text) : 0);
    if (ArgPos(5))
        return StoreNumber(var, element, kind == kQueryFile ? FileSize(name.text) : 0);
    if (ArgPos(6)) {
        char program[kResourceNameMax + 1];
        program[0] = 0;
        if (kind > kQueryFolder)
            AssociatedProgram(name.text, program, sizeof program);
        return StoreText(var, element, program);
    }
    return 0;
}

int8_t CmdFileQuery(void)
{
    if (DecodeCommandArgs(SLOT_FILE_QUERY) != 0)
        return -1;
    return FileQueryFromArgs();
}

void RegisterFileCommands(void)
{
    RegisterCommandHandler(SLOT_FILE, CmdFile);
    RegisterCommandHandler(SLOT_FILE_QUERY, CmdFileQuery);
}
