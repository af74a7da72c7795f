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

# Every test, under a virtual X server of its own so the windowed ones have a display.
test: build
	@echo "make test: the unit tests in parallel, then each end-to-end run of the program in turn"
	cd $(BUILD) && GSETTINGS_BACKEND=memory $(CURDIR)/scripts/with-xvfb -s 1280x1024x24 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/wavelume_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
