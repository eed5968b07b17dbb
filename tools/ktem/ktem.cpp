// ktem: writes KTEM character files.
//   ktem demo OUT.psb            the demo's animated character
//   ktem bench N OUT.psb         N parts sharing one texture
//   ktem broken KIND OUT.psb     a broken file (count-past-end, parent-cycle,
//                                huge-texture, too-much-pixels, name-outside,
//                                bad-magic)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/ktem/ktem_builder.h"

namespace {

int WriteFile(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        if (f)
            fclose(f);
        fprintf(stderr, "ktem: cannot write %s\n", path);
        return 1;
    }
    return fclose(f) == 0 ? 0 : 1;
}

int Usage(void)
{
    fprintf(stderr, "usage: ktem demo OUT.psb | ktem bench N OUT.psb | ktem broken KIND OUT.psb\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "demo") == 0)
        return WriteFile(argv[2], WriteKtem(KtemDemoCharacter()));
    if (argc == 4 && strcmp(argv[1], "bench") == 0) {
        int n = atoi(argv[2]);
        if (n < 1 || n > 4096)
            return Usage();
        return WriteFile(argv[3], WriteKtem(KtemBenchCharacter(n, 1280, 720)));
    }
    if (argc == 4 && strcmp(argv[1], "broken") == 0) {
        for (int k = 0; k < KTEM_BREAK_KINDS; k++) {
            if (strcmp(argv[2], KtemBreakName(k)) == 0)
                return WriteFile(argv[3], WriteBrokenKtem(k));
        }
    }
    return Usage();
}
