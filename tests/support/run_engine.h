// Runs the real kotave program in a fresh game folder and reads its run
// report back, for end-to-end tests.
//
//   GameFolder game;
//   ASSERT_EQ(MakeGameFolder(&game), 0);        // temp folder + kotave + companions
//   EngineRun run;
//   ASSERT_EQ(RunEngine(game, {}, &run), 0);     // headless, virtual clock
//   EXPECT_EQ(run.report["exitCode"].number, 0);
//
// Every run gets KOTAVE_PLATFORM=headless, KOTAVE_CLOCK=virtual,
// KOTAVE_REPORT=<folder>/report.json and a private XDG_RUNTIME_DIR (so the
// instance locks of parallel tests never meet), plus the options' variables.
// The folder is removed by RemoveGameFolder (or the GameFolder's destructor).
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

// A parsed JSON value (enough for the run report).
struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                           // ARRAY
    std::vector<std::pair<std::string, JsonValue>> fields;  // OBJECT, in order

    // Field of an object (a NUL value when absent or not an object).
    const JsonValue &operator[](const char *name) const;
    // Item of an array (a NUL value when out of range).
    const JsonValue &operator[](size_t i) const;
    size_t size() const { return kind == ARRAY ? items.size() : fields.size(); }
    bool has(const char *name) const;
};
// 0 and *out, or -1 for malformed text.
int ParseJson(const std::string &text, JsonValue *out);

struct GameFolder {
    std::string dir;         // native path of the folder
    std::string program;     // dir + "/kotave"
    std::string runtimeDir;  // the private XDG_RUNTIME_DIR of its runs
    ~GameFolder();
};

// Makes a temp folder holding a copy of the kotave binary (KOTAVE_BUILD_DIR)
// and its companion libraries in "companions/". 0 or -1.
int MakeGameFolder(GameFolder *out);
// Puts the E-mote player library into the game's companions (a game folder
// is made without it). 0 or -1.
int AddEmoteLibrary(GameFolder *game);
void RemoveGameFolder(GameFolder *game);

struct RunOptions {
    std::vector<std::string> args;                         // after the program
    std::vector<std::pair<std::string, std::string>> env;  // added or replacing
    std::string program;    // another program file to run (default: game.program)
    std::string answers;    // when set: the lines of <game>/answers.txt, named by KOTAVE_ANSWERS
    int timeoutMs = 60000;  // a safety net only: a run past it is killed and fails
};

struct EngineRun {
    int exitStatus = -1;     // exit code, or 128 + signal
    std::string reportText;  // empty when the program wrote none
    std::string stderrText;  // what the program wrote on standard error
    JsonValue report;
    bool timedOut = false;
};

// Runs and waits. 0 when the program ended and its report (if any) parsed.
int RunEngine(const GameFolder &game, const RunOptions &options, EngineRun *out);
// Runs the game with every presented frame saved as PNG into <game>/frames,
// whose name goes to *frames. 0 or -1, as RunEngine.
int RunEngineWithFrames(const GameFolder &game, EngineRun *out, std::string *frames);

// Background runs: start, then wait (optionally after sending a signal).
int StartEngineProcess(const GameFolder &game, const RunOptions &options, int *pid);
int WaitEngineProcess(const GameFolder &game, int pid, int timeoutMs, EngineRun *out);

// Report helpers.
std::vector<std::string> ReportReleaseLog(const JsonValue &report);
// The message boxes as (caption, text) in UTF-8.
std::vector<std::pair<std::string, std::string>> ReportMessageBoxes(const JsonValue &report);
// The step numbers listed as placeholders.
std::vector<int> ReportPlaceholderSteps(const JsonValue &report);

// Writes a file (mode 0755 when executable). 0 or -1.
int WriteTextFile(const std::string &path, const std::string &text, bool executable = false);
int ReadTextFile(const std::string &path, std::string *text);
// Writes program, a shell script that records how it was started: the
// output of the shell command `record` (which sees the arguments as "$@")
// goes to marker, whole or not at all (written aside, then renamed), so a
// test that waits for marker never reads half of it. 0 or -1.
int WriteRecorderProgram(const std::string &program, const std::string &marker, const std::string &record);

// Assembles a game from its readable sources (the text of "game.txt" and
// the scripts as (file name, text) pairs; see tools/ktasm/asm_text.h) into a
// pack at packPath. 0, or -1 with the assembler's message in *error.
int BuildGamePack(const std::string &gameText,
                  const std::vector<std::pair<std::string, std::string>> &scripts,
                  const std::string &packPath, std::string *error);
// The same with the assembled settings changed before the pack is written:
// for settings the assembler refuses, to see the engine's own refusal.
struct AsmSettings;
int BuildGamePackWithSettings(const std::string &gameText,
                              const std::vector<std::pair<std::string, std::string>> &scripts,
                              const std::string &packPath, void (*edit)(AsmSettings *), std::string *error);

// The preamble of a game test: the game folder (made by MakeGameFolder when
// game->dir is still empty) with the game's data assembled into "data.kpf"
// beside the program, replacing an earlier one. 0, or -1 with the reason in
// *error.
int MakeGame(GameFolder *game, const std::string &gameText,
             const std::vector<std::pair<std::string, std::string>> &scripts, std::string *error);

// Runs a program (no shell) and waits; its exit status or -1.
int RunTool(const std::vector<std::string> &argv);
