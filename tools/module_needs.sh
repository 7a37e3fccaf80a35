#!/bin/sh
# Checks that the module loads on a machine that has only the Debian packages the README names
# for run time: every shared library it needs (NEEDED) must come from one of them.
# Usage: module_needs.sh MODULE.so README.md
set -u
module=$1
readme=$2
# The package names in backticks under the README's run-time list.
allowed=$(sed -n '/^Debian packages the bundle needs at run time:/,/^## /p' "$readme" |
  grep -o '`[^`]*`' | tr -d '`')
[ -n "$allowed" ] || { echo "no run-time package list in $readme"; exit 1; }
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $module"; exit 1; }
status=0
for lib in $needed; do
  path=$(ldd "$module" | awk -v l="$lib" '$1 == l && $3 ~ /^\// { print $3 }')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
  pkg=""
  for p in "$path" "/usr$path" "${path#/usr}" "$(readlink -f "$path")"; do
    [ -n "$p" ] || continue
    pkg=$(dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$pkg" ] && break
  done
  if [ -z "$pkg" ]; then
    echo "$lib: no Debian package provides it (path '$path')"
    status=1
  elif ! printf '%s\n' $allowed | grep -qx "$pkg"; then
    echo "$lib comes from $pkg, which the README's run-time list does not name"
    status=1
  else
    echo "$lib: $pkg"
  fi
done
exit $status
