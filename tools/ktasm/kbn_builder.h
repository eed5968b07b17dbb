// The compiled data set builder: expressions, scripts with structured
// control flow, labels, variable definitions, error texts and project
// settings, written as the "ktbin" files, a loose folder or a pack.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Expression types of argument records.
enum AsmExprType : uint8_t { ASM_INT = 1, ASM_DOUBLE = 2, ASM_TEXT = 3, ASM_TEXT_DOUBLE = 4 };

// Postfix expression bytecode: [opcode][u16 L][L operand bytes].
class ExprBuilder {
public:
    ExprBuilder &Int(int64_t v);  // the smallest of B, W, I, L
    ExprBuilder &Float(double v);
    ExprBuilder &Text(const std::string &cp932);  // escapes "\" (not trail bytes) for "M"
    ExprBuilder &Var(uint16_t number, char sigil = 0);
    ExprBuilder &Open(uint16_t number, char sigil = 0);
    ExprBuilder &Close();
    ExprBuilder &Ref(uint16_t number);
    ExprBuilder &Op(char op);
    ExprBuilder &Raw(uint8_t opcode, const std::vector<uint8_t> &operand);
    ExprBuilder &Append(const std::vector<uint8_t> &code);
    const std::vector<uint8_t> &Bytes() const { return code_; }

private:
    std::vector<uint8_t> code_;
};

struct AsmArg {
    uint8_t paramId = 0;
    uint8_t exprType = ASM_INT;
    uint8_t assignOp = 0;
    std::vector<uint8_t> data;  // bytes placed in the data section
    bool isTarget = false;      // a jump target: length = target, offset 0, no data
    uint32_t target = 0;
};

struct AsmInstr {
    uint8_t opcode = 0;
    uint16_t extra = 0;
    std::vector<AsmArg> args;
    uint32_t line = 0;
};

struct AsmLabel {
    std::string name;
    uint32_t pc;
    uint16_t script;
    int8_t blockDepth;
    int8_t loopDepth;
};

// Typed values for calls and returns.
struct AsmValue {
    uint8_t exprType;  // ASM_INT: integer, ASM_DOUBLE: double, ASM_TEXT: text
    std::vector<uint8_t> code;
};

class ScriptBuilder {
public:
    std::string name;  // the source file name in the script list
    uint32_t listValue = 0;
    uint16_t number = 0;
    uint32_t line = 1;  // source line of the next instruction

    uint32_t Pc() const { return (uint32_t)instrs_.size(); }
    uint32_t Emit(uint8_t opcode, std::vector<AsmArg> args = {}, uint16_t extra = 0);
    AsmArg Arg(uint8_t paramId, const ExprBuilder &e, uint8_t exprType = ASM_INT, uint8_t op = 0) const;
    static AsmArg Target(uint8_t paramId, uint32_t pc);

    void Label(const std::string &labelName);
    void If(const ExprBuilder &condition, uint8_t exprType = ASM_INT);
    void ElseIf(const ExprBuilder &condition, uint8_t exprType = ASM_INT);
    void Else();
    void EndIf();
    void Loop(const ExprBuilder &passes, uint8_t exprType = ASM_INT);
    void EndLoop();
    void LoopBreak(int64_t n = 1);
    void LoopContinue(int64_t n = 1);
    void BlockBreak(int64_t n = 1);
    void BlockContinue(int64_t n = 1);
    void Goto(const std::string &labelName);
    void GotoExpr(const ExprBuilder &label, uint8_t exprType = ASM_TEXT);
    void Call(const std::string &labelName, const std::vector<AsmValue> &values = {});
    void Return(const std::vector<AsmValue> &values = {});
    void Assign(const ExprBuilder &target, uint8_t op, const ExprBuilder &value, uint8_t valueType = ASM_INT);
    // type 1 int (slot 50), 2 double (25), 3 text (92).
    void Declare(uint8_t type, const ExprBuilder &target, const ExprBuilder &value,
                 uint8_t valueType = ASM_INT);
    void Command(uint8_t slot, const std::vector<AsmArg> &args = {});

    // Fails (returns -1 with a message) when a structure is left open.
    int Finish(std::string *error) const;

    const std::vector<AsmInstr> &Instructions() const { return instrs_; }
    std::vector<AsmInstr> &MutableInstructions() { return instrs_; }
    const std::vector<AsmLabel> &Labels() const { return labels_; }

private:
    struct Open {
        bool isLoop;
        uint32_t beginPc;
        int pendingInstr;  // the record whose "next alternative" waits, or -1
        int pendingArg;
    };
    void PatchTarget(int instr, int arg, uint32_t pc);
    std::vector<AsmInstr> instrs_;
    std::vector<AsmLabel> labels_;
    std::vector<Open> open_;
    int8_t blockDepth_ = 0;
    int8_t loopDepth_ = 0;
};

struct AsmSettings {
    int32_t width = 640;
    int32_t height = 480;
    uint32_t show = 1;
    uint8_t imageOrder[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    uint8_t soundOrder[4] = {1, 2, 0, 0};
    int32_t logicThread = 0;
    int32_t debug = 0;
    int32_t sound = 0;
    int32_t frame[3] = {1, 1, 0};
    int32_t sourceOrder[2] = {0, 0};
    std::string title = "kotave";
    bool overrideTitleLength = false;  // write titleLength instead of the title's size
    uint16_t titleLength = 0;
};

struct AsmVarDef {
    uint8_t scope = 1;  // 1 global, 2 local to script, 3 global
    uint8_t category = 1;
    uint16_t script = 0;
    uint16_t number = 0;
    uint8_t type = 1;  // 1 int, 2 double, 3 text
    std::vector<uint32_t> dims;
    int64_t intInit = 0;
    double floatInit = 0.0;
    std::vector<uint8_t> textInit;  // string expression bytecode
};

class GameBuilder {
public:
    GameBuilder();

    AsmSettings settings;
    uint32_t version = 555;
    uint32_t highestVariable = 1999;
    uint32_t tableValue = 0;
    std::vector<AsmVarDef> definitions;
    std::vector<std::pair<uint32_t, std::string>> errorTexts;
    std::vector<std::string> errnoTexts;  // 37
    uint8_t keyMap[256];
    uint8_t sectionKey[4];
    bool scriptListOverride = false;  // write scriptListNumbers instead of 0..S-1
    std::vector<uint32_t> scriptListNumbers;

    ScriptBuilder &AddScript(const std::string &name);
    std::vector<ScriptBuilder> &Scripts() { return scripts_; }

    AsmVarDef &Define(uint16_t number, uint8_t type, std::vector<uint32_t> dims = {}, uint8_t scope = 1);

    // Every file, by its name in normal form ("ktbin\ktc.kbn"); -1 with a
    // message when a script is left unfinished.
    int BuildFiles(std::map<std::string, std::vector<uint8_t>> *files, std::string *error) const;
    std::vector<uint8_t> SettingsFile() const;
    std::vector<uint8_t> CommandFile() const;
    std::vector<uint8_t> VariableTableFile() const;
    std::vector<uint8_t> ScriptListFile() const;
    std::vector<uint8_t> DefinitionsFile() const;
    std::vector<uint8_t> ErrorTextFile() const;
    std::vector<uint8_t> LabelFile() const;
    std::vector<uint8_t> ScriptFile(const ScriptBuilder &s) const;

    // ktbin/ under the game folder; a pack file; 0 or -1 with a message.
    int WriteFolder(const std::string &gameFolder, std::string *error) const;
    int WritePack(const std::string &packPath, std::string *error) const;

private:
    std::vector<ScriptBuilder> scripts_;
};

// The file name of script n: "ktbin\ktt%05d.kbn".
std::string AsmScriptFileName(uint32_t n);
