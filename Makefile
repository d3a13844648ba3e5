# geospan: top-level build entry points.
#   make        build build/geospan
#   make run    build it and start it in the current directory
#   make test   build and run every test through ctest
#   make bench  build and run the benchmarks (needs libbenchmark-dev, libsqlite3-dev)
#   make fuzz   build and run the fuzz target for about a minute (needs clang)

BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench fuzz clean prereqs

all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target geospan

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run: all
	./$(BUILD)/geospan

prereqs:
	@bash tools/prereqs.sh test

test: prereqs $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench:
	@bash tools/prereqs.sh bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DGEOSPAN_TESTS=OFF -DGEOSPAN_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash bench/run.sh $(BUILD)-bench

fuzz:
	@bash tools/prereqs.sh fuzz
	bash fuzz/run.sh

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan
