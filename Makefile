# A thin layer over CMake: make, make check, make demo, make install.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PROGRAMS = tulix-srif tulix-index tulix-list

.PHONY: all deps configure check demo install deb bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh check

# A build folder that the demo configured without tests gets them now.
configure: deps
	@if ! test -f $(BUILD)/CMakeCache.txt || grep -q '^TULIX_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DTULIX_TESTS=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS); fi

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo needs only the three programs, and only a compiler and CMake for them.
demo:
	@scripts/install-deps.sh demo
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DTULIX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	scripts/demo.sh $(BUILD)

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

deb: all
	cd $(BUILD) && cpack -G DEB

bench: all
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
