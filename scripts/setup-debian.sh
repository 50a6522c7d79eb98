#!/usr/bin/env bash
# Installs every Debian package that building, running the demo and testing need.
# Idempotent: packages already present are left alone. Needs root or sudo.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ ccache pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  libgtk-layer-shell-dev
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libidn2-dev
  libgtest-dev libgmock-dev googletest
  # demo service and its certificates
  python3 openssl
  # the WHATWG URL parser the URL tests compare against
  nodejs
  # hermetic desktop session for the end-to-end tests and the run command
  xvfb xauth openbox dbus-daemon pulseaudio x11-utils xdotool wmctrl imagemagick procps
  # the same on headless Wayland: sway (layer-shell) with grim's screenshots, and GNOME's mutter
  sway grim mutter
  # a network namespace of its own for each end-to-end test (unshare; ip brings its loopback up)
  util-linux iproute2
  glib-networking gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  fonts-dejavu-core
  # the spelling dictionaries of the site's text fields
  hunspell-ru hunspell-en-us
  # the notification server stand-in and the toast-window checks of the end-to-end tests
  python3-gi gir1.2-gtk-3.0 libglib2.0-bin
  # reading the client's pages as assistive technology does (the offline page's test)
  at-spi2-core gir1.2-atspi-2.0
  # fuzz targets: libFuzzer and the sanitizer runtimes of clang
  clang-19 libclang-rt-19-dev
  # the web server the update download is tested against
  nginx-light
  # cross build of the portable core and the Windows layer, tested under wine
  g++-mingw-w64-x86-64-posix wine wine64
  # the Debian package and its checks (imagemagick, above, and rsvg-convert draw the icon's sizes)
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
  # the self-update's install: PackageKit, and a polkit stand-in for its end-to-end test
  packagekit python3-dbusmock
  # the MP3 the benchmarks play
  lame
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
