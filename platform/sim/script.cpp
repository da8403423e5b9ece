// The script stand-in (to be written).
#include "platform/script.h"

namespace sys {

struct ScriptRef {};
Script scriptCreate(const std::string&) { return nullptr; }
bool scriptCompile(const Script&) { return false; }
ScriptOutcome scriptExecute(const Script&) { return {}; }

}  // namespace sys
