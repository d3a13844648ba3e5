# geospan: top-level build entry points.
#   make        build build/geospan
#   make run    build it and start it in the current directory
#   make test   build and run every test through ctest
#   make release  build the release binary in build-release
#   make install  install it stripped under PREFIX (default /usr/local),
#               within DESTDIR
#   make deb    build a Debian package (build-deb/geospan_*.deb)
#   make bench  build and run the benchmarks (needs libbenchmark-dev, libsqlite3-dev)
#   make fuzz   build and run the fuzz target for about a minute (needs clang)

BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench fuzz clean prereqs release install deb

all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target geospan

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run:
	@bash tools/prereqs.sh build
	$(MAKE) all
	./$(BUILD)/geospan

# A release build of its own, stripped as the package's binary is (the
# build in $(BUILD) is the tests', with its debug information). `make
# release` as yourself, then `sudo make install` only installs: a build
# that is up to date is not touched.
release: $(BUILD)-release/Makefile
	cmake --build $(BUILD)-release -j $(JOBS) --target geospan

$(BUILD)-release/Makefile:
	@bash tools/prereqs.sh build
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DGEOSPAN_TESTS=OFF

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)-release --prefix "$(PREFIX)" --strip

# The package's build takes Debian's flags (hardening: fortify, relro, bind now).
deb:
	@bash tools/prereqs.sh deb
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=Release -DGEOSPAN_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(BUILD)-deb -j $(JOBS) --target geospan
	cd $(BUILD)-deb && cpack -G DEB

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
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-deb $(BUILD)-release
