#!/usr/bin/env bash
# Takes anew the counts the release build is optimised by (tools/profile.cmake):
# builds the program and the table runner instrumented, runs the benchmark
# programs and every language table (the three ways the tests run them)
# through them, and packs the counts into tools/profile.tar.gz. Run it after
# changing the evaluator, and commit the archive with the change.
#   tools/make_profile.sh [BUILD_FOLDER]   (default build-profile; CMAKE_ARGS as for make)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-profile}")
# The counts' folder is the build's own, so that the instrumented objects,
# which name it, are rebuilt only when the code changes.
counts=$build/counts
root=$PWD

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZUV_PROFILE_GENERATE=ON -DZUV_PROFILE_DIR="$counts" ${CMAKE_ARGS:-} >/dev/null
# The boot image is written by the instrumented runtime too: the counts start
# after it.
cmake --build "$build" -j "$(nproc)" --target zuv zuv_lang
rm -rf "$counts" && mkdir -p "$counts"

for program in bench/speed/*.zuv bench/spelling/*/*.zuv; do
  "$build/zuv" "$program" >/dev/null
done
work=$(mktemp -d)
for table in tests/lang/*.cases; do
  for way in "" ZUV_COMPILE_ALL=1 ZUV_PLAIN_WALKER=1; do
    (cd "$work" && env $way "$build/tests/zuv_lang" "$root/$table" >/dev/null) || {
      echo "make_profile: $table failed ${way:-as the program runs}" >&2
      exit 1
    }
  done
done
rm -rf "$work"

# Sorted names and fixed times keep the archive the same for the same counts.
(cd "$counts" && tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - *.gcda) |
  gzip -n -9 >tools/profile.tar.gz
echo "make_profile: $(ls "$counts" | wc -l) count files into tools/profile.tar.gz"
