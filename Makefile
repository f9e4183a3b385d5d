# make       builds everything into build/
# make run   starts the file manager through its starter in this terminal
# make test  builds and runs every test
# make install [PREFIX=/usr/local] [DESTDIR=...]  installs the programs, defaults, manual pages
# make package  builds the Debian package into dist/
# On a fresh machine the first two install what is missing first.

BUILD ?= build
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: all deps configure run test bench fuzz asan clean install package

all: configure
	cmake --build $(BUILD)

deps:
	@./scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

run: all
	@$(BUILD)/karu

test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc) --timeout 300

bench: all
	$(BUILD)/karu_bench
	$(BUILD)/karu_startup_compare

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks inside host libraries are listed in tests/lsan.supp.
asan:
	LSAN_OPTIONS="$${LSAN_OPTIONS:+$$LSAN_OPTIONS:}suppressions=$(CURDIR)/tests/lsan.supp" \
		$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKARU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built from a copy of the tree so that build/ stays as it is.
package:
	@./scripts/install-deps --package
	./scripts/build-package

clean:
	rm -rf build build-asan dist
