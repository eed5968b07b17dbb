// Text conversion between the engine's code page 932 bytes and the UTF-8 (and
// UTF-16) the operating system and libraries speak. Only platform/ and the
// few places that hand names to outside libraries use it.
#pragma once
#include <string>

// Characters with no equivalent become "?" (and U+FFFD the other way); the
// results are still well-formed. Return 0, or -1 when a character had to be
// replaced.
int PlatCp932ToUtf8(const char *cp932, std::string *utf8);
int PlatUtf8ToCp932(const char *utf8, std::string *cp932);
int PlatCp932ToUtf16(const char *cp932, std::u16string *utf16);
