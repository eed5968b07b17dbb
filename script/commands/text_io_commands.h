// Text between the outside world and string variables: the clipboard
// (slots 5, 6), CSV files (7, 8), text files read line by line (98) and
// string values of the registry store (78). CSV and text files are
// resources: a loose file, a pack entry, a compiler file or a memory group,
// named as scripts name files (ASCII letters lower-cased, "/" made "\").
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    SLOT_CLIPBOARD_SET = 5,
    SLOT_CLIPBOARD_GET = 6,
    SLOT_CSV_LOAD = 7,
    SLOT_CSV_COUNT = 8,
    SLOT_REGISTRY_READ = 78,
    SLOT_READ_TEXT_FILE = 98,
};

// Cells and lines are built in buffers of this size, terminator included (a
// line also keeps room for its CR): longer ones are cut at a character
// boundary, the rest up to the end of the cell or line dropped.
constexpr size_t kTextLineBufferSize = 4096;
// The clipboard's text is taken to this many bytes (a double-byte
// character that starts inside is taken whole).
constexpr size_t kClipboardTextMax = 1024;
// Registry values are read to this many bytes, then terminated.
constexpr size_t kRegistryValueMax = 1023;

// Called for each cell or line in order, from index 0; the text is not
// terminated. A non-zero return stops the walk.
typedef int (*TextPieceFn)(void *context, int64_t index, const char *text, size_t length);

// Walks CSV bytes (the file with CR LF appended) by the loading rules: a
// comma outside quotation marks (double, or single: an apostrophe stops the
// splitting up to its partner, across lines) ends a cell; every line end
// ends one, an empty cell for a line of blanks; blanks before a cell's first
// character are dropped. Returns the number of cells.
int64_t WalkCsvCells(const uint8_t *data, size_t size, TextPieceFn store, void *context);
// The counting rules: each comma outside quotation marks counts a cell, each
// line end one more when its line is not all blanks (so a blank line, which
// the load fills with an empty cell, counts nothing).
int64_t CountCsvCells(const uint8_t *data, size_t size);
// Walks text bytes (the file with CR LF appended) line by line: CR LF, a lone
// CR or a lone LF ends a line; each line is passed with one CR at its end.
// Returns the number of lines.
int64_t WalkTextLines(const uint8_t *data, size_t size, TextPieceFn store, void *context);

// The clipboard's text as the get command stores it: at most
// kClipboardTextMax bytes (a double-byte character whose lead byte is among
// them taken whole), every byte below 0x20 that is not the second byte of a
// double-byte character dropped. Returns the length written into out
// (kClipboardTextMax + 2 bytes at least).
size_t TrimClipboardText(const char *text, size_t length, char *out);

int8_t CmdClipboardSet(void);
int8_t CmdClipboardGet(void);
int8_t CmdCsvLoad(void);
int8_t CmdCsvCount(void);
int8_t CmdReadTextFile(void);
int8_t CmdRegistryRead(void);
// The handlers on arguments already in gDecodedArgs (tests).
int8_t ClipboardSetFromArgs(void);
int8_t ClipboardGetFromArgs(void);
int8_t CsvLoadFromArgs(void);
int8_t CsvCountFromArgs(void);
int8_t ReadTextFileFromArgs(void);
int8_t RegistryReadFromArgs(void);

// Reads the string value of a key under a root (0 success, -1 no key, no
// value, or a store that cannot be read); the buffer holds the value cut to
// size - 1 bytes at a character boundary and terminated, or the empty text.
int ReadRegistryString(int root, const char *subKey, const char *valueName, char *buffer, size_t size);

// Puts the handlers of slots 5 to 8, 78 and 98 into the command table.
void RegisterTextIoCommands(void);
