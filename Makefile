# The two commands of the README. Both install missing Debian packages first.
#   make run    build and run the open world headless for 60 s on fresh settings (ARGS="..." passes options)
#   make test   build the normal, sanitizer and thread-sanitizer configurations and run the tests
# A second run rebuilds only what changed.

JOBS ?= $(shell nproc)
ARGS ?= --script assets/scripts/openworld.txt --settings :memory:
CMAKE_FLAGS := -G Ninja -Wno-dev

.PHONY: run test bench bootstrap clean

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
	@# navigation mesh is built on several threads).
	cmake --build build/tsan --target platform_runtime_tests platform_navigation_tests citywide -j $(JOBS)
	ctest --test-dir build/tsan -j $(JOBS) --output-on-failure -R 'GameThread|Settings|Nav'
	TSAN_OPTIONS=halt_on_error=1 build/tsan/src/citywide run --settings :memory: --seconds 10 \
	  --script assets/scripts/openworld.txt > /dev/null

bench: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
