// The line reader and message writer as a long-running program uses them.
//
//   linereader          echoes each input line as {"n":<index>,"line":<text>},
//                       through the main queue and emit
//   linereader flood [bytes]
//                       the same, while the main thread writes lines to
//                       stdout without end (of about 60 bytes, or `bytes`)
#include <cstring>
#include <string>

#include "common/channel.h"
#include "common/json.h"
#include "platform/runloop.h"

namespace {

deck::PendingInput pending;
long echoed = 0;

std::size_t fillerBytes = 40;

void flood() {
    const std::string filler(fillerBytes, 'x');
    for (long i = 0;; ++i) deck::emit({{"flood", i}, {"filler", filler}});
}

}  // namespace

int main(int argc, char** argv) {
    deck::prepareStdout();
    deck::startLineReader(pending, [](std::string line) {
        const std::size_t bytes = line.size();
        deck::queueLine(bytes, [line = std::move(line)] { deck::emit({{"n", echoed++}, {"line", line}}); });
    });
    if (argc > 2) fillerBytes = std::stoul(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "flood") == 0) sys::mainQueueAsync(flood);
    sys::runEventLoop();
    return 0;
}
