// The readable text form of a game and its assembly into a GameBuilder.
// docs/authoring.md describes it for authors.
//
// A source folder holds "game.txt" (settings, variables, error texts) and
// one ".kts" file per script (script numbers follow the sorted file names).
// Texts are code page 932 bytes; "\xHH" in a quoted text gives a byte.
//
// game.txt, one directive a line ("#" begins a comment line):
//   title "text"          size W H            show N        debug N
//   sound N               logic_thread N      frame A B C   source_order D R
//   image_order c...      sound_order c...    table_value N highest N
//   error CODE "text"     errno N "text"      key INDEX VALUE
//   system NAME NUMBER TYPE [DIMS...]              (a system value's type)
//   global|global3 NAME NUMBER TYPE [DIMS...] [= EXPR]
//   local SCRIPT NAME NUMBER TYPE [DIMS...] [= EXPR]
//   (TYPE is int, double or text; "category N" sets the category of the
//   definitions that follow)
//
// A script, one statement a line ("#" or "//" begins a comment):
//   label NAME
//   if EXPR / elseif EXPR / else / endif
//   loop EXPR / endloop / break [N] / continue [N]    (counted loops)
//   leave [N] / again [N]                             (block break, continue)
//   goto NAME | goto (EXPR)
//   call NAME [EXPR, ...]      return [EXPR, ...]
//   int|double|text NAME[SIZES] [= EXPR]   (re)declares a variable that
//                    game.txt names ("global n 1000 int" before "int n = 5")
//   TARGET OP EXPR   with OP = += -= *= /= %= &= |= ^=; TARGET is NAME,
//                    NAME[INDICES] or @NAME (the whole variable)
//   COMMAND [PARAM=EXPR, ...]  a catalog command by name; "cmd SLOT [ID:EXPR, ...]"
//
// Expressions: integers, doubles, "texts", names, NAME[i, j], `NAME and
// #NAME (reference values), $NUMBER (a variable by number), str(E), num(E),
// unary - and !, * / %, + -, < > <= >=, == !=, &, ^, |, &&, ||.
#pragma once
#include <string>
#include <vector>

#include "tools/ktasm/kbn_builder.h"

struct AsmSourceFile {
    std::string name;
    std::string text;
};

// 0, or -1 with "file:line: message" in *error. Besides the syntax it
// refuses what would only fail at run time: a goto or call to a label no
// script defines, no "SYSTEM_START", an if or loop left open (named at its
// line), a text where a command wants a number, a constant outside the
// argument's rule, an undeclared variable. Error codes game.txt gives no
// text get their standard text (default_error_texts.h).
int AssembleSources(const std::string &gameText, const std::vector<AsmSourceFile> &scripts, GameBuilder *out,
                    std::string *error);
int AssembleFolder(const std::string &sourceFolder, GameBuilder *out, std::string *error);
