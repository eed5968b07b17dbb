// The edit field and the text dialog through the backend, converted at the
// edge.
#include "platform/text_entry.h"

#include "platform/backend.h"
#include "platform/text.h"

namespace {

std::string Utf8(const char *cp932)
{
    std::string out;
    PlatCp932ToUtf8(cp932 ? cp932 : "", &out);
    return out;
}

std::string Cp932(const std::string &utf8)
{
    std::string out;
    PlatUtf8ToCp932(utf8.c_str(), &out);
    return out;
}

// The dialog's lines end in CR LF, as a Windows multi-line edit control's
// text does: the widget ends them with LF alone. Code page 932 has no CR or
// LF inside a double-byte character, so the bytes can be looked at one by
// one.
std::string WithCrLf(const std::string &cp932)
{
    std::string out;
    out.reserve(cp932.size());
    for (size_t i = 0; i < cp932.size(); i++) {
        if (cp932[i] == '\n' && (i == 0 || cp932[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(cp932[i]);
    }
    return out;
}

}  // namespace

int PlatEditFieldCreate(int owner, const char *textCp932, int x, int y, int width, int height, int maxChars)
{
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->editFieldCreate)
        return PLAT_ERR_UNSUPPORTED;
    std::string text = Utf8(textCp932);
    PlatRect rect = {x, y, width, height};
    return b->editFieldCreate(owner, text.c_str(), &rect, maxChars);
}

int PlatEditFieldDestroy(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b->editFieldDestroy ? b->editFieldDestroy() : PLAT_ERR_UNSUPPORTED;
}

int PlatEditFieldSetText(const char *textCp932)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->editFieldSetText)
        return PLAT_ERR_UNSUPPORTED;
    return b->editFieldSetText(Utf8(textCp932).c_str());
}

int PlatEditFieldGetText(std::string *textCp932)
{
    textCp932->clear();
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->editFieldGetText)
        return PLAT_ERR_UNSUPPORTED;
    std::string utf8;
    int r = b->editFieldGetText(&utf8);
    if (r == 0)
        *textCp932 = Cp932(utf8);
    return r;
}

int PlatEditFieldFocus(int on)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b->editFieldFocus ? b->editFieldFocus(on ? 1 : 0) : PLAT_ERR_UNSUPPORTED;
}

int PlatTextDialog(int owner, const char *captionCp932, const char *initialCp932, int maxChars,
                   std::string *answerCp932)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->textDialog)
        return PLAT_ERR_UNSUPPORTED;
    std::string answer;
    int r = b->textDialog(owner, Utf8(captionCp932).c_str(), Utf8(initialCp932).c_str(), maxChars, &answer);
    if (r == PLAT_IDOK)
        *answerCp932 = WithCrLf(Cp932(answer));
    return r;
}
