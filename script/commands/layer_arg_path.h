// The layer path a command names by two arguments, shared by the layer
// commands of every subsystem.
#pragma once
#include <cstddef>

// name, with "." and the number of argument numberId appended when that one
// is given, into out (size bytes, cut at its end).
void AppendArgNumber(char *out, size_t size, const char *name, int numberId);

// The text of argument nameId, with "." and the number of argument numberId
// appended when that one is given, resolved against the layer context into
// out (kObjectPathMax bytes). 1 a group path, 0 a plain layer (always with the
// number), -1 after a reported error.
int ResolveLayerArgPath(char *out, int nameId, int numberId);
