// Reading UTF-8 sources into code page 932.
#include "tools/ktasm/source_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>

namespace {

// The length of the UTF-8 sequence at s[i] and its code point, or 0 when the
// bytes there are no well-formed sequence (overlong forms and surrogates
// included).
size_t Utf8Sequence(const std::string &s, size_t i, uint32_t *cp)
{
    uint8_t c = (uint8_t)s[i];
    size_t n;
    uint32_t v, min;
    // ASCII returns at once; lead bytes 110xxxxx, 1110xxxx and 11110xxx choose lengths 2, 3 and 4,
    // and a stray continuation byte or anything from 0xF8 up falls to the final else.
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80,
        // so the overlong form is refused by the range check below.
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed instead of being read past
    // the end.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; k++) {
        uint8_t b = (uint8_t)s[i + k];
        if ((b & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

bool IsUtf8WithNonAscii(const std::string &s)
{
    bool nonAscii = false;
    uint32_t cp;
    for (size_t i = 0; i < s.size();) {
        size_t n = Utf8Sequence(s, i, &cp);
        if (n == 0)
            return false;
        // Pure ASCII returns false: it reads the same in both encodings, so the caller leaves it
        // untouched.
        nonAscii = nonAscii || n > 1;
        i += n;
    }
    return nonAscii;
}

}  // namespace

int SourceToCp932(const std::string &file, std::string *text, std::string *error)
{
    const std::string &s = *text;
    // A byte-order mark forces conversion even of ASCII text and is skipped so it never reaches
    // the output.
    size_t start = s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (start == 0 && !IsUtf8WithNonAscii(s))
        return 0;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1) {
        *error = file + ": UTF-8 cannot be converted to code page 932 on this system";
        return -1;
    }
    std::string out;
    out.reserve(s.size());
    int line = 1, column = 1;
    int rc = 0;
    for (size_t i = start; i < s.size();) {
        uint32_t cp = 0;
        size_t n = Utf8Sequence(s, i, &cp);
        if (n == 0) {
            *error = file + ":" + std::to_string(line) + ":" + std::to_string(column) +
                ": a byte that is not UTF-8 in a file that begins as UTF-8";
            rc = -1;
            break;
        }
        // ASCII bytes are copied as they are; each multi-byte character goes through iconv on its
        // own, so a failure can be reported at its own line and column.
        if (n == 1) {
            out += s[i];
        } else {
            char in[4], conv[8];
            for (size_t k = 0; k < n; k++)
                in[k] = s[i + k];
            char *ip = in, *op = conv;
            size_t inLeft = n, outLeft = sizeof conv;
            if (iconv(cd, &ip, &inLeft, &op, &outLeft) == (size_t)-1) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", (unsigned)cp);
                *error = file + ":" + std::to_string(line) + ":" + std::to_string(column) +
                    ": the character " + s.substr(i, n) + " (" + hex + ") has no code page 932 form";
                rc = -1;
                break;
            }
            // Only the bytes iconv wrote are appended, sizeof conv minus the room it left.
            out.append(conv, sizeof conv - outLeft);
        }
        // Columns count characters, not bytes: a three-byte character moves the column by one.
        if (s[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
        i += n;
    }
    // The converter is closed on both paths, and *text is replaced only on success, so after an
    // error the caller still holds the original bytes.
    iconv_close(cd);
    if (rc == 0)
        *text = std::move(out);
    return rc;
}
