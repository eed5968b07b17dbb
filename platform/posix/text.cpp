// Code page 932 <-> UTF-8 / UTF-16 through iconv. Conversion never stops at a
// bad character: it writes a replacement, steps over the offending bytes and
// goes on, so that the caller always gets well-formed text.
#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

// One conversion descriptor per direction and thread: iconv_t keeps shift
// state and must not be shared between threads.
struct TextConverter {
    iconv_t cd = (iconv_t)-1;
    ~TextConverter()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
};

static iconv_t GetConverter(TextConverter *slot, const char *to, const char *from)
{
    if (slot->cd == (iconv_t)-1)
        slot->cd = iconv_open(to, from);
    else
        iconv(slot->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return slot->cd;
}

static int IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

static int IsCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Bytes to skip over a CP932 character that iconv refused.
static size_t Cp932BadLength(const char *p, size_t left)
{
    if (left >= 2 && IsCp932Lead((unsigned char)p[0]) && IsCp932Trail((unsigned char)p[1]))
        return 2;
    return 1;
}

// Bytes to skip over a UTF-8 sequence that iconv refused: a whole character
// with no CP932 equivalent, or the longest start of a sequence that a bad or
// missing byte cut short, so that each broken character gives one "?".
static size_t Utf8BadLength(const char *p, size_t left)
{
    unsigned char c = (unsigned char)p[0];
    size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    size_t len = 1;
    while (len < n && len < left && ((unsigned char)p[len] & 0xC0) == 0x80)
        len++;
    return len;
}

// Runs the conversion over the whole input. replacement/badLength describe
// what to write and how far to skip when the input holds a character that
// cannot be converted. Returns 0, or -1 when a replacement was written.
static int Convert(iconv_t cd, const char *in, size_t inLen, std::string *out, const char *replacement,
                   size_t replacementLen, size_t (*badLength)(const char *, size_t))
{
    out->clear();
    if (cd == (iconv_t)-1) {
        out->append(replacement, replacementLen);
        return -1;
    }
    int replaced = 0;
    char buf[1024];
    char *src = (char *)in;
    size_t left = inLen;
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof(buf);
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out->append(buf, (size_t)(dst - buf));
        if (r != (size_t)-1)
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (bad or unmappable character) or EINVAL (cut off at the end).
        size_t skip = errno == EINVAL ? left : badLength(src, left);
        out->append(replacement, replacementLen);
        replaced = 1;
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *dst = buf;
    size_t room = sizeof(buf);
    iconv(cd, nullptr, nullptr, &dst, &room);  // flush any shift state
    out->append(buf, (size_t)(dst - buf));
    return replaced ? -1 : 0;
}

int PlatCp932ToUtf8(const char *cp932, std::string *utf8)
{
    static thread_local TextConverter conv;
    if (!utf8)
        return -1;
    if (!cp932) {
        utf8->clear();
        return -1;
    }
    iconv_t cd = GetConverter(&conv, "UTF-8", "CP932");
    return Convert(cd, cp932, strlen(cp932), utf8, "\xEF\xBF\xBD", 3, Cp932BadLength);
}

int PlatUtf8ToCp932(const char *utf8, std::string *cp932)
{
    static thread_local TextConverter conv;
    if (!cp932)
        return -1;
    if (!utf8) {
        cp932->clear();
        return -1;
    }
    iconv_t cd = GetConverter(&conv, "CP932", "UTF-8");
    // iconv maps the yen sign and the overline onto 0x5C and 0x7E, which are
    // the backslash and the tilde to the engine: a file name "a<yen sign>b"
    // would come back as the path "a\b". Both count as having no equivalent
    // (a byte that is never UTF-8 takes their place, so they become "?").
    std::string in(utf8);
    for (size_t at = 0; (at = in.find("\xC2\xA5", at)) != std::string::npos;)
        in.replace(at, 2, "\xFF");
    for (size_t at = 0; (at = in.find("\xE2\x80\xBE", at)) != std::string::npos;)
        in.replace(at, 3, "\xFF");
    return Convert(cd, in.data(), in.size(), cp932, "?", 1, Utf8BadLength);
}

int PlatCp932ToUtf16(const char *cp932, std::u16string *utf16)
{
    static thread_local TextConverter conv;
    if (!utf16)
        return -1;
    utf16->clear();
    if (!cp932)
        return -1;
    iconv_t cd = GetConverter(&conv, "UTF-16LE", "CP932");
    std::string bytes;
    int rc = Convert(cd, cp932, strlen(cp932), &bytes, "\xFD\xFF", 2, Cp932BadLength);
    utf16->reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        utf16->push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    }
    return rc;
}
