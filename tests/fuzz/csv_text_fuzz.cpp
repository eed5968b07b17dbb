// The CSV and text-line readers and the clipboard trim: whatever the bytes,
// every cell and line lies inside the input, fits its 4,096-byte buffer and
// keeps double-byte characters whole, and the load gives at least as many
// cells as the count (the load's extra cells are the blank lines).
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "script/commands/text_io_commands.h"
#include "tests/fuzz/fuzz_entry.h"

namespace {

struct Walk {
    const uint8_t *begin, *end;
    int64_t next;
    size_t cap;
    bool line;
};

// A piece must come in order, lie inside the input (a line is built in a
// buffer of its own), fit its buffer and not end on a lone lead byte: every
// piece ends at a character boundary of the input.
int Check(void *context, int64_t index, const char *text, size_t length)
{
    Walk *w = (Walk *)context;
    if (index != w->next++ || length > w->cap)
        std::abort();
    if (!w->line && length && ((const uint8_t *)text < w->begin || (const uint8_t *)text + length > w->end))
        std::abort();
    if (w->line && (length == 0 || text[length - 1] != '\r'))
        std::abort();
    size_t body = w->line ? length - 1 : length;
    size_t last = 0;
    for (size_t i = 0; i < body; i += IsCp932LeadByte((uint8_t)text[i]) && i + 1 < body ? 2 : 1)
        last = i;
    if (body && last == body - 1 && IsCp932LeadByte((uint8_t)text[last]))
        std::abort();  // a double-byte character cut in two
    return 0;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    const char *texts[] = {
        "a,b\r\nc\r\n\r\nd,e", "\"x,y\",z\r\n  5\r\n",      "a'b,c\nd,e\r'f,g",
        ",,\n\n\r\r\n",        "\x82\xA0,\x81\x2C\r\n\x82",
    };
    for (const char *t : texts)
        seeds->push_back(std::vector<uint8_t>(t, t + std::strlen(t)));
    std::string longCell = "x";
    for (int i = 0; i < 2200; i++)
        longCell += "\x82\xA0";
    seeds->push_back(std::vector<uint8_t>(longCell.begin(), longCell.end()));
}

}  // namespace

const FuzzEntry gFuzzEntry = {50000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The commands' form: the file with CR LF appended, in a buffer of
    // exactly that size.
    uint8_t *bytes = (uint8_t *)std::malloc(size + 2);
    if (!bytes)
        return 0;
    if (size)
        std::memcpy(bytes, data, size);
    bytes[size] = '\r';
    bytes[size + 1] = '\n';
    Walk cells = {bytes, bytes + size + 2, 0, kTextLineBufferSize - 1, false};
    int64_t loaded = WalkCsvCells(bytes, size + 2, Check, &cells);
    int64_t counted = CountCsvCells(bytes, size + 2);
    if (loaded != cells.next || counted > loaded || counted < 0)
        std::abort();
    Walk lines = {bytes, bytes + size + 2, 0, kTextLineBufferSize - 2 + 1, true};
    if (WalkTextLines(bytes, size + 2, Check, &lines) != lines.next)
        std::abort();
    std::free(bytes);

    char *exact = (char *)std::malloc(size ? size : 1);
    if (!exact)
        return 0;
    if (size)
        std::memcpy(exact, data, size);
    char out[kClipboardTextMax + 2];
    size_t n = TrimClipboardText(exact, size, out);
    if (n > kClipboardTextMax + 1 || out[n] != 0)
        std::abort();
    for (size_t i = 0; i < n; i += IsCp932LeadByte((uint8_t)out[i]) && i + 1 < n ? 2 : 1)
        if ((uint8_t)out[i] < 0x20)
            std::abort();
    std::free(exact);
    return 0;
}
