#!/bin/sh
# Runs a test program on a virtual X display; exits 77 (skipped) when xvfb-run is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed, so there is no display for the GLES render test (./run test installs xvfb)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
