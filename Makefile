# make run   build everything and start the desktop application
# make test  build everything and run every test suite
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build test run clean

all: build

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	@cd ui && npm test
	@cd ui && npm run build && KESTROVA_SIDECAR=$(abspath $(BUILD))/bin/kestrova-sidecar npm run e2e

run: build
	@bash scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)
