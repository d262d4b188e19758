# Orvantis: `make run` installs what is missing, builds and starts the app;
# `make test` installs, builds and runs every test; `make bench` runs the benchmarks.

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench fuzz test-tsan clean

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

test-tsan:
	@$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DORVANTIS_TSAN=ON -DORVANTIS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

clean:
	rm -rf $(BUILD)
