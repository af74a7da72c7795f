# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench package clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-saver $(BUILD)/wavelume

# Every test, under a virtual X server of its own so the windowed ones have a
# display: the Linux build's, then the Windows build's under Wine.
test: build windows
	@echo "make test: the unit tests in parallel, then each end-to-end run of the program in turn"
	cd $(BUILD) && GSETTINGS_BACKEND=memory $(CURDIR)/scripts/with-xvfb -s 1280x1024x24 \
	  ctest --output-on-failure -j $(JOBS)
	@echo "make test: the Windows build's tests under Wine, the same way"
	cd $(WIN_BUILD) && $(CURDIR)/scripts/with-xvfb -s 1280x1024x24 ctest --output-on-failure -j $(JOBS)

bench: build
	@# Under an X server of its own: the settings lists are measured through the real widgets.
	scripts/with-xvfb $(BUILD)/bench/wavelume_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(WIN_BUILD)

# The Windows screen saver, cross-built with MinGW-w64 (i686) into build-win:
# wavelume.scr and the unit tests, which ctest runs there under Wine.
WIN_BUILD ?= build-win

.PHONY: windows test-windows

$(WIN_BUILD)/build.ninja:
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake

windows: deps
	@scripts/build-windows-deps $(WIN_BUILD)/deps
	@$(MAKE) --no-print-directory $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows
	cd $(WIN_BUILD) && $(CURDIR)/scripts/with-xvfb -s 1280x1024x24 ctest --output-on-failure -j $(JOBS)

# The sanitizer build (Clang, AddressSanitizer and UBSan, libFuzzer's coverage),
# in a folder of its own; the unit tests, the program and the fuzz targets share it.
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
SOAK_PICTURES ?= 200

.PHONY: asan-build test-asan fuzz soak

$(ASAN_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVELUME_SANITIZE=ON

asan-build: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The unit tests and one run of the saver under the sanitizers; any report fails.
test-asan: asan-build
	@scripts/test-asan $(ASAN_BUILD)

# Each fuzz target for FUZZ_SECONDS from its seeds in fuzz/corpus/.
fuzz: asan-build
	@fuzz/run $(ASAN_BUILD) $(FUZZ_SECONDS)

# The saver over large pictures for SOAK_PICTURES picture changes, watching its memory.
soak: build
	@scripts/soak $(BUILD)/wavelume $(SOAK_PICTURES)
