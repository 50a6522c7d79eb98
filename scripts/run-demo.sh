#!/usr/bin/env bash
# Builds the dev variant of the client and runs it against the bundled demo service on loopback.
# Shows it on the current X display when there is one, otherwise in a private Xvfb + openbox
# session with a PulseAudio null sink. The client's files live under build/dev/demo-data, never
# in the user's own folders. Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
source scripts/dev-config.sh
build_dev

demo_root="$PWD/$DEV_BUILD_DIR/demo-data"
mkdir -p "$demo_root"/{data,config,cache,appdata,service}

pids=()
private_dir=$(mktemp -d /tmp/qor-demo-XXXXXX)
chmod 700 "$private_dir"
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$private_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to 30 s for a file to have content.
wait_for_file() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "run-demo: $2 did not start" >&2
  exit 1
}

headless=false
if [ -z "${DISPLAY:-}" ]; then
  headless=true
  export XDG_RUNTIME_DIR="$private_dir"
fi

# The client needs a session bus. A private one has no service directories: nothing auto-starts.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  sed "s|@SOCKET@|$private_dir/bus|" tests/e2e/session-bus.conf >"$private_dir/bus.conf"
  dbus-daemon --config-file="$private_dir/bus.conf" --nofork --nopidfile --nosyslog \
    --print-address=3 3>"$private_dir/bus-address" 2>"$private_dir/dbus.log" &
  pids+=($!)
  wait_for_file "$private_dir/bus-address" "dbus-daemon"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$private_dir/bus-address")
  # That bus has no accessibility bus either.
  export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
fi

if $headless; then
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$private_dir/display" \
    2>"$private_dir/xvfb.log" &
  pids+=($!)
  wait_for_file "$private_dir/display" "Xvfb"
  DISPLAY=":$(head -n1 "$private_dir/display")"
  export DISPLAY

  openbox --sm-disable >"$private_dir/openbox.log" 2>&1 &
  pids+=($!)
  # PulseAudio keeps its cookie under HOME: give it a private one.
  HOME="$private_dir" XDG_CONFIG_HOME="$private_dir/config" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-level=error \
    --load="module-null-sink sink_name=qor_null" --load=module-native-protocol-unix \
    --load=module-always-sink &
  pids+=($!)

  echo "run-demo: no display, so the client runs on a private Xvfb display $DISPLAY"
  echo "  screenshot:  DISPLAY=$DISPLAY import -window root shot.png"
  if command -v x11vnc >/dev/null; then
    echo "  watch live:  x11vnc -display $DISPLAY -localhost -nopw   (then a VNC viewer on localhost)"
  else
    echo "  watch live:  install x11vnc, then x11vnc -display $DISPLAY -localhost -nopw"
  fi
fi

coproc DEMO { exec python3 -B tools/demo-service/demo_service.py --port "$DEV_PORT" \
  --state-dir "$demo_root/service"; }
pids+=("$DEMO_PID")
read -r -t 30 ready <&"${DEMO[0]}" || { echo "run-demo: the demo service did not start" >&2; exit 1; }
echo "run-demo: demo service ready: $ready"
echo "  https://127.0.0.1:$DEV_PORT/ (CA: $demo_root/service/ca.pem); requests and page" \
  "reports on its control port (GET /requests, GET /reports)"

GDK_BACKEND=x11 \
  XDG_DATA_HOME="$demo_root/data" XDG_CONFIG_HOME="$demo_root/config" \
  XDG_CACHE_HOME="$demo_root/cache" APPDATA="$demo_root/appdata" \
  QOR_DEV_CA_FILE="$demo_root/service/ca.pem" \
  "$DEV_BUILD_DIR/src/app/qor-club-desktop" &
client=$!
pids+=("$client")
echo "run-demo: client running (pid $client), data in $demo_root/data; Ctrl-C stops everything"
set +e
wait "$client"
status=$?
set -e
echo "run-demo: the client exited with status $status"
exit "$status"
