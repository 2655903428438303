# zor: top-level commands.
#   make           build the programs (build/release/bin)
#   make demo      build, create the sample database and open it
#   make test      build and run every test: plain build, then the same tests
#                  under AddressSanitizer + UndefinedBehaviorSanitizer, then a
#                  short run of every fuzzer when clang is present
#   make bench     build and run the benchmarks (figures printed)
#   make install   build, then install the programs, their share files
#                  (ZOR.DEF, ZOR.HLP, ...) and the man page under
#                  $(DESTDIR)$(PREFIX) (PREFIX defaults to /usr/local)
# Variables: JOBS (parallel jobs), FUZZ_SECONDS (per fuzzer, default 20),
# ZOR_LONG_TESTS=1 in the environment makes the randomized tests run longer.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CLANGXX := $(shell command -v clang++ 2>/dev/null || command -v clang++-14 2>/dev/null)
CLANGC := $(shell command -v clang 2>/dev/null || command -v clang-14 2>/dev/null)

.PHONY: all build demo install test test-release test-sanitize fuzz bench clean
PREFIX ?= /usr/local
PROGRAMS := zor zorbat vanlog zormake db3tozor zorkey zorfile zorcheck logshift

all: build

build/release/CMakeCache.txt:
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

build/sanitize/CMakeCache.txt:
	cmake -S . -B build/sanitize $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON

# Printed before the fuzzers would run and again at the end of `make test`,
# so that a run without clang cannot pass for a full one.
define FUZZ_SKIPPED
	@echo "" >&2
	@echo "**********************************************************************" >&2
	@echo "*** WARNING: clang++ not found: the fuzzers were NOT built or run. ***" >&2
	@echo "*** Install clang (apt-get install clang) for a full make test.   ***" >&2
	@echo "**********************************************************************" >&2
	@echo "" >&2
endef

test: fuzz test-sanitize test-release
ifeq ($(CLANGXX),)
	$(FUZZ_SKIPPED)
endif

test-release: build
	ctest --test-dir build/release -j $(JOBS) --output-on-failure --timeout 900

test-sanitize: build/sanitize/CMakeCache.txt
	cmake --build build/sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/sanitize -j $(JOBS) --output-on-failure --timeout 1800

fuzz:
ifeq ($(CLANGXX),)
	$(FUZZ_SKIPPED)
else
	cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_C_COMPILER=$(CLANGC)
	cmake --build build/fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run-all build/fuzz/fuzz
endif

bench:
	@[ -f /usr/include/sqlite3.h ] || { echo "SQLite's headers are missing: run bench/install-deps" >&2; exit 1; }
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZOR_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS)
	@for b in build/bench/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || exit 1; done

install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/zor $(DESTDIR)$(PREFIX)/share/man/man1
	@for p in $(PROGRAMS); do \
	  if [ -x build/release/bin/$$p ]; then install -m 755 build/release/bin/$$p $(DESTDIR)$(PREFIX)/bin/; fi; \
	done
	install -m 644 share/* $(DESTDIR)$(PREFIX)/share/zor/
	install -m 644 build/release/share/zor/KENSAKU.DB build/release/share/zor/KENSAKU.IDX $(DESTDIR)$(PREFIX)/share/zor/
	install -m 644 zor/zor.1 $(DESTDIR)$(PREFIX)/share/man/man1/

demo: build
	@if [ -x examples/demo ]; then examples/demo build/release/bin; else echo "no demo yet"; fi

clean:
	rm -rf build
