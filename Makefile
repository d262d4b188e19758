# Orvantis: `make run` installs what is missing, builds and starts the app;
# `make test` installs, builds and runs every test; `make bench` runs the benchmarks.

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench fuzz test-tsan test-asan clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/Orvantis

test: build
	@bash scripts/run-tests.sh $(BUILD)

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD)

fuzz: deps
	@bash scripts/run-fuzzers.sh

# The sanitizer suites: Debug builds (JUCE's assertions and leak detector on) in
# their own folders, reading the suppression files in tests/sanitizers, which
# name third-party code only, each line with its reason.
SANITIZERS := $(CURDIR)/tests/sanitizers

test-tsan:
	@TSAN_OPTIONS="suppressions=$(SANITIZERS)/tsan.supp second_deadlock_stack=1" \
	  $(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DORVANTIS_TSAN=ON -DORVANTIS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)"

test-asan:
	@ASAN_OPTIONS="detect_leaks=1" \
	  LSAN_OPTIONS="suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0" \
	  UBSAN_OPTIONS="suppressions=$(SANITIZERS)/ubsan.supp:halt_on_error=1:print_stacktrace=1" \
	  $(MAKE) test BUILD=build-asan CMAKE_ARGS="-DORVANTIS_ASAN=ON -DORVANTIS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)"

clean:
	rm -rf $(BUILD)
