// The line reader and message writer as a long-running program uses them.
//
//   linereader          echoes each input line as {"n":<index>,"line":<text>},
//                       through the main queue and emit
//   linereader flood [bytes]
//                       the same, while the main thread writes lines to
//                       stdout without end (of about 60 bytes, or `bytes`)
//   linereader hold     the main thread handles nothing; at the end of
//                       input the reader writes {"read":<lines it read>}
//                       and the process ends
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/channel.h"
#include "common/json.h"
#include "platform/runloop.h"

namespace {

deck::PendingInput pending;
long echoed = 0;

std::size_t fillerBytes = 40;
std::atomic<long> linesRead = 0;  // lines the reader handed on (hold)

void flood() {
    const std::string filler(fillerBytes, 'x');
    for (long i = 0;; ++i) deck::emit({{"flood", i}, {"filler", filler}});
}

}  // namespace

int main(int argc, char** argv) {
    deck::prepareStdout();
    if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
        deck::startLineReader(
            pending,
            [](std::string line) {
                ++linesRead;
                deck::queueLine(line.size(), [] {});
            },
            [] {
                deck::emit({{"read", linesRead.load()}});
                deck::endProcess();
            });
        sys::mainQueueAsync([] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        });
        sys::runEventLoop();
        return 0;
    }
    deck::startLineReader(pending, [](std::string line) {
        const std::size_t bytes = line.size();
        deck::queueLine(bytes, [line = std::move(line)] { deck::emit({{"n", echoed++}, {"line", line}}); });
    });
    if (argc > 2) fillerBytes = std::stoul(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "flood") == 0) sys::mainQueueAsync(flood);
    sys::runEventLoop();
    return 0;
}
