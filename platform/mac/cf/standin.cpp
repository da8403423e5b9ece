#include "platform/mac/cf/standin.h"

#include <cstdlib>

#include "common/names.h"

namespace mac {

namespace {

#ifdef DECKMAC_TEST_STAND_IN
// Read on each call: a test may set it after the first look-up.
std::string standIn() {
    const char* id = std::getenv(standInVariable);
    return id ? id : "";
}
#else
// A shipped build: a host's environment never makes the tools watch, or
// type into, another application.
std::string standIn() { return ""; }
#endif

}  // namespace

std::string lookupIdentifier(const std::string& bundleId) {
    std::string id = standIn();
    return !id.empty() && bundleId == ppt::bundleId ? id : bundleId;
}

std::string reportedIdentifier(const std::string& own) {
    std::string id = standIn();
    return !id.empty() && own == id ? ppt::bundleId : own;
}

}  // namespace mac
