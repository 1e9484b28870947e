# The two commands a newcomer types: `make run` and `make test`.
.PHONY: run test bench format format-check tidy package deps build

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

# clang-tidy (.clang-tidy says which checks and why) over our sources, with the release build's compile commands;
# any finding fails. The build's gcc-only warning flags are unknown to clang.
tidy: build
	@run-clang-tidy -p build/release -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
		'$(CURDIR)/src/(settings|host|folders|browser|ui|app)/' >build/tidy.log 2>&1 \
		|| { grep -E -A3 'warning:|error:' build/tidy.log; echo "clang-tidy: findings above (all in build/tidy.log)"; exit 1; }
	@echo "clang-tidy: no findings"

# CPack asks dpkg-shlibdeps (dpkg-dev, which deps installs) for the library dependencies.
package: build
	@cd build/release && cpack -G DEB
