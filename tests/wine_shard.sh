#!/bin/sh
# One shard of the Windows unit tests in one Wine process:
#   wine_shard.sh PREFIX TESTS.EXE INDEX COUNT FILTER
# Starting Wine costs far more than most tests take, so the tests that may share a
# process run COUNT to a process; fails unless tests ran and all passed (under
# Wine a filter that matches nothing exits 0 too).
[ $# -eq 5 ] || { echo "usage: $0 PREFIX TESTS.EXE INDEX COUNT FILTER" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
# The shard's tests by name rather than through gtest's sharding variables, which
# the tests' own child runs of the program would inherit.
"$here/scripts/wine-run" "$1" "$2" --gtest_list_tests --gtest_filter="$5" > "$out" 2>&1 ||
  { echo "wine_shard: the tests cannot be listed:"; cat "$out"; exit 1; }
names=$(tr -d '\r' < "$out" | awk -v index_="$3" -v count="$4" '
  /^[^ ]/ { sub(/ .*/, ""); suite = $0; next }
  /^  / { sub(/^  /, ""); sub(/ .*/, ""); if (n++ % count == index_) printf "%s%s%s", sep, suite, $0; sep = ":" }')
[ -n "$names" ] || { echo "wine_shard: shard $3 of $4 has no tests"; exit 1; }
"$here/scripts/wine-run" "$1" "$2" --gtest_filter="$names" > "$out" 2>&1
rc=$?
tr -d '\r' < "$out" | grep -E '^\[ *(RUN|OK|FAILED|SKIPPED|PASSED) *\]|Failure|error' | grep -v '^\[ RUN' || true
passed=$(tr -d '\r' < "$out" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
if [ $rc -ne 0 ] || [ -z "$passed" ] || [ "$passed" -eq 0 ] || tr -d '\r' < "$out" | grep -q '^\[  FAILED  \]'; then
  echo "wine_shard: shard $3 of $4 failed (exit code $rc); its whole output:"
  cat "$out"
  exit 1
fi
echo "wine_shard: shard $3 of $4: $passed tests passed"
