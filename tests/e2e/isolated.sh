#!/bin/sh
# Runs the command in network and mount namespaces of its own where the system allows them, with
# only its loopback up and a private folder for X servers' sockets: the demo service's fixed ports
# and the X displays are then this run's alone, and two runs on one machine never collide (an X
# server in another namespace would otherwise replace, or on exit remove, the socket file of a
# display with the same number). Elsewhere the command runs as it is.
if unshare -n -m true 2>/dev/null; then
  exec unshare -n -m sh -c 'ip link set lo up && mkdir -p /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' isolated "$@"
fi
exec "$@"
