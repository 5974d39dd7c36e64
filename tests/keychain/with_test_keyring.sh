#!/bin/sh
# Runs a command in a D-Bus session of its own, with an unlocked Secret Service
# keyring in a temporary HOME, so keychain tests never touch a real one:
#   with_test_keyring.sh ./build/tests/kavra_keychain_tests
set -eu
exec dbus-run-session -- sh -c '
  HOME=$(mktemp -d); export HOME
  trap "rm -rf \"\$HOME\"" EXIT
  printf "keyring-for-tests" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' with_test_keyring "$@"
