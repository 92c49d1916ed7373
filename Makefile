# The commands of the README. Everything builds into build/, binaries in build/bin/.
BUILD ?= build
# For compile speed, since a cold build is most of a fresh machine's `make test`: the Test type
# (CMakeLists.txt: -O1 without debug information), and a unity build, which compiles each
# target's files eight at a time and so parses the headers they share once per eight. The
# sanitizer, Debug and package builds compile every file on its own, so both forms build in CI.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Test -DCMAKE_UNITY_BUILD=ON
JOBS ?= $(shell nproc)
# The compiler cache serves any clone of the project, wherever it lies: paths inside the clone
# count relative to it, and the build directory's own path is not part of a result. (The unity
# build's generated files name each source by its full path, so their results serve only a clone
# at the same path, as CI's is.)
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

# Everything but the benchmarks (`make bench` builds them apart, optimised) is built unless a
# build directory was configured for the demo or the core alone; then the first `make build`
# or `make test` switches the rest on.
ALL_PARTS = -DVANTREL_BUILD_GUI=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF \
  -DVANTREL_BUILD_FWTOOL=ON
# The core, the command line, the simulator and their tests: what the packages of
# `scripts/setup-debian.sh core` build, while a fresh machine's `make test` installs the rest.
CORE_PARTS = -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF \
  -DVANTREL_BUILD_FWTOOL=OFF
DEMO_PARTS = -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF \
  -DVANTREL_BUILD_FWTOOL=OFF

.PHONY: setup setup-demo setup-core setup-windows setup-package setup-fuzz configure build build-core \
  test demo clean

setup:
	@bash scripts/setup-debian.sh test

setup-demo:
	@bash scripts/setup-debian.sh demo

setup-core:
	@bash scripts/setup-debian.sh core

setup-windows:
	@bash scripts/setup-debian.sh windows

setup-package:
	@bash scripts/setup-debian.sh package

setup-fuzz:
	@bash scripts/setup-debian.sh fuzz

configure: setup
	@grep -q '^VANTREL_BUILD_GUI:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(ALL_PARTS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-core: setup-core
	@grep -q '^VANTREL_BUILD_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(CORE_PARTS)
	cmake --build $(BUILD) -j $(JOBS)

# The packages, the builds and the tests, overlapped where they can be (scripts/make-test.sh):
# the core builds while the packages install, the native tests run beside the Windows build.
test:
	@MAKE='$(MAKE)' bash scripts/make-test.sh $(BUILD) $(WINDOWS_BUILD) $(JOBS)

# The demo needs only the command line and the simulator, and only their packages.
demo: setup-demo
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(DEMO_PARTS)
	cmake --build $(BUILD) -j $(JOBS) --target vantrel-update vantrel-sim
	@bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Reliability (README "Reliability"): sanitizer builds running the tests, fuzzing, the soak.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SOAK_RUNS ?= 100
SANITIZER_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCH=OFF

.PHONY: asan tsan fuzz soak

# Address and undefined-behaviour sanitizers over every test, the window's (offscreen) included.
asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(SANITIZER_FLAGS) -DVANTREL_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The thread sanitizer over the Qt-free core, the simulator and the command line.
tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(SANITIZER_FLAGS) -DVANTREL_BUILD_GUI=OFF \
	  -DVANTREL_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer with clang: each target FUZZ_SECONDS on its seed corpus (fuzz/run.sh).
fuzz: setup-fuzz
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# SOAK_RUNS whole updates with random faults against the simulator; SOAK_SEED repeats a run.
soak: build
	cd $(BUILD) && SOAK_RUNS=$(SOAK_RUNS) SOAK_SEED=$(SOAK_SEED) bin/soak_test

# Windows (README "Windows"): the core, the command line, the Win32 window and their tests
# cross-built with MinGW-w64, then run under Wine against native simulated loggers. (Qt is not
# cross-built: the Windows build has a window of its own, VANTREL_BUILD_WIN32_GUI.)
WINDOWS_BUILD ?= build-windows
# -O2 as in the native builds: MinGW's GCC 12 reports false -Wrestrict warnings at -O3. A unity
# build, as the tests' native one, for a quarter less compile time: this build makes the
# Windows package too, so the tests run the programs it ships.
WINDOWS_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON

.PHONY: windows windows-test

$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_BENCH=OFF $(WINDOWS_FLAGS)

windows: setup-windows $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@stat -c '%n: %s bytes' $(WINDOWS_BUILD)/bin/vantrel-update-gui.exe $(WINDOWS_BUILD)/bin/vantrel-update.exe

# The same with debug information in the code and the tests, for backtraces in winedbg (README
# "Windows"): `make windows-debug`, then its tests as `scripts/windows-test.sh build-windows-debug`.
WINDOWS_DEBUG_BUILD ?= build-windows-debug
.PHONY: windows-debug
windows-debug: setup-windows
	@[ -f $(WINDOWS_DEBUG_BUILD)/build.ninja ] || cmake -S . -B $(WINDOWS_DEBUG_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVANTREL_BUILD_GUI=OFF \
	  -DVANTREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVANTREL_TEST_DEBUG_INFO=ON -DCMAKE_UNITY_BUILD=ON
	cmake --build $(WINDOWS_DEBUG_BUILD) -j $(JOBS)

windows-test: setup windows
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(ALL_PARTS)
	cmake --build $(BUILD) -j $(JOBS) --target vantrel-sim
	bash scripts/windows-test.sh $(WINDOWS_BUILD) $(BUILD)/bin/vantrel-sim

# Benchmarks (README "Performance"): each prints its figure and goal on one line. They build
# in a directory of their own with CMake's RelWithDebInfo (-O2), not the tests' -O1.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=ON
.PHONY: bench screenshots
bench: setup
	cmake -S . -B $(BENCH_BUILD) -G Ninja $(BENCH_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bin/bench_exchange_rate
	QT_QPA_PLATFORM=offscreen $(BENCH_BUILD)/bin/bench_gui_stall
	$(BENCH_BUILD)/bin/bench_update_pace $(BENCH_BUILD)/bin
	$(BENCH_BUILD)/bin/bench_several_ports $(BENCH_BUILD)/bin
	$(BENCH_BUILD)/bin/bench_inventory $(BENCH_BUILD)/bin
	$(BENCH_BUILD)/bin/bench_network_pace $(BENCH_BUILD)/bin
	$(BENCH_BUILD)/bin/bench_ser2net_several $(BENCH_BUILD)/bin
	QT_QPA_PLATFORM=offscreen $(BENCH_BUILD)/bin/bench_station $(BENCH_BUILD)/bin

# Pictures of every window for the README, into docs/screenshots/.
screenshots: build windows
	bash scripts/screenshots.sh $(BUILD) $(WINDOWS_BUILD)

# Packages (README "Install"). The Debian package is built in the Release type in a directory of
# its own; the Windows zip from the cross build. Each check unpacks its package and runs it.
PACKAGE_BUILD ?= build-release
# Debian's hardening flags for what users install.
PACKAGE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now"

.PHONY: package package-check windows-package windows-package-check

package: setup-package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja $(PACKAGE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

package-check: package
	bash scripts/check-debian-package.sh $(PACKAGE_BUILD)

windows-package: setup-package windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

windows-package-check: windows-package
	bash scripts/check-windows-package.sh $(WINDOWS_BUILD)

# Every build type builds (warnings are errors): Debug here (the programs and the benchmarks;
# the tests build in the other types), Release in `make package`, Test in `make test`,
# RelWithDebInfo in the sanitizer builds and `make bench`.
DEBUG_BUILD ?= build-debug
.PHONY: debug
debug: setup
	cmake -S . -B $(DEBUG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_BUILD_TESTS=OFF \
	  -DVANTREL_BUILD_BENCH=ON
	cmake --build $(DEBUG_BUILD) -j $(JOBS)

# Source formatting with the repository's .clang-format: `make format` rewrites, `make
# format-check` (CI) fails on any difference.
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c'
.PHONY: format format-check
format: setup
	$(FORMAT_SOURCES) | xargs -0 clang-format -i

format-check: setup
	$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run -Werror
