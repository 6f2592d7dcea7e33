#!/bin/sh
# Runs a command inside a private D-Bus session with a throwaway, unlocked GNOME keyring (Secret Service),
# in a temporary HOME, so keychain tests never see the user's own keyring.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
status=0
HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  dbus-run-session -- sh -c 'printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
  sh "$@" || status=$?
exit "$status"
