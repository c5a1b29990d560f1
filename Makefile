# Set-up, build and test on a Debian machine.
#   make test   installs what is missing (as root), builds, runs every test
#   make demo   builds and starts FLIPSQ on a sample sequence in build/demo

BUILD      ?= build
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

PACKAGES := cmake g++ make pkg-config libgtest-dev libvterm-dev libbenchmark-dev clang libclang-rt-dev musl-tools

.PHONY: all build test demo deps clean bench

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:" $$missing; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get install -y" $$missing; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@if [ ! -x $(BUILD)/bin/flipsq ]; then echo "FLIPSQ is not built yet."; exit 1; fi
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	@$(BUILD)/tests/tools/make_frames $(BUILD)/demo ANIM 1 24 TGA
	@echo "Sample sequence ANIM0001.TGA to ANIM0024.TGA is in $(BUILD)/demo."
	@echo "Answer: ANIM, TGA, REVS, 1, 24"
	cd $(BUILD)/demo && ../bin/flipsq

bench: build
	bench/walk $(BUILD)

clean:
	rm -rf $(BUILD) build-release build-clang build-asan build-fuzz
