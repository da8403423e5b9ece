# The macOS build on Linux: a Darwin toolchain over zig's clang (macOS C
# headers and libc++ for the target), Debian's clang and ld64.lld for the
# link, and link stubs of the frameworks made from platform/mac/shim, which
# stands for the SDK's headers here. tools/mac-cross/prepare makes the tools
# directory first (build-mac-tools/, or DECK_MAC_TOOLS); `make mac-cross` runs it
# all. Nothing of Apple's SDK is used.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 22.0)  # Darwin 22: macOS 13
if(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES arm64)
endif()
set(CMAKE_SYSTEM_PROCESSOR arm64)

get_filename_component(DECK_MAC_CROSS "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
if(DEFINED ENV{DECK_MAC_TOOLS})
  set(DECK_MAC_TOOLS "$ENV{DECK_MAC_TOOLS}")
else()
  get_filename_component(DECK_MAC_TOOLS "${DECK_MAC_CROSS}/../../build-mac-tools" ABSOLUTE)
endif()

set(CMAKE_C_COMPILER "${DECK_MAC_CROSS}/cc")
set(CMAKE_CXX_COMPILER "${DECK_MAC_CROSS}/c++")
set(CMAKE_OBJCXX_COMPILER "${DECK_MAC_CROSS}/c++")
set(CMAKE_AR "${DECK_MAC_CROSS}/ar" CACHE FILEPATH "")
# The archiver indexes the archives itself.
set(CMAKE_RANLIB "/bin/true" CACHE FILEPATH "")
set(CMAKE_INSTALL_NAME_TOOL "${DECK_MAC_TOOLS}/bin/llvm-install-name-tool" CACHE FILEPATH "")
set(CMAKE_OSX_SYSROOT "${DECK_MAC_TOOLS}/sdk" CACHE PATH "")

# Packages come from the small system root only (nlohmann/json's headers are
# linked into it), never from the Linux host's /usr.
set(CMAKE_FIND_ROOT_PATH "${DECK_MAC_TOOLS}/sdk")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zig's clang writes debug information unless told not to, where Apple's
# writes it only when asked (-g), and zig's libc++ archives hold it: a
# release build compiles and links without it, as on a Mac, and so holds
# no path of the machine that built it (tools/dist/archive checks that).
# Forced, so that a build folder configured before takes it too.
get_filename_component(DECK_SOURCE_ROOT "${DECK_MAC_CROSS}/../.." ABSOLUTE)
foreach(lang CXX OBJCXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O3 -DNDEBUG -g0 -ffile-prefix-map=${DECK_SOURCE_ROOT}/=" CACHE STRING "" FORCE)
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-Wl,-S" CACHE STRING "" FORCE)
