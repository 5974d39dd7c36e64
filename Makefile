# Two commands matter: `make run` starts the editor, `make test` builds and runs every test.
# Both run scripts/setup first, which installs what is missing (apt and npm) and is quick when nothing is.
BUILD ?= build
JOBS ?= $(shell nproc)
SETUP_STAMP := $(BUILD)/.setup-done

.PHONY: all setup build run test test-cpp test-ui test-e2e bench clean

all: build

$(SETUP_STAMP): scripts/setup scripts/fetch-deps ui/package-lock.json
	bash scripts/setup
	@mkdir -p $(BUILD) && touch $@

setup: $(SETUP_STAMP)

$(BUILD)/build.ninja: CMakeLists.txt | $(SETUP_STAMP)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(SETUP_STAMP) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kavra-podcast

test: build
	cd ui && npx tsc -p . && npx vitest run
	GGML_NO_BACKTRACE=1 ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600
	# Once more as one process in random order: no test may lean on another's leftovers.
	# The order's seed is printed, so a failure can be run again in the same order.
	seed=$$(shuf -i 1-99999 -n 1); echo "kavra_tests shuffled with --gtest_random_seed=$$seed"; \
	  GGML_NO_BACKTRACE=1 ./$(BUILD)/kavra_tests --gtest_shuffle --gtest_random_seed=$$seed --gtest_brief=1
	cd ui && npm run --silent e2e

bench: build
	bash bench/run.sh

clean:
	rm -rf $(BUILD) ui/dist
