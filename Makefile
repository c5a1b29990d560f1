# Set-up, build and test on a Debian machine.
#   make test   installs what is missing (as root), builds, runs every test
#   make demo   installs what the programs need, builds them alone (no tests) and starts
#               FLIPSQ on a sample sequence in build/demo
#   make install   builds and installs into PREFIX (/usr/local; DESTDIR is honoured)
#   make package   builds the Debian package, build/frame-sequence-tools_VERSION-1_ARCH.deb
#   make bench  builds and runs the benchmarks (bench/README.md), installing what they need

BUILD      ?= build
CMAKE_ARGS ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local

PACKAGES := cmake g++ make pkg-config libgtest-dev libvterm-dev libbenchmark-dev clang libclang-rt-dev musl-tools
PACKAGES += dpkg-dev groff-base
PACKAGES += libncurses-dev python3-pyte
# The package is checked by lintian, the pages by mandoc as well as groff.
PACKAGES += lintian mandoc
# The copy check's and the mirror tests mount a FAT image through FUSE (fusefat, mkfs.fat
# from dosfstools) and a FUSE mirror of a folder (bindfs).
PACKAGES += fusefat dosfstools bindfs
# What the programs alone need (a build with -DBUILD_TESTING=OFF, as `make demo` makes).
DEMO_PACKAGES := cmake g++ make pkg-config libncurses-dev
# Only the benchmarks need these: bench/chart.py draws with matplotlib.
BENCH_PACKAGES := python3-matplotlib

.PHONY: all build test demo deps demo-deps bench-deps clean bench install package

all: build

# Installs those of the packages $(1) that are missing, as root; otherwise prints the
# apt-get line that does and stops.
define install_missing
	@missing=$$(for p in $(1); do \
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
endef

deps:
	$(call install_missing,$(PACKAGES))

demo-deps:
	$(call install_missing,$(DEMO_PACKAGES))

build: deps
	cmake -S . -B $(BUILD) $(TESTING) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The tests (and the benchmarks, which go with them) are built whatever the build folder
# said before: `make demo` leaves them off.
test: TESTING := -DBUILD_TESTING=ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs, doscmd and the sample sequence's maker, and nothing of the tests.
demo: demo-deps
	cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target flipsq seqmover dummy doscmd make_frames
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	@$(BUILD)/tests/tools/make_frames $(BUILD)/demo ANIM 1 24 TGA
	@echo "Sample sequence ANIM0001.TGA to ANIM0024.TGA is in $(BUILD)/demo."
	@echo "FLIPSQ clears the screen and asks five questions. Type these answers, each"
	@echo "followed by Enter:"
	@echo "    ANIM    TGA    REVS    1    24"
	@printf "Press Enter to start FLIPSQ. "; read start || true
	@(cd $(BUILD)/demo && ../bin/flipsq); status=$$?; \
	  made=$$(ls $(BUILD)/demo | grep -v '^ANIM[0-9]*\.TGA$$'); \
	  echo; \
	  if [ -n "$$made" ]; then \
	    echo "The reversed frames are in $(BUILD)/demo:" $$(echo "$$made" | head -n 1) \
	      "to" $$(echo "$$made" | tail -n 1) "($$(echo "$$made" | wc -l) files)."; \
	  else \
	    echo "FLIPSQ made no frames in $(BUILD)/demo."; \
	  fi; \
	  exit $$status

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cmake --build $(BUILD) --target package -j $(JOBS)

bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

# The tables go to $(BUILD)/bench.md and then to standard output; the chart to
# bench/chart.png.
bench: TESTING := -DBUILD_TESTING=ON
bench: build bench-deps
	bench/walk $(BUILD) >$(BUILD)/bench.md && cat $(BUILD)/bench.md

clean:
	rm -rf $(BUILD) build-release build-clang build-asan build-fuzz build-libexec build-minimal
