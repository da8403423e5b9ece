// A test-only stand-in for PowerPoint: when DECKMAC_TEST_POWERPOINT_ID names
// a bundle identifier (the fixture application's, set by make mac-check and
// its CI workflow), that application is looked up wherever PowerPoint's
// identifier is asked for and reports PowerPoint's identifier as its own, so
// the programs watch it unchanged and keep no configuration of their own.
// Unset or empty (always, outside these tests): identifiers pass through.
// Compiled in only with DECKMAC_TEST_STAND_IN (make mac-check's build,
// DECK_MAC_CHECK); elsewhere identifiers always pass through.
#pragma once

#include <string>

namespace mac {

inline constexpr const char* standInVariable = "DECKMAC_TEST_POWERPOINT_ID";

// The identifier to look applications up by when `bundleId` is asked for.
std::string lookupIdentifier(const std::string& bundleId);
// The identifier to report for an application whose own is `own`.
std::string reportedIdentifier(const std::string& own);

}  // namespace mac
