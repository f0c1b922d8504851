#!/usr/bin/env bash
# Runs the photostamp-cli examples of the user's documentation as they are
# written, so they cannot rot: every block fenced as ```sh in README.md and in
# docs/cli.md.
#   scripts/check-readme.sh [BUILD_DIR]     (default: build)
# Each block runs twice (a batch run again must succeed as well) with bash
# -e -o pipefail in a scratch folder of its own holding test photos as
# photos/ (with sub-folders, and .JPG and .jpeg names), album/,
# mychildren.JPG (drive D) and IMG_0042.jpg (a phone photo), logo.bmp and
# logo.png, with build/ pointing at BUILD_DIR and photostamp-cli on the PATH;
# afterwards no copy of a copy may exist. A block that uses GNU parallel gets
# hosts.txt holding "2/:" (two jobs on this machine); it must print no
# warning, its copies must equal, byte for byte, those of the same
# photostamp-cli steps run as one --jobs 1 batch over photos/, and with a
# broken photo among the others it must fail naming that photo and still
# stamp every other one. The examples of photostamp-cli --help run the same
# way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
testdata="$root/../shared/testdata"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-readme: FAILED: $*" >&2; exit 1; }
[ -x "$build/bin/photostamp-cli" ] || fail "$build/bin/photostamp-cli is missing"
export PATH="$build/bin:$PATH"

# A scratch folder with the photos the examples name.
scratch() {
  local dir=$1
  mkdir -p "$dir/photos/2024/summer" "$dir/album"
  cp "$testdata/photo-640x480.jpg" "$dir/photos/beach.jpg"
  cp "$testdata/sample-800x533.jpg" "$dir/photos/tree with lights.jpg"
  cp "$testdata/grayscale-512x512.jpg" "$dir/photos/눈사람.jpg"
  cp "$testdata/bmp24-640x480.bmp" "$dir/photos/card.bmp"
  cp "$testdata/photo-640x428-exif-rotated.jpg" "$dir/photos/2024/IMG_0100.JPG"
  cp "$testdata/oddsize-637x479.jpg" "$dir/photos/2024/summer/party.jpeg"
  cp "$testdata/oddsize-637x479.jpg" "$dir/album/IMG_0001.JPG"
  cp "$testdata/progressive-1280x1024.jpg" "$dir/album/IMG_0002.JPG"
  cp "$testdata/bmp24-150x57.bmp" "$dir/logo.bmp"
  cp "$root/assets/icons/photostamp-64.png" "$dir/logo.png"
  cp "$testdata/photo-640x428-exif-rotated.jpg" "$dir/IMG_0042.jpg"
  cp "$testdata/sample-800x533.jpg" "$dir/mychildren.JPG"
  chmod -R u+w "$dir"
  ln -s "$build" "$dir/build"
  echo "2/:" >"$dir/hosts.txt"
}

# The ```sh blocks of each file, NUL-separated; list[i] is block number_of[i]
# of file_of[i].
docs=(README.md docs/cli.md)
list=() file_of=() number_of=()
for doc in "${docs[@]}"; do
  [ -f "$root/$doc" ] || fail "$doc is missing"
  blocks=$(awk '
    /^```sh$/ { inside = 1; block = ""; next }
    /^```/ && inside { inside = 0; printf "%s%c", block, 0; next }
    inside { block = block $0 "\n" }' "$root/$doc" | tr '\0' '\036')
  IFS=$'\036' read -r -d '' -a found <<<"$blocks" || true
  k=0
  for block in "${found[@]}"; do
    # Blank blocks (and the here-string's last line) are not examples.
    [ -n "${block//[$'\n ']/}" ] || continue
    k=$((k + 1))
    list+=("$block")
    file_of+=("$doc")
    number_of+=("$k")
  done
  [ "$k" -ge 1 ] || fail "found no sh block in $doc"
done
# README.md keeps the first stamp, docs/cli.md the other five examples.
[ "${#list[@]}" -ge 6 ] || fail "found ${#list[@]} sh blocks in ${docs[*]}, expected at least 6"

n=0
for i in "${!list[@]}"; do
  block=${list[$i]}
  n=$((n + 1))
  # The block's name in messages: its file and its number there.
  name="${file_of[$i]} block ${number_of[$i]}"
  dir="$work/block$n"
  scratch "$dir"
  for run in 1 2; do
    if ! (cd "$dir" && bash -e -o pipefail -c "$block") >"$dir.log" 2>&1; then
      cat "$dir.log" >&2
      fail "$name (run $run) failed:
$block"
    fi
  done
  copies_of_copies=$(find "$dir" -name '*_copy_copy*' | head -3)
  [ -z "$copies_of_copies" ] || fail "$name stamped a copy again: $copies_of_copies"
  if grep -q 'parallel' <<<"$block" && grep -qi 'warning' "$dir.log"; then
    cat "$dir.log" >&2
    fail "$name printed a warning"
  fi
  if grep -q 'parallel' <<<"$block"; then
    # The same steps as one batch on this machine, into a folder of its own.
    steps=$(grep -o 'photostamp-cli [^{]*-- {}' <<<"$block" | sed 's/^photostamp-cli //; s/ -- {}$//')
    [ -n "$steps" ] || fail "$name: no 'photostamp-cli ... -- {}' command"
    ref="$work/ref$n"
    scratch "$ref"
    # shellcheck disable=SC2086
    (cd "$ref" && photostamp-cli $steps --jobs 1 -r --out-dir copies -- photos) >"$ref.log" 2>&1 ||
      { cat "$ref.log" >&2; fail "$name: the reference batch failed"; }
    count=0
    while IFS= read -r -d '' copy; do
      rel=${copy#"$ref/copies/"}
      cmp -s "$copy" "$dir/photos/$rel" || fail "$name: $rel differs from the --jobs 1 batch's"
      count=$((count + 1))
    done < <(find "$ref/copies" -name '*_copy.jpg' -print0)
    [ "$count" -eq 6 ] || fail "$name: $count copies, expected 6"
    # A broken photo makes the command fail, naming it; the others are stamped.
    broken="$work/broken$n"
    scratch "$broken"
    cp "$testdata/random-bytes.jpg" "$broken/photos/broken.jpg"
    if (cd "$broken" && bash -e -o pipefail -c "$block") >"$broken.log" 2>&1; then
      fail "$name succeeded with a broken photo"
    fi
    grep -q 'failed: .*broken.jpg' "$broken.log" || { cat "$broken.log" >&2; fail "$name: the failures' list does not name the photo"; }
    stamped=$(find "$broken/photos" -name '*_copy.jpg' | wc -l)
    [ "$stamped" -eq 6 ] || fail "$name stamped $stamped photos besides the broken one, expected 6"
  fi
  echo "check-readme: $name ok"
done
echo "check-readme: $n examples of ${docs[*]} ran as written"

# The examples of photostamp-cli --help, the same way (HOME is the scratch
# folder, ~/Pictures holds the photo of drive D).
dir="$work/help"
scratch "$dir"
mkdir -p "$dir/Pictures"
cp "$testdata/photo-640x480.jpg" "$dir/Pictures/mychildren.JPG"
examples=$(photostamp-cli --help | sed -n '/^Examples:$/,$p' | tail -n +2 | sed 's/^  //')
[ -n "$examples" ] || fail "photostamp-cli --help shows no examples"
for run in 1 2; do
  if ! (cd "$dir" && HOME="$dir" bash -e -o pipefail -c "$examples") >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "the examples of photostamp-cli --help failed (run $run):
$examples"
  fi
done
[ -f "$dir/Pictures/mychildren_copy.JPG" ] || fail "the --help example on drive D wrote no copy"
copies_of_copies=$(find "$dir" -name '*_copy_copy*' | head -3)
[ -z "$copies_of_copies" ] || fail "the examples of photostamp-cli --help stamped a copy again: $copies_of_copies"
echo "check-readme: the examples of photostamp-cli --help ran as written"
