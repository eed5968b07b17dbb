// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends. As a WorkFolder it is also the
// current folder for the test's duration (relative names resolve in it).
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

class WorkFolder : public PosixTempDir {
public:
    WorkFolder()
    {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) && !path.empty() && chdir(path.c_str()) == 0)
            previous_ = cwd;
    }
    ~WorkFolder()
    {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            ADD_FAILURE() << "cannot go back to " << previous_;
    }

private:
    std::string previous_;
};
