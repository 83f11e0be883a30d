# Thin wrapper over the CMake presets; all build logic lives in CMake.
.PHONY: all demo test build sanitize bench clean deps

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

demo: build
	@scripts/run-demo

test: build
	ctest --preset default

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	@scripts/run-bench

clean:
	rm -rf build
