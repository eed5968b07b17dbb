// The command catalog: for each of the 121 command slots, the command's name
// and, by parameter id, each argument's name, kind and validation rule. It is
// written into the command list and read by the assembler to place
// arguments. Each command's entry grows with the work that builds it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum CatalogKind : uint8_t { KIND_NUMERIC = 0, KIND_STRING = 1, KIND_RAW = 2, KIND_NOTHING = 3 };

struct CatalogParam {
    std::string name;
    uint8_t kind;
    uint8_t rule;
};

struct CatalogCommand {
    std::string name;
    std::vector<CatalogParam> params;  // index = parameter id
};

constexpr int kCatalogSlots = 121;

// The catalog, built on first use.
const std::vector<CatalogCommand> &Catalog();
// The slot of a command name, or -1.
int CatalogFindCommand(const std::string &name);
// The parameter id of an argument name of a slot, or -1.
int CatalogFindParam(int slot, const std::string &name);
// An argument that names a variable of whatever type: the one a command
// stores its answer in, reads from, or saves and loads.
bool CatalogParamIsDestination(const CatalogParam &p);
// The names of a slot's arguments, in id order, separated by ", ".
std::string CatalogParamNames(int slot);

// The values a validation rule accepts: 1 and the bounds for a range rule
// (rules 26 and 27 take the game's width and height), 0 for any value.
int CatalogRuleRange(uint8_t rule, int32_t gameWidth, int32_t gameHeight, int64_t *lo, int64_t *hi);
// The accepted values as text ("0..18", "1 and above", "any"); rules 26 and
// 27 are named after the game's size.
std::string CatalogRuleText(uint8_t rule);
// "number", "text", "raw" or "nothing".
const char *CatalogKindName(uint8_t kind);

// What an argument does, one line for authors (tools/ktasm/catalog_meanings.cpp),
// or nullptr when it has none yet. A numbered argument ("int3") without a
// line of its own takes the line of its name without the number ("int").
const char *CatalogMeaning(int slot, const std::string &argName);
// The lines as written, for checks: their count, and entry i (its command
// and argument name, and the line).
int CatalogMeaningCount(void);
const char *CatalogMeaningEntry(int i, std::string *command, std::string *argument);

// The reference of every command for authors, in Markdown: per slot its name
// and, by id, each argument's name, kind, accepted values and meaning (what
// "ktasm --commands" prints and docs/authoring.md holds).
std::string CatalogReference();
