# make run   build everything and start the desktop application
# make test  build everything and run every test suite
# make test-cpp / test-ui / test-e2e  one suite, on an existing build
BUILD ?= build
JOBS ?= $(shell nproc)
# Extra configuration, e.g. CMAKE_ARGS=-DKESTROVA_WARNINGS_AS_ERRORS=ON (CI sets it).
CMAKE_ARGS ?=

.PHONY: all setup build test test-cpp test-ui test-e2e run clean

all: build

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The build makes the interface too (ui/dist), so the suites only read it. No suite needs a fixed
# port or another suite's files, so they run side by side; each one's output is printed whole
# when it ends.
test: build
	@$(MAKE) --no-print-directory -j3 --output-sync=target test-cpp test-ui test-e2e

# The suites on their own, each on the build of `make build`.
test-cpp:
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-ui:
	@cd ui && npm test

test-e2e:
	@cd ui && KESTROVA_SIDECAR=$(abspath $(BUILD))/bin/kestrova-sidecar npm run e2e

run: build
	@bash scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)
