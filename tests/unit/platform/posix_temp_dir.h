// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

class PosixTempDir {
public:
    PosixTempDir()
    {
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kotave-test-XXXXXX";
        if (mkdtemp(&templ[0]))
            path = templ;
    }
    ~PosixTempDir()
    {
        if (!path.empty()) {
            nftw(
                path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
        }
    }
    std::string Sub(const std::string &rel) const { return path + "/" + rel; }

    std::string path;
};
