#!/usr/bin/env bash
# Builds the link check of a text-floor library that calls the run frame above it: the build
# must fail, and by the linker, on that call.
#   floor_link_check.sh BUILD_DIR
set -uo pipefail
output=$(cmake --build "$1" --target zadazi_floor_upward_call 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "the call upward linked"
  exit 1
fi
if ! grep -q "undefined reference to .zadazi::EndRun" <<<"$output"; then
  echo "the build failed, but not on the call upward:"
  echo "$output" | tail -20
  exit 1
fi
echo "the call upward fails to link"
