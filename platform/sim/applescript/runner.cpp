// The script runner on the simulated desktop: compile and execute through
// the AppleScript subset of language.h, with the platform's error
// dictionary and result text.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/script.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/applescript/language.h"
#include "platform/sim/macos/internal.h"

namespace sys {

struct ScriptRef {
    std::string source;
    std::optional<sim::script::Program> program;  // once compiled
    // Its properties' values, set when it compiles and kept from run to run.
    sim::script::Properties properties;
    std::size_t propertyBytes = 0;  // what they held after the last run
};

}  // namespace sys

namespace sim {

namespace {

long compiles = 0;
std::optional<sys::ScriptOutcome> pendingOutcome;
ScriptLimits limits;

// Source reaches the platform as a string object, which cannot hold bytes
// that are not UTF-8; such a source cannot be loaded at all.
bool isUtf8(const std::string& s) {
    static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = c;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07;
        else
            return false;
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

sys::Dictionary errorDictionary(const std::string& message, std::int64_t number) {
    return {{sys::kScriptErrorMessage, message}, {sys::kScriptErrorNumber, number}};
}

// A run that failed: no descriptor, the error dictionary.
sys::ScriptOutcome failed(sys::Dictionary error) {
    sys::ScriptOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

}  // namespace

void setScriptLimits(const ScriptLimits& l) { limits = l; }
ScriptLimits scriptLimits() { return limits; }
long scriptCompiles() { return compiles; }
void failNextExecution(sys::Dictionary error) { pendingOutcome = failed(std::move(error)); }
void loseNextResult() { pendingOutcome = sys::ScriptOutcome{}; }

void resetScripts() {
    compiles = 0;
    pendingOutcome.reset();
    limits = {};
}

}  // namespace sim

namespace sys {

Script scriptCreate(const std::string& source) {
    sim::internal::enter();
    if (!sim::isUtf8(source)) return nullptr;
    auto script = std::make_shared<ScriptRef>();
    script->source = source;
    return script;
}

bool scriptCompile(const Script& script) {
    sim::internal::enter();
    if (!script) return false;
    if (script->program) return true;
    ++sim::compiles;
    std::string why;  // the compiler's description is not handed out
    script->program = sim::script::compile(script->source, why);
    if (!script->program) return false;
    auto properties = sim::script::initialProperties(*script->program, sim::limits);
    if (!properties) {
        script->program.reset();
        return false;
    }
    script->properties = std::move(*properties);
    script->propertyBytes = sim::script::propertyBytes(script->properties);
    return true;
}

std::size_t scriptSize(const Script& script) {
    if (!script) return 0;
    return sizeof(ScriptRef) + script->source.capacity() + (script->program ? script->program->bytes : 0) +
           script->propertyBytes;
}

ScriptOutcome scriptExecute(const Script& script) {
    sim::internal::enter();
    if (sim::pendingOutcome) {
        ScriptOutcome instead = std::move(*sim::pendingOutcome);
        sim::pendingOutcome.reset();
        return instead;
    }
    // Executing a script that is not compiled yet compiles it first.
    if (!scriptCompile(script)) {
        return sim::failed(sim::errorDictionary("The script did not compile.", -2741));
    }
    auto run = sim::script::execute(*script->program, script->properties, sim::limits);
    script->propertyBytes = sim::script::propertyBytes(script->properties);
    if (run.fault) return sim::failed(sim::errorDictionary(run.fault->message, run.fault->number));
    // The platform answers a script with nothing to return with a null
    // descriptor, which has no text form; a missing descriptor means failure.
    if (!run.value) {
        ScriptOutcome none;
        none.hasDescriptor = true;
        none.descriptorType = typeCode("null");
        return none;
    }
    return sim::script::descriptorOf(std::move(*run.value));
}

}  // namespace sys
