// The public dialog functions: text conversion, the report's record of
// message boxes, and the answers checked against the buttons offered.
#include "platform/dialogs.h"

#include "platform/backend.h"
#include "platform/desktop_chooser.h"
#include "platform/fs.h"
#include "platform/report.h"
#include "platform/text.h"

#include <cstring>
#include <string>
#include <vector>

// A null text converts as "", so an absent caption or prompt becomes an empty string.
static std::string ToUtf8(const char *cp932)
{
    std::string utf8;
    PlatCp932ToUtf8(cp932 ? cp932 : "", &utf8);
    return utf8;
}

static std::string ToCp932(const std::string &utf8)
{
    std::string cp932;
    PlatUtf8ToCp932(utf8.c_str(), &cp932);
    return cp932;
}

// The answer a box gives when closed without a choice, and whether an
// answer is one of its buttons.
static int DefaultAnswer(uint32_t type)
{
    // The answer for a box closed without a choice: a Yes/No or Yes/No/Cancel box gives
    // PLAT_IDYES, and every other box gives PLAT_IDOK.
    switch (type & PLAT_MB_BUTTONS_MASK) {
    case PLAT_MB_YESNO:
    case PLAT_MB_YESNOCANCEL: return PLAT_IDYES;
    default: return PLAT_IDOK;
    }
}

static int AnswerFits(uint32_t type, int answer)
{
    switch (type & PLAT_MB_BUTTONS_MASK) {
    case PLAT_MB_OKCANCEL: return answer == PLAT_IDOK || answer == PLAT_IDCANCEL;
    case PLAT_MB_YESNO: return answer == PLAT_IDYES || answer == PLAT_IDNO;
    case PLAT_MB_YESNOCANCEL: return answer == PLAT_IDYES || answer == PLAT_IDNO || answer == PLAT_IDCANCEL;
    default: return answer == PLAT_IDOK;
    }
}

int PlatMessageBox(int owner, const char *captionCp932, const char *textCp932, uint32_t type)
{
    const PlatBackend *b = PlatCurrentBackend();
    std::string caption = ToUtf8(captionCp932);
    std::string text = ToUtf8(textCp932);
    // The box is recorded in the report before anything else, so it is recorded even when no
    // backend box is shown.
    PlatReportMessageBox(caption.c_str(), text.c_str());
    // An owner that is out of range or no longer exists becomes -1, meaning no owner.
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT || !PlatWindowExists(owner))
        owner = -1;
    if (!b->messageBox)
        return DefaultAnswer(type);
    // A null caption is passed as nullptr rather than "", so the backend can tell an absent
    // caption from an empty one.
    int answer = b->messageBox(owner, captionCp932 ? caption.c_str() : nullptr, text.c_str(), type);
    // An answer outside the offered buttons is replaced by the default. For example, PLAT_IDNO
    // from an OK/Cancel box becomes PLAT_IDOK.
    return AnswerFits(type, answer) ? answer : DefaultAnswer(type);
}

int PlatErrorDialog(const PlatErrorDialogDesc *desc)
{
    if (!desc)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    std::string caption = ToUtf8(desc->caption);
    std::string text = ToUtf8(desc->text);
    // The work is done on a copy, so the caller's desc is left unchanged; caption and text point
    // into the local strings, which live until the return.
    PlatErrorDialogDesc d = *desc;
    d.caption = caption.c_str();
    d.text = text.c_str();
    if (d.owner < 0 || d.owner >= PLAT_WINDOW_COUNT || !PlatWindowExists(d.owner))
        d.owner = -1;
    if (d.editButton < PLAT_EDIT_ABSENT || d.editButton > PLAT_EDIT_ENABLED)
        d.editButton = PLAT_EDIT_ABSENT;
    if (b->errorDialog)
        b->errorDialog(&d);
    // The result is PLAT_ERRDLG_EXIT whether or not a backend dialog was shown.
    return PLAT_ERRDLG_EXIT;
}

// The text cut to maxChars characters (0: any number) and PLAT_INPUT_MAX
// bytes, never inside a double-byte character.
static void CutAnswer(std::string *cp932, int maxChars)
{
    size_t keep = 0;
    int chars = 0;
    // A lead byte in 0x81..0x9F or 0xE0..0xFC counts as one two-byte character. With maxChars 2,
    // the bytes 0x82 0xA0 'a' 'b' keep three bytes: the pair, then 'a', and the loop stops at the
    // third character.
    for (size_t i = 0; i < cp932->size(); chars++) {
        unsigned char c = (unsigned char)(*cp932)[i];
        size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
        // A lead byte at the end with no trail byte is dropped rather than kept half.
        if ((maxChars > 0 && chars >= maxChars) || i + n > cp932->size() || i + n > (size_t)PLAT_INPUT_MAX)
            break;
        i += n;
        keep = i;
    }
    cp932->resize(keep);
}

int PlatInputBox(int owner, const char *captionCp932, const char *promptCp932, const char *initialCp932,
                 int maxChars, std::string *answerCp932)
{
    if (!answerCp932)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->inputBox)
        return PLAT_ERR_UNSUPPORTED;
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT || !PlatWindowExists(owner))
        owner = -1;
    std::string caption = ToUtf8(captionCp932), prompt = ToUtf8(promptCp932);
    std::string initial = ToUtf8(initialCp932), answer;
    int rc = b->inputBox(owner, caption.c_str(), prompt.c_str(), initial.c_str(), maxChars, &answer);
    // A cancel or other non-OK positive answer becomes PLAT_ERR, while negative codes are returned
    // unchanged.
    if (rc != PLAT_IDOK)
        return rc < 0 ? rc : PLAT_ERR;
    std::string cp932 = ToCp932(answer);
    // The cut happens after the conversion back, because byte counts differ between UTF-8 and
    // CP932.
    CutAnswer(&cp932, maxChars);
    *answerCp932 = cp932;
    return PLAT_IDOK;
}

int PlatPopupMenu(int owner, const PlatMenuItem *items, int count, int screenX, int screenY)
{
    if (count < 0 || (count > 0 && !items))
        return 0;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->popupMenu || count == 0)
        return 0;
    // texts is sized before the loop and never grows, so the c_str pointers stored in utf8Items
    // stay valid until popupMenu returns.
    std::vector<std::string> texts(count);
    std::vector<PlatMenuItem> utf8Items(items, items + count);
    for (int i = 0; i < count; i++) {
        texts[i] = ToUtf8(items[i].text);
        utf8Items[i].text = texts[i].c_str();
    }
    // The returned id is checked against the caller's items, so a separator, disabled item or
    // submenu header returns 0.
    int id = b->popupMenu(owner, utf8Items.data(), count, screenX, screenY);
    // Only an enabled item of the menu can be chosen.
    for (int i = 0; i < count; i++)
        if (id != 0 && (uint32_t)id == items[i].id &&
            !(items[i].flags & (PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED | PLAT_MENU_SUBMENU)))
            return id;
    return 0;
}

int PlatChooseFile(int owner, int save, const char *titleCp932, const char *filterCp932,
                   const char *initialCp932, std::string *pathCp932)
{
    if (!pathCp932)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    // The filter is a list of strings ended by an empty one.
    std::string filter;
    if (filterCp932) {
        // Each entry is converted on its own, because a conversion stops at its first NUL. For
        // example, "Text\0*.txt\0\0" becomes two converted entries followed by the final empty
        // one.
        for (const char *p = filterCp932; *p; p += strlen(p) + 1) {
            filter += ToUtf8(p);
            filter.push_back('\0');
        }
        filter.push_back('\0');
    }
    std::string title = ToUtf8(titleCp932), initial = ToUtf8(initialCp932), path;
    // A null filter stays nullptr, meaning no filter list, rather than an empty list.
    const char *utf8Filter = filterCp932 ? filter.data() : nullptr;
    int rc = b->chooseFile
        ? b->chooseFile(owner, save ? 1 : 0, title.c_str(), utf8Filter, initial.c_str(), &path)
        : PlatDesktopChooseFile(owner, save ? 1 : 0, title.c_str(), utf8Filter, initial.c_str(), &path);
    // Any answer other than PLAT_IDOK, errors included, reaches the caller as PLAT_IDCANCEL.
    if (rc != PLAT_IDOK)
        return PLAT_IDCANCEL;
    *pathCp932 = ToCp932(path);
    return PLAT_IDOK;
}

int PlatChooseFolder(int owner, const char *titleCp932, const char *initialCp932, std::string *pathCp932)
{
    if (!pathCp932)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    std::string title = ToUtf8(titleCp932), initial, path;
    // A folder that cannot be made native is dropped, so the chooser gets "" and starts without a
    // folder.
    if (initialCp932 && initialCp932[0] && PlatNativePath(initialCp932, &initial) != 0)
        initial.clear();
    int rc = b->chooseFolder ? b->chooseFolder(owner, title.c_str(), initial.c_str(), &path)
                             : PlatDesktopChooseFolder(owner, title.c_str(), initial.c_str(), &path);
    if (rc != PLAT_IDOK)
        return PLAT_IDCANCEL;
    *pathCp932 = ToCp932(path);
    return PLAT_IDOK;
}
