/*
 * Runs deckscriptMain and exits with its status.
 */
#include <string>
#include <vector>

#include "deckscript/deckscript.h"

// Starts at argv + 1 to skip the program name.
int main(int argc, char** argv) { return deckscript::deckscriptMain(std::vector<std::string>(argv + 1, argv + argc)); }
