// The desktop's clipboard, plain text only. The engine hands and takes code
// page 932 text; the backend speaks UTF-8 (SDL's clipboard on a desktop, a
// string in memory headless). Characters code page 932 cannot hold come
// back as "?", characters UTF-8 cannot take as U+FFFD (platform/text.h).
#pragma once
#include <string>

// Puts the text on the clipboard in place of what it held. 0, or
// PLAT_ERR / PLAT_ERR_UNSUPPORTED (platform/window.h).
int PlatClipboardSetText(const char *cp932);
// 1 with the clipboard's text in *cp932; 0 (and *cp932 empty) when the
// clipboard holds no text; a negative PLAT_ERR_* when it cannot be read.
int PlatClipboardGetText(std::string *cp932);
