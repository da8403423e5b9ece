# The CMake configurations of make mac-check's two builds, in one place:
# tools/mac-check makes them on a Mac and tools/mac-cross/check makes the
# same on Linux, so that what Linux builds cannot drift from what a Mac
# builds. POSIX sh, sourced by both. Each adds only what its machine needs
# (on Linux the Darwin toolchain, GoogleTest's sources from Debian and
# warnings as errors; on a Mac a generator and Homebrew's prefix). Both
# build every target each configuration makes.

# Against the real backend: the tools and deckmac-probe, signed ad hoc; the
# fixture application (DeckFixture.app); the seam's contract suite with the
# fixture as its world (contract_mac_tests).
MAC_CHECK_CONFIG="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDECK_TESTS=ON -DDECK_BENCH=OFF -DDECK_MAC_CHECK=ON -DDECK_SIGN_IDENTITY=-"
# The programs against the simulated desktop, built for macOS: the lines
# tools/mac-lines compares the real ones with.
MAC_SIM_CONFIG="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDECK_SIMULATED=ON -DDECK_TESTS=OFF"
