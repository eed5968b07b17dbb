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
