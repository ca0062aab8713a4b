# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Installed where its user can write, the program keeps the registry beside itself, as under `make run`.
PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test bench clean install package

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/Halvorn

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	$(BUILD_DIR)/bench/halvorn-bench

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# A Debian package for every user of the machine, installed under /usr: build/halvorn_*.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Keeps what `make run` wrote beside the program: the registry, the default project, Working/.
clean:
	@if [ -d $(BUILD_DIR) ]; then \
	  find $(BUILD_DIR) -mindepth 1 -maxdepth 1 ! -name app -exec rm -rf {} +; \
	  if [ -d $(BUILD_DIR)/app ]; then \
	    find $(BUILD_DIR)/app -mindepth 1 -maxdepth 1 ! -name Halvorn.ini ! -name 'Halvorn.mdb*' \
	      ! -name Working -exec rm -rf {} +; \
	  fi; \
	  rmdir $(BUILD_DIR)/app $(BUILD_DIR) 2>/dev/null || true; \
	fi
