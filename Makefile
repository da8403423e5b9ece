# Set-up and everyday commands. Each target first installs the Debian
# packages it needs when they are missing.

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev nlohmann-json3-dev libicu-dev libgtest-dev googletest libbenchmark-dev \
  python3 python3-pil chromium python3-jsonschema python3-yaml python3-pyflakes lld llvm clang-format
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
MAC_BUILD := build-mac
CMAKE_FLAGS := -G Ninja -DDECK_WERROR=ON
# Parallel jobs, for the builds and for ctest: one per core, capped by the
# available memory (600 MB a compile) and by JOBS or
# CMAKE_BUILD_PARALLEL_LEVEL when either is set; at least one.
J = $(shell ./tools/jobs $(JOBS) $(CMAKE_BUILD_PARALLEL_LEVEL))

.PHONY: all deps npm-deps build build-asan mac-cross test stress-test demo bench fuzz format clean mac-check dist

all: build

deps:
	@./tools/install-deps $(PACKAGES)

# The npm tools that package.json pins (package-lock.json): the TypeScript
# declarations' generator and tsc. npm ci installs them into node_modules/
# again whenever the lock file changes.
npm-deps: node_modules/.package-lock.json
node_modules/.package-lock.json: package.json package-lock.json
	@command -v npm >/dev/null || ./tools/install-deps npm
	@npm ci --no-audit --no-fund --loglevel=error

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++ >/dev/null
	@cmake --build $(BUILD) --parallel $(J)

# The sanitizer build uses clang, so that both compilers build warning-free.
build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DDECK_SANITIZE=ON -DDECK_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) --parallel $(J)

# Every macOS target, built on Linux for arm64 and x86_64 with the Darwin
# toolchain of tools/mac-cross (zig from the npm registry, kept in
# build-mac-tools/) and inspected as a Mac would load them: the shipped
# tools in build-mac/, make mac-check's builds in build-mac-check/ and
# build-mac-check-sim/.
mac-cross: deps
	@command -v npm >/dev/null || ./tools/install-deps npm
	@JOBS=$(J) ./tools/mac-cross/check $(MAC_BUILD)

# Every test, once in the normal build and once with the sanitizers, and
# the macOS build with its release archive built again from nothing.
test: npm-deps build build-asan mac-cross
	@echo "== format (tools/check-format)"
	@./tools/check-format
	@echo "== release archive, made twice and built again (tools/dist/archive --check)"
	@JOBS=$(J) ./tools/dist/archive --check --mac-build $(MAC_BUILD) --again $(MAC_BUILD)-again
	@echo "== tests (g++ build)"
	@ctest --test-dir $(BUILD) --output-on-failure -j$(J)
	@echo "== tests (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(J)

# The release archive of the macOS tools, for a host's build, in dist/
# (tools/dist/archive).
dist: npm-deps mac-cross
	@./tools/dist/archive --mac-build $(MAC_BUILD)

# The process-level tests, several copies at once on two CPUs kept busy by
# a CPU hog, five rounds in a row (tools/stress-test says how to vary it).
stress-test: build
	@./tools/stress-test $(BUILD)

# Only the agent: the demo needs nothing else.
demo: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++ >/dev/null
	@cmake --build $(BUILD) --parallel $(J) --target deckwatch
	@./worlds/demo.sh $(BUILD)/bin

bench: build
	@./tools/run-benchmarks $(BUILD)

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DDECK_FUZZ=ON -DDECK_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --parallel $(J) --target fuzzers
	@./tools/run-fuzzers $(FUZZ_BUILD)

# The sources formatted as .clang-format says (tools/check-format checks it
# without writing).
format: deps
	@./tools/check-format --fix

# On a Mac: the real backend against the fixture application (tools/mac-check).
# Elsewhere it says that it needs a Mac and fails; not part of make test.
mac-check:
	@JOBS=$(or $(JOBS),3) ./tools/mac-check

# build-mac-tools/ (zig and what it built once) is kept: it is a download.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(MAC_BUILD) $(MAC_BUILD)-check $(MAC_BUILD)-check-sim $(MAC_BUILD)-again dist
