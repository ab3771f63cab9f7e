# The two commands of the README. Both install missing Debian packages first.
#   make run    build and run the open world headless for 60 s on fresh settings (ARGS="..." passes options)
#   make test   build the normal, sanitizer and thread-sanitizer configurations and run the tests
#   make soak   play a scripted hour and report time and memory (scripts/soak)
#   make bench  the benchmarks, and the traffic beside SUMO's (installs SUMO first)
# A second run rebuilds only what changed.

JOBS ?= $(shell nproc)
ARGS ?= --script assets/scripts/openworld.txt --settings :memory:
CMAKE_FLAGS := -G Ninja -Wno-dev

FUZZ_SECONDS ?= 60

.PHONY: run test bench fuzz soak bootstrap clean

bootstrap:
	@scripts/bootstrap

build/release/build.ninja: | bootstrap
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build/asan/build.ninja: | bootstrap
	cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DCITYWIDE_SANITIZE=ON

build/tsan/build.ninja: | bootstrap
	cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCITYWIDE_TSAN=ON

run: bootstrap build/release/build.ninja
	cmake --build build/release --target citywide -j $(JOBS)
	build/release/src/citywide run $(ARGS)

test: bootstrap build/release/build.ninja build/asan/build.ninja build/tsan/build.ninja
	cmake --build build/release -j $(JOBS)
	ctest --test-dir build/release -j $(JOBS) --output-on-failure
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan -j $(JOBS) --output-on-failure
	@# The thread sanitizer runs the tests of what starts threads, and the program itself (the
	@# navigation mesh is built on several threads; the traffic spawner has its worker).
	cmake --build build/tsan --target platform_runtime_tests platform_navigation_tests platform_traffic_tests \
	  traffic_tests citywide -j $(JOBS)
	ctest --test-dir build/tsan -j $(JOBS) --output-on-failure \
	  -R 'GameThread|Settings|Nav|TrafficTest|SpawnerWorker|TrafficSpawner|Pedestrian'
	TSAN_OPTIONS=halt_on_error=1 build/tsan/src/citywide run --settings :memory: --seconds 10 \
	  --script assets/scripts/openworld.txt > /dev/null

# SUMO (for the traffic comparison) is installed here only, never by run or test.
bench: bootstrap build/release/build.ninja
	scripts/bootstrap --bench
	cmake --build build/release -j $(JOBS)
	for b in build/release/bench/*_bench; do $$b; done
	python3 bench/sumo/compare.py build/release/bench/traffic_bench

# A scripted hour of play, without and with --replay: wall time and peak memory at 10 minutes
# and at the hour; fails when the hour takes more than 1.1 times the memory of 10 minutes.
soak: bootstrap build/release/build.ninja
	cmake --build build/release --target citywide -j $(JOBS)
	scripts/soak build/release/src/citywide build/soak

# Each fuzz target searches for new inputs for FUZZ_SECONDS seconds, starting from its corpus in
# fuzz/corpus/<name>/ (clang's libFuzzer, with the address and undefined-behaviour sanitizers).
# A crash leaves its input in build/fuzz/; copy it into the corpus once it is fixed.
build/fuzz/build.ninja: | bootstrap
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCITYWIDE_FUZZ=ON -DCITYWIDE_SANITIZE=ON -DCITYWIDE_BENCH=OFF

fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz --target script_fuzz openworld_fuzz settings_fuzz -j $(JOBS)
	for t in script openworld settings; do \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/found/$$t && \
	  build/fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/found/$$t/ \
	    build/fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	rm -rf build
