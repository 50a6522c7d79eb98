#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and the sanitizers (build/fuzz) and runs
# each for a bounded time, two at a time, starting from its seed corpus in
# tests/fuzz/corpus/<target>. FUZZ_SECONDS sets the time per target (60 by default). Prints the
# executions of each target; a crash, a sanitizer finding or a broken check fails the run and
# leaves the input that caused it in build/fuzz/findings. FUZZ_TARGETS (names separated by
# spaces, e.g. "url") runs only those targets. The url target also starts from the URL Standard's
# conformance table, ../shared/url/urltestdata.json, when the checkout has it (one seed per case,
# "input", then the byte 0xFF and the base when there is one), and compares hosts with Node's URL.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD_DIR=build/fuzz
read -r -a targets <<<"${FUZZ_TARGETS:-json command_args reading_rules state_files url manifest}"

cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -g1" -DCMAKE_C_FLAGS_FUZZ="-O1 -g1" \
  -DQOR_SANITIZE=ON -DQOR_FUZZ=ON -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_CLIENT=OFF
cmake --build "$FUZZ_BUILD_DIR" --target "${targets[@]/%/_fuzz}"

# The state file targets write a file per input: keep them off the disk where memory serves.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
mkdir -p "$FUZZ_BUILD_DIR/findings" "$FUZZ_BUILD_DIR/logs"

# Seeds from the URL Standard's table, written again on every run.
url_table=../shared/url/urltestdata.json
mkdir -p "$FUZZ_BUILD_DIR/seeds/url"
if [ -f "$url_table" ] && command -v node >/dev/null; then
  node - "$url_table" "$FUZZ_BUILD_DIR/seeds/url" <<'JS'
const fs = require('node:fs');
const [table, folder] = process.argv.slice(2);
JSON.parse(fs.readFileSync(table, 'utf8')).filter((c) => typeof c === 'object').forEach((c, i) => {
  const parts = [Buffer.from(c.input, 'utf8')];
  if (c.base !== null) parts.push(Buffer.from([0xff]), Buffer.from(c.base, 'utf8'));
  fs.writeFileSync(`${folder}/wpt-${i}`, Buffer.concat(parts));
});
JS
fi

run_target() {
  local name=$1
  local corpus="$FUZZ_BUILD_DIR/corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$FUZZ_BUILD_DIR/seeds/$name" ] && seeds=("$FUZZ_BUILD_DIR/seeds/$name")
  # New inputs go to the build's corpus; the seeds in the tree are only read.
  "$FUZZ_BUILD_DIR/tests/fuzz/${name}_fuzz" "$corpus" "tests/fuzz/corpus/$name" "${seeds[@]}" \
    -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$FUZZ_BUILD_DIR/findings/$name-" >"$FUZZ_BUILD_DIR/logs/$name.log" 2>&1
}

# Two at a time: one per core.
declare -A status
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for name in "${targets[@]:i:2}"; do
    run_target "$name" &
    pids+=("$!:$name")
  done
  for entry in "${pids[@]}"; do
    if wait "${entry%%:*}"; then status[${entry#*:}]=ok; else status[${entry#*:}]=FAILED; fi
  done
done

failed=0
for name in "${targets[@]}"; do
  log="$FUZZ_BUILD_DIR/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz $name: ${status[$name]}, ${runs:-?} executions in ${FUZZ_SECONDS} s"
  if [ "${status[$name]}" != ok ]; then
    failed=1
    tail -n 40 "$log"
  fi
done
exit "$failed"
