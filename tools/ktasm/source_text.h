// Source files as the assembler reads them: code page 932 bytes, or UTF-8
// (what today's editors write) converted to code page 932.
#pragma once
#include <string>

// A text that starts with a UTF-8 byte-order mark, or that holds bytes above
// 0x7F and is valid UTF-8 throughout, is converted to code page 932 in place
// (the mark dropped); any other text is taken as code page 932 already. 0, or
// -1 with "file:line:column: message" in *error for a character code page
// 932 cannot hold (columns count characters from 1).
int SourceToCp932(const std::string &file, std::string *text, std::string *error);
