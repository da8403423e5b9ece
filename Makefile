# Set-up and everyday commands. Each target first installs the Debian
# packages it needs when they are missing.

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev nlohmann-json3-dev libicu-dev libgtest-dev libbenchmark-dev python3 python3-pil chromium
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
CMAKE_FLAGS := -G Ninja -DDECK_WERROR=ON

.PHONY: all deps build build-asan test demo bench fuzz clean

all: build

deps:
	@./tools/install-deps $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++ >/dev/null
	@cmake --build $(BUILD)

# The sanitizer build uses clang, so that both compilers build warning-free.
build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DDECK_SANITIZE=ON -DDECK_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD)

# Every test, once in the normal build and once with the sanitizers.
test: build build-asan
	@echo "== tests (g++ build)"
	@ctest --test-dir $(BUILD) --output-on-failure -j8
	@echo "== tests (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j8

demo: build
	@./worlds/demo.sh $(BUILD)/bin

bench: build
	@./tools/run-benchmarks $(BUILD)

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DDECK_FUZZ=ON -DDECK_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzzers
	@./tools/run-fuzzers $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
