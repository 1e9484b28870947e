# The two commands a newcomer types: `make run` and `make test`.
.PHONY: run test bench format format-check package deps build

JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run

test: build
	@ctest --preset release

bench: build
	@scripts/bench

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# CPack asks dpkg-shlibdeps (dpkg-dev, which deps installs) for the library dependencies.
package: build
	@cd build/release && cpack -G DEB
