#!/usr/bin/env bash
# Fails on an #include that runs upward between the project's folders, so the
# layers stay as docs/design.md draws them. Each folder stands on a floor; a
# source may include its own folder and anything on a lower floor, nothing
# beside it on the same floor and nothing above it:
#
#   floor 0  platform/ (its wings base/ gdi/ pictures/ text/ include each other)
#   floor 1  blend/ bitmap/      the pixel type, its store and its arithmetic
#   floor 2  compose/ text/ vector/
#   floor 3  transform/
#   floor 4  engine/             the one start-up, above every module it starts
#   floor 5  app/common/         what the window and the command line share
#   floor 6  app/cli/            photostamp-cli: its options and its batch
#   floor 7  app/window/         the window, which stamps folders through the batch
#
# Besides, Qt headers appear only in app/window/, and the engine and platform/
# include nothing of app/. Run from anywhere:  scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

floor_of() {
  case "$1" in
    platform/*) echo 0 ;;
    blend/* | bitmap/*) echo 1 ;;
    compose/* | text/* | vector/*) echo 2 ;;
    transform/*) echo 3 ;;
    engine/*) echo 4 ;;
    app/common/*) echo 5 ;;
    app/cli/*) echo 6 ;;
    app/window/*) echo 7 ;;
    *) echo "" ;;
  esac
}

# The folders whose files share a room: platform's wings count as one, and
# so do blend/ and bitmap/ (the colour type and the bitmap use the blend
# routines, and the blend routines work on the colour type).
room_of() {
  case "$1" in
    platform/*) echo platform ;;
    blend/* | bitmap/*) echo core ;;
    app/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
  esac
}

bad=0
checked=0
while IFS= read -r source; do
  from_floor=$(floor_of "$source")
  [ -n "$from_floor" ] || continue
  from_room=$(room_of "$source")
  while IFS= read -r line; do
    number=${line%%:*}
    target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
    to_floor=$(floor_of "$target")
    [ -n "$to_floor" ] || continue
    checked=$((checked + 1))
    to_room=$(room_of "$target")
    [ "$to_room" = "$from_room" ] && continue
    if [ "$to_floor" -ge "$from_floor" ]; then
      echo "check-layers: $source:$number includes $target (floor $to_floor) from floor $from_floor" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$source" || true)
  if [[ "$source" != app/window/* ]] && grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$source" >/dev/null; then
    echo "check-layers: $source includes a Qt header outside app/window/" >&2
    bad=1
  fi
done < <(git ls-files -- '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##')

if [ "$bad" -ne 0 ]; then
  echo "check-layers: FAILED (see docs/design.md for the floors)" >&2
  exit 1
fi
echo "check-layers: $checked includes between project folders, none upward"
