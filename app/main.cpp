// The kotave program.
#include "app/process_entry.h"

int main(int argc, char **argv) { return KotaveMain(argc, argv); }
