#!/bin/sh
# Runs a test program on a virtual X display (PROPYARD_XVFB_SCREEN=WxH, 1280x720 by default); exits 77
# (skipped) when xvfb-run is not installed.
#
# A sanitizer build checks for leaks in its windows too. What the system libraries keep to themselves
# is suppressed (tests/lsan-system.supp); and since Mesa unloads its GL driver when the window closes,
# which leaves the driver's own caches looking lost, the driver is kept loaded until the process ends
# (preloaded after the sanitizer runtime, which must come first).
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed, so there is no display for the GLES render test (./run test installs xvfb)"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
case "${LSAN_OPTIONS:-}" in
  *suppressions=*) ;;
  *) export LSAN_OPTIONS="suppressions=$here/../lsan-system.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
esac
asan=$(ldd "$1" 2>/dev/null | awk '/libasan/ { print $3; exit }')
if [ -n "$asan" ]; then
  egl=$(ldconfig -p 2>/dev/null | awk '/libEGL_mesa\.so\.0 / { print $NF; exit }')
  driver=${egl:+$(dirname "$egl")/dri/swrast_dri.so}
  [ -n "$driver" ] && [ -f "$driver" ] && set -- env LD_PRELOAD="$asan:$driver${LD_PRELOAD:+:$LD_PRELOAD}" "$@"
fi
exec xvfb-run -a -s "-screen 0 ${PROPYARD_XVFB_SCREEN:-1280x720}x24" "$@"
