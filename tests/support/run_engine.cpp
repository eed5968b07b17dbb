// Running the kotave program for end-to-end tests.
#include "tests/support/run_engine.h"

#include "tools/ktasm/asm_text.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The process's own environment, which BuildEnvironment uses as the base for the engine's.
extern char **environ;

namespace fs = std::filesystem;

// ---- JSON ---------------------------------------------------------------------

namespace {

// Returned by the lookups for a missing field or an out-of-range index, so chained lookups such as
// report["a"]["b"] always yield a default-constructed value instead of failing.
const JsonValue kNull;

// A recursive-descent JSON reader over s. i is the read position, and each method moves it past
// what it accepts. A method that returns false may leave i mid-token; ParseJson then gives up on
// the whole text.
struct JsonReader {
    const std::string &s;
    size_t i = 0;

    void Space()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) {
            i++;
        }
    }
    // Matches word at i as a prefix only, so in "truex" the literal passes and the x is left for
    // the separator or end checks to reject.
    bool Literal(const char *word)
    {
        size_t n = strlen(word);
        if (s.compare(i, n, word) != 0) {
            return false;
        }
        i += n;
        return true;
    }
    // Encodes one code point as one to four UTF-8 bytes; for example, 0xE9 gives 0xC3 0xA9.
    static void PutUtf8(std::string *out, unsigned cp)
    {
        if (cp < 0x80) {
            out->push_back((char)cp);
        } else if (cp < 0x800) {
            out->push_back((char)(0xC0 | (cp >> 6)));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back((char)(0xE0 | (cp >> 12)));
            out->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out->push_back((char)(0xF0 | (cp >> 18)));
            out->push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    // Reads exactly four hex digits of either case, so "00e9" gives 0xE9. It fails if fewer than
    // four characters remain or if one of them is not a hex digit.
    bool Hex4(unsigned *out)
    {
        if (i + 4 > s.size()) {
            return false;
        }
        unsigned v = 0;
        for (int k = 0; k < 4; k++) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= (unsigned)(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= (unsigned)(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= (unsigned)(c - 'A' + 10);
            } else {
                return false;
            }
        }
        *out = v;
        return true;
    }
    bool String(std::string *out)
    {
        if (i >= s.size() || s[i] != '"') {
            return false;
        }
        i++;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i >= s.size()) {
                return false;
            }
            char e = s[i++];
            switch (e) {
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'u': {
                unsigned cp;
                if (!Hex4(&cp)) {
                    return false;
                }
                if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                    i += 2;
                    unsigned lo;
                    if (!Hex4(&lo)) {
                        return false;
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                PutUtf8(out, cp);
                break;
            }
            default: out->push_back(e); break;
            }
        }
        if (i >= s.size()) {
            return false;
        }
        i++;
        return true;
    }
    bool Value(JsonValue *v, int depth)
    {
        // Nesting deeper than 64 arrays or objects fails, which bounds the recursion.
        if (depth > 64) {
            return false;
        }
        Space();
        if (i >= s.size()) {
            return false;
        }
        char c = s[i];
        if (c == '{') {
            i++;
            v->kind = JsonValue::OBJECT;
            Space();
            if (i < s.size() && s[i] == '}') {
                i++;
                return true;
            }
            for (;;) {
                Space();
                std::string name;
                if (!String(&name)) {
                    return false;
                }
                Space();
                // The character is consumed even when it is not a colon; the parse ends there
                // anyway.
                if (i >= s.size() || s[i++] != ':') {
                    return false;
                }
                JsonValue item;
                if (!Value(&item, depth + 1)) {
                    return false;
                }
                // Fields keep document order, and a duplicate name is stored again; the lookups
                // find the first one.
                v->fields.emplace_back(name, std::move(item));
                Space();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    i++;
                    return true;
                }
                // Anything but a comma or a closing brace after a field fails. A trailing comma
                // fails too, because String then finds no opening quote.
                return false;
            }
        }
        if (c == '[') {
            i++;
            v->kind = JsonValue::ARRAY;
            Space();
            if (i < s.size() && s[i] == ']') {
                i++;
                return true;
            }
            for (;;) {
                JsonValue item;
                if (!Value(&item, depth + 1)) {
                    return false;
                }
                v->items.push_back(std::move(item));
                Space();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    i++;
                    return true;
                }
                // A trailing comma fails here as well, because Value finds nothing it accepts at
                // the closing bracket.
                return false;
            }
        }
        if (c == '"') {
            v->kind = JsonValue::STRING;
            return String(&v->text);
        }
        if (Literal("true")) {
            v->kind = JsonValue::BOOL;
            v->boolean = true;
            return true;
        }
        if (Literal("false")) {
            v->kind = JsonValue::BOOL;
            return true;
        }
        if (Literal("null")) {
            v->kind = JsonValue::NUL;
            return true;
        }
        // Whatever strtod accepts at i becomes a number. strtod reads from the NUL-terminated
        // c_str(), so it cannot run past the text.
        const char *start = s.c_str() + i;
        char *end = nullptr;
        double d = strtod(start, &end);
        if (end == start) {
            return false;
        }
        i += (size_t)(end - start);
        v->kind = JsonValue::NUMBER;
        v->number = d;
        return true;
    }
};

}  // namespace

// A linear search over the fields. A value that is not an object, or a name that is absent, gives
// kNull.
const JsonValue &JsonValue::operator[](const char *name) const
{
    if (kind == OBJECT) {
        for (const auto &f : fields) {
            if (f.first == name) {
                return f.second;
            }
        }
    }
    return kNull;
}

const JsonValue &JsonValue::operator[](size_t i) const
{
    return kind == ARRAY && i < items.size() ? items[i] : kNull;
}

// Unlike operator[], tells an absent field apart from one that is present with the value null.
bool JsonValue::has(const char *name) const
{
    if (kind != OBJECT) {
        return false;
    }
    for (const auto &f : fields) {
        if (f.first == name) {
            return true;
        }
    }
    return false;
}

// Resets out first. Only whitespace may follow the value, so "1 2" gives -1, and on failure out
// holds whatever was parsed before the error.
int ParseJson(const std::string &text, JsonValue *out)
{
    JsonReader r{text};
    *out = JsonValue{};
    if (!r.Value(out, 0)) {
        return -1;
    }
    r.Space();
    return r.i == text.size() ? 0 : -1;
}

// ---- files ----------------------------------------------------------------------

int WriteTextFile(const std::string &path, const std::string &text, bool executable)
{
    // Creates the file or truncates it. The stream state is checked again after close, because a
    // buffered write can fail only when it is flushed.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        return -1;
    }
    f << text;
    f.close();
    if (!f) {
        return -1;
    }
    if (executable && chmod(path.c_str(), 0755) != 0) {
        return -1;
    }
    return 0;
}

// Writes a shell script that sends record's output to marker.tmp and then renames it to marker, so
// a test polling for marker sees it only once it is complete.
int WriteRecorderProgram(const std::string &program, const std::string &marker, const std::string &record)
{
    return WriteTextFile(program,
                         "#!/bin/sh\n" + record + " > \"" + marker + ".tmp\"\nmv \"" + marker + ".tmp\" \"" +
                             marker + "\"\n",
                         true);
}

// Reads the whole file as bytes and gives -1 only when the file cannot be opened.
int ReadTextFile(const std::string &path, std::string *text)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return -1;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    *text = ss.str();
    return 0;
}

// ---- fixtures ----------------------------------------------------------------------

int BuildGamePack(const std::string &gameText,
                  const std::vector<std::pair<std::string, std::string>> &scripts,
                  const std::string &packPath, std::string *error)
{
    // Each (name, text) pair becomes one assembler source. An assembly error and a pack-writing
    // error both give -1, with the reason in error.
    std::vector<AsmSourceFile> files;
    for (const auto &s : scripts) {
        files.push_back(AsmSourceFile{s.first, s.second});
    }
    GameBuilder game;
    if (AssembleSources(gameText, files, &game, error) != 0) {
        return -1;
    }
    return game.WritePack(packPath, error) == 0 ? 0 : -1;
}

int BuildGamePackWithSettings(const std::string &gameText,
                              const std::vector<std::pair<std::string, std::string>> &scripts,
                              const std::string &packPath, void (*edit)(AsmSettings *), std::string *error)
{
    std::vector<AsmSourceFile> files;
    for (const auto &s : scripts) {
        files.push_back(AsmSourceFile{s.first, s.second});
    }
    GameBuilder game;
    if (AssembleSources(gameText, files, &game, error) != 0) {
        return -1;
    }
    // edit runs after assembly, so it changes the assembled settings just before the pack is
    // written.
    edit(&game.settings);
    return game.WritePack(packPath, error) == 0 ? 0 : -1;
}

int MakeGame(GameFolder *game, const std::string &gameText,
             const std::vector<std::pair<std::string, std::string>> &scripts, std::string *error)
{
    // A folder is made only when game has none yet, so a test can put files into its folder before
    // building. The pack always goes to data.kpf in that folder.
    if (game->dir.empty() && MakeGameFolder(game) != 0) {
        *error = "no game folder";
        return -1;
    }
    return BuildGamePack(gameText, scripts, game->dir + "/data.kpf", error);
}

// ---- game folders -----------------------------------------------------------------

GameFolder::~GameFolder() { RemoveGameFolder(this); }

// Makes a fresh folder under TMPDIR, or /tmp when TMPDIR is unset or empty. The folder holds a
// copy of the built program, its libraries and companions, plus a .run folder used as
// XDG_RUNTIME_DIR. dir is set before any copy, so a failure still leaves the folder for
// RemoveGameFolder.
int MakeGameFolder(GameFolder *out)
{
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kotave-game-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkdtemp replaces XXXXXX in the writable buffer and creates the folder with mode 0700.
    if (!mkdtemp(buf.data())) {
        return -1;
    }
    out->dir = buf.data();
    out->program = out->dir + "/kotave";
    out->runtimeDir = out->dir + "/.run";
    std::error_code ec;
    fs::path build(KOTAVE_BUILD_DIR);
    fs::copy_file(build / "kotave", out->program, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return -1;
    }
    // The program's own libraries (the SDL backend, FFmpeg's, GIO's,
    // SQLite's and the session bus's parts), opened from beside the program
    // when a run needs them.
    for (const char *lib : {"libkotave_sdl.so", "libkotave_ffmpeg.so", "libkotave_gio.so", "libkotave_gpu.so",
                            "libkotave_registry.so", "libkotave_dbus.so"}) {
        fs::copy_file(build / lib, out->dir + "/" + lib, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            return -1;
        }
    }
    fs::create_directory(out->dir + "/companions", ec);
    if (fs::is_directory(build / "companions")) {
        for (const auto &e : fs::recursive_directory_iterator(build / "companions", ec)) {
            // The E-mote player library turns the card on at start-up (EGL
            // is slow to start): a game has it only when its test asks
            // (AddEmoteLibrary).
            if (e.is_regular_file() && e.path().extension() == ".so" &&
                e.path().filename() != "libktemote.so") {
                // Companions from nested folders are copied flat into companions/ under their file
                // names, so a later file of the same name overwrites an earlier one.
                fs::copy_file(e.path(), out->dir + "/companions/" + e.path().filename().string(),
                              fs::copy_options::overwrite_existing, ec);
            }
        }
    }
    // Mode 0700 because XDG_RUNTIME_DIR must be private to its user.
    if (mkdir(out->runtimeDir.c_str(), 0700) != 0) {
        return -1;
    }
    return 0;
}

// Copies the library that MakeGameFolder leaves out. Call it after MakeGameFolder and before
// starting the engine.
int AddEmoteLibrary(GameFolder *game)
{
    std::error_code ec;
    fs::copy_file(fs::path(KOTAVE_BUILD_DIR) / "companions" / "libktemote.so",
                  game->dir + "/companions/libktemote.so", fs::copy_options::overwrite_existing, ec);
    return ec ? -1 : 0;
}

// Clearing dir makes a second call, such as the destructor's after an explicit one, do nothing.
void RemoveGameFolder(GameFolder *game)
{
    if (!game->dir.empty()) {
        std::error_code ec;
        fs::remove_all(game->dir, ec);
        game->dir.clear();
    }
}

// ---- processes ----------------------------------------------------------------------

namespace {

// Starts from the fixed engine variables, then applies options.env, where each pair replaces a
// variable of the same name or is appended. The parent's variables pass through except for those
// names and KOTAVE_OS_CODE, KOTAVE_FRAMES, DISPLAY and WAYLAND_DISPLAY. Those four reach the
// engine only when options.env sets them.
std::vector<std::string> BuildEnvironment(const GameFolder &game, const RunOptions &options)
{
    std::vector<std::pair<std::string, std::string>> vars = {
        {"KOTAVE_PLATFORM", "headless"},
        {"KOTAVE_CLOCK", "virtual"},
        {"KOTAVE_REPORT", game.dir + "/report.json"},
        {"XDG_RUNTIME_DIR", game.runtimeDir},
    };
    if (!options.answers.empty()) {
        vars.push_back({"KOTAVE_ANSWERS", game.dir + "/answers.txt"});
    }
    for (const auto &v : options.env) {
        bool replaced = false;
        for (auto &w : vars) {
            if (w.first == v.first) {
                w.second = v.second;
                replaced = true;
            }
        }
        if (!replaced) {
            vars.push_back(v);
        }
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = name == "KOTAVE_OS_CODE" || name == "KOTAVE_FRAMES" || name == "DISPLAY" ||
            name == "WAYLAND_DISPLAY";
        for (const auto &v : vars) {
            overridden = overridden || v.first == name;
        }
        if (!overridden) {
            env.push_back(entry);
        }
    }
    for (const auto &v : vars) {
        env.push_back(v.first + "=" + v.second);
    }
    return env;
}

void SleepMs(int ms)
{
    // Splits ms into seconds and nanoseconds, so 1500 gives 1 s and 500000000 ns. A sleep cut
    // short by a signal only shortens one step of the poll.
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

// Starts the engine without waiting for it. argv is the program (options.program, or the folder's
// copy) followed by options.args. report.json is removed first, so a run that writes no report
// leaves none for WaitEngineProcess to read.
int StartEngineProcess(const GameFolder &game, const RunOptions &options, int *pid)
{
    if (!options.answers.empty() && WriteTextFile(game.dir + "/answers.txt", options.answers) != 0) {
        return -1;
    }
    std::string program = options.program.empty() ? game.program : options.program;
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = BuildEnvironment(game, options);
    // argv and envp point into args and env, which stay alive across the fork. The child gets its
    // own copy of them for execve.
    std::vector<char *> argv, envp;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (auto &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    unlink((game.dir + "/report.json").c_str());
    std::string errPath = game.dir + "/stderr.txt";
    pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // In the child, exit status 126 means the folder could not be entered and 127 means execve
        // failed. If stderr.txt cannot be opened, stderr stays the parent's.
        if (chdir(game.dir.c_str()) != 0) {
            _exit(126);
        }
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, 2);
            close(err);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    *pid = (int)child;
    return 0;
}

// Polls every 5 ms instead of blocking, so that timeoutMs can be enforced. Past the limit, the
// child is killed with SIGKILL and reaped, timedOut is set and -1 is returned. waited counts only
// sleep time, so the real wait can run somewhat longer than timeoutMs.
int WaitEngineProcess(const GameFolder &game, int pid, int timeoutMs, EngineRun *out)
{
    *out = EngineRun{};
    int status = 0;
    int waited = 0;
    for (;;) {
        pid_t r = waitpid((pid_t)pid, &status, WNOHANG);
        if (r == (pid_t)pid) {
            break;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (waited >= timeoutMs) {
            kill((pid_t)pid, SIGKILL);
            waitpid((pid_t)pid, &status, 0);
            out->timedOut = true;
            return -1;
        }
        SleepMs(5);
        waited += 5;
    }
    // Death by a signal is reported as 128 plus the signal number, so SIGSEGV (11) gives 139.
    out->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ReadTextFile(game.dir + "/stderr.txt", &out->stderrText);
    // A missing report is not an error and leaves report at its default. A report that exists but
    // does not parse gives -1, with its raw text still in reportText.
    if (ReadTextFile(game.dir + "/report.json", &out->reportText) == 0) {
        if (ParseJson(out->reportText, &out->report) != 0) {
            return -1;
        }
    }
    return 0;
}

// Sets KOTAVE_FRAMES to a frames folder inside the game folder, creating the folder if needed, and
// uses default options otherwise. frames receives that path, ready for ListFramePngs.
int RunEngineWithFrames(const GameFolder &game, EngineRun *out, std::string *frames)
{
    *frames = game.dir + "/frames";
    std::error_code ignored;
    std::filesystem::create_directories(*frames, ignored);
    RunOptions o;
    o.env.push_back({"KOTAVE_FRAMES", *frames});
    return RunEngine(game, o, out);
}

// Starts the engine and waits for it. The exit status is in out. -1 means the start failed, the
// wait timed out or failed, or the report did not parse.
int RunEngine(const GameFolder &game, const RunOptions &options, EngineRun *out)
{
    int pid = 0;
    if (StartEngineProcess(game, options, &pid) != 0) {
        return -1;
    }
    return WaitEngineProcess(game, pid, options.timeoutMs, out);
}

// Runs args[0] by its path, without a PATH search, with the parent's environment and no timeout.
// It returns the tool's exit status, or -1 when the tool was killed by a signal or could not be
// forked or waited for. A failed exec shows as status 127.
int RunTool(const std::vector<std::string> &args)
{
    // The copy gives the non-const char buffers that argv needs.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- report helpers --------------------------------------------------------------------

std::vector<std::string> ReportReleaseLog(const JsonValue &report)
{
    std::vector<std::string> out;
    // A report without releaseLog, or with a value there that is not an array, gives an empty
    // list, since only arrays fill items.
    for (const JsonValue &v : report["releaseLog"].items) {
        out.push_back(v.text);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ReportMessageBoxes(const JsonValue &report)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const JsonValue &v : report["messageBoxes"].items) {
        // A missing caption or text field is read from kNull, so it gives that value's text.
        out.emplace_back(v["caption"].text, v["text"].text);
    }
    return out;
}

std::vector<int> ReportPlaceholderSteps(const JsonValue &report)
{
    std::vector<int> out;
    for (const JsonValue &v : report["placeholderSteps"].items) {
        // Steps are stored as JSON numbers, and the cast truncates them toward zero.
        out.push_back((int)v["step"].number);
    }
    return out;
}
