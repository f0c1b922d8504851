#!/usr/bin/env bash
# Measures photostamp-cli -r over a large folder tree: FILES small photos
# (the 1 x 118 test JPEG) in folders of 1,000.
#   - peak memory of a dry run (-n: the walk, the planning, every file opened)
#     over all FILES against the same over 1% of them: a walk that holds a
#     folder at a time keeps the ratio near 1;
#   - the time to the first "ok" line of a real run over the whole tree
#     against the time the dry run takes to walk it: stamping starts while the
#     walk goes on, so the ratio is far below 1.
#
#   bench/walk.sh [BUILD_DIR] [FILES]     (defaults: build, 100000)
#
# Prints the processor, each measure and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
files=${2:-100000}
cli="$build/bin/photostamp-cli"
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$root/../shared/testdata/narrow-1x118.jpg" "$work" "$files" <<'PY'
import os, sys
photo, work, count = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3])
for tree, n in (('all', count), ('one-percent', max(count // 100, 1))):
    for i in range(n):
        folder = f'{work}/{tree}/d{i // 1000:04d}'
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(f'{folder}/p{i:07d}.jpg', 'wb') as f:
            f.write(photo)
PY

python3 - "$cli" "$work" "$files" <<'PY'
import os, signal, subprocess, sys, time
cli, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])

def peak_kb(args):
    # posix_spawn: the child starts without a copy of this process's memory,
    # so its peak is the program's own.
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.monotonic()
    pid = os.posix_spawn(args[0], args, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    os.close(devnull)
    return usage.ru_maxrss, time.monotonic() - start

steps = ['load', 'write', 'save']
small_kb, _ = peak_kb([cli, '-r', '-n', '-q'] + steps + ['--', f'{work}/one-percent'])
large_kb, walk_s = peak_kb([cli, '-r', '-n', '-q'] + steps + ['--', f'{work}/all'])

start = time.monotonic()
run = subprocess.Popen([cli, '-r', '--out-dir', f'{work}/out'] + steps + ['--', f'{work}/all'],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first = run.stdout.readline()
first_s = time.monotonic() - start
run.send_signal(signal.SIGINT)
run.communicate()
assert first.startswith('ok '), first

cpu = next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')
print(f'processor: {cpu}, {os.cpu_count()} processors')
print(f'dry run over {count // 100} files: {small_kb} KB peak; over {count}: {large_kb} KB peak; '
      f'ratio {large_kb / small_kb:.2f}')
print(f'first copy after {first_s:.3f} s; the dry run walks the tree in {walk_s:.2f} s; ratio {first_s / walk_s:.4f}')
PY
