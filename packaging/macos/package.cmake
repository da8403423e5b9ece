# Each tool as it ships on macOS: an Info.plist embedded in the binary (its
# own identifier, a version, LSBackgroundOnly, and for deckscript the text
# shown when it asks to control other applications), then signed with the
# hardened runtime. Included by the root file on Apple platforms only, before
# the tools' directories: each tool's own CMakeLists.txt calls
# deck_macos_tool(), since a post-build step can only be attached in the
# directory that made the target.
set(DECK_BUNDLE_PREFIX "com.example.deck" CACHE STRING
    "Bundle identifier prefix, normally the host's identifier: each tool is <prefix>.<tool>")
set(DECK_SIGN_IDENTITY "-" CACHE STRING
    "codesign identity, e.g. \"Developer ID Application: ...\"; \"-\" signs ad hoc")
# The cache holds only a version given to CMake, so that a new project
# version reaches a build folder configured before (one that cached the
# project's version of its day as DECK_VERSION is set free of it here).
get_property(deck_version_help CACHE DECK_VERSION PROPERTY HELPSTRING)
if(deck_version_help STREQUAL "CFBundleShortVersionString of each tool")
  set(DECK_VERSION "" CACHE STRING "" FORCE)
endif()
set(DECK_VERSION "" CACHE STRING "CFBundleShortVersionString of each tool; empty: the project's version")
set_property(CACHE DECK_VERSION PROPERTY HELPSTRING
             "CFBundleShortVersionString of each tool; empty: the project's version")
if(NOT DECK_VERSION)
  set(DECK_VERSION "${PROJECT_VERSION}")
endif()
set(DECK_BUILD_NUMBER "1" CACHE STRING "CFBundleVersion of each tool")
set(DECK_APPLE_EVENTS_USAGE "Runs the scripts that control PowerPoint for its host application." CACHE STRING
    "NSAppleEventsUsageDescription of deckscript (plain text, no XML markup)")

# APPLE_EVENTS: the tool runs scripts that control other applications.
function(deck_macos_tool target)
  cmake_parse_arguments(PARSE_ARGV 1 TOOL "APPLE_EVENTS" "" "")
  set(DECK_TOOL_NAME ${target})
  set(DECK_TOOL_IDENTIFIER ${DECK_BUNDLE_PREFIX}.${target})
  set(DECK_TOOL_EXTRA_KEYS "")
  set(entitlements "")
  if(TOOL_APPLE_EVENTS)
    string(CONCAT DECK_TOOL_EXTRA_KEYS
      "\t<key>NSAppleEventsUsageDescription</key>\n"
      "\t<string>${DECK_APPLE_EVENTS_USAGE}</string>\n")
    set(entitlements --entitlements ${CMAKE_SOURCE_DIR}/packaging/macos/apple-events.entitlements)
  endif()
  # The linker copies the section's file as it is: configure it first.
  set(plist ${CMAKE_BINARY_DIR}/packaging/${target}-Info.plist)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/macos/Info.plist.in ${plist} @ONLY)
  target_link_options(${target} PRIVATE "LINKER:-sectcreate,__TEXT,__info_plist,${plist}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${plist})
  # A secure timestamp needs a real identity; an ad hoc signature has none.
  if(DECK_SIGN_IDENTITY STREQUAL "-")
    set(timestamp --timestamp=none)
  else()
    set(timestamp --timestamp)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND codesign --force --options runtime ${timestamp} --identifier ${DECK_TOOL_IDENTIFIER}
            ${entitlements} --sign ${DECK_SIGN_IDENTITY} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
