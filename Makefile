# SPDX-License-Identifier: MIT
# A thin layer over CMake: make, make check, make demo, make install, make deb,
# make bench.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PROGRAMS = tulix-srif tulix-index tulix-list

.PHONY: all configure programs check demo install deb bench clean

# A build folder configured without tests (by the demo, make install or make
# deb) gets them at make or make check.
all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@scripts/install-deps.sh $(if $(filter check,$(MAKECMDGOALS)),--install check,tests)
	@if ! test -f $(BUILD)/CMakeCache.txt || grep -q '^TULIX_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DTULIX_TESTS=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS); fi

# The suite changes nothing of the system's: /etc/fido and /var/log/binkd
# are compared before and after it.
check: all
	@tests/package/untouched.sh save $(BUILD)/untouched
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@tests/package/untouched.sh compare $(BUILD)/untouched

# The programs and the man pages alone: a compiler and CMake, no test tool.
programs:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DTULIX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) docs

# The demo needs only the three programs.
demo:
	@scripts/install-deps.sh --install demo
	@$(MAKE) --no-print-directory programs
	scripts/demo.sh $(BUILD)

install:
	@scripts/install-deps.sh build
	@$(MAKE) --no-print-directory programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, built by dpkg-buildpackage from a copy under
# $(BUILD)/deb, without its tests (make check runs them).
deb:
	@scripts/install-deps.sh deb
	scripts/build-deb.sh $(BUILD)/deb
	cp $(BUILD)/deb/tulix_3.05_*.deb $(BUILD)/
	@ls $(BUILD)/tulix_3.05_*.deb

# The benchmarks measure a Release build with the project's hardening flags
# (those CMakeLists.txt adds), in a folder of its own without tests.
BENCH_BUILD ?= build-bench
bench:
	@scripts/install-deps.sh --install bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTULIX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(PROGRAMS) tulix-srif-shared
	bench/run.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD)
