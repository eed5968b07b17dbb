// The public menu-bar functions: argument checks and the models' texts in
// UTF-8, around the backend; the strip's procedure is kept here so that both
// backends deliver its choices alike.
#include "platform/menu_bar.h"

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/report.h"
#include "platform/text.h"

// The strip's procedure and its user pointer, stored by PlatMenuStripCreate and cleared by
// PlatMenuStripDestroy; PlatMenuStripMessage hands them each message.
static PlatWindowProc sStripProc;
static void *sStripUser;
// sStripExists gates every strip function except Create; sStripShown records the last state the
// backend's show call accepted.
static int sStripExists;
static int sStripShown;

// The model with its texts in UTF-8; the texts live in `texts`.
static void ToUtf8Items(const PlatMenuItem *items, int count, std::vector<std::string> *texts,
                        std::vector<PlatMenuItem> *out)
{
    // The text slots are sized before any c_str pointer is taken and never resized after, so the
    // pointers in `out` stay valid while `texts` lives, which is why callers keep both vectors
    // alive across the backend call.
    texts->assign((size_t)count, std::string());
    out->assign(items, items + count);
    for (int i = 0; i < count; i++) {
        // A null text becomes an empty one; id, flags and depth come unchanged from the copy
        // above.
        PlatCp932ToUtf8(items[i].text ? items[i].text : "", &(*texts)[(size_t)i]);
        (*out)[(size_t)i].text = (*texts)[(size_t)i].c_str();
    }
}

// Count 0 is accepted with or without items, since null means no menu; a negative count, or a
// positive count with null items, is refused.
static int ValidModel(const PlatMenuItem *items, int count) { return count == 0 || (count > 0 && items); }

// The model handed on: null stays null (no menu), an empty one stays empty.
static const PlatMenuItem *Handed(const PlatMenuItem *items, const std::vector<PlatMenuItem> &utf8)
{
    // An empty vector's data() may be null, which the backend would take as removing the menu, so
    // an empty non-null model gets a real pointer instead.
    static const PlatMenuItem kEmpty = {"", 0, 0, 0};
    if (!items)
        return nullptr;
    return utf8.empty() ? &kEmpty : utf8.data();
}

int PlatWindowSetMenuBar(int window, const PlatMenuItem *items, int count)
{
    if (!PlatWindowExists(window))
        return PLAT_ERR_NO_WINDOW;
    if (!ValidModel(items, count))
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->windowSetMenuBar)
        return PLAT_ERR_UNSUPPORTED;
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> utf8;
    ToUtf8Items(items, count, &texts, &utf8);
    int rc = b->windowSetMenuBar(window, Handed(items, utf8), count);
    if (rc == 0) {
        std::vector<std::string> labels;
        // Only top-level items are reported, separators as "-": File, a separator and Help give
        // {"File", "-", "Help"}.
        for (const PlatMenuItem &it : utf8)
            if (it.depth == 0)
                labels.push_back((it.flags & PLAT_MENU_SEPARATOR) ? "-" : it.text);
        PlatReportMenuBar(window, items != nullptr, labels);
    }
    return rc;
}

int PlatMenuStripCreate(int owner, int width, int height, PlatWindowProc proc, void *user)
{
    if (width < 0 || height < 0)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->menuStripCreate)
        return PLAT_ERR_UNSUPPORTED;
    // There is one strip: creating again destroys the old one first, so if the backend then fails
    // no strip is left.
    if (sStripExists)
        PlatMenuStripDestroy();
    int rc = b->menuStripCreate(owner, width, height);
    if (rc < 0)
        return rc;
    sStripProc = proc;
    sStripUser = user;
    sStripExists = 1;
    // A new strip starts hidden.
    sStripShown = 0;
    return 0;
}

int PlatMenuStripSetMenu(const PlatMenuItem *items, int count)
{
    if (!sStripExists)
        return PLAT_ERR_NO_WINDOW;
    if (!ValidModel(items, count))
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->menuStripSetMenu)
        return PLAT_ERR_UNSUPPORTED;
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> utf8;
    ToUtf8Items(items, count, &texts, &utf8);
    return b->menuStripSetMenu(Handed(items, utf8), count);
}

int PlatMenuStripShow(int on)
{
    if (!sStripExists)
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->menuStripShow ? b->menuStripShow(on ? 1 : 0) : PLAT_ERR_UNSUPPORTED;
    // The shown state changes only when the backend accepted the call.
    if (rc == 0)
        sStripShown = on ? 1 : 0;
    return rc;
}

int PlatMenuStripShown(void) { return sStripExists && sStripShown; }

void PlatMenuStripDestroy(void)
{
    if (!sStripExists)
        return;
    const PlatBackend *b = PlatCurrentBackend();
    if (b->menuStripDestroy)
        b->menuStripDestroy();
    // Messages already posted for the strip are dropped, so none reaches the procedure after it is
    // cleared below.
    PlatDropWindowMessages(PLAT_MENU_STRIP_WINDOW);
    sStripExists = sStripShown = 0;
    sStripProc = nullptr;
    sStripUser = nullptr;
}

int64_t PlatMenuStripMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    // With no strip or no procedure the message is answered 0.
    if (!sStripExists || !sStripProc)
        return 0;
    PlatMessage m{};
    m.window = -1;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    int64_t result = 0;
    sStripProc(&m, &result, sStripUser);
    return result;
}
