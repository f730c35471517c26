#!/bin/sh
# Runs a test program on a virtual X display (PROPYARD_XVFB_SCREEN=WxH, 1280x720 by default); exits 77
# (skipped) when xvfb-run is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed, so there is no display for the GLES render test (./run test installs xvfb)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 ${PROPYARD_XVFB_SCREEN:-1280x720}x24" "$@"
