# Thin wrappers over CMake and CTest. `make test` and `make run` do all set-up on a fresh Debian 12 machine.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
JOBS ?= $(shell nproc)
BUILD ?= $(ROOT)/build
ASAN_BUILD ?= $(ROOT)/build-asan
TSAN_BUILD ?= $(ROOT)/build-tsan
WINDOWS_BUILD ?= $(ROOT)/build-windows
XVFB := xvfb-run -a -s "-screen 0 1600x1200x24"

# ccache keeps rebuilds of JUCE cheap; paths are made relative so separate checkouts share it.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := true
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

CMAKE_COMMON := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

export ASAN_OPTIONS := detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1:suppressions=$(ROOT)/tests/tsan.supp

FUZZ_SECONDS ?= 120

.PHONY: deps configure build test test-main test-sanitize test-asan test-tsan fuzz run bench screenshots format clean \
	windows windows-deps test-windows

deps:
	@$(ROOT)/scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S $(ROOT) -B $(BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Everything: the normal build with the plug-in, then the sanitizer builds, then the Windows build under Wine.
# Every wait of the suite gives up only after its deadline times VANTOREL_TEST_TIME_SCALE (4 when unset):
# raise it on a machine that is very busy; a wait that is met returns at once either way.
test: deps test-main test-sanitize test-windows

test-main: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 300

test-sanitize: test-asan test-tsan

# Address and undefined-behaviour sanitizers with clang, which also builds the libFuzzer targets: ctest runs
# each over its corpus and its saved crashes.
$(ASAN_BUILD)/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S $(ROOT) -B $(ASAN_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVANTOREL_SANITIZER=address,undefined -DVANTOREL_FUZZ=ON -DVANTOREL_BUILD_PLUGIN=OFF -DVANTOREL_BUILD_BENCH=OFF

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 300 -E "^HostBoundary"

# Fuzzes every target for FUZZ_SECONDS; new coverage is merged into the target's corpus in the repository
# and a crash input lands in its "crashes" folder, where ctest picks it up as a regression test.
fuzz: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(ROOT)/scripts/run-fuzz $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

test-tsan: deps
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S $(ROOT) -B $(TSAN_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVANTOREL_SANITIZER=thread -DVANTOREL_BUILD_PLUGIN=OFF -DVANTOREL_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 300 -R "(Threads|Lifetime)"

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target vantorel_bench
	$(XVFB) $(BUILD)/bench/vantorel_bench

screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target vantorel_screenshots
	mkdir -p $(BUILD)/screenshots
	$(XVFB) $(BUILD)/tools/vantorel_screenshots $(BUILD)/screenshots
	@echo "Screenshots in $(BUILD)/screenshots"

# The Windows VST3 and Standalone, cross-built with mingw-w64 into $(WINDOWS_BUILD). The Windows libraries
# are built once into ~/.cache/vantorel-windows-deps (VANTOREL_WINDOWS_DEPS), shared by every checkout.
windows-deps: deps
	$(ROOT)/scripts/windows-deps

$(WINDOWS_BUILD)/build.ninja:
	cmake -S $(ROOT) -B $(WINDOWS_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-w64-x86_64.cmake -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
		-DVANTOREL_LINUX_BUILD=$(BUILD)

windows: windows-deps $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build's tests under Wine; the Zint test runs the Linux build's corvale-dev beside it.
test-windows: windows configure
	cmake --build $(BUILD) -j $(JOBS) --target corvale-dev
	cd $(WINDOWS_BUILD) && $(XVFB) ctest --output-on-failure --timeout 300

run: build
	$(ROOT)/scripts/run-plugin $(BUILD)

format:
	find $(ROOT)/source $(ROOT)/tests $(ROOT)/bench $(ROOT)/tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD)
