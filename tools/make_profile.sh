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
# The runs' messages, libgcov's among them, are kept to be looked at.
log=$build/make_profile.log
: >"$log"

for program in bench/speed/*.zuv bench/spelling/*/*.zuv; do
  "$build/zuv" "$program" >/dev/null 2>>"$log"
done
work=$(mktemp -d)
for table in tests/lang/*.cases; do
  for way in "" ZUV_COMPILE_ALL=1 ZUV_PLAIN_WALKER=1; do
    (cd "$work" && env $way "$build/tests/zuv_lang" "$root/$table" >/dev/null 2>>"$log") || {
      tail -n 40 "$log" >&2
      echo "make_profile: $table failed ${way:-as the program runs}" >&2
      exit 1
    }
  done
done
rm -rf "$work"
# Objects compiled from two states of the tree (a file changed while the
# build ran) give counts libgcov cannot merge: it drops one side's and says
# so, and the release build would be optimised by half a profile.
if grep -q "overwriting an existing profile data" "$log"; then
  grep -m 3 "overwriting an existing profile data" "$log" >&2
  echo "make_profile: the instrumented build mixed two states of the tree; build it again on a settled tree" >&2
  exit 1
fi

# Sorted names and fixed times keep the archive the same for the same counts.
(cd "$counts" && tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - *.gcda) |
  gzip -n -9 >tools/profile.tar.gz
echo "make_profile: $(ls "$counts" | wc -l) count files into tools/profile.tar.gz"
