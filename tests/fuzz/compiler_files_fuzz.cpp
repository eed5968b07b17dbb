// The walk of the block the script compiler fills: whatever the bytes and
// the file count, every file taken lies inside the block and its name ends
// within it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/compiler_link.h"
#include "resources/file_sources.h"
#include "tests/fuzz/fuzz_entry.h"

namespace {

volatile uint32_t gChecksum;

void Put32(std::vector<uint8_t> *out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back((uint8_t)(v >> (8 * i)));
}

// The count first, then the records as the compiler writes them.
std::vector<uint8_t> Block(const std::vector<std::pair<std::string, std::string>> &files)
{
    std::vector<uint8_t> out;
    Put32(&out, (uint32_t)files.size());
    for (const auto &f : files) {
        Put32(&out, (uint32_t)f.first.size() + 1);
        out.insert(out.end(), f.first.begin(), f.first.end());
        out.push_back(0);
        Put32(&out, (uint32_t)f.second.size());
        out.insert(out.end(), f.second.begin(), f.second.end());
    }
    return out;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    seeds->push_back(Block({}));
    seeds->push_back(Block({{"ktbin\\ktcfg.kbn", std::string(40, 'c')}}));
    seeds->push_back(Block({{"ktbin\\ktc.kbn", "abc"}, {"ktbin\\ktt00000.kbn", ""}, {"a.png", "\x89PNG"}}));
}

}  // namespace

const FuzzEntry gFuzzEntry = {50000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t count =
        (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    size_t blockSize = size - 4;
    // A copy of exactly the block's size, so a read past it is caught.
    uint8_t *block = (uint8_t *)malloc(blockSize ? blockSize : 1);
    if (!block)
        return 0;
    if (blockSize)
        memcpy(block, data + 4, blockSize);
    if (TakeCompilerFiles(block, blockSize, count) == 0) {
        uint32_t sum = 0;
        for (int i = 0; i < gCompilerFiles.count; i++) {
            const MemoryListEntry *e = gCompilerFiles.entries[i];
            if ((uint8_t *)e->name < block || e->data + e->length > block + blockSize)
                abort();
            sum += (uint32_t)strlen(e->name);
            for (uint32_t j = 0; j < e->length; j++)
                sum += e->data[j];
        }
        gChecksum = gChecksum + sum;  // keeps the reads
    }
    ReleaseCompilerFiles();
    free(block);
    return 0;
}
