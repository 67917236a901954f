# Divudud Erodaz: `make run` starts the terminal against the local trading
# server; `make test` runs every test layer. Both install what is missing.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: run test deps ui native build bench clean

deps:
	@scripts/install-deps.sh

ui: deps
	cd apps/trader && npm run build

# The updater's public key (base64 of a minisign public-key file); a local build
# without one trusts its own development key, kept under the build folder.
UPDATER_PUBKEY ?=

native: ui
	key="$(UPDATER_PUBKEY)"; [ -n "$$key" ] || key=$$(scripts/dev-update-key.sh pubkey $(BUILD_DIR)/dev-update-key) && \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTRADER_UPDATER_PUBKEY="$$key" >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

run: build
	@scripts/run.sh

test: build
	@scripts/test.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) dist
