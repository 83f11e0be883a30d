# Thin wrapper over the CMake presets; all build logic lives in CMake.
.PHONY: all demo demo-all test build sanitize sanitize-build bench clean deps

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The demo builds only the programs it runs: `demo` the main year,
# `demo-all` that and the TOPMODEL, routing-only and dynamic-glacier variants.
demo: deps
	cmake --preset default
	cmake --build --preset default --target demo-programs
	@scripts/run-demo

demo-all: deps
	cmake --preset default
	cmake --build --preset default --target demo-all-programs
	@scripts/run-demo --all

test: build
	ctest --preset default

sanitize-build: deps
	cmake --preset sanitize
	cmake --build --preset sanitize

sanitize: sanitize-build
	ctest --preset sanitize

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	@scripts/run-bench

clean:
	rm -rf build
