# Thin wrapper over CMake. Each target first installs whatever Debian packages are missing.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-fresh bench screenshot clean test-sanitize fuzz fuzz-deps package windows-core windows-deps windows test-windows

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

# Only the dialog and what it needs, so the window comes up without waiting for the tests.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target tavrel
	@scripts/run-dialog $(BUILD)

# Ends with the tests that skipped, and why.
test: build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure --timeout 600 || status=$$?; \
	  scripts/list-skips $(BUILD) || status=$$?; exit $$status

# make test on a fresh minimal Debian 12 bootstrapped into a temporary folder, after only the
# commands README.md gives a fresh machine (as root: it bootstraps and mounts).
test-fresh:
	@TAVREL_EXTRA_PACKAGES="debootstrap" scripts/install-deps
	@scripts/test-fresh

# The Debian package, tavrel_VERSION_ARCH.deb in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	@scripts/run-bench $(BUILD)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer, leaks
# checked at every test's exit.
SANITIZE_BUILD ?= build-sanitize

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=ON

test-sanitize: deps $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_init_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --timeout 900 || status=$$?; \
	  scripts/list-skips $(SANITIZE_BUILD) || status=$$?; exit $${status:-0}

# The fuzz targets, built by clang with the same sanitizers and libFuzzer, each run for
# FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz-deps:
	@TAVREL_EXTRA_PACKAGES="clang libclang-rt-14-dev" scripts/install-deps

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVREL_FUZZ=ON -DTAVREL_SANITIZE=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target tavrel_fuzz_bmp tavrel_fuzz_palette tavrel_fuzz_corpus
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The Windows side, cross-compiled for 64-bit Windows by mingw-w64 into $(WINDOWS_BUILD), its
# tests run under Wine. Debian has GoogleTest for it only as sources, which the build compiles.
WINDOWS_BUILD ?= build-windows
WINE_PREFIX = $(WINDOWS_BUILD)/wine-prefix

windows-deps:
	@TAVREL_EXTRA_PACKAGES="g++-mingw-w64-x86-64-posix googletest wine wine64 zip nsis" scripts/install-deps

$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

# The core and the file layer alone.
windows-core: windows-deps $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) --target tavrel_core

# tavrel-filter.exe; $(WINDOWS_BUILD)/tavrel-filter-VERSION-windows-x64.zip with its manual and
# the copyright; and the installer, $(WINDOWS_BUILD)/Tavrel-VERSION-setup.exe.
windows: windows-deps $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) --target windows_zip windows_setup

# One wineserver serves the whole run, so that each test program does not wait for Wine to
# start; it is ended however the run ends. Ends with the tests that skipped, and why.
test-windows: windows-deps $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD)
	@scripts/under-wine $(WINE_PREFIX) --start
	@status=0; ctest --test-dir $(WINDOWS_BUILD) --output-on-failure --timeout 600 || status=$$?; \
	  scripts/under-wine $(WINE_PREFIX) --stop; scripts/list-skips $(WINDOWS_BUILD) || status=$$?; exit $$status

# The pictures in docs/: the dialog on Qt's offscreen platform, in the desktop's look, a dark
# theme and at 200%; then Tavrel.exe and its Preview window under Wine.
screenshot: build windows-deps $(WINDOWS_BUILD)/build.ninja
	@TAVREL_EXTRA_PACKAGES="imagemagick" scripts/install-deps
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/screenshot/tavrel_screenshot docs
	@for look in dark 200; do dir=$$(mktemp -d) && \
	  QT_QPA_PLATFORM=offscreen $(BUILD)/tools/screenshot/tavrel_screenshot $$dir $$look && \
	  cp $$dir/dialog-$$look.png $$dir/preview-$$look.png docs/ && rm -rf $$dir; done
	cmake --build $(WINDOWS_BUILD) --target tavrel tavrel_window_probe
	scripts/windows-screenshots $(BUILD) $(WINDOWS_BUILD) docs

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
