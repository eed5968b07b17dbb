// A fuzz entry is one file tests/fuzz/<name>_fuzz.cpp: it defines
// LLVMFuzzerTestOneInput (the parser under test, fed one input; it must
// neither crash nor read or write outside a buffer, whatever the bytes) and
// gFuzzEntry (its seed inputs and the rounds of its fixed run). The build
// makes it the program fuzz_<name> without further wiring:
//
//   - a plain build links fuzz_driver.cpp's main: the seeds, then `rounds`
//     mutations of them with a fixed random seed ("--runs N" and "--seed S"
//     change them; "--write-corpus DIR" writes the seeds as files and ends).
//     `make test` runs it under the label fuzz.
//   - with -DKOTAVE_LIBFUZZER=ON (clang) it is a libFuzzer program; when the
//     variable KOTAVE_FUZZ_SEEDS names a folder without files, the seeds are
//     written there first, so the folder can be the corpus. `make fuzz`
//     (scripts/run-fuzz.sh) runs every entry this way with the sanitizers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<std::vector<uint8_t>> FuzzSeeds;

struct FuzzEntry {
    int rounds;  // mutated inputs of the fixed run
    void (*makeSeeds)(FuzzSeeds *seeds);
};
extern const FuzzEntry gFuzzEntry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Error reports, message boxes and dialogs are dropped (a fuzz run has
// nobody to answer them), the quit request is cleared and the dialog may
// show again: the state of a run's start, for each input.
void FuzzResetReports(void);

// A folder of its own under the temporary folder, made once per process and
// removed with what it holds when the process ends.
const char *FuzzScratchFolder(void);
