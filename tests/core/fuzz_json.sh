#!/bin/sh
# Builds the engine's JSON reader fuzz target with clang's libFuzzer and runs it for a bounded time,
# starting from the shipped data files.
#   fuzz_json.sh SOURCE_DIR BUILD_DIR [SECONDS]
# Exits 77 (reported as skipped) when clang or its libFuzzer runtime is not installed.
set -eu
src=$1
out=$2/json-fuzz
seconds=${3:-15}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "SKIPPED: $cxx is not installed (the fuzz target needs clang and libclang-rt-dev)"
  exit 77
fi
mkdir -p "$out/corpus"
here="$src/tests/core"
sources="$src/platform/engine/core/Data.cpp $src/platform/engine/core/Data.h $here/FuzzJson.cpp"
target="$out/fuzz_json"
stale=0
[ -x "$target" ] || stale=1
for f in $sources; do [ "$f" -nt "$target" ] && stale=1; done
if [ "$stale" = 1 ]; then
  if ! $cxx -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$src" -fsanitize=fuzzer,address,undefined \
      -fno-sanitize-recover=undefined "$src/platform/engine/core/Data.cpp" "$here/FuzzJson.cpp" -o "$target" \
      2>"$out/build.log"; then
    if grep -q -e "libclang_rt.fuzzer" -e "cannot find -l" "$out/build.log"; then
      echo "SKIPPED: clang's libFuzzer runtime is not installed (libclang-rt-dev)"
      exit 77
    fi
    cat "$out/build.log"
    exit 1
  fi
fi
# Seeds: the data files the game ships, and a few damaged texts.
for f in "$src"/data/scenes/*.json "$src"/data/*.json; do
  [ -f "$f" ] && cp "$f" "$out/corpus/seed-$(basename "$f")"
done
printf '{"a": [1e400]}' > "$out/corpus/seed-overflow"
printf '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]' > "$out/corpus/seed-deep"
printf '{"k": 1, /* note */ "k": "\\u00e9\\ud83d\\ude00"} // end' > "$out/corpus/seed-comments"

# Inputs up to 64 KB reach past the nesting limit many times over; -malloc_limit_mb fails any single
# allocation over 64 MB, -rss_limit_mb the run if memory grows past 512 MB.
exec "$target" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 -max_len=65536 \
  -dict="$here/json.dict" -timeout=10 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
