# Single entry point: set-up, build, tests and the demo.
#   make demo   installs what is missing, builds, groups the bundled samples
#   make test   installs what is missing, builds, runs every test (plain and sanitized)

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all setup build build-asan test test-plain test-asan demo clean

all: build

setup:
	@bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test: test-plain test-asan

demo: build
	@for f in data/samples/*.jsonl; do \
	  echo "== $$f"; \
	  $(BUILD)/velmar group "$$f" || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
