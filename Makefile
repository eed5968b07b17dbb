# The two commands of the README: `make demo` and `make test`.
# Both install what the project needs first (scripts/setup.sh), then build.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build test demo bench sanitize tsan fuzz clean

setup:
	@bash scripts/setup.sh

# CMake's progress lines go to $(BUILD)/configure.log; its warnings (on
# standard error) show, and so do the status lines that say something was
# not found, since they change what gets built.
configure: setup
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >$(BUILD)/configure.log || { cat $(BUILD)/configure.log; exit 1; }
	@grep -iE "warning|not found|could not" $(BUILD)/configure.log || true

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The format check (scripts/check-format.sh: every source as .clang-format
# lays it out) and the layer check (scripts/check-layers.sh: no include
# against the layers) run before the tests.
test: build
	@bash scripts/check-format.sh
	@bash scripts/check-layers.sh
	@bash scripts/run-tests.sh $(BUILD)

# Only what the demo needs: the program, its companions and five tools.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	@bash scripts/run-demo.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The unit and end-to-end tests again, with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKOTAVE_SANITIZE=ON -DKOTAVE_BENCH=OFF"

# The tests where threads meet (worker pool, sound thread, logic thread, the
# compositor's, blurs' and text's bands) under ThreadSanitizer.
tsan: setup
	@bash scripts/run-tsan.sh build-tsan

# Every fuzz entry under libFuzzer with the sanitizers, FUZZ_SECONDS each
# (default 600); FUZZ_ENTRIES picks some ("picture data_set").
FUZZ_SECONDS ?= 600
FUZZ_ENTRIES ?=
fuzz: setup
	@JOBS=$(JOBS) bash scripts/run-fuzz.sh $(FUZZ_SECONDS) build-fuzz $(FUZZ_ENTRIES)

clean:
	rm -rf build build-asan build-tsan build-fuzz
