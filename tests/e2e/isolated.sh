#!/bin/sh
# Runs the command in a network namespace of its own, with only its loopback up, where the
# system allows one: the demo service's fixed ports are then private to this run, and two runs on
# one machine never collide (each session's X display number is claimed machine-wide by the
# harness, since the X sockets' folder is shared). A default route over the loopback makes the
# network count as available, as on a machine with a network. Elsewhere the command runs as it is.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && ip route add default dev lo && exec "$@"' isolated "$@"
fi
exec "$@"
