#!/bin/sh
# Builds the room service's decoder fuzz target with clang's libFuzzer and runs it for a bounded time.
#   fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
# Exits 77 (reported as skipped) when clang or its libFuzzer runtime is not installed.
set -eu
src=$1
out=$2/roomservice-fuzz
seconds=${3:-20}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "SKIPPED: $cxx is not installed (the fuzz target needs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$out/corpus"
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -DMSGPACK_NO_BOOST -I$src"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
decoder="$src/platform/roomservice/Protocol.cpp $src/platform/roomservice/Value.cpp"
here="$src/tests/roomservice"

# Rebuilds only when a source changed.
stale() { # target, sources...
  target=$1; shift
  [ -x "$target" ] || return 0
  for f in "$@"; do [ "$f" -nt "$target" ] && return 0; done
  return 1
}
headers="$src/platform/roomservice/Protocol.h $src/platform/roomservice.h"
if stale "$out/fuzz_decoder" $decoder $headers "$here/FuzzDecoder.cpp"; then
  if ! $cxx $flags $sanitize -fsanitize=fuzzer $decoder "$here/FuzzDecoder.cpp" -o "$out/fuzz_decoder" \
      2>"$out/build.log"; then
    if grep -q -e "libclang_rt.fuzzer" -e "cannot find -l" "$out/build.log"; then
      echo "SKIPPED: clang's libFuzzer runtime is not installed (libclang-rt-dev)"
      exit 77
    fi
    cat "$out/build.log"
    exit 1
  fi
fi
if stale "$out/fuzz_seeds" $decoder $headers "$here/FuzzSeeds.cpp"; then
  $cxx $flags $decoder "$here/FuzzSeeds.cpp" -o "$out/fuzz_seeds"
fi
"$out/fuzz_seeds" "$out/corpus"

# Leaks are checked at exit; -malloc_limit_mb fails any single allocation over 64 MB, -rss_limit_mb
# fails the run if memory grows past 512 MB.
exec "$out/fuzz_decoder" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 -max_len=4096 \
  -timeout=10 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
