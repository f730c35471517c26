#!/bin/sh
# Builds one of the room service's fuzz targets with clang's libFuzzer and runs it for a bounded time.
#   fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS] [decoder|server]
#   decoder: the message decoders and the datagram summary, on single inputs
#   server:  the server core, on scripts of several clients' sessions (FuzzServer.cpp)
# Exits 77 (reported as skipped) when clang or its libFuzzer runtime is not installed.
set -eu
src=$1
out=$2/roomservice-fuzz
seconds=${3:-20}
target=${4:-decoder}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "SKIPPED: $cxx is not installed (the fuzz targets need clang and libclang-rt-dev)"
  exit 77
fi
rs=$src/platform/roomservice
here=$src/tests/roomservice
protocol="$rs/Protocol.cpp $rs/Value.cpp"
case "$target" in
  decoder) sources="$protocol $rs/Datagram.cpp $here/FuzzDecoder.cpp"; max_len=65536 ;;
  server) sources="$protocol $rs/ServerCore.cpp $rs/ServerLog.cpp $here/FuzzServer.cpp"; max_len=70000 ;;
  *) echo "unknown fuzz target $target (decoder or server)" >&2; exit 2 ;;
esac
mkdir -p "$out/corpus-decoder" "$out/corpus-server"
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -DMSGPACK_NO_BOOST -I$src"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
headers="$rs/Protocol.h $rs/ServerCore.h $rs/ServerLog.h $rs/Datagram.h $src/platform/roomservice.h
  $here/CoreRig.h $here/FuzzScript.h"

# Rebuilds only when a source changed.
stale() { # target, sources...
  built=$1; shift
  [ -x "$built" ] || return 0
  for f in "$@"; do [ "$f" -nt "$built" ] && return 0; done
  return 1
}
# shellcheck disable=SC2086
if stale "$out/fuzz_$target" $sources $headers; then
  if ! $cxx $flags $sanitize -fsanitize=fuzzer $sources -o "$out/fuzz_$target" 2>"$out/build-$target.log"; then
    if grep -q -e "libclang_rt.fuzzer" -e "cannot find -l" "$out/build-$target.log"; then
      echo "SKIPPED: clang's libFuzzer runtime is not installed (libclang-rt-dev)"
      exit 77
    fi
    cat "$out/build-$target.log"
    exit 1
  fi
fi
# shellcheck disable=SC2086
if stale "$out/seeds_$target" $protocol $headers "$here/FuzzSeeds.cpp"; then
  $cxx $flags $protocol "$here/FuzzSeeds.cpp" -o "$out/seeds_$target"
fi
"$out/seeds_$target" "$out/corpus-decoder" "$out/corpus-server"

# Leaks are checked at exit; -malloc_limit_mb fails any single allocation over 64 MB, -rss_limit_mb
# fails the run if memory grows past 512 MB.
exec "$out/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 -max_len=$max_len \
  -timeout=10 -print_final_stats=1 -artifact_prefix="$out/$target-" "$out/corpus-$target"
