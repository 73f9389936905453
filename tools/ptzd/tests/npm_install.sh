#!/usr/bin/env bash
# Installs the Node clients the ptzd tests drive into PREFIX (a build-tree
# folder), once: the ONVIF client and a Chromium driver that uses the
# system's Chromium. Exit 77 (skip) when npm is missing or cannot reach
# the registry.
set -euo pipefail
prefix=$1
if [[ -f $prefix/node_modules/onvif/package.json && -f $prefix/node_modules/puppeteer-core/package.json ]]; then
  exit 0
fi
if ! command -v npm > /dev/null; then
  echo "npm is not installed: the ONVIF client tests skip"
  exit 77
fi
mkdir -p "$prefix"
# puppeteer-core never downloads a browser; the tests use /usr/bin/chromium.
if ! (cd "$prefix" && npm install --no-audit --no-fund --no-save --loglevel=error \
        onvif@0.8.5 puppeteer-core@24); then
  echo "npm install failed (no registry?): the ONVIF client tests skip"
  exit 77
fi
