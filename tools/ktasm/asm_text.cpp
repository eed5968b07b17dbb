// The text assembler: a line-based reader for game.txt and the scripts, and
// an infix expression compiler that emits postfix bytecode.
#include "tools/ktasm/asm_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/ktasm/catalog.h"
#include "tools/ktasm/default_error_texts.h"
#include "tools/ktasm/source_text.h"

namespace {

// Static types known at assembly time. The same numbers are stored by ParseType in AsmVarDef::type
// and Symbol::type, so CompileInit and Statement can compare a definition's type directly against
// T_TEXT.
enum StaticType { T_INT = 1, T_DOUBLE = 2, T_TEXT = 3 };

// A declared variable as game.txt defined it: its number and its StaticType. GameDirective fills
// these, and expressions look them up by name in Context::symbols.
struct Symbol {
    uint16_t number;
    uint8_t type;
};

// One token of a line. The default kind END is also what the lexer yields once the line is used
// up, so callers test AtEnd rather than line length.
struct Token {
    enum Kind { END, NUMBER, FLOAT, STRING, NAME, PUNCT } kind = END;
    std::string text;     // name, punctuation or string bytes
    std::string spelled;  // as written in the source, for messages
    // Set for NUMBER tokens. It is parsed as unsigned and cast, so the sign comes only from a
    // leading "-" that Unary or ReadInt applies.
    int64_t ivalue = 0;
    double fvalue = 0.0;
};

// An if or loop of the current script that waits for its end.
struct OpenStructure {
    // True for a loop, false for an if. The line is that of the opening statement, so error
    // messages can point back at it.
    bool isLoop;
    int line;
};

// A goto or call to a label by name, checked once every script is read.
struct LabelUse {
    // The file and line are kept so that CheckLabels, which runs after every script is read, can
    // report the use where it is written.
    std::string name;
    std::string file;
    int line;
};

// State shared by the whole assembly: game.txt's symbols, the position used in messages, the first
// error, the ifs and loops open in the current script, and the labels and label uses of all
// scripts.
struct Context {
    std::map<std::string, Symbol> symbols;
    // The current file and line. Every Fail message is prefixed with them, so callers set them
    // before checking anything.
    std::string file;
    int line = 0;
    // Holds only the first failure; later Fail calls leave it unchanged. Each loop stops as soon
    // as this is non-empty.
    std::string error;
    int32_t gameWidth = 0, gameHeight = 0;  // for the rules bound to the game's size
    std::vector<OpenStructure> open;
    // Labels defined in any script. It is not cleared between scripts, so a goto or call may reach
    // a label in another file.
    std::set<std::string> labels;
    std::vector<LabelUse> labelUses;
    bool Fail(const std::string &message)
    {
        if (error.empty())
            error = file + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    // An undeclared name, with the game.txt line that would declare it.
    bool FailUndeclared(const std::string &name)
    {
        // Suggests a number one above the highest declared number, and never below 1000. With
        // symbols 5, 1000 and 1003 declared it suggests 1004; with none declared it suggests 1000.
        uint32_t next = 1000;
        for (const auto &s : symbols) {
            if (s.second.number >= next)
                next = s.second.number + 1u;
        }
        return Fail(
            "variable " + name +
            " is not declared; script variables are declared in game.txt with a number, e.g. \"global " +
            name + " " + std::to_string(next) + " int\"");
    }
    // Counts the open structures of one kind anywhere in the stack, not only directly enclosing
    // ones. break and continue count loops; leave and again count ifs.
    int Count(bool loops) const
    {
        int n = 0;
        for (const OpenStructure &o : open)
            n += o.isLoop == loops ? 1 : 0;
        return n;
    }
};

// Detects the first byte of a two-byte code page 932 character. The lexer and StripComment skip
// the following byte, so a trail byte equal to '\\', '"' or '/' is never taken as an escape, a
// quote or a comment.
bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// ---- tokens ------------------------------------------------------------------------------

class Lexer {
public:
    // Scans the first token at once, so Peek is valid right after construction. Only a reference
    // to the line is kept, so the string must outlive the lexer.
    Lexer(const std::string &s, Context &ctx) : s_(s), ctx_(ctx) { Next(); }
    // The reference is to the current token, whose contents change when the lexer advances.
    // Callers copy what they need before Take or Accept.
    const Token &Peek() const { return tok_; }
    bool Is(const char *punct) const { return tok_.kind == Token::PUNCT && tok_.text == punct; }
    bool IsName(const char *name) const { return tok_.kind == Token::NAME && tok_.text == name; }
    // Returns a copy of the current token and advances. At the end of the line it keeps returning
    // END tokens.
    Token Take()
    {
        Token t = tok_;
        Next();
        return t;
    }
    // Consumes the token only when it is exactly this punctuation; otherwise it leaves the
    // position unchanged.
    bool Accept(const char *punct)
    {
        if (!Is(punct))
            return false;
        Next();
        return true;
    }
    // On a mismatch it records "expected ..." through the context and does not consume the token.
    bool Expect(const char *punct)
    {
        if (Accept(punct))
            return true;
        return ctx_.Fail(std::string("expected \"") + punct + "\"");
    }
    bool AtEnd() const { return tok_.kind == Token::END; }

private:
    // Skips blanks (including the '\r' left by SplitLines), then stores the token's exact source
    // text in spelled for messages. For strings, that text includes the quotes.
    void Next()
    {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r'))
            p_++;
        size_t start = p_;
        Scan();
        tok_.spelled = s_.substr(start, p_ - start);
    }

    // Chooses the token by its first character: a digit gives a number, a letter or '_' gives a
    // name, '"' gives a text, and anything else gives punctuation of two characters (from kTwo) or
    // one.
    void Scan()
    {
        tok_ = Token{};
        if (p_ >= s_.size())
            return;
        char c = s_[p_];
        if (c >= '0' && c <= '9') {
            size_t start = p_;
            // Hexadecimal: "0x1F" gives NUMBER 31. With no digits after "0x", strtoull sees an
            // empty string and the value is 0.
            if (c == '0' && p_ + 1 < s_.size() && (s_[p_ + 1] == 'x' || s_[p_ + 1] == 'X')) {
                p_ += 2;
                while (p_ < s_.size() && std::isxdigit((unsigned char)s_[p_]))
                    p_++;
                tok_.kind = Token::NUMBER;
                tok_.ivalue =
                    (int64_t)std::strtoull(s_.substr(start + 2, p_ - start - 2).c_str(), nullptr, 16);
                return;
            }
            // Decimal: digits, '.', 'e', and a sign directly after 'e' are all read. Any '.' or
            // 'e' makes a FLOAT, so "1.5e-3" is FLOAT 0.0015 and "12" is NUMBER 12. An uppercase
            // 'E' ends the number.
            bool isFloat = false;
            while (p_ < s_.size() &&
                   (std::isdigit((unsigned char)s_[p_]) || s_[p_] == '.' || s_[p_] == 'e' ||
                    ((s_[p_] == '-' || s_[p_] == '+') && (s_[p_ - 1] == 'e')))) {
                if (s_[p_] == '.' || s_[p_] == 'e')
                    isFloat = true;
                p_++;
            }
            std::string num = s_.substr(start, p_ - start);
            if (isFloat) {
                tok_.kind = Token::FLOAT;
                tok_.fvalue = std::strtod(num.c_str(), nullptr);
            } else {
                tok_.kind = Token::NUMBER;
                tok_.ivalue = (int64_t)std::strtoull(num.c_str(), nullptr, 10);
            }
            return;
        }
        // Keywords are not separated from names here. Statement and Primary compare the text
        // themselves.
        if (std::isalpha((unsigned char)c) || c == '_') {
            size_t start = p_;
            while (p_ < s_.size() && (std::isalnum((unsigned char)s_[p_]) || s_[p_] == '_'))
                p_++;
            tok_.kind = Token::NAME;
            tok_.text = s_.substr(start, p_ - start);
            return;
        }
        if (c == '"') {
            p_++;
            std::string out;
            while (p_ < s_.size() && s_[p_] != '"') {
                uint8_t b = (uint8_t)s_[p_];
                if (IsLead(b) && p_ + 1 < s_.size()) {
                    out += s_[p_];
                    out += s_[p_ + 1];
                    p_ += 2;
                    continue;
                }
                // A backslash as the line's last byte is not an escape; it is copied as an
                // ordinary byte.
                if (b == '\\' && p_ + 1 < s_.size()) {
                    char e = s_[p_ + 1];
                    p_ += 2;
                    if (e == 'n')
                        out += '\n';
                    else if (e == 't')
                        out += '\t';
                    else if (e == 'x' && p_ + 1 < s_.size()) {
                        // Takes exactly the next two characters as hexadecimal digits, so "\x41"
                        // gives 'A'. The condition above requires that two characters remain.
                        out += (char)std::strtoul(s_.substr(p_, 2).c_str(), nullptr, 16);
                        p_ += 2;
                    } else
                        out += e;
                    continue;
                }
                out += s_[p_++];
            }
            // An unclosed text records an error but still yields the bytes read. Statement's
            // finish sees the recorded error and fails.
            if (p_ >= s_.size()) {
                ctx_.Fail("text without its closing quote");
            } else {
                p_++;
            }
            tok_.kind = Token::STRING;
            tok_.text = out;
            return;
        }
        // Two-character operators are tried before single characters, so "<=" or "+=" is one token
        // and not "<" then "=". compare clamps at the end of the string.
        static const char *const kTwo[] = {
            "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
        for (const char *t : kTwo) {
            if (s_.compare(p_, 2, t) == 0) {
                tok_.kind = Token::PUNCT;
                tok_.text = t;
                p_ += 2;
                return;
            }
        }
        // Any other single byte becomes punctuation, for example "(", "`", "$", "@", "#" or ":".
        tok_.kind = Token::PUNCT;
        tok_.text = std::string(1, c);
        p_++;
    }

    const std::string &s_;
    Context &ctx_;
    // Byte position of the next unscanned character.
    size_t p_ = 0;
    Token tok_;
};

// ---- expressions ----------------------------------------------------------------------------

struct Compiled {
    // Postfix bytecode: operands are emitted before their operator.
    ExprBuilder code;
    StaticType type = T_INT;
    // Whether a double takes part anywhere, even when the result is int or text. For "x + 1.5 > 2"
    // the type is T_INT but usesDouble is true.
    bool usesDouble = false;
    // Set only for an @NAME operand, which emits a reference to the whole variable instead of its
    // value.
    bool isWholeRef = false;

    // Folds the type and usesDouble into four codes. For example, str(1.5) is a text built from a
    // double and gives ASM_TEXT_DOUBLE.
    uint8_t ExprType() const
    {
        if (type == T_TEXT)
            return usesDouble ? ASM_TEXT_DOUBLE : ASM_TEXT;
        return usesDouble ? ASM_DOUBLE : ASM_INT;
    }
};

// Recursive descent over one lexer: Expression calls Binary for precedence, Binary calls Unary,
// Unary calls Primary, and Primary may call Variable. Each level appends postfix code to the
// Compiled it is given and reports errors through the context by returning false.
class ExprCompiler {
public:
    ExprCompiler(Lexer &lx, Context &ctx) : lx_(lx), ctx_(ctx) {}

    // A minimum precedence of 0 admits every binary operator, since the weakest has precedence 1.
    bool Expression(Compiled *out) { return Binary(0, out); }

    // A variable operand: NAME, NAME[...], `NAME, #NAME, $N, @NAME.
    bool Variable(Compiled *out)
    {
        // Only one prefix is taken: ` and # make the operand an int read, and @ asks for a
        // whole-variable reference.
        char sigil = 0;
        bool whole = false;
        if (lx_.Accept("`"))
            sigil = '`';
        else if (lx_.Accept("#"))
            sigil = '#';
        else if (lx_.Accept("@"))
            whole = true;
        Symbol sym;
        // $N names a variable by number. Its type is copied from a declared symbol with that
        // number, or is int when none has it. When several names share the number, the last one in
        // the map's alphabetical order decides.
        if (lx_.Accept("$")) {
            Token t = lx_.Take();
            if (t.kind != Token::NUMBER || t.ivalue < 0 || t.ivalue > 65535)
                return ctx_.Fail("a variable number is needed after $");
            sym = {(uint16_t)t.ivalue, T_INT};
            for (const auto &s : ctx_.symbols) {
                if (s.second.number == sym.number)
                    sym.type = s.second.type;
            }
        } else {
            Token t = lx_.Take();
            if (t.kind != Token::NAME)
                return ctx_.Fail("a variable name is needed");
            auto it = ctx_.symbols.find(t.text);
            if (it == ctx_.symbols.end())
                return ctx_.FailUndeclared(t.text);
            sym = it->second;
        }
        // A sigil reads the variable as an int whatever its declared type.
        out->type = sigil ? T_INT : (StaticType)sym.type;
        // @NAME emits only a reference. Brackets are not read after it, so "@a[1]" leaves "[" for
        // the caller to reject.
        if (whole) {
            out->code.Ref(sym.number);
            out->isWholeRef = true;
            return true;
        }
        // An indexed read emits Open, then the code of each index, then Close. For example, a[i,
        // 2] gives Open(a), i, 2, Close. Indexes may be int or double but not text.
        if (lx_.Accept("[")) {
            out->code.Open(sym.number, sigil);
            do {
                Compiled index;
                if (!Expression(&index))
                    return false;
                if (index.type == T_TEXT)
                    return ctx_.Fail("an index must be a number");
                out->code.Append(index.code.Bytes());
            } while (lx_.Accept(","));
            if (!lx_.Expect("]"))
                return false;
            out->code.Close();
        } else {
            out->code.Var(sym.number, sigil);
        }
        // usesDouble is set only when the double value itself is read; a sigil reads it as an int.
        if (out->type == T_DOUBLE && !sigil)
            out->usesDouble = true;
        return true;
    }

private:
    // Maps an operator to a precedence from 1 to 9 and to a one-character opcode. Letters stand in
    // where the natural character is taken: "|" becomes 'O', "&" becomes 'A', "<=" becomes 'S' and
    // ">=" becomes 'Z'. Anything else returns -1, which ends the operator loop in Binary.
    static int Precedence(const Token &t, char *op)
    {
        if (t.kind != Token::PUNCT)
            return -1;
        static const struct {
            const char *text;
            char op;
            int prec;
        } kOps[] = {
            {"||", '|', 1}, {"&&", '&', 2}, {"|", 'O', 3}, {"^", '^', 4},  {"&", 'A', 5},  {"==", '=', 6},
            {"!=", '!', 6}, {"<", '<', 7},  {">", '>', 7}, {"<=", 'S', 7}, {">=", 'Z', 7}, {"+", '+', 8},
            {"-", '-', 8},  {"*", '*', 9},  {"/", '/', 9}, {"%", '%', 9},
        };
        for (const auto &o : kOps) {
            if (t.text == o.text) {
                *op = o.op;
                return o.prec;
            }
        }
        return -1;
    }

    // Precedence climbing. The right operand is read with prec + 1, so equal precedences associate
    // to the left: "a - b - c" gives a b - c -, and "1 + 2 * 3" gives 1 2 3 * +.
    bool Binary(int minPrec, Compiled *out)
    {
        if (!Unary(out))
            return false;
        for (;;) {
            char op;
            int prec = Precedence(lx_.Peek(), &op);
            // Stops at a token that is not an operator, or at an operator weaker than minPrec. The
            // first two tests together amount to prec < minPrec.
            if (prec < 0 || prec <= minPrec - 1 || prec < minPrec)
                return true;
            lx_.Take();
            Compiled rhs;
            if (!Binary(prec + 1, &rhs))
                return false;
            // Only +, == and != check for mixed types: if either side is a text, both must be
            // texts, so "a" + 1 is refused.
            bool text = out->type == T_TEXT || rhs.type == T_TEXT;
            if (text && (op == '+' || op == '=' || op == '!') && out->type != rhs.type)
                return ctx_.Fail("a text and a number cannot be joined or compared");
            out->code.Append(rhs.code.Bytes());
            out->code.Op(op);
            out->usesDouble = out->usesDouble || rhs.usesDouble;
            // Result types: + with a text gives a text; arithmetic, including %, gives double if
            // either side is double and int otherwise; comparisons, logic and bitwise operators
            // give int.
            if (op == '+' && text)
                out->type = T_TEXT;
            else if (op == '+' || op == '-' || op == '*' || op == '/' || op == '%')
                out->type = (out->type == T_DOUBLE || rhs.type == T_DOUBLE) ? T_DOUBLE : T_INT;
            else
                out->type = T_INT;
        }
    }

    // A minus directly before a literal is folded into a negative literal. Any other operand is
    // emitted and 'R' is applied after it. The recursion allows "--x" and "!!x".
    bool Unary(Compiled *out)
    {
        if (lx_.Accept("-")) {
            const Token &t = lx_.Peek();
            if (t.kind == Token::NUMBER) {
                // The negation is done in unsigned arithmetic, so "-9223372036854775808" becomes
                // INT64_MIN without signed overflow.
                out->code.Int((int64_t)(0 - (uint64_t)lx_.Take().ivalue));
                return true;
            }
            if (t.kind == Token::FLOAT) {
                out->code.Float(-lx_.Take().fvalue);
                out->type = T_DOUBLE;
                out->usesDouble = true;
                return true;
            }
            if (!Unary(out))
                return false;
            out->code.Op('R');
            return true;
        }
        if (lx_.Accept("!")) {
            if (!Unary(out))
                return false;
            // "!x" compiles as x 0 ==, so it is 1 exactly when x is zero, and its type is int.
            out->code.Int(0).Op('=');
            out->type = T_INT;
            return true;
        }
        return Primary(out);
    }

    // Covers literals, str(...) and num(...), parenthesised expressions, and variable operands,
    // which may start with a name or with `, #, $ or @.
    bool Primary(Compiled *out)
    {
        const Token &t = lx_.Peek();
        switch (t.kind) {
        case Token::NUMBER: out->code.Int(lx_.Take().ivalue); return true;
        case Token::FLOAT:
            out->code.Float(lx_.Take().fvalue);
            out->type = T_DOUBLE;
            out->usesDouble = true;
            return true;
        case Token::STRING:
            out->code.Text(lx_.Take().text);
            out->type = T_TEXT;
            return true;
        case Token::NAME:
            // str and num are taken as conversions before any variable lookup, so a variable with
            // either name cannot be read as an operand. usesDouble is kept from the inner
            // expression.
            if (t.text == "str" || t.text == "num") {
                bool toText = t.text == "str";
                lx_.Take();
                if (!lx_.Expect("(") || !Expression(out) || !lx_.Expect(")"))
                    return false;
                out->code.Op(toText ? 's' : 'i');
                out->type = toText ? T_TEXT : T_INT;
                return true;
            }
            return Variable(out);
        case Token::PUNCT:
            if (lx_.Accept("(")) {
                if (!Expression(out))
                    return false;
                return lx_.Expect(")");
            }
            if (t.text == "`" || t.text == "#" || t.text == "$" || t.text == "@")
                return Variable(out);
            return ctx_.Fail("unexpected \"" + t.spelled + "\"");
        // Reached at the end of the line, for example after "x =" with nothing following.
        default: return ctx_.Fail("an expression is needed");
        }
    }

    Lexer &lx_;
    Context &ctx_;
};

// ---- helpers --------------------------------------------------------------------------------

std::vector<std::string> SplitLines(const std::string &text)
{
    // Splits on '\n' only; a '\r' stays in the line and is skipped as a blank later. Text ending
    // in a newline yields a final empty line. Each line's number is its index plus one.
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    lines.push_back(cur);
    return lines;
}

// The line without a "//" comment outside texts; "" for a "#" comment line.
std::string StripComment(const std::string &line)
{
    // A "#" comment counts only as the first non-blank character. "//" counts only outside quotes,
    // so `title "a//b" // x` becomes `title "a//b" `.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
        return "";
    bool inText = false;
    for (size_t i = 0; i < line.size(); i++) {
        uint8_t c = (uint8_t)line[i];
        if (IsLead(c)) {
            i++;
            continue;
        }
        if (c == '"')
            inText = !inText;
        else if (c == '\\' && inText)
            i++;
        else if (!inText && c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            return line.substr(0, i);
    }
    return line;
}

// Reads an optional minus followed by an integer literal. No expression or float is allowed, which
// is why directive arguments are plain numbers.
bool ReadInt(Lexer &lx, Context &ctx, int64_t *v)
{
    bool negative = lx.Accept("-");
    Token t = lx.Take();
    if (t.kind != Token::NUMBER)
        return ctx.Fail("a number is needed");
    *v = negative ? -t.ivalue : t.ivalue;
    return true;
}

bool ReadText(Lexer &lx, Context &ctx, std::string *s)
{
    Token t = lx.Take();
    if (t.kind != Token::STRING)
        return ctx.Fail("a quoted text is needed");
    *s = t.text;
    return true;
}

// Returns false on an unknown word and leaves *type unchanged.
bool ParseType(const std::string &word, uint8_t *type)
{
    if (word == "int")
        *type = T_INT;
    else if (word == "double")
        *type = T_DOUBLE;
    else if (word == "text")
        *type = T_TEXT;
    else
        return false;
    return true;
}

// ---- game.txt ------------------------------------------------------------------------------

struct PendingInit {
    // An index into g->definitions rather than a pointer, because the vector keeps growing while
    // game.txt is read.
    size_t definition;
    std::string expression;
    int line;
};

// Handles one game.txt line, whose first word names the directive. category carries over from line
// to line: "category N" applies to every variable defined after it. rest is the whole stripped
// line, used to cut out the text of an initial value. Leftover tokens are checked by the caller.
bool GameDirective(Lexer &lx, Context &ctx, GameBuilder *g, uint8_t *category,
                   std::vector<PendingInit> *inits, const std::string &rest)
{
    Token w = lx.Take();
    if (w.kind != Token::NAME)
        return ctx.Fail("a directive is needed");
    const std::string &d = w.text;
    AsmSettings &s = g->settings;
    int64_t a = 0, b = 0, c = 0;
    if (d == "title")
        return ReadText(lx, ctx, &s.title);
    // The values are only truncated here. CheckSettings enforces the ranges after the whole file
    // is read.
    if (d == "size") {
        if (!ReadInt(lx, ctx, &a) || !ReadInt(lx, ctx, &b))
            return false;
        s.width = (int32_t)a;
        s.height = (int32_t)b;
        return true;
    }
    // Directives that set a single int32 setting each.
    struct IntSetting {
        const char *name;
        int32_t *target;
    } ints[] = {{"debug", &s.debug}, {"sound", &s.sound}, {"logic_thread", &s.logicThread}};
    for (const auto &i : ints) {
        if (d == i.name) {
            if (!ReadInt(lx, ctx, &a))
                return false;
            *i.target = (int32_t)a;
            return true;
        }
    }
    if (d == "show") {
        if (!ReadInt(lx, ctx, &a))
            return false;
        s.show = (uint32_t)a;
        return true;
    }
    if (d == "frame") {
        if (!ReadInt(lx, ctx, &a) || !ReadInt(lx, ctx, &b) || !ReadInt(lx, ctx, &c))
            return false;
        s.frame[0] = (int32_t)a;
        s.frame[1] = (int32_t)b;
        s.frame[2] = (int32_t)c;
        return true;
    }
    if (d == "source_order") {
        if (!ReadInt(lx, ctx, &a) || !ReadInt(lx, ctx, &b))
            return false;
        s.sourceOrder[0] = (int32_t)a;
        s.sourceOrder[1] = (int32_t)b;
        return true;
    }
    // The order is cleared first, so giving fewer numbers leaves the rest 0. Numbers beyond 8
    // (images) or 4 (sounds) stay unread, and the caller rejects them as unexpected.
    if (d == "image_order" || d == "sound_order") {
        uint8_t *order = d == "image_order" ? s.imageOrder : s.soundOrder;
        int n = d == "image_order" ? 8 : 4;
        std::memset(order, 0, n);
        for (int i = 0; i < n && !lx.AtEnd(); i++) {
            if (!ReadInt(lx, ctx, &a))
                return false;
            order[i] = (uint8_t)a;
        }
        return true;
    }
    // The order of lines matters for highest: a later variable with a larger number raises it
    // again, while a highest line written after the definitions overrides them.
    if (d == "table_value" || d == "highest" || d == "category") {
        if (!ReadInt(lx, ctx, &a))
            return false;
        if (d == "table_value")
            g->tableValue = (uint32_t)a;
        else if (d == "highest")
            g->highestVariable = (uint32_t)a;
        else
            *category = (uint8_t)a;
        return true;
    }
    // error entries are appended, so one code may appear twice. errno entries are indexed from 0
    // to 36, and a later line replaces an earlier one.
    if (d == "error" || d == "errno") {
        std::string text;
        if (!ReadInt(lx, ctx, &a) || !ReadText(lx, ctx, &text))
            return false;
        if (d == "error")
            g->errorTexts.push_back({(uint32_t)a, text});
        else if (a >= 0 && a < 37)
            g->errnoTexts[a] = text;
        else
            return ctx.Fail("errno numbers are 0 to 36");
        return true;
    }
    // The index is range-checked; the mapped value is truncated to a byte.
    if (d == "key") {
        if (!ReadInt(lx, ctx, &a) || !ReadInt(lx, ctx, &b))
            return false;
        if (a < 0 || a > 255)
            return ctx.Fail("key map entries are 0 to 255");
        g->keyMap[a] = (uint8_t)b;
        return true;
    }
    // Forms: "system|global|global3 NAME NUMBER TYPE [DIMS...] [= INIT]" and "local SCRIPT NAME
    // NUMBER TYPE ...". The scopes are 1, 3 and 2.
    if (d == "system" || d == "global" || d == "global3" || d == "local") {
        AsmVarDef def;
        def.scope = d == "local" ? 2 : d == "global3" ? 3 : 1;
        def.category = *category;
        if (d == "local") {
            if (!ReadInt(lx, ctx, &a))
                return false;
            def.script = (uint16_t)a;
        }
        Token name = lx.Take();
        if (name.kind != Token::NAME)
            return ctx.Fail("a variable name is needed");
        // When the number is missing, ReadInt has already recorded "a number is needed", and since
        // the first error wins, this message shows only for numbers out of range.
        if (!ReadInt(lx, ctx, &a) || a < 0 || a > 65535)
            return ctx.Fail("a variable number 0-65535 is needed");
        def.number = (uint16_t)a;
        Token type = lx.Take();
        if (type.kind != Token::NAME || !ParseType(type.text, &def.type))
            return ctx.Fail("a type (int, double, text) is needed");
        // System values must be numbered below 1000 and the others from 1000 up, so "global score
        // 999 int" is refused.
        if ((d == "system") != (def.number < 1000))
            return ctx.Fail(d == "system" ? "system values are numbered below 1000"
                                          : "script variables are numbered from 1000");
        // Any trailing integer literals are dimensions, up to eight of them.
        while (lx.Peek().kind == Token::NUMBER) {
            def.dims.push_back((uint32_t)lx.Take().ivalue);
            if (def.dims.size() > 8)
                return ctx.Fail("at most eight dimensions");
        }
        // The initial value is not compiled yet. The text after the line's first '=' is queued
        // with the index this definition is about to get, and the remaining tokens are drained so
        // the caller sees the line as finished.
        if (lx.Accept("=")) {
            size_t eq = rest.find('=');
            inits->push_back({g->definitions.size(), rest.substr(eq + 1), ctx.line});
            while (!lx.AtEnd())
                lx.Take();
        }
        if (ctx.symbols.count(name.text))
            return ctx.Fail("variable " + name.text + " is defined twice");
        ctx.symbols[name.text] = {def.number, def.type};
        // Keeps highestVariable at or above every declared number.
        if (def.number > g->highestVariable)
            g->highestVariable = def.number;
        g->definitions.push_back(def);
        return true;
    }
    return ctx.Fail("unknown directive " + d);
}

// Runs after all of game.txt is read. A text variable keeps the compiled bytecode. A numeric
// variable needs code that is exactly one literal record: a tag byte B, W, I, L or F, a 16-bit
// little-endian length, then that many value bytes.
bool CompileInit(Context &ctx, GameBuilder *g, const PendingInit &init)
{
    ctx.line = init.line;
    Lexer lx(init.expression, ctx);
    ExprCompiler ec(lx, ctx);
    Compiled e;
    // When the expression fails to parse, the parser's own message was recorded first, so this one
    // shows only when tokens remain after a valid expression.
    if (!ec.Expression(&e) || !lx.AtEnd())
        return ctx.Fail("a constant initial value is needed");
    AsmVarDef &def = g->definitions[init.definition];
    // Numbers are stored as values: evaluate the literal forms here.
    const std::vector<uint8_t> &code = e.code.Bytes();
    if (def.type == T_TEXT) {
        if (e.type != T_TEXT)
            return ctx.Fail("a text variable needs a text");
        def.textInit = code;
        return true;
    }
    // "-5" qualifies because Unary folds the sign into the literal, but "2+3" produces several
    // records and is refused.
    if (code.empty() ||
        (code[0] != 'B' && code[0] != 'W' && code[0] != 'I' && code[0] != 'L' && code[0] != 'F') ||
        code.size() != 3u + (code[1] | (code[2] << 8)))
        return ctx.Fail("a number is needed");
    uint64_t raw = 0;
    size_t n = code.size() - 3;
    for (size_t i = 0; i < n; i++)
        raw |= (uint64_t)code[3 + i] << (8 * i);
    double dv = 0;
    int64_t iv = 0;
    if (code[0] == 'F') {
        std::memcpy(&dv, &raw, 8);
        iv = (int64_t)dv;
    } else {
        // Sign-extends the n value bytes. For tag 'W' with bytes FE FF: n = 2 and the shift is 48,
        // so 0xFFFE becomes -2 and the float value becomes -2.0.
        int shift = 64 - 8 * (int)n;
        iv = (int64_t)(raw << shift) >> shift;
        dv = (double)iv;
    }
    def.intInit = iv;
    def.floatInit = dv;
    return true;
}

// ---- scripts --------------------------------------------------------------------------------

bool CompileExpr(Lexer &lx, Context &ctx, Compiled *out)
{
    // Each call builds a fresh compiler on the shared lexer, so the lexer's position carries over
    // to the rest of the statement.
    ExprCompiler ec(lx, ctx);
    return ec.Expression(out);
}

// Reads comma-separated expressions up to the end of the line; an empty line gives no values.
// Types are coarse here: usesDouble is ignored, so an int result computed from doubles stays
// ASM_INT.
bool ValueList(Lexer &lx, Context &ctx, std::vector<AsmValue> *values)
{
    while (!lx.AtEnd()) {
        Compiled e;
        if (!CompileExpr(lx, ctx, &e))
            return false;
        uint8_t t = e.type == T_TEXT ? ASM_TEXT : e.type == T_DOUBLE ? ASM_DOUBLE : ASM_INT;
        values->push_back({t, e.code.Bytes()});
        if (!lx.Accept(","))
            break;
    }
    return true;
}

// A missing count means 1, so "break" is the same as "break 1".
bool CountArg(Lexer &lx, Context &ctx, int64_t *n)
{
    *n = 1;
    if (lx.AtEnd())
        return true;
    return ReadInt(lx, ctx, n);
}

// The value of an expression that is one integer literal.
bool ConstantInt(const Compiled &e, int64_t *value)
{
    // The same literal-record test as CompileInit, but F is excluded and at least one value byte
    // is required. So "-3" counts as a constant and "1+2" does not.
    const std::vector<uint8_t> &code = e.code.Bytes();
    if (code.size() < 4 || code.size() != 3u + (code[1] | (code[2] << 8)))
        return false;
    if (code[0] != 'B' && code[0] != 'W' && code[0] != 'I' && code[0] != 'L')
        return false;
    size_t n = code.size() - 3;
    uint64_t raw = 0;
    for (size_t i = 0; i < n; i++)
        raw |= (uint64_t)code[3 + i] << (8 * i);
    int shift = 64 - 8 * (int)n;
    *value = shift == 0 ? (int64_t)raw : (int64_t)(raw << shift) >> shift;
    return true;
}

// What the engine would refuse when the command runs: a text where the
// catalog wants a number, and a constant outside the argument's rule.
bool CheckArgument(Context &ctx, int slot, int id, const Compiled &e)
{
    // Ids beyond the catalog's parameter list, reachable through ID:EXPR, are not checked.
    const std::vector<CatalogParam> &params = Catalog()[slot].params;
    if (id >= (int)params.size())
        return true;
    const CatalogParam &p = params[id];
    const std::string where = "argument " + p.name + " of " + Catalog()[slot].name;
    // A text is refused for a numeric parameter unless the catalog marks that parameter as a
    // destination.
    if (p.kind == KIND_NUMERIC && e.type == T_TEXT && !CatalogParamIsDestination(p))
        return ctx.Fail(where + " takes a number, not a text");
    int64_t value, lo, hi;
    // The engine tests the whole value for rules 1, 2 and 28, the low 32 bits
    // taken as a signed number for the others.
    if (p.kind == KIND_NUMERIC && ConstantInt(e, &value) &&
        CatalogRuleRange(p.rule, ctx.gameWidth, ctx.gameHeight, &lo, &hi)) {
        // For example, the constant 4294967295 is tested as -1 under most rules but as 4294967295
        // under rules 1, 2 and 28.
        int64_t tested =
            (p.rule == 1 || p.rule == 2 || p.rule == 28) ? value : (int64_t)(int32_t)(uint32_t)value;
        if (tested < lo || tested > hi)
            return ctx.Fail(where + " is " + std::to_string(value) + ", outside " + CatalogRuleText(p.rule) +
                            (p.rule == 26 || p.rule == 27 ? " (" + std::to_string(hi) + ")" : ""));
    }
    return true;
}

// A load reads a save file or a memory save: naming neither, it has nothing
// to read and ends the game with the damaged-save error. (A write that names
// neither builds its slot's record for a later write that names one.)
bool CheckSaveTarget(Context &ctx, int slot, const std::vector<AsmArg> &args)
{
    // Applies only to save_load, and any argument with the file or memory id satisfies it,
    // whatever its value.
    if (slot != CatalogFindCommand("save_load"))
        return true;
    int file = CatalogFindParam(slot, "file"), memory = CatalogFindParam(slot, "memory");
    for (const AsmArg &a : args) {
        if (a.paramId == file || a.paramId == memory)
            return true;
    }
    return ctx.Fail("save_load needs file=\"NAME\" (a save file) or memory=N (a memory save, 0..499); "
                    "with neither it has nothing to read");
}

// byName: written with the command's name; the raw "cmd SLOT" form takes
// what it is given, to reach what the engine does with anything.
bool CommandStatement(Lexer &lx, Context &ctx, ScriptBuilder &s, int slot, bool byName)
{
    // Arguments are comma-separated, written NAME=EXPR (resolved through the catalog) or ID:EXPR
    // (taken as written, up to 255).
    std::vector<AsmArg> args;
    while (!lx.AtEnd()) {
        int id = -1;
        Token t = lx.Take();
        if (t.kind == Token::NUMBER && lx.Accept(":")) {
            id = (int)t.ivalue;
        } else if (t.kind == Token::NAME && lx.Accept("=")) {
            id = CatalogFindParam(slot, t.text);
            if (id < 0) {
                std::string names = CatalogParamNames(slot);
                return ctx.Fail("command " + Catalog()[slot].name + " has no argument " + t.text +
                                (names.empty() ? "; it takes none" : "; its arguments are " + names));
            }
        } else {
            return ctx.Fail("an argument is written NAME=EXPR or ID:EXPR");
        }
        if (id > 255)
            return ctx.Fail("argument ids are 0 to 255");
        // Slots 108 and 81 take fixed records instead of expressions. For 108, a quoted text's
        // bytes. For 81, "A" or "A:B", each stored as 4 little-endian bytes with B defaulting to
        // 0, so "2:5:7" gives id 2 with bytes 05 00 00 00 07 00 00 00.
        if (slot == 108 || slot == 81) {
            // Raw records: the literal's bytes, or two 32-bit message values.
            AsmArg a;
            a.paramId = (uint8_t)id;
            a.exprType = ASM_TEXT;
            Token v = lx.Take();
            if (slot == 108 && v.kind == Token::STRING) {
                a.data.assign(v.text.begin(), v.text.end());
            } else if (slot == 81 && v.kind == Token::NUMBER) {
                int64_t second = 0;
                if (lx.Accept(":") && !ReadInt(lx, ctx, &second))
                    return false;
                // Only the low 32 bits of each value are written, so -1 gives FF FF FF FF.
                for (int64_t x : {v.ivalue, second}) {
                    for (int i = 0; i < 4; i++)
                        a.data.push_back((uint8_t)((uint64_t)x >> (8 * i)));
                }
            } else {
                return ctx.Fail(slot == 108 ? "a quoted text is needed" : "values are written A:B");
            }
            args.push_back(std::move(a));
        } else {
            Compiled e;
            if (!CompileExpr(lx, ctx, &e) || !CheckArgument(ctx, slot, id, e))
                return false;
            args.push_back(s.Arg((uint8_t)id, e.code, e.ExprType()));
        }
        if (!lx.Accept(","))
            break;
    }
    // Reached when the argument loop stops at a token other than a comma, for example when a comma
    // between arguments is missing.
    if (!lx.AtEnd())
        return ctx.Fail("unexpected \"" + lx.Peek().spelled + "\"");
    if (byName && !CheckSaveTarget(ctx, slot, args))
        return false;
    s.Command((uint8_t)slot, args);
    return true;
}

// An elseif, else, endif or endloop must close what was opened last.
bool MatchesOpen(Context &ctx, const std::string &w)
{
    // Only the innermost open structure is compared. In "if ... loop ... endif", the endif fails
    // and names the loop's line, saying endloop is missing.
    bool wantsLoop = w == "endloop";
    const char *opener = wantsLoop ? "loop" : "if";
    if (ctx.open.empty())
        return ctx.Fail(w + " without its " + opener);
    const OpenStructure &top = ctx.open.back();
    if (top.isLoop != wantsLoop)
        return ctx.Fail(w + " while the " + (top.isLoop ? "loop" : "if") + " of line " +
                        std::to_string(top.line) + " is still open (" + (top.isLoop ? "endloop" : "endif") +
                        " is missing)");
    return true;
}

// A line starting with a name that is not a declared variable is a keyword, a type declaration,
// cmd, or a catalog command. Otherwise it is an assignment.
bool Statement(const std::string &line, Context &ctx, ScriptBuilder &s)
{
    Lexer lx(line, ctx);
    if (lx.AtEnd())
        return true;
    s.line = (uint32_t)ctx.line;
    const Token &first = lx.Peek();
    // The lexer records some errors, such as an unclosed quote, without stopping the parse, so
    // finish checks the error before reporting leftover tokens.
    auto finish = [&]() -> bool {
        if (!ctx.error.empty())
            return false;
        if (!lx.AtEnd())
            return ctx.Fail("unexpected \"" + lx.Peek().spelled + "\"");
        return true;
    };
    if (first.kind == Token::NAME) {
        std::string w = first.text;
        // A declared variable wins over keywords, so a variable named like a keyword turns lines
        // starting with that word into assignments.
        bool isVariable = ctx.symbols.count(w) != 0;
        if (!isVariable) {
            lx.Take();
            Compiled e;
            int64_t n;
            // Recorded in the builder and in ctx.labels, so CheckLabels can match uses from any
            // script.
            if (w == "label") {
                Token name = lx.Take();
                if (name.kind != Token::NAME)
                    return ctx.Fail("a label name is needed");
                s.Label(name.text);
                ctx.labels.insert(name.text);
                return finish();
            }
            if ((w == "elseif" || w == "else" || w == "endif" || w == "endloop") && !MatchesOpen(ctx, w))
                return false;
            if (w == "if" || w == "elseif" || w == "loop") {
                if (!CompileExpr(lx, ctx, &e))
                    return false;
                if (e.type == T_TEXT)
                    return ctx.Fail("a condition must be a number");
                if (w == "if")
                    s.If(e.code, e.ExprType());
                else if (w == "elseif")
                    s.ElseIf(e.code, e.ExprType());
                else
                    s.Loop(e.code, e.ExprType());
                // elseif continues the if that is already open, so it pushes nothing. Likewise,
                // else pops nothing; only endif and endloop close.
                if (w != "elseif")
                    ctx.open.push_back({w == "loop", ctx.line});
                return finish();
            }
            if (w == "else" || w == "endif" || w == "endloop") {
                if (w == "else")
                    s.Else();
                else if (w == "endif")
                    s.EndIf();
                else
                    s.EndLoop();
                if (w != "else")
                    ctx.open.pop_back();
                return finish();
            }
            // break and continue count loops, while leave and again count ifs. n is the number of
            // levels.
            if (w == "break" || w == "continue" || w == "leave" || w == "again") {
                if (!CountArg(lx, ctx, &n))
                    return false;
                bool loops = w == "break" || w == "continue";
                // Inside one loop, "break 2" fails with "break 2 needs 2 enclosing loops; 1
                // enclose it here".
                if (n > ctx.Count(loops))
                    return ctx.Fail(w + " " + std::to_string(n) + " needs " + std::to_string(n) +
                                    (loops ? " enclosing loop" : " enclosing if") + (n == 1 ? "" : "s") +
                                    "; " + std::to_string(ctx.Count(loops)) + " enclose it here");
                if (w == "break")
                    s.LoopBreak(n);
                else if (w == "continue")
                    s.LoopContinue(n);
                else if (w == "leave")
                    s.BlockBreak(n);
                else
                    s.BlockContinue(n);
                return finish();
            }
            // "goto (expr)" computes its target when run and is not checked against labels; "goto
            // NAME" is queued for CheckLabels.
            if (w == "goto") {
                if (lx.Is("(")) {
                    if (!CompileExpr(lx, ctx, &e))
                        return false;
                    s.GotoExpr(e.code, e.ExprType());
                } else {
                    Token name = lx.Take();
                    if (name.kind != Token::NAME)
                        return ctx.Fail("a label name is needed");
                    s.Goto(name.text);
                    ctx.labelUses.push_back({name.text, ctx.file, ctx.line});
                }
                return finish();
            }
            // Values follow the label directly, as in "call f 1, 2"; return takes only values.
            if (w == "call" || w == "return") {
                std::string label;
                if (w == "call") {
                    Token name = lx.Take();
                    if (name.kind != Token::NAME)
                        return ctx.Fail("a label name is needed");
                    label = name.text;
                    ctx.labelUses.push_back({label, ctx.file, ctx.line});
                }
                std::vector<AsmValue> values;
                if (!ValueList(lx, ctx, &values))
                    return false;
                if (w == "call")
                    s.Call(label, values);
                else
                    s.Return(values);
                return finish();
            }
            // "int x" or "text t = \"a\"": the target must already be declared in game.txt, and it
            // may be indexed. Without "=", the value is 0 or an empty text. Only text against
            // non-text is checked; int and double may mix.
            uint8_t type;
            if (ParseType(w, &type)) {
                ExprCompiler ec(lx, ctx);
                Compiled target;
                if (!ec.Variable(&target))
                    return false;
                Compiled value;
                if (lx.Accept("=")) {
                    if (!CompileExpr(lx, ctx, &value))
                        return false;
                } else if (type == T_TEXT) {
                    value.code.Text("");
                    value.type = T_TEXT;
                } else {
                    value.code.Int(0);
                }
                if ((type == T_TEXT) != (value.type == T_TEXT))
                    return ctx.Fail("the initial value does not match the type");
                s.Declare(type, target.code, value.code, value.ExprType());
                return finish();
            }
            // Addresses a catalog slot by number. The arguments are not checked against
            // save_load's rule.
            if (w == "cmd") {
                int64_t slot;
                if (!ReadInt(lx, ctx, &slot) || slot < 0 || slot >= kCatalogSlots)
                    return ctx.Fail("a command slot 0-120 is needed");
                return CommandStatement(lx, ctx, s, (int)slot, false);
            }
            int slot = CatalogFindCommand(w);
            if (slot >= 0)
                return CommandStatement(lx, ctx, s, slot, true);
            // "score = 1" or "arr[1] = 2" with an undeclared name gets the declaration hint
            // instead of "unknown statement".
            static const char *const kAssignOps[] = {
                "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "["};
            for (const char *op : kAssignOps) {
                if (lx.Is(op))
                    return ctx.FailUndeclared(w);
            }
            return ctx.Fail("unknown statement or command " + w);
        }
    }
    // An assignment.
    ExprCompiler ec(lx, ctx);
    // The index of the operator in kOps (0 for "=", 1 for "+=", and so on) is passed to the
    // builder as the operation. Texts allow only 0 and 1.
    Compiled target;
    if (!ec.Variable(&target))
        return false;
    static const char *const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    int op = -1;
    for (int i = 0; i < 9; i++) {
        if (lx.Is(kOps[i]))
            op = i;
    }
    if (op < 0)
        return ctx.Fail("an assignment operator is needed");
    lx.Take();
    Compiled value;
    if (!CompileExpr(lx, ctx, &value))
        return false;
    // Text must meet text; int and double may be mixed.
    if ((target.type == T_TEXT) != (value.type == T_TEXT))
        return ctx.Fail("the value does not match the variable's type");
    if (target.type == T_TEXT && op > 1)
        return ctx.Fail("a text takes = and += only");
    s.Assign(target.code, (uint8_t)op, value.code, value.ExprType());
    return finish();
}

}  // namespace

// Every goto and call by name reaches a label of some script, and the task
// SYSTEM finds the label it starts at.
static void CheckLabels(Context &ctx, const std::vector<AsmSourceFile> &scripts)
{
    // Runs after every script, so labels may be used before they are defined and across files.
    // Only the first undefined label is reported, at the line of its use.
    for (const LabelUse &use : ctx.labelUses) {
        if (!ctx.error.empty())
            return;
        if (!ctx.labels.count(use.name)) {
            ctx.file = use.file;
            ctx.line = use.line;
            ctx.Fail("label " + use.name + " is not defined in any script");
        }
    }
    if (ctx.error.empty() && !ctx.labels.count("SYSTEM_START")) {
        ctx.file = scripts.empty() ? "game.txt" : scripts.front().name;
        ctx.line = 1;
        ctx.Fail("no script defines the label SYSTEM_START, where the game starts");
    }
}

// The standard text of every code that game.txt leaves without one.
static void AddDefaultErrorTexts(GameBuilder *g)
{
    // A default is added only when no entry from game.txt has its code. The defaults follow
    // game.txt's entries.
    for (int i = 0; i < gDefaultErrorTextCount; i++) {
        const DefaultErrorText &d = gDefaultErrorTexts[i];
        bool given = false;
        for (const auto &e : g->errorTexts)
            given = given || e.first == d.code;
        if (!given)
            g->errorTexts.push_back({d.code, d.text});
    }
}

// The name a variable directive declares ("local 2 n 1000 int" -> "n").
std::string VariableNameOf(const std::string &line)
{
    // Splits on whitespace instead of using the lexer: the second word, or the third after
    // "local".
    std::istringstream in(line);
    std::string directive, word;
    in >> directive >> word;
    if (directive == "local")
        in >> word;
    return word;
}

// What the engine refuses at start (error 901020 and its neighbours), said
// where it is written instead.
bool CheckSettings(Context &ctx, const AsmSettings &s, const std::map<std::string, int> &lines)
{
    auto at = [&](const char *d) {
        auto it = lines.find(d);
        ctx.line = it == lines.end() ? 1 : it->second;
    };
    // Only "0 0" selects the desktop's size. For example, "size 100 50" fails because of the
    // width, and "size 0 600" fails too.
    bool desktop = s.width == 0 && s.height == 0;
    if (!desktop && (s.width < 128 || s.width > 8192 || s.height < 16 || s.height > 8192)) {
        at("size");
        return ctx.Fail("size " + std::to_string(s.width) + " " + std::to_string(s.height) +
                        ": the width is 128..8192 and the height 16..8192 (0 0: the desktop's size)");
    }
    if (s.logicThread != 0 && s.logicThread != 1) {
        at("logic_thread");
        return ctx.Fail("logic_thread is 0 or 1");
    }
    if (s.title.size() > 128) {
        at("title");
        return ctx.Fail("the title is " + std::to_string(s.title.size()) + " bytes; at most 128");
    }
    if (s.sound < 0 || s.sound > 2) {
        at("sound");
        return ctx.Fail("sound is 0 (none), 1 (sound) or 2 (sound required)");
    }
    return true;
}

// Two variables of one number are one variable to the engine: each would
// change the other. Locals of different scripts may share a number.
bool CheckVariableNumbers(Context &ctx, const std::vector<AsmVarDef> &defs, const std::vector<int> &lines,
                          const std::vector<std::string> &names)
{
    // Each pair is compared once. The error goes to the later definition and names the earlier
    // one. Locals of different scripts may share a number, while a local and a global may not.
    for (size_t i = 0; i < defs.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            const AsmVarDef &a = defs[j], &b = defs[i];
            // System values are the engine's: two names for one are harmless.
            if (a.number != b.number || b.number < 1000 ||
                (a.scope == 2 && b.scope == 2 && a.script != b.script))
                continue;
            ctx.line = lines[i];
            return ctx.Fail("variable " + names[i] + " has the number " + std::to_string(b.number) +
                            " of variable " + names[j] + " (line " + std::to_string(lines[j]) +
                            "); each variable needs a number of its own");
        }
    }
    return true;
}

// Order of work: convert encodings; read game.txt into settings, definitions and symbols; check
// the settings and numbers; compile the queued initial values once every name is known; assemble
// each script; then check labels and add default error texts. Only the first error reaches *error.
// Returns 0 or -1.
int AssembleSources(const std::string &gameTextIn, const std::vector<AsmSourceFile> &scriptsIn,
                    GameBuilder *g, std::string *error)
{
    // Sources written in UTF-8 are read as code page 932, the engine's text.
    std::string gameText = gameTextIn;
    std::vector<AsmSourceFile> scripts = scriptsIn;
    std::string converted;
    // On failure, the third argument holds the message.
    if (SourceToCp932("game.txt", &gameText, &converted) < 0) {
        if (error)
            *error = converted;
        return -1;
    }
    for (AsmSourceFile &f : scripts) {
        if (SourceToCp932(f.name, &f.text, &converted) < 0) {
            if (error)
                *error = converted;
            return -1;
        }
    }
    Context ctx;
    ctx.file = "game.txt";
    // The category given to variable definitions until a "category" line changes it.
    uint8_t category = 1;
    std::vector<PendingInit> inits;
    std::map<std::string, int> directiveLines;  // the last line of each directive
    std::vector<int> definitionLines;           // by definition
    std::vector<std::string> definitionNames;
    std::vector<std::string> lines = SplitLines(gameText);
    for (size_t i = 0; i < lines.size() && ctx.error.empty(); i++) {
        ctx.line = (int)i + 1;
        std::string line = StripComment(lines[i]);
        Lexer lx(line, ctx);
        if (lx.AtEnd())
            continue;
        // The count is taken before the line is read, so a new definition shows up as growth. Its
        // line and name are then recorded in vectors indexed like g->definitions.
        size_t definitions = g->definitions.size();
        std::string directive = lx.Peek().text;
        // GameDirective leaves any extra tokens in the lexer; they are an error here.
        if (GameDirective(lx, ctx, g, &category, &inits, line) && !lx.AtEnd())
            ctx.Fail("unexpected \"" + lx.Peek().spelled + "\"");
        if (g->definitions.size() > definitions) {
            definitionLines.push_back(ctx.line);
            definitionNames.push_back(VariableNameOf(line));
        }
        // A repeated directive keeps its last line, which is also the line whose value was kept,
        // so settings errors point at it.
        directiveLines[directive] = ctx.line;
    }
    if (ctx.error.empty())
        CheckSettings(ctx, g->settings, directiveLines);
    if (ctx.error.empty())
        CheckVariableNumbers(ctx, g->definitions, definitionLines, definitionNames);
    for (const PendingInit &init : inits) {
        if (!ctx.error.empty())
            break;
        CompileInit(ctx, g, init);
    }
    // The rule ranges in CheckArgument use the game's size; for the desktop size this is 0 0.
    ctx.gameWidth = g->settings.width;
    ctx.gameHeight = g->settings.height;
    for (const AsmSourceFile &f : scripts) {
        if (!ctx.error.empty())
            break;
        ctx.file = f.name;
        // Each .kts file gets its own builder, named after the file.
        ScriptBuilder &s = g->AddScript(f.name);
        std::vector<std::string> sl = SplitLines(f.text);
        for (size_t i = 0; i < sl.size() && ctx.error.empty(); i++) {
            ctx.line = (int)i + 1;
            Statement(StripComment(sl[i]), ctx, s);
        }
        // An unclosed structure is reported at the innermost opener's line. Clearing the stack
        // lets the next script start empty, while labels stay shared.
        if (ctx.error.empty() && !ctx.open.empty()) {
            const OpenStructure &o = ctx.open.back();
            ctx.line = o.line;
            ctx.Fail(o.isLoop ? "loop without its endloop" : "if without its endif");
        }
        ctx.open.clear();
        std::string open;
        // The builder's message carries the file name but no line.
        if (ctx.error.empty() && s.Finish(&open) < 0)
            ctx.error = f.name + ": " + open;
    }
    // CheckLabels does nothing once an error exists. Default texts are added even when assembly
    // failed.
    CheckLabels(ctx, scripts);
    AddDefaultErrorTexts(g);
    if (!ctx.error.empty()) {
        if (error)
            *error = ctx.error;
        return -1;
    }
    return 0;
}

// Reads the whole file as bytes; it returns -1 only when the file cannot be opened.
static int ReadWhole(const std::filesystem::path &p, std::string *out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return -1;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return 0;
}

// Reads game.txt and every regular .kts file directly in the folder.
int AssembleFolder(const std::string &sourceFolder, GameBuilder *g, std::string *error)
{
    namespace fs = std::filesystem;
    std::string game;
    if (ReadWhole(fs::path(sourceFolder) / "game.txt", &game) < 0) {
        if (error)
            *error = sourceFolder + "/game.txt: cannot be read";
        return -1;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // When the folder cannot be listed, ec receives the error and no script is read. Assembly then
    // reports that SYSTEM_START is missing.
    for (const auto &e : fs::directory_iterator(sourceFolder, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".kts")
            names.push_back(e.path().filename().string());
    }
    // Sorting makes the script order independent of the directory listing.
    std::sort(names.begin(), names.end());
    std::vector<AsmSourceFile> scripts;
    for (const std::string &n : names) {
        AsmSourceFile f;
        f.name = n;
        if (ReadWhole(fs::path(sourceFolder) / n, &f.text) < 0) {
            if (error)
                *error = n + ": cannot be read";
            return -1;
        }
        scripts.push_back(std::move(f));
    }
    return AssembleSources(game, scripts, g, error);
}
