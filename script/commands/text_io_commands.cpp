// The clipboard, CSV, text file and registry read commands.
#include "script/commands/text_io_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "platform/clipboard.h"
#include "platform/registry.h"
#include "script/data_file.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"
#include "script/message_text.h"

namespace {

// Only space and tab count as blanks. CSV cells drop them before their first character, and the
// CSV count treats a line of nothing else as empty.
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// The bytes of one character at p (end excluded): a lead byte takes its
// follower when there is one.
size_t CharBytes(const uint8_t *p, const uint8_t *end) { return IsCp932LeadByte(*p) && p + 1 < end ? 2 : 1; }

// The longest prefix of text (length bytes) of at most cap bytes that does
// not cut a double-byte character in two.
size_t CutAtCharacter(const char *text, size_t length, size_t cap)
{
    // Text that already fits is returned whole without walking it.
    if (length <= cap)
        return length;
    const uint8_t *p = (const uint8_t *)text;
    size_t n = 0;
    // The walk goes one character at a time and stops before a character that would pass cap.
    // Example with cap 3: "ab" followed by a double-byte character gives n = 2, since 2 + 2 > 3.
    // The lead byte is never kept without its follower.
    while (n < length) {
        // The end passed is p + length, so a lead byte in the last position counts as one byte.
        size_t step = CharBytes(p + n, p + length);
        if (n + step > cap)
            break;
        n += step;
    }
    return n;
}

// A line end at p: its length (2 for CR LF), else 0.
size_t LineEndBytes(const uint8_t *p, const uint8_t *end)
{
    if (*p == '\n')
        return 1;
    // A CR followed by LF is one line end of two bytes. A CR at the end of the data, or before
    // anything else, is a line end on its own.
    if (*p == '\r')
        return p + 1 < end && p[1] == '\n' ? 2 : 1;
    return 0;
}

// Reads a resource named as scripts name files, with CR LF appended. 0 with
// *data (free()) and *size, or -1 after the lookup's report.
int ReadNamedFile(const char *scriptName, uint8_t **data, size_t *size)
{
    // The name is normalized in a copy, so the script's argument text is left as it was.
    std::string name(scriptName);
    NormalizeNameCp932(name.data());
    uint8_t *bytes = nullptr;
    uint32_t n = 0;
    // ReadDataSetFile reports its own failures; this function only passes them on as -1.
    if (ReadDataSetFile(name.c_str(), &bytes, &n) != 0)
        return -1;
    // Two bytes are added for CR LF, so the last line or cell always ends in a line end and the
    // walks emit it. Example: "a,b" becomes "a,b\r\n" and loads as the cells "a" and "b".
    uint8_t *grown = (uint8_t *)KtRealloc(bytes, (size_t)n + 2);
    // When the realloc fails, the original block is still owned here and is freed before the
    // report.
    if (!grown) {
        std::free(bytes);
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    grown[n] = '\r';
    grown[n + 1] = '\n';
    *data = grown;
    *size = (size_t)n + 2;
    return 0;
}

// The variable and element an argument names.
uint32_t ArgVar(int paramId) { return (uint32_t)gDecodedArgs.gArgVarNumber[ArgPos(paramId)]; }
int64_t ArgElement(int paramId) { return gDecodedArgs.gArgElementIndex[ArgPos(paramId)]; }

// A string array argument, or kErrAssignType for another variable.
VariableRecord *StringArrayArg(int paramId)
{
    // A variable number with no record gives nullptr without a report. A record of the wrong type
    // also gives nullptr, after the fatal report. Callers tell the two apart by gQuitRequested.
    VariableRecord *v = GetVariableRecord(ArgVar(paramId));
    if (v && (v->type != VAR_TEXT || !v->stringElements)) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return nullptr;
    }
    return v;
}

// The walk's context for storing cells or lines into one string array. It holds the variable
// number and how many indexes from 0 may be written.
struct ElementSink {
    uint32_t variable;
    int64_t limit;  // elements from 0 below this are stored
};

// This always returns 0, so the walk goes on past the limit. Pieces past the limit are dropped,
// but the walk still counts them. Example: limit 3 and 5 cells store elements 0 to 2, and the walk
// returns 5.
int StoreElement(void *context, int64_t index, const char *text, size_t length)
{
    const ElementSink *sink = (const ElementSink *)context;
    if (index < sink->limit)
        StoreStringElement(sink->variable, index, text, length);
    return 0;
}

// The registry roots as scripts write them (exact case).
const char *const kRegistryPrefixes[PLAT_HKEY_COUNT] = {
    "HKEY_CLASSES_ROOT\\",     "HKEY_CURRENT_USER\\",   "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

}  // namespace

// ---- CSV and text walks -------------------------------------------------------------

int64_t WalkCsvCells(const uint8_t *data, size_t size, TextPieceFn store, void *context)
{
    const uint8_t *end = data + size;
    const uint8_t *cellStart = data;
    int64_t k = 0;
    // doubleQuote is cleared at every line end. singleQuote is never cleared, so an apostrophe
    // stops comma splitting across lines until its partner. inCell records that a non-blank was
    // seen, so later blanks stay in the cell. commaSeen and lineEmpty decide what a line end
    // emits.
    int doubleQuote = 0, singleQuote = 0, inCell = 0, commaSeen = 0, lineEmpty = 1;
    // Each cell is cut to kTextLineBufferSize - 1 bytes at a character boundary. With store null
    // the walk only counts. k is raised even for the cell whose store stops the walk, so that cell
    // is counted.
    auto emit = [&](const uint8_t *from, const uint8_t *to) {
        size_t length = CutAtCharacter((const char *)from, (size_t)(to - from), kTextLineBufferSize - 1);
        int stop = store && store(context, k, (const char *)from, length);
        k++;
        return stop;
    };
    const uint8_t *p = data;
    while (p < end) {
        uint8_t c = *p;
        size_t lineEnd = LineEndBytes(p, end);
        if (lineEnd) {
            // A line that had a comma or a non-blank emits its pending cell, which may be empty:
            // "a,\r\n" gives "a" and "". A line of blanks emits one empty cell at p. Quotation
            // marks are not stripped from the text.
            if (commaSeen || !lineEmpty) {
                if (emit(cellStart, p))
                    return k;
            } else if (emit(p, p)) {
                return k;
            }
            p += lineEnd;
            cellStart = p;
            // singleQuote is not cleared here, unlike the other flags.
            doubleQuote = inCell = commaSeen = 0;
            lineEmpty = 1;
            continue;
        }
        // Each character is stepped over whole, so the second byte of a double-byte character is
        // never tested as a quote, blank or comma. A lead byte takes the next byte whatever it is,
        // so a CR or LF right after a lead byte does not end the line.
        size_t step = CharBytes(p, end);
        if (step == 1 && c == '"') {
            doubleQuote ^= 1;
            inCell = 1;
            lineEmpty = 0;
        } else if (step == 1 && c == '\'') {
            singleQuote ^= 1;
            inCell = 1;
            lineEmpty = 0;
        } else if (step == 1 && IsBlank(c)) {
            if (!inCell)
                cellStart = p + 1;
        } else if (step == 1 && c == ',' && !doubleQuote && !singleQuote) {
            // A comma inside either kind of quotation mark stays in the cell's text.
            if (emit(cellStart, p))
                return k;
            cellStart = p + 1;
            // lineEmpty is cleared, so a line end right after a comma emits the empty last cell
            // rather than an empty line's cell.
            commaSeen = 1;
            inCell = lineEmpty = 0;
        } else {
            inCell = 1;
            lineEmpty = 0;
        }
        p += step;
    }
    return k;
}

int64_t CountCsvCells(const uint8_t *data, size_t size)
{
    const uint8_t *end = data + size;
    int64_t count = 0;
    int doubleQuote = 0, singleQuote = 0, lineEmpty = 1;
    const uint8_t *p = data;
    while (p < end) {
        uint8_t c = *p;
        size_t lineEnd = LineEndBytes(p, end);
        if (lineEnd) {
            // The line end adds one cell only for a line with content. Example: "a,b\r\n" counts 1
            // for the comma and 1 for the line, giving 2.
            if (!lineEmpty)
                count++;
            p += lineEnd;
            // Quoting here follows WalkCsvCells: double quotes clear at a line end, an
            // apostrophe's effect carries on until its partner.
            doubleQuote = 0;
            lineEmpty = 1;
            continue;
        }
        size_t step = CharBytes(p, end);
        if (step == 1 && c == '"')
            doubleQuote ^= 1;
        else if (step == 1 && c == '\'')
            singleQuote ^= 1;
        else if (step == 1 && c == ',' && !doubleQuote && !singleQuote)
            count++;
        // Any byte other than a single-byte blank marks the line as having content, quotes and
        // commas included.
        if (step == 2 || !IsBlank(c))
            lineEmpty = 0;
        p += step;
    }
    return count;
}

int64_t WalkTextLines(const uint8_t *data, size_t size, TextPieceFn store, void *context)
{
    const uint8_t *end = data + size;
    // One stack buffer is reused for every line, so the text passed to store is valid only during
    // the call.
    char line[kTextLineBufferSize];
    int64_t k = 0;
    const uint8_t *p = data;
    // Example: a file holding "a" walks as "a\r\n" and gives one line, "a\r". A file already
    // ending in CR LF walks as "a\r\n\r\n" and gives "a\r" and "\r", two lines.
    while (p < end) {
        const uint8_t *start = p;
        size_t lineEnd = 0;
        // The line's text is scanned character by character up to its line end, whose length is
        // kept to step over afterwards.
        while (p < end && !(lineEnd = LineEndBytes(p, end)))
            p += CharBytes(p, end);
        // The text, cut to leave room for the CR and the terminator.
        size_t length = CutAtCharacter((const char *)start, (size_t)(p - start), kTextLineBufferSize - 2);
        std::memcpy(line, start, length);
        line[length] = '\r';
        // Stopping returns k + 1, so the line that stopped the walk is counted.
        if (store && store(context, k, line, length + 1))
            return k + 1;
        k++;
        p += lineEnd;
    }
    return k;
}

size_t TrimClipboardText(const char *text, size_t length, char *out)
{
    const uint8_t *p = (const uint8_t *)text;
    const uint8_t *end = p + length;
    size_t n = 0;
    // taken counts input bytes, dropped control bytes included. A double-byte character starting
    // at taken 1023 is copied whole, so out can reach 1025 bytes plus the terminator, which is why
    // out needs kClipboardTextMax + 2 bytes.
    for (size_t taken = 0; p < end && taken < kClipboardTextMax;) {
        size_t step = CharBytes(p, end);
        if (step == 2) {
            out[n++] = (char)p[0];
            out[n++] = (char)p[1];
        } else if (*p >= 0x20) {
            out[n++] = (char)*p;
        }
        taken += step;
        p += step;
    }
    out[n] = 0;
    return n;
}

// ---- clipboard ----------------------------------------------------------------------

int8_t ClipboardSetFromArgs(void)
{
    // Both arguments are needed. A missing one does nothing and still returns 0.
    if (!ArgPos(0) || !ArgPos(1))
        return 0;
    PlatClipboardSetText(ArgText(1));
    return 0;
}

int8_t ClipboardGetFromArgs(void)
{
    if (!ArgPos(0))
        return 0;
    std::string text;
    // A non-positive result from the platform read returns -1 and stores nothing.
    if (PlatClipboardGetText(&text) <= 0)
        return -1;
    // The buffer is sized by the rule TrimClipboardText states for out.
    char trimmed[kClipboardTextMax + 2];
    TrimClipboardText(text.data(), text.size(), trimmed);
    SetStringVarElement(ArgVar(0), ArgElement(0), trimmed);
    return 0;
}

// Each command decodes its arguments into gDecodedArgs first. The FromArgs handlers read only from
// there.
int8_t CmdClipboardSet(void)
{
    if (DecodeCommandArgs(SLOT_CLIPBOARD_SET) != 0)
        return -1;
    return ClipboardSetFromArgs();
}

int8_t CmdClipboardGet(void)
{
    if (DecodeCommandArgs(SLOT_CLIPBOARD_GET) != 0)
        return -1;
    return ClipboardGetFromArgs();
}

// ---- CSV ----------------------------------------------------------------------------

int8_t CsvLoadFromArgs(void)
{
    if (!ArgPos(0) || !ArgPos(1))
        return 0;
    // The destination is checked before the file is read, so a wrong variable type reads nothing.
    VariableRecord *v = StringArrayArg(1);
    if (!v)
        return gQuitRequested ? -1 : 0;
    uint8_t *data = nullptr;
    size_t size = 0;
    if (ReadNamedFile(ArgText(0), &data, &size) != 0)
        return -1;
    // Cells past the variable's element count are not stored. Elements past the last cell keep the
    // texts they had.
    ElementSink sink = {ArgVar(1), v->elementCount};
    WalkCsvCells(data, size, StoreElement, &sink);
    std::free(data);
    return 0;
}

int8_t CsvCountFromArgs(void)
{
    if (!ArgPos(0))
        return 0;
    uint8_t *data = nullptr;
    size_t size = 0;
    if (ReadNamedFile(ArgText(0), &data, &size) != 0)
        return -1;
    int64_t count = CountCsvCells(data, size);
    std::free(data);
    // Argument 2 is optional. A failed store returns -1 only when a quit has been requested.
    if (ArgPos(2) && SetNumberVarElement(ArgVar(2), ArgElement(2), count) != 0 && gQuitRequested)
        return -1;
    return 0;
}

int8_t CmdCsvLoad(void)
{
    if (DecodeCommandArgs(SLOT_CSV_LOAD) != 0)
        return -1;
    return CsvLoadFromArgs();
}

int8_t CmdCsvCount(void)
{
    if (DecodeCommandArgs(SLOT_CSV_COUNT) != 0)
        return -1;
    return CsvCountFromArgs();
}

// ---- text files ---------------------------------------------------------------------

int8_t ReadTextFileFromArgs(void)
{
    // Without argument 0 nothing is read, but the message clear at the end still runs.
    if (ArgPos(0)) {
        // Argument 1 is optional. Without it the file is still read, and nothing is stored.
        VariableRecord *v = ArgPos(1) ? StringArrayArg(1) : nullptr;
        if (ArgPos(1) && !v && gQuitRequested)
            return -1;
        uint8_t *data = nullptr;
        size_t size = 0;
        if (ReadNamedFile(ArgText(0), &data, &size) != 0)
            return -1;
        if (v) {
            uint32_t variable = ArgVar(1);
            // The line limit is the first dimension when the variable has dimensions, else its
            // element count.
            int64_t rows = v->dimensionCount > 0 ? (int64_t)v->dimensions[0] : v->elementCount;
            ElementSink sink = {variable, rows};
            // Lines while the first dimension has room, then the two empty
            // texts that end the list (where the variable still has elements).
            int64_t k = WalkTextLines(data, size, StoreElement, &sink);
            // Example: the text "a\r\nb" walks as two lines, "a\r" and "b\r". With rows 10,
            // elements 2 and 3 get the empty text. With 12 lines and rows 10, k is cut to 10 and
            // elements 10 and 11 are the ones emptied.
            if (k > rows)
                k = rows;
            StoreStringElement(variable, k, "", 0);
            StoreStringElement(variable, k + 1, "", 0);
        }
        std::free(data);
    }
    // Argument 2 defaults to 0. Only the value 1 clears the message text, and only when a message
    // text exists. needsClear is set before the clear is called.
    if (ArgInt(2, 0) == 1 && gMessageText) {
        gMessageText->needsClear = 1;
        ClearMessageText();
    }
    return 0;
}

int8_t CmdReadTextFile(void)
{
    if (DecodeCommandArgs(SLOT_READ_TEXT_FILE) != 0)
        return -1;
    return ReadTextFileFromArgs();
}

// ---- registry -----------------------------------------------------------------------

int ReadRegistryString(int root, const char *subKey, const char *valueName, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return -1;
    // The buffer is emptied first, so every failure leaves the empty text in it.
    buffer[0] = 0;
    std::string data;
    if (PlatRegistryRead(root, subKey, valueName, &data) != 0)
        return -1;
    // At most size - 1 bytes are kept, cut at a character boundary, which leaves room for the
    // terminator.
    size_t n = CutAtCharacter(data.data(), data.size(), size - 1);
    std::memcpy(buffer, data.data(), n);
    buffer[n] = 0;
    return 0;
}

int8_t RegistryReadFromArgs(void)
{
    std::string path(ArgText(0));
    // Slashes become backslashes, so a path written with "/" matches the prefixes.
    ReplaceCharCp932(path.data(), '/', '\\');
    int root = -1;
    size_t prefix = 0;
    // The roots are compared in table order and with exact case. The loop ends at the first match,
    // and prefix keeps that root's length. Example: "HKEY_USERS\x" gives root 3, prefix 11 and the
    // sub-key "x".
    for (int r = 0; r < PLAT_HKEY_COUNT && root < 0; r++) {
        prefix = std::strlen(kRegistryPrefixes[r]);
        if (path.compare(0, prefix, kRegistryPrefixes[r]) == 0)
            root = r;
    }
    // A path under no known root stores nothing, not even into argument 2.
    if (root < 0)
        return 0;
    char value[kRegistryValueMax + 1];
    // The read is made even when argument 2 is absent.
    int r = ReadRegistryString(root, path.c_str() + prefix, ArgText(1), value, sizeof value);
    if (!ArgPos(2))
        return 0;
    uint32_t variable = ArgVar(2);
    int64_t element = ArgElement(2);
    const VariableRecord *v = GetVariableRecord(variable);
    if (!v)
        return 0;
    // A text variable gets the value, or the empty text after a failed read. Any other variable is
    // written only on failure, with 0; a successful read leaves it as it was.
    if (v->type == VAR_TEXT)
        SetStringVarElement(variable, element, r == 0 ? value : "");
    else if (r != 0)
        SetNumberVarElement(variable, element, 0);
    return 0;
}

int8_t CmdRegistryRead(void)
{
    if (DecodeCommandArgs(SLOT_REGISTRY_READ) != 0)
        return -1;
    return RegistryReadFromArgs();
}

// Binds each slot to its command. The slot numbers come from the enum in the header.
void RegisterTextIoCommands(void)
{
    RegisterCommandHandler(SLOT_CLIPBOARD_SET, CmdClipboardSet);
    RegisterCommandHandler(SLOT_CLIPBOARD_GET, CmdClipboardGet);
    RegisterCommandHandler(SLOT_CSV_LOAD, CmdCsvLoad);
    RegisterCommandHandler(SLOT_CSV_COUNT, CmdCsvCount);
    RegisterCommandHandler(SLOT_REGISTRY_READ, CmdRegistryRead);
    RegisterCommandHandler(SLOT_READ_TEXT_FILE, CmdReadTextFile);
}
