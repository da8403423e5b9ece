#include "deckscript/deckscript.h"

int main() { return deckscript::deckscriptMain(); }
