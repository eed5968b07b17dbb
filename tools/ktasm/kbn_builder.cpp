// The compiled data set builder.
#include "tools/ktasm/kbn_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/ktasm/catalog.h"
#include "tools/ktasm/own_hash.h"
#include "tools/pack_builder.h"

namespace {

// Every multi-byte value in the data set is written least significant byte first, whatever the
// host's order: Put16 of 0x1234 appends 34 then 12.
void Put8(std::vector<uint8_t> &b, uint8_t v) { b.push_back(v); }
void Put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}
void Put64(std::vector<uint8_t> &b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t> &b, const void *p, size_t n)
{
    const uint8_t *q = static_cast<const uint8_t *>(p);
    b.insert(b.end(), q, q + n);
}
void PutText(std::vector<uint8_t> &b, const std::string &s)
{
    PutBytes(b, s.data(), s.size());
    b.push_back(0);
}
// Shift JIS lead-byte ranges: a byte here starts a two-byte character whose second byte must not
// be escaped.
bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

// ---- expressions -----------------------------------------------------------------------

ExprBuilder &ExprBuilder::Raw(uint8_t opcode, const std::vector<uint8_t> &operand)
{
    // Every expression item is an opcode byte, a 16-bit operand length and the operand; items pile
    // up in code_ in call order.
    Put8(code_, opcode);
    Put16(code_, (uint16_t)operand.size());
    PutBytes(code_, operand.data(), operand.size());
    return *this;
}

ExprBuilder &ExprBuilder::Append(const std::vector<uint8_t> &code)
{
    PutBytes(code_, code.data(), code.size());
    return *this;
}

ExprBuilder &ExprBuilder::Int(int64_t v)
{
    std::vector<uint8_t> o;
    uint8_t op;
    int n;
    // Picks the narrowest signed width that holds v: 100 gives 'B' with one byte, 200 gives 'W'
    // with C8 00, -40000 gives 'I', and anything beyond 32 bits gives 'L' with eight bytes.
    if (v >= INT8_MIN && v <= INT8_MAX) {
        op = 'B';
        n = 1;
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        op = 'W';
        n = 2;
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        op = 'I';
        n = 4;
    } else {
        op = 'L';
        n = 8;
    }
    for (int i = 0; i < n; i++)
        o.push_back((uint8_t)((uint64_t)v >> (8 * i)));
    return Raw(op, o);
}

ExprBuilder &ExprBuilder::Float(double v)
{
    uint64_t bits;
    // The double's eight bytes are copied, not converted, so the reader gets the exact bit pattern
    // back, NaN included.
    std::memcpy(&bits, &v, 8);
    std::vector<uint8_t> o;
    Put64(o, bits);
    return Raw('F', o);
}

ExprBuilder &ExprBuilder::Text(const std::string &s)
{
    std::vector<uint8_t> o;
    o.push_back('"');
    for (size_t i = 0; i < s.size(); i++) {
        uint8_t c = (uint8_t)s[i];
        // A lead byte with a following byte is copied as a pair without escaping, because the
        // trail byte can equal the backslash; a lead byte at the very end falls through and is
        // handled as a single byte.
        if (IsLead(c) && i + 1 < s.size()) {
            o.push_back(c);
            o.push_back((uint8_t)s[++i]);
            continue;
        }
        // Backslash and quote get a backslash before them, while newline and tab become \n and \t;
        // the text a"b is stored as "a\"b", surrounding quotes included.
        if (c == '\\' || c == '"')
            o.push_back('\\');
        else if (c == '\n') {
            o.push_back('\\');
            c = 'n';
        } else if (c == '\t') {
            o.push_back('\\');
            c = 't';
        }
        o.push_back(c);
    }
    o.push_back('"');
    return Raw('M', o);
}

static std::vector<uint8_t> VarOperand(uint16_t number, char sigil)
{
    std::vector<uint8_t> o;
    o.push_back((uint8_t)sigil);
    Put16(o, number);
    return o;
}

ExprBuilder &ExprBuilder::Var(uint16_t number, char sigil) { return Raw('H', VarOperand(number, sigil)); }
ExprBuilder &ExprBuilder::Open(uint16_t number, char sigil) { return Raw('V', VarOperand(number, sigil)); }
ExprBuilder &ExprBuilder::Close() { return Raw(')', {}); }
ExprBuilder &ExprBuilder::Ref(uint16_t number) { return Raw('v', VarOperand(number, 0)); }
ExprBuilder &ExprBuilder::Op(char op) { return Raw((uint8_t)op, {}); }

// ---- scripts -----------------------------------------------------------------------------

uint32_t ScriptBuilder::Emit(uint8_t opcode, std::vector<AsmArg> args, uint16_t extra)
{
    AsmInstr in;
    in.opcode = opcode;
    in.extra = extra;
    in.args = std::move(args);
    // line goes up by one for each instruction emitted; the returned index is the instruction's
    // pc, the value jump targets hold.
    in.line = line++;
    instrs_.push_back(std::move(in));
    return (uint32_t)instrs_.size() - 1;
}

AsmArg ScriptBuilder::Arg(uint8_t paramId, const ExprBuilder &e, uint8_t exprType, uint8_t op) const
{
    AsmArg a;
    a.paramId = paramId;
    a.exprType = exprType;
    a.assignOp = op;
    a.data = e.Bytes();
    return a;
}

AsmArg ScriptBuilder::Target(uint8_t paramId, uint32_t pc)
{
    AsmArg a;
    a.paramId = paramId;
    a.exprType = 0;
    a.isTarget = true;
    a.target = pc;
    return a;
}

void ScriptBuilder::PatchTarget(int instr, int arg, uint32_t pc)
{
    // A negative instruction index means no branch is waiting, as after Else, so nothing is
    // patched.
    if (instr >= 0)
        instrs_[instr].args[arg].target = pc;
}

void ScriptBuilder::Label(const std::string &labelName)
{
    // Keeps the pc of the next instruction to be emitted and the block and loop depths at this
    // point, all of which LabelFile writes beside the name.
    labels_.push_back({labelName, Pc(), number, blockDepth_, loopDepth_});
}

void ScriptBuilder::If(const ExprBuilder &condition, uint8_t exprType)
{
    // Target 1 is later pointed at the first ElseIf or Else, and target 2 at the EndIf. Example:
    // If at pc 10 with two body instructions, then Else (45 at 13, 11 at 14), one more
    // instruction, then EndIf (48 at 16); this ends with target 1 = 14 and target 2 = 16.
    uint32_t pc = Emit(44, {Arg(0, condition, exprType), Target(1, 0), Target(2, 0)});
    open_.push_back({false, pc, (int)pc, 1});
    blockDepth_++;
}

void ScriptBuilder::ElseIf(const ExprBuilder &condition, uint8_t exprType)
{
    // Ignored when no block is open or the innermost open block is a loop, so an ElseIf cannot
    // reach an If outside the loop it sits in.
    if (open_.empty() || open_.back().isLoop)
        return;
    // 45 closes the previous branch first; the waiting target is then pointed at the new condition
    // instruction, not at the 45.
    Emit(45);
    uint32_t pc = Emit(11, {Arg(0, condition, exprType), Target(1, 0)});
    PatchTarget(open_.back().pendingInstr, open_.back().pendingArg, pc);
    open_.back().pendingInstr = (int)pc;
    open_.back().pendingArg = 1;
}

void ScriptBuilder::Else()
{
    if (open_.empty() || open_.back().isLoop)
        return;
    Emit(45);
    uint32_t pc = Emit(11);
    PatchTarget(open_.back().pendingInstr, open_.back().pendingArg, pc);
    // After Else no branch target waits any more, so a later ElseIf or a second Else patches
    // nothing.
    open_.back().pendingInstr = -1;
}

void ScriptBuilder::EndIf()
{
    if (open_.empty() || open_.back().isLoop)
        return;
    uint32_t pc = Emit(48);
    // Argument 2 of the opening If is its end target; the 48's own pc goes there.
    PatchTarget((int)open_.back().beginPc, 2, pc);
    open_.pop_back();
    blockDepth_--;
}

void ScriptBuilder::Loop(const ExprBuilder &passes, uint8_t exprType)
{
    uint32_t pc = Emit(55, {Arg(0, passes, exprType), Target(1, 0)});
    open_.push_back({true, pc, -1, 0});
    loopDepth_++;
}

void ScriptBuilder::EndLoop()
{
    if (open_.empty() || !open_.back().isLoop)
        return;
    uint32_t pc = Emit(58);
    PatchTarget((int)open_.back().beginPc, 1, pc);
    open_.pop_back();
    loopDepth_--;
}

void ScriptBuilder::LoopBreak(int64_t n) { Emit(56, {Arg(0, ExprBuilder().Int(n))}); }
void ScriptBuilder::LoopContinue(int64_t n) { Emit(57, {Arg(0, ExprBuilder().Int(n))}); }
void ScriptBuilder::BlockBreak(int64_t n) { Emit(46, {Arg(0, ExprBuilder().Int(n))}); }
void ScriptBuilder::BlockContinue(int64_t n) { Emit(47, {Arg(0, ExprBuilder().Int(n))}); }

void ScriptBuilder::Goto(const std::string &labelName)
{
    // The label is stored by name as a text expression and not resolved to a pc here.
    Emit(42, {Arg(0, ExprBuilder().Text(labelName), ASM_TEXT)});
}

void ScriptBuilder::GotoExpr(const ExprBuilder &label, uint8_t exprType)
{
    Emit(42, {Arg(0, label, exprType)});
}

// Places typed values at ids base[0] + i (ints), base[1] + i (doubles),
// base[2] + i (texts) and packs their counts into the extra word.
static uint16_t PlaceValues(const ScriptBuilder &s, const std::vector<AsmValue> &values, const int base[3],
                            std::vector<AsmArg> *args)
{
    int counts[3] = {0, 0, 0};
    for (const AsmValue &v : values) {
        // Doubles go to group 1, texts and text-doubles to group 2, and every other type to the
        // ints.
        int group = v.exprType == ASM_DOUBLE                            ? 1
            : (v.exprType == ASM_TEXT || v.exprType == ASM_TEXT_DOUBLE) ? 2
                                                                        : 0;
        // Each group holds at most 16 values; any later value of a full group is left out and not
        // counted.
        if (counts[group] >= 16)
            continue;
        ExprBuilder e;
        e.Append(v.code);
        args->push_back(s.Arg((uint8_t)(base[group] + counts[group]), e, v.exprType));
        counts[group]++;
    }
    int ints = counts[0], dbls = counts[1], texts = counts[2];
    // Packs the counts: ints in bits 3..7, texts in bits 9..13, and the double count split, with
    // its high bits in 0..2 and its low two in 14..15. Three ints, five doubles and two texts give
    // 24 + 1 + 16384 + 1024 = 17433.
    return (uint16_t)((ints << 3) | (dbls >> 2) | ((dbls & 3) << 14) | (texts << 9));
}

void ScriptBuilder::Call(const std::string &labelName, const std::vector<AsmValue> &values)
{
    std::vector<AsmArg> args = {Arg(0, ExprBuilder().Text(labelName), ASM_TEXT)};
    // Id 0 holds the label, so values start one id later than in Return: the first double of a
    // call is id 17, of a return id 16.
    static const int kBase[3] = {1, 17, 33};
    uint16_t extra = PlaceValues(*this, values, kBase, &args);
    Emit(43, std::move(args), extra);
}

void ScriptBuilder::Return(const std::vector<AsmValue> &values)
{
    std::vector<AsmArg> args;
    static const int kBase[3] = {0, 16, 32};
    uint16_t extra = PlaceValues(*this, values, kBase, &args);
    Emit(79, std::move(args), extra);
}

void ScriptBuilder::Assign(const ExprBuilder &target, uint8_t op, const ExprBuilder &value, uint8_t valueType)
{
    // The target always goes in typed as an int expression, whatever its variable's type; op
    // travels in its assignOp.
    Emit(53, {Arg(0, target, ASM_INT, op), Arg(1, value, valueType)});
}

void ScriptBuilder::Declare(uint8_t type, const ExprBuilder &target, const ExprBuilder &value,
                            uint8_t valueType)
{
    // Type 2 (double) uses slot 25, type 3 (text) slot 92, and every other type slot 50.
    uint8_t slot = type == 2 ? 25 : type == 3 ? 92 : 50;
    Emit(slot, {Arg(0, target, ASM_INT), Arg(1, value, valueType)});
}

void ScriptBuilder::Command(uint8_t slot, const std::vector<AsmArg> &args) { Emit(slot, args); }

int ScriptBuilder::Finish(std::string *error) const
{
    // Reports only the innermost unclosed block, naming whether it is a loop or an if.
    if (!open_.empty()) {
        if (error)
            *error = "script " + name + ": " + (open_.back().isLoop ? "loop" : "if") + " without its end";
        return -1;
    }
    return 0;
}

// ---- the data set ----------------------------------------------------------------------------

std::string AsmScriptFileName(uint32_t n)
{
    char buf[32];
    // Five digits with leading zeros: script 7 becomes ktbin\ktt00007.kbn; larger numbers widen
    // instead of wrapping.
    std::snprintf(buf, sizeof buf, "ktbin\\ktt%05u.kbn", n);
    return buf;
}

GameBuilder::GameBuilder()
{
    static const char *const kErrno[37] = {
        "No error",
        "Operation not permitted",
        "No such file or directory",
        "No such process",
        "Interrupted function call",
        "Input/output error",
        "No such device or address",
        "Arg list too long",
        "Exec format error",
        "Bad file descriptor",
        "No child processes",
        "Resource temporarily unavailable",
        "Not enough space",
        "Permission denied",
        "Bad address",
        "Unknown error",
        "Resource device",
        "File exists",
        "Improper link",
        "No such device",
        "Not a directory",
        "Is a directory",
        "Invalid argument",
        "Too many open files in system",
        "Too many open files",
        "Inappropriate I/O control operation",
        "Unknown error",
        "File too large",
        "No space left on device",
        "Invalid seek",
        "Read-only file system",
        "Too many links",
        "Broken pipe",
        "Domain error",
        "Result too large",
        "Unknown error",
        "Resource deadlock avoided",
    };
    // CommandFile writes exactly 37 texts, indexed by error number, so only the first 37 entries
    // of errnoTexts ever reach a file.
    errnoTexts.assign(kErrno, kErrno + 37);
    // The key map starts as the identity, each byte mapping to itself; CommandFile writes all 256
    // entries.
    for (int i = 0; i < 256; i++)
        keyMap[i] = (uint8_t)i;
    AsmSectionKey(sectionKey);
}

ScriptBuilder &GameBuilder::AddScript(const std::string &name)
{
    scripts_.emplace_back();
    scripts_.back().name = name;
    scripts_.back().number = (uint16_t)(scripts_.size() - 1);
    return scripts_.back();
}

AsmVarDef &GameBuilder::Define(uint16_t number, uint8_t type, std::vector<uint32_t> dims, uint8_t scope)
{
    AsmVarDef d;
    d.number = number;
    d.type = type;
    d.dims = std::move(dims);
    d.scope = scope;
    definitions.push_back(std::move(d));
    return definitions.back();
}

std::vector<uint8_t> GameBuilder::SettingsFile() const
{
    // Sixteen zero bytes come first, then fixed-size fields; with overrideTitleLength the length
    // written may differ from the title bytes that follow.
    std::vector<uint8_t> b(16, 0);
    const AsmSettings &s = settings;
    Put32(b, (uint32_t)s.width);
    Put32(b, (uint32_t)s.height);
    Put32(b, s.show);
    PutBytes(b, s.imageOrder, 8);
    PutBytes(b, s.soundOrder, 4);
    Put32(b, (uint32_t)s.logicThread);
    Put32(b, (uint32_t)s.debug);
    Put32(b, (uint32_t)s.sound);
    for (int f : s.frame)
        Put32(b, (uint32_t)f);
    for (int f : s.sourceOrder)
        Put32(b, (uint32_t)f);
    Put32(b, 0);
    Put16(b, s.overrideTitleLength ? s.titleLength : (uint16_t)s.title.size());
    PutBytes(b, s.title.data(), s.title.size());
    return b;
}

std::vector<uint8_t> GameBuilder::CommandFile() const
{
    // After an 8-byte zero header come the command count and a zero word. Then, per command: its
    // name, its parameter count in one byte, and per parameter its name, kind and rule in id
    // order. 37 error texts and the 256-byte key map close the file.
    std::vector<uint8_t> b(8, 0);
    const auto &catalog = Catalog();
    Put32(b, (uint32_t)catalog.size());
    Put32(b, 0);
    for (const CatalogCommand &c : catalog) {
        PutText(b, c.name);
        Put8(b, (uint8_t)c.params.size());
        for (const CatalogParam &p : c.params) {
            PutText(b, p.name);
            Put8(b, p.kind);
            Put8(b, p.rule);
        }
    }
    for (int i = 0; i < 37; i++)
        PutText(b, i < (int)errnoTexts.size() ? errnoTexts[i] : std::string());
    PutBytes(b, keyMap, 256);
    return b;
}

std::vector<uint8_t> GameBuilder::VariableTableFile() const
{
    std::vector<uint8_t> b(4, 0);
    Put32(b, version);
    Put32(b, highestVariable);
    Put32(b, tableValue);
    return b;
}

std::vector<uint8_t> GameBuilder::ScriptListFile() const
{
    std::vector<uint8_t> b(8, 0);
    Put32(b, (uint32_t)scripts_.size());
    for (size_t i = 0; i < scripts_.size(); i++) {
        const ScriptBuilder &s = scripts_[i];
        // The override replaces the number only for scripts it has an entry for; names are written
        // with a length and no terminating zero, followed by 16 zero bytes.
        Put32(b, scriptListOverride && i < scriptListNumbers.size() ? scriptListNumbers[i] : s.number);
        Put32(b, (uint32_t)s.name.size());
        PutBytes(b, s.name.data(), s.name.size());
        b.insert(b.end(), 16, 0);
        Put32(b, s.listValue);
    }
    return b;
}

std::vector<uint8_t> GameBuilder::DefinitionsFile() const
{
    std::vector<uint8_t> b(8, 0);
    Put16(b, (uint16_t)definitions.size());
    for (const AsmVarDef &d : definitions) {
        Put8(b, d.scope);
        Put8(b, d.category);
        Put16(b, d.script);
        Put16(b, d.number);
        Put8(b, d.type);
        Put8(b, (uint8_t)d.dims.size());
        for (uint32_t s : d.dims)
            Put32(b, s);
        // The initial value depends on the type: type 1 gets eight integer bytes, type 2 the
        // double's bits, type 3 a 16-bit length and the text; other types carry none.
        if (d.type == 1) {
            Put64(b, (uint64_t)d.intInit);
        } else if (d.type == 2) {
            uint64_t bits;
            std::memcpy(&bits, &d.floatInit, 8);
            Put64(b, bits);
        } else if (d.type == 3) {
            Put16(b, (uint16_t)d.textInit.size());
            PutBytes(b, d.textInit.data(), d.textInit.size());
        }
    }
    return b;
}

std::vector<uint8_t> GameBuilder::ErrorTextFile() const
{
    std::vector<uint8_t> b(8, 0);
    Put32(b, (uint32_t)errorTexts.size());
    Put32(b, 0);
    for (const auto &e : errorTexts) {
        Put32(b, e.first);
        PutText(b, e.second);
    }
    return b;
}

std::vector<uint8_t> GameBuilder::LabelFile() const
{
    struct Entry {
        AsmLabel label;
        uint32_t hash;
    };
    std::vector<Entry> all;
    for (const ScriptBuilder &s : scripts_) {
        for (const AsmLabel &l : s.Labels())
            all.push_back({l, AsmMurmurHash2(l.name.data(), l.name.size(), 0)});
    }
    // Labels are grouped by the top byte of their hash; the stable sort keeps labels with the same
    // top byte in script order, then the order they were placed.
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry &a, const Entry &b) { return (a.hash >> 24) < (b.hash >> 24); });
    std::vector<uint8_t> b(8, 0);
    Put32(b, (uint32_t)all.size());
    // For each top byte value, writes the count of labels whose top byte is lower, which is where
    // that group starts: top bytes 3, 3 and 16 give 0 for values 0 to 3, 2 for 4 to 16, and 3 from
    // 17 on.
    for (uint32_t top = 0; top < 256; top++) {
        uint32_t below = 0;
        for (const Entry &e : all)
            below += (e.hash >> 24) < top ? 1 : 0;
        Put32(b, below);
    }
    for (const Entry &e : all) {
        Put8(b, (uint8_t)e.label.name.size());
        PutBytes(b, e.label.name.data(), e.label.name.size());
        Put32(b, e.hash);
        Put32(b, e.label.pc);
        Put16(b, e.label.script);
        Put8(b, (uint8_t)e.label.blockDepth);
        Put8(b, (uint8_t)e.label.loopDepth);
    }
    return b;
}

std::vector<uint8_t> GameBuilder::ScriptFile(const ScriptBuilder &s) const
{
    std::vector<uint8_t> instr, args, data, lines;
    for (const AsmInstr &in : s.Instructions()) {
        Put8(instr, in.opcode);
        Put8(instr, (uint8_t)in.args.size());
        Put16(instr, in.extra);
        for (const AsmArg &a : in.args) {
            // Each argument takes 12 bytes: id, a zero byte, expression type and assign op, then
            // either the target pc and a zero, or the data length and its offset in the data
            // section.
            Put8(args, a.paramId);
            Put8(args, 0);
            Put8(args, a.exprType);
            Put8(args, a.assignOp);
            if (a.isTarget) {
                Put32(args, a.target);
                Put32(args, 0);
            } else {
                Put32(args, (uint32_t)a.data.size());
                Put32(args, (uint32_t)data.size());
                PutBytes(data, a.data.data(), a.data.size());
            }
        }
        Put32(lines, in.line);
    }
    std::vector<uint8_t> b(8, 0);
    Put32(b, (uint32_t)s.Instructions().size());
    Put32(b, (uint32_t)instr.size());
    Put32(b, (uint32_t)args.size());
    Put32(b, (uint32_t)data.size());
    Put32(b, (uint32_t)lines.size());
    Put32(b, 0);
    // Each section is XORed with the four-byte key, the key index restarting at 0 for every
    // section, and is then appended after the header of counts and sizes.
    for (std::vector<uint8_t> *section : {&instr, &args, &data, &lines}) {
        for (size_t i = 0; i < section->size(); i++)
            (*section)[i] ^= sectionKey[i % 4];
        PutBytes(b, section->data(), section->size());
    }
    return b;
}

int GameBuilder::BuildFiles(std::map<std::string, std::vector<uint8_t>> *files, std::string *error) const
{
    files->clear();
    for (const ScriptBuilder &s : scripts_) {
        // Every script is checked before any file is built, so one unclosed block fails the whole
        // set and leaves files empty.
        if (s.Finish(error) < 0)
            return -1;
    }
    (*files)["ktbin\\ktcfg.kbn"] = SettingsFile();
    (*files)["ktbin\\ktc.kbn"] = CommandFile();
    (*files)["ktbin\\ktt.kbn"] = VariableTableFile();
    (*files)["ktbin\\ktt_list.kbn"] = ScriptListFile();
    (*files)["ktbin\\ktv.kbn"] = DefinitionsFile();
    (*files)["ktbin\\kte.kbn"] = ErrorTextFile();
    (*files)["ktbin\\ktl.kbn"] = LabelFile();
    // Script files are named from script numbers; the map's keys use backslashes, which
    // WriteFolder turns into slashes.
    for (const ScriptBuilder &s : scripts_)
        (*files)[AsmScriptFileName(s.number)] = ScriptFile(s);
    return 0;
}

int GameBuilder::WriteFolder(const std::string &gameFolder, std::string *error) const
{
    std::map<std::string, std::vector<uint8_t>> files;
    if (BuildFiles(&files, error) < 0)
        return -1;
    std::error_code ec;
    // The error goes into ec instead of being thrown; the writes below report their own failures.
    std::filesystem::create_directories(std::filesystem::path(gameFolder) / "ktbin", ec);
    for (const auto &f : files) {
        std::string rel = f.first;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        std::string path = (std::filesystem::path(gameFolder) / rel).string();
        if (WriteFileBytes(path.c_str(), f.second) != 0) {
            if (error)
                *error = "cannot write " + path;
            return -1;
        }
    }
    return 0;
}

int GameBuilder::WritePack(const std::string &packPath, std::string *error) const
{
    std::map<std::string, std::vector<uint8_t>> files;
    if (BuildFiles(&files, error) < 0)
        return -1;
    std::vector<PackBuildEntry> entries;
    for (const auto &f : files) {
        PackBuildEntry e;
        e.name = f.first;
        e.data = f.second;
        e.compression = 1;
        entries.push_back(std::move(e));
    }
    if (WritePackFile(packPath.c_str(), entries, PackBuildOptions{}, nullptr) != 0) {
        if (error)
            *error = "cannot write " + packPath;
        return -1;
    }
    return 0;
}
