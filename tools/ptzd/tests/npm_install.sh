#!/usr/bin/env bash
# Installs the Node clients the ptzd tests drive into PREFIX (a build-tree
# folder), once: the ONVIF client and a Chromium driver that uses the
# system's Chromium. Fails when npm is missing (scripts/install-deps.sh
# installs it) or cannot reach the registry: the tests need them.
set -euo pipefail
prefix=$1
if [[ -f $prefix/node_modules/onvif/package.json && -f $prefix/node_modules/puppeteer-core/package.json ]]; then
  exit 0
fi
if ! command -v npm > /dev/null; then
  echo "npm is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$prefix"
# puppeteer-core never downloads a browser; the tests use /usr/bin/chromium.
cd "$prefix"
npm install --no-audit --no-fund --no-save --loglevel=error onvif@0.8.5 puppeteer-core@24
