// The line reader and message writer as a long-running program uses them.
//
//   linereader          echoes each input line as {"n":<index>,"line":<text>},
//                       through the main queue and emit
//   linereader flood    the same, while the main thread writes lines to
//                       stdout without end
#include <cstring>
#include <string>

#include "common/channel.h"
#include "platform/runloop.h"

namespace {

std::string pending;
long echoed = 0;

void flood() {
    const std::string filler(40, 'x');
    for (long i = 0;; ++i) deck::emit({{"flood", i}, {"filler", filler}});
}

}  // namespace

int main(int argc, char** argv) {
    deck::prepareStdout();
    deck::startLineReader(pending, [](std::string line) {
        sys::mainQueueAsync([line = std::move(line)] { deck::emit({{"n", echoed++}, {"line", line}}); });
    });
    if (argc > 1 && std::strcmp(argv[1], "flood") == 0) sys::mainQueueAsync(flood);
    sys::runEventLoop();
    return 0;
}
