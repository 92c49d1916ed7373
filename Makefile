# The commands of the README. Everything builds into build/, binaries in build/bin/.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)
# The compiler cache serves any clone of the project, wherever it lies: paths inside the clone
# count relative to it, and the build directory's own path is not part of a result.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

# Everything is built unless a build directory was configured for the demo alone; then the
# first `make build` or `make test` switches the rest on.
ALL_PARTS = -DVANTREL_BUILD_GUI=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON \
  -DVANTREL_BUILD_FWTOOL=ON
DEMO_PARTS = -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF \
  -DVANTREL_BUILD_FWTOOL=OFF

.PHONY: setup setup-demo setup-package setup-fuzz build test demo clean

setup:
	@bash scripts/setup-debian.sh test

setup-demo:
	@bash scripts/setup-debian.sh demo

setup-package:
	@bash scripts/setup-debian.sh package

setup-fuzz:
	@bash scripts/setup-debian.sh fuzz

build: setup
	@grep -q '^VANTREL_BUILD_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(ALL_PARTS)
	cmake --build $(BUILD) -j $(JOBS)

# The native and the Windows tests run side by side (scripts/run-tests.sh).
test: build
	@if command -v wine >/dev/null 2>&1; then $(MAKE) --no-print-directory windows; fi
	@bash scripts/run-tests.sh $(BUILD) $(WINDOWS_BUILD) $(JOBS)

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
# -O2 as in the native builds: MinGW's GCC 12 reports false -Wrestrict warnings at -O3.
WINDOWS_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"

.PHONY: windows windows-test

$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_BENCH=OFF $(WINDOWS_FLAGS)

windows: setup $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@stat -c '%n: %s bytes' $(WINDOWS_BUILD)/bin/vantrel-update-gui.exe $(WINDOWS_BUILD)/bin/vantrel-update.exe

windows-test: windows
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(ALL_PARTS)
	cmake --build $(BUILD) -j $(JOBS) --target vantrel-sim
	bash scripts/windows-test.sh $(WINDOWS_BUILD) $(BUILD)/bin/vantrel-sim

# Benchmarks (README "Performance"): each prints its figure and goal on one line.
.PHONY: bench screenshots
bench: build
	$(BUILD)/bin/bench_exchange_rate
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/bench_gui_stall
	$(BUILD)/bin/bench_update_pace $(BUILD)/bin
	$(BUILD)/bin/bench_several_ports $(BUILD)/bin
	$(BUILD)/bin/bench_inventory $(BUILD)/bin
	$(BUILD)/bin/bench_network_pace $(BUILD)/bin
	$(BUILD)/bin/bench_ser2net_several $(BUILD)/bin
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/bench_station $(BUILD)/bin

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

# Every build type builds (warnings are errors): Debug here (the programs; the tests build in
# the other types), Release in `make package`,
# RelWithDebInfo in `make test` and the sanitizer builds.
DEBUG_BUILD ?= build-debug
.PHONY: debug
debug: setup
	cmake -S . -B $(DEBUG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_BUILD_TESTS=OFF \
	  -DVANTREL_BUILD_BENCH=OFF
	cmake --build $(DEBUG_BUILD) -j $(JOBS)

# Source formatting with the repository's .clang-format: `make format` rewrites, `make
# format-check` (CI) fails on any difference.
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c'
.PHONY: format format-check
format: setup
	$(FORMAT_SOURCES) | xargs -0 clang-format -i

format-check: setup
	$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run -Werror
