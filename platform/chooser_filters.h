// The file filters a script gives a chooser: "name\0pattern;pattern\0...\0\0",
// as the desktop portal and zenity/kdialog both need them split.
#pragma once

#include <cstring>
#include <string>
#include <vector>

struct ChooserFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// Filters without a pattern are left out.
inline std::vector<ChooserFilter> ParseChooserFilters(const char *list)
{
    std::vector<ChooserFilter> out;
    for (const char *p = list; p && *p;) {
        ChooserFilter f;
        f.name = p;
        p += strlen(p) + 1;
        std::string patterns = p;
        p += patterns.size() + (*p ? 1 : 0);
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            if (end > start)
                f.patterns.push_back(patterns.substr(start, end - start));
            start = end + 1;
        }
        if (!f.patterns.empty())
            out.push_back(f);
    }
    return out;
}
