// The clipboard's text through the backend, converted at the edge.
#include "platform/clipboard.h"

#include "platform/backend.h"
#include "platform/text.h"

// Each call gets the backend and answers PLAT_ERR_UNSUPPORTED when it lacks the entry, converting
// code page 932 to UTF-8 on the way in and back on the way out; a null text is set as empty.
int PlatClipboardSetText(const char *cp932)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->clipboardSetText)
        return PLAT_ERR_UNSUPPORTED;
    std::string utf8;
    PlatCp932ToUtf8(cp932 ? cp932 : "", &utf8);
    return b->clipboardSetText(utf8.c_str());
}

int PlatClipboardGetText(std::string *cp932)
{
    // Cleared first, so an error or an empty clipboard (0 from the backend) leaves *cp932 empty.
    cp932->clear();
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->clipboardGetText)
        return PLAT_ERR_UNSUPPORTED;
    std::string utf8;
    int r = b->clipboardGetText(&utf8);
    if (r <= 0)
        return r;
    PlatUtf8ToCp932(utf8.c_str(), cp932);
    return 1;
}
