# SPDX-License-Identifier: GPL-3.0-or-later
# The two ways in: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
ifdef CI
CMAKE_ARGS += -DZEL_WERROR=ON
endif

.PHONY: all deps run test test-sanitize bench install package fuzz fuzz-records clean

all: $(BUILD)/release/app/zelmoraa

deps:
	@scripts/install-deps.sh

$(BUILD)/release/app/zelmoraa: deps FORCE
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD)/release -j $(JOBS)

# Starts the program in build/run, a working folder of its own that holds a
# copy of the bundled handbook and the reader's words of the search. The
# handbook is copied only once, so records added there survive the next run.
run: $(BUILD)/release/app/zelmoraa
	mkdir -p $(BUILD)/run
	[ -e $(BUILD)/run/vit1 ] || cp data/vit1 $(BUILD)/run/vit1
	cp data/reader-words.txt $(BUILD)/run/reader-words.txt
	cd $(BUILD)/run && ../release/app/zelmoraa

test: deps
	cmake -S . -B $(BUILD)/debug -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(BUILD)/debug -j $(JOBS)
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON -DZEL_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS)

bench: $(BUILD)/release/app/zelmoraa
	cmake --build $(BUILD)/release -j $(JOBS) --target benchmarks
	scripts/run-bench.sh $(BUILD)/release

install: $(BUILD)/release/app/zelmoraa
	cmake --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX))

package: $(BUILD)/release/app/zelmoraa
	cd $(BUILD)/release && cpack -G DEB

# Fuzzes the store and the windows' read paths for FUZZ_SECONDS with clang's
# libFuzzer, in FUZZ_WORKERS processes, starting from the kept inputs; what it
# finds lands in $(BUILD)/fuzz/found, and a crashing input in $(BUILD)/fuzz.
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= 1
fuzz: deps
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZEL_FUZZ=ON \
		-DZEL_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_store
	mkdir -p $(BUILD)/fuzz/found
	cd $(BUILD)/fuzz && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		tests/reliability/fuzz_store -max_total_time=$(FUZZ_SECONDS) -max_len=12000 -timeout=20 \
		-print_final_stats=1 -artifact_prefix=$(abspath $(BUILD))/fuzz/ \
		$(if $(filter-out 1,$(FUZZ_WORKERS)),-fork=$(FUZZ_WORKERS)) \
		$(abspath $(BUILD))/fuzz/found $(CURDIR)/tests/reliability/corpus

# Fuzzes the store alone (no windows, thousands of inputs a second) for
# FUZZ_SECONDS with leak detection on, starting from the kept inputs. Fails on
# any finding, which lands in $(BUILD)/fuzz; add it to tests/reliability/corpus.
fuzz-records: deps
	cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZEL_FUZZ=ON \
		-DZEL_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_records
	mkdir -p $(BUILD)/fuzz/found-records
	cd $(BUILD)/fuzz && ASAN_OPTIONS=detect_leaks=1 \
		tests/reliability/fuzz_records -max_total_time=$(FUZZ_SECONDS) -max_len=12000 -timeout=20 \
		-print_final_stats=1 -artifact_prefix=$(abspath $(BUILD))/fuzz/ \
		$(abspath $(BUILD))/fuzz/found-records $(CURDIR)/tests/reliability/corpus

clean:
	rm -rf $(BUILD)

FORCE:
