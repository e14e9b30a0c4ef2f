# Single entry point: set-up, build, tests and the demo.
#   make demo   installs what is missing, builds, groups the bundled samples
#   make test   installs what is missing, builds, runs every test (plain and sanitized), the
#               concurrency test under ThreadSanitizer and a short smoke run of every fuzz
#               target
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (findings: $(FUZZ_BUILD)/fuzz/work)
#   make soak   sends 10^6 requests through one process and reports its resident memory
#   make bench  runs the benchmarks on a generated real-size reference set (bench/README.md)
#   make bench-scale  groups 10^6 generated CSV rows with --jobs 1, 2, 4, 8 and all cores, in
#               threads and in processes, and through velmar.dask.group
#   make bench-impact  velmar group with and without --impact on a generated extract
#   make bench-pair LIBRARY=path/libvelmar.so [METHOD=apc]  the built library and another
#               (a copy, not the built file) timed against each other in one process,
#               block by block on the same requests
#   make compare LIBRARY=path/libvelmar.so  the built library and another answer every
#               generated and sample request byte for byte the same; EXPLAIN=response
#               compares of VelmarExplain only the "Response" (for a trace that changed on
#               purpose) and that the documents are valid JSON (default EXPLAIN=whole)

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all setup build build-asan build-tsan build-fuzz test test-plain test-asan test-tsan test-fuzz fuzz soak bench bench-pair bench-scale bench-impact compare demo clean

all: build

setup:
	@bash scripts/setup

# The profilers, for chasing a benchmark figure.
setup-profile:
	@bash scripts/setup profile

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# LeakSanitizer of g++ 12 misreads the thread-local blocks of a library loaded with dlopen
# (its tracer crashes at exit, "Tracer caught signal 11"), so the sanitized tests run
# without scanning thread-local storage, and the loader's own blocks for it are not taken
# for leaks (tests/lsan.supp); leaks are still found everywhere else.
test-asan: build-asan
	LSAN_OPTIONS=use_tls=0:suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# ThreadSanitizer: only what the concurrency test needs (the library, the e2e tests, the
# sample reference set and gen-reference), and only that test.
build-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_SANITIZE_THREAD=ON $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velmar_e2e_tests

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) -R '^ConcurrentCallsTest\.' --no-tests=error --output-on-failure -j $(JOBS)

# The fuzz targets build with clang++-14 in a build of their own.
build-fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmar_fuzzers

# Replays every fuzz target's regression inputs, then runs each for a few seconds.
test-fuzz: build-fuzz
	ctest --test-dir $(FUZZ_BUILD) -L fuzz --output-on-failure -j $(JOBS)

test: test-plain test-asan test-tsan test-fuzz

fuzz: build-fuzz
	@status=0; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  echo "== $$f for $(FUZZ_SECONDS) s"; \
	  fuzz/run_fuzzer.sh "$$f" $(FUZZ_BUILD)/fuzz/work $(FUZZ_SECONDS) 2>&1 | grep -E '^(stat::|Done|==|SUMMARY|fuzz expectation)' \
	    || true; \
	  [ -z "$$(ls -A $(FUZZ_BUILD)/fuzz/work/$$(basename $$f | sed 's/^fuzz_//')/findings)" ] || status=1; \
	done; \
	[ $$status = 0 ] || echo "findings under $(FUZZ_BUILD)/fuzz/work/*/findings"; exit $$status

soak: build
	cmake -S tools/velmar-soak -B $(BUILD)/soak
	cmake --build $(BUILD)/soak
	$(BUILD)/soak/velmar-soak $(BUILD)/libvelmar.so $(BUILD)/reference data/samples

# The scale-1 set is generated once into $(BUILD)/bench-reference, and again whenever
# gen-reference was rebuilt; each benchmark prints its figures beside their floors.
bench: build
	@[ $(BUILD)/bench-reference/.complete -nt $(BUILD)/gen-reference ] || \
	  { $(BUILD)/gen-reference --scale 1 --out $(BUILD)/bench-reference && touch $(BUILD)/bench-reference/.complete; }
	$(BUILD)/bench/velmar_bench_blowfish
	$(BUILD)/bench/velmar_bench_prepare
	$(BUILD)/bench/velmar_bench_group

# The built library against LIBRARY (another build, e.g. of an earlier commit), on three
# reference sets: the scale-1 generated set, the bundled sample set and a small generated set
# of another seed. On each, every generated request of the three and every sample goes to
# both libraries under its own method, every other method code and an unknown one, through
# CS_Process and VelmarExplain; the first byte that differs fails the target.
COMPARE_SET := $(BUILD)/compare-reference
EXPLAIN ?= whole
compare: build
	@[ -n "$(LIBRARY)" ] || { echo "usage: make compare LIBRARY=path/to/other/libvelmar.so [EXPLAIN=whole|response]"; exit 2; }
	@[ $(BUILD)/bench-reference/.complete -nt $(BUILD)/gen-reference ] || \
	  { $(BUILD)/gen-reference --scale 1 --out $(BUILD)/bench-reference && touch $(BUILD)/bench-reference/.complete; }
	@[ $(COMPARE_SET)/.complete -nt $(BUILD)/gen-reference ] || \
	  { $(BUILD)/gen-reference --scale 0.05 --seed 7 --out $(COMPARE_SET) && touch $(COMPARE_SET)/.complete; }
	@for set in $(BUILD)/bench-reference $(BUILD)/reference $(COMPARE_SET); do \
	  $(BUILD)/bench/velmar_compare --library=$(LIBRARY) --reference=$$set --all-methods --explain=$(EXPLAIN) \
	    $(BUILD)/bench-reference/requests/*.jsonl $(COMPARE_SET)/requests/*.jsonl data/samples/*.jsonl || exit 1; \
	done

# The built library against LIBRARY in alternating blocks of one method's requests.
METHOD ?= apc
bench-pair: build
	@[ -n "$(LIBRARY)" ] || { echo "usage: make bench-pair LIBRARY=path/to/other/libvelmar.so [METHOD=apc]"; exit 2; }
	@[ $(BUILD)/bench-reference/.complete -nt $(BUILD)/gen-reference ] || \
	  { $(BUILD)/gen-reference --scale 1 --out $(BUILD)/bench-reference && touch $(BUILD)/bench-reference/.complete; }
	$(BUILD)/bench/velmar_bench_pair --library=$(LIBRARY) --method=$(METHOD)

# 10^6 generated APC episodes as CSV through velmar group with --jobs 1, 2, 4 and all cores.
bench-scale: build
	bash bench/scale.sh $(BUILD)

# velmar group with and without --impact on a generated extract, in one run.
bench-impact: build
	bash bench/impact.sh $(BUILD)

# The Python package velmar (python/): builds it with the rest and runs its pytest suite.
.PHONY: python
python: build
	ctest --test-dir $(BUILD) -R '^python_velmar$$' --no-tests=error --output-on-failure

demo: build
	@for f in data/samples/*.jsonl; do \
	  echo "== $$f"; \
	  $(BUILD)/velmar group "$$f" || exit 1; \
	done
	@echo "== data/samples/apc.csv (wide CSV extract, grouped with the built-in column mapping)"
	@$(BUILD)/velmar group --method APC data/samples/apc.csv

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
