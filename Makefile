# Thin wrapper over CMake. Each target first installs whatever Debian packages are missing.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test bench screenshot clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	@scripts/run-dialog $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600

bench: build
	@scripts/run-bench $(BUILD)

screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/tests/shell/tavrel_screenshot docs

clean:
	rm -rf $(BUILD)
