// A font face opened ahead of its first use (platform/font_glyphs.cpp).
//
// Opening a face is the slow part of the first text: FreeType's modules are
// set up and the file's tables read, a few milliseconds the frame waits for.
// The font list's prefetch thread opens, once the list is built, the face
// the first text most likely draws with (the first face the slots start on)
// and keeps it; PlatFontOpen takes it when asked for that file and index,
// else opens a face as it always did. A face so kept is one fresh from
// FreeType, so what it draws is the same either way.
#pragma once

// Opens the face of `file` at faceIndex and keeps it for PlatFontOpen; one
// kept already, or a failure, leaves things as they are. Any thread.
void PlatFontOpenAhead(const char *file, int faceIndex);
// Closes the face kept by PlatFontOpenAhead when no PlatFontOpen took it (a
// run that drew no text with it); platform shutdown calls it once the
// prefetch thread is joined. Any thread.
void PlatFontDropAhead(void);
