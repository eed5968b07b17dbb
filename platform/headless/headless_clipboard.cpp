// The headless clipboard: one text in memory, shared by every thread.
#include <mutex>

#include "platform/headless/headless.h"

// One mutex guards both the text and the has-text flag, so a reader never sees one updated without
// the other.
static std::mutex sClipboardLock;
static std::string sClipboardText;
// Keeps an empty string that was set apart from no text at all: Get returns 1 after any Set and 0
// only after a Reset or before the first Set.
static bool sClipboardHasText;

int HeadlessClipboardSetText(const char *utf8)
{
    std::lock_guard<std::mutex> hold(sClipboardLock);
    sClipboardText = utf8;
    sClipboardHasText = true;
    return 0;
}

int HeadlessClipboardGetText(std::string *utf8)
{
    std::lock_guard<std::mutex> hold(sClipboardLock);
    *utf8 = sClipboardHasText ? sClipboardText : std::string();
    return sClipboardHasText ? 1 : 0;
}

void HeadlessClipboardReset(void)
{
    std::lock_guard<std::mutex> hold(sClipboardLock);
    sClipboardText.clear();
    sClipboardHasText = false;
}
