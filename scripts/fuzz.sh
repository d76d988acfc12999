#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer
# and UBSan, and runs each for a bounded time (OMBRI_FUZZ_SECONDS, default
# 30) on a copy of its seeds in fuzz/corpus/<name>/. A crash, a leak or a
# failed check fails the run; the input that caused it is kept in the
# artefact folder, which is printed (OMBRI_FUZZ_ARTIFACTS, default
# build/fuzz-artifacts). Names given as arguments run only those targets.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${OMBRI_FUZZ_SECONDS:-30}
build=$root/build/fuzz
artifacts=${OMBRI_FUZZ_ARTIFACTS:-$root/build/fuzz-artifacts}

if ! command -v clang++-16 >/dev/null; then
  echo "fuzz.sh: clang++-16 is missing (scripts/deps.sh all installs it)" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" || exit 1

mkdir -p "$artifacts"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

passed=0
failed=0
for name in "${targets[@]}"; do
  exe=$build/fuzz_$name
  seeds=$root/fuzz/corpus/$name
  # New inputs go to a working copy, so the seeds in the tree stay small.
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  echo "== fuzz $name (${seconds} s)"
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" "$seeds" >"$build/$name.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$build/$name.log" | tail -2
    echo "  ok: $name"
    passed=$((passed + 1))
  else
    tail -40 "$build/$name.log"
    echo "  FAILED: $name; its input is kept in $artifacts (run: $exe <file>)"
    failed=$((failed + 1))
  fi
done
echo "fuzz.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
