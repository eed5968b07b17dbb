// Headless boxes and dialogs: each is recorded and answered from the queues
// that tests fill.
#include "platform/headless/headless.h"

#include <deque>
#include <mutex>

// Holds every box, dialog, popup menu and chooser in the order it opened. Writes to it hold
// sDialogsMutex.
std::vector<HeadlessBox> gHeadlessBoxes;

static std::mutex sDialogsMutex;
// Each of these two queues is first-in first-out and shared by every kind of box, so a queued
// answer goes to whichever box opens next.
static std::deque<int> sAnswers;
static std::deque<std::string> sTexts;
static HeadlessEditField sEditField;  // platform/text_entry.h

void HeadlessDialogsReset(void)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    gHeadlessBoxes.clear();
    sAnswers.clear();
    sTexts.clear();
    sEditField = HeadlessEditField{};
}

void PlatHeadlessQueueAnswer(int answer)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    sAnswers.push_back(answer);
}

void PlatHeadlessQueueText(const char *utf8)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    sTexts.push_back(utf8 ? utf8 : "");
}

int PlatHeadlessBoxCount(void)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    return (int)gHeadlessBoxes.size();
}

int PlatHeadlessGetBox(int i, HeadlessBox *out)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    if (!out || i < 0 || i >= (int)gHeadlessBoxes.size())
        return PLAT_ERR_ARG;
    *out = gHeadlessBoxes[i];
    return 0;
}

// Takes the next queued answer; 0 when there is none.
static int TakeAnswer(int *answer)
{
    // The caller must hold sDialogsMutex; TakeText below has the same rule.
    if (sAnswers.empty())
        return 0;
    *answer = sAnswers.front();
    sAnswers.pop_front();
    return 1;
}

static int TakeText(std::string *text)
{
    if (sTexts.empty())
        return 0;
    *text = sTexts.front();
    sTexts.pop_front();
    return 1;
}

static HeadlessBox NewBox(int kind, int owner, const char *caption, const char *text, uint32_t type)
{
    HeadlessBox b{};
    b.kind = kind;
    b.owner = owner;
    b.caption = caption ? caption : "";
    b.text = text ? text : "";
    b.type = type;
    return b;
}

int HeadlessMessageBox(int owner, const char *caption, const char *text, uint32_t type)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    HeadlessBox b = NewBox(HEADLESS_BOX_MESSAGE, owner, caption, text, type);
    uint32_t buttons = type & PLAT_MB_BUTTONS_MASK;
    // With nothing queued, a yes/no box answers Yes and every other box answers OK.
    b.answer = (buttons == PLAT_MB_YESNO || buttons == PLAT_MB_YESNOCANCEL) ? PLAT_IDYES : PLAT_IDOK;
    int queued;
    if (TakeAnswer(&queued))
        b.answer = queued;  // the platform refuses answers the box lacks
    gHeadlessBoxes.push_back(b);
    return b.answer;
}

int HeadlessErrorDialog(const PlatErrorDialogDesc *desc)
{
    // A unique_lock lets the lock be dropped around onEdit, so the callback can open other
    // headless boxes without deadlocking.
    std::unique_lock<std::mutex> g(sDialogsMutex);
    HeadlessBox b =
        NewBox(HEADLESS_BOX_ERROR, desc->owner, desc->caption, desc->text, (uint32_t)desc->editButton);
    // The box is then reached by its index, not by a reference, because a box the callback opens
    // can grow the vector and move it.
    size_t slot = gHeadlessBoxes.size();
    gHeadlessBoxes.push_back(b);
    int answer;
    // Edit answers are taken one by one; the first answer that is not Edit is also taken and ends
    // the loop. For example, with the queue Edit, Edit, Yes and an enabled button, the box counts
    // two presses, calls onEdit twice, takes Yes and still returns Exit.
    while (TakeAnswer(&answer) && answer == PLAT_ERRDLG_EDIT) {
        if (desc->editButton != PLAT_EDIT_ENABLED)
            continue;  // a dead or missing button
        gHeadlessBoxes[slot].editPresses++;
        if (desc->onEdit) {
            g.unlock();
            desc->onEdit(desc->user);
            g.lock();
        }
    }
    gHeadlessBoxes[slot].answer = PLAT_ERRDLG_EXIT;
    return PLAT_ERRDLG_EXIT;
}

// Only OK closes the box: a queued Cancel is Escape pressed in vain.
int HeadlessInputBox(int owner, const char *caption, const char *prompt, const char *initial, int,
                     std::string *answer)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    HeadlessBox b = NewBox(HEADLESS_BOX_INPUT, owner, caption, prompt, 0);
    int queued;
    // Each answer ahead of the first OK is taken and counted as an edit press, and the next line
    // takes that OK. With the queue Cancel, Cancel, OK, the box records 2 presses; with an empty
    // queue it takes nothing and still returns OK.
    while (!sAnswers.empty() && sAnswers.front() != PLAT_IDOK && TakeAnswer(&queued))
        b.editPresses++;
    TakeAnswer(&queued);
    b.answer = PLAT_IDOK;
    // With no queued text, the answer is the initial text, or "" if that is null.
    if (!TakeText(&b.answerText))
        b.answerText = initial ? initial : "";
    *answer = b.answerText;
    gHeadlessBoxes.push_back(b);
    return b.answer;
}

int HeadlessPopupMenu(int owner, const PlatMenuItem *items, int count, int, int)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    std::string listing;
    for (int i = 0; i < count; i++) {
        // The recorded listing indents two spaces per depth level, one item to a line; the answer
        // is 0 unless one is queued.
        listing.append((size_t)items[i].depth * 2, ' ');
        listing += items[i].text ? items[i].text : "";
        listing += "\n";
    }
    HeadlessBox b = NewBox(HEADLESS_BOX_MENU, owner, "", listing.c_str(), 0);
    b.answer = 0;
    TakeAnswer(&b.answer);
    gHeadlessBoxes.push_back(b);
    return b.answer;
}

static int Choose(int kind, int owner, const char *title, const char *initial, std::string *path)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    HeadlessBox b = NewBox(kind, owner, title, initial, 0);
    // Answers OK only when a path text is queued, and a queued answer overrides that. A queued OK
    // with no text still becomes Cancel. A queued Cancel leaves any queued text for the next box.
    b.answer = sTexts.empty() ? PLAT_IDCANCEL : PLAT_IDOK;
    TakeAnswer(&b.answer);
    if (b.answer == PLAT_IDOK && TakeText(&b.answerText))
        *path = b.answerText;
    else
        b.answer = PLAT_IDCANCEL;
    gHeadlessBoxes.push_back(b);
    return b.answer;
}

int HeadlessChooseFile(int owner, int save, const char *title, const char *, const char *initial,
                       std::string *path)
{
    (void)save;
    return Choose(HEADLESS_BOX_FILE, owner, title, initial, path);
}

int HeadlessChooseFolder(int owner, const char *title, const char *initial, std::string *path)
{
    return Choose(HEADLESS_BOX_FOLDER, owner, title, initial, path);
}

// ---- the edit field and the text dialog (platform/text_entry.h) ----

// Cuts text to maxChars characters of UTF-8 (0: no limit).
static std::string LimitChars(const std::string &text, int maxChars)
{
    if (maxChars <= 0)
        return text;
    size_t n = 0;
    int chars = 0;
    // Each pass steps over one lead byte and then every continuation byte (10xxxxxx). For "héllo"
    // with a limit of 2, "h" takes one byte and "é" two, so n is 3 and the result is "hé".
    while (n < text.size() && chars < maxChars) {
        n++;
        while (n < text.size() && ((uint8_t)text[n] & 0xC0) == 0x80)
            n++;
        chars++;
    }
    return text.substr(0, n);
}

// Only one edit field exists at a time: creating one wipes the previous field, including its focus
// count. rect must not be null.
int HeadlessEditFieldCreate(int owner, const char *text, const PlatRect *rect, int maxChars)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    sEditField = HeadlessEditField{};
    sEditField.exists = 1;
    sEditField.owner = owner;
    sEditField.rect = *rect;
    sEditField.maxChars = maxChars;
    sEditField.text = LimitChars(text ? text : "", maxChars);
    return 0;
}

int HeadlessEditFieldDestroy(void)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    if (!sEditField.exists)
        return PLAT_ERR;
    sEditField = HeadlessEditField{};
    return 0;
}

int HeadlessEditFieldSetText(const char *text)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    if (!sEditField.exists)
        return PLAT_ERR;
    sEditField.text = LimitChars(text ? text : "", sEditField.maxChars);
    return 0;
}

int HeadlessEditFieldGetText(std::string *text)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    // The output is cleared first, so a failure leaves it empty.
    text->clear();
    if (!sEditField.exists)
        return PLAT_ERR;
    std::string typed;
    // A queued text stands for what the player typed: it replaces the field's text, cut to
    // maxChars, before the text is read.
    if (TakeText(&typed))
        sEditField.text = LimitChars(typed, sEditField.maxChars);
    *text = sEditField.text;
    return 0;
}

int HeadlessEditFieldFocus(int on)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    if (!sEditField.exists)
        return PLAT_ERR;
    sEditField.focused = on;
    // Every call is counted, even one that does not change the focus.
    sEditField.focusMessages++;
    return 0;
}

int PlatHeadlessGetEditField(HeadlessEditField *out)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    *out = sEditField;
    return sEditField.exists ? 0 : PLAT_ERR;
}

int HeadlessTextDialog(int owner, const char *caption, const char *initial, int maxChars, std::string *answer)
{
    std::lock_guard<std::mutex> g(sDialogsMutex);
    HeadlessBox b = NewBox(HEADLESS_BOX_TEXT, owner, caption, initial, 0);
    // Any queued answer other than OK becomes Cancel.
    b.answer = PLAT_IDOK;
    TakeAnswer(&b.answer);
    if (b.answer != PLAT_IDOK)
        b.answer = PLAT_IDCANCEL;
    std::string typed;
    // A queued text is taken even when the dialog is cancelled, but the caller's string is written
    // only on OK.
    b.answerText = LimitChars(TakeText(&typed) ? typed : std::string(initial ? initial : ""), maxChars);
    if (b.answer == PLAT_IDOK)
        *answer = b.answerText;
    gHeadlessBoxes.push_back(b);
    return b.answer;
}
