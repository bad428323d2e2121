#!/usr/bin/env bash
# Renders the man page as groff and man do and fails on any warning.
# Usage: man_page_check.sh MAN_PAGE      Exit: 0 passed, 1 failed, 77 groff or man missing
# (a failure when CI is set).
set -u
page=$1
for tool in groff man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool missing; install with: apt-get install -y man-db"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
failed=0
for device in utf8 ascii; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "groff -T$device: $warnings"; failed=1; fi
done
for locale in C C.UTF-8; do
  warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "man ($locale): $warnings"; failed=1; fi
done
exit $failed
