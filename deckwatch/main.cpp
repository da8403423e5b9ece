#include "deckwatch/deckwatch.h"

int main(int argc, char** argv) { return deckwatch::deckwatchMain(argc, argv); }
