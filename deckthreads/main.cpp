#include <string>
#include <vector>

#include "common/channel.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"

int main(int argc, char** argv) {
    // A host that closes its end early must not turn our exit status into a
    // broken-pipe signal.
    deck::prepareStdout();
    deckthreads::resetState();
    deckthreads::run(std::vector<std::string>(argv + 1, argv + argc));
}
