"""Times Pillow's Lanczos resize on the pixels bench_resample dumps.

Usage: resample_pillow.py RAW WIDTH HEIGHT [RUNS]
RAW holds WIDTH x HEIGHT pixels, 4 bytes each (blue, green, red, alpha), top
row first. Prints one line per case: name, fastest process time in ms, median
wall time in ms, over RUNS runs (default 7), one thread (Pillow resizes on
the calling thread).
"""
import statistics
import sys
import time

from PIL import Image


def timed(fn, runs):
    cpu, wall = [], []
    for _ in range(runs):
        c0, w0 = time.process_time(), time.perf_counter()
        fn()
        cpu.append((time.process_time() - c0) * 1000)
        wall.append((time.perf_counter() - w0) * 1000)
    return min(cpu), statistics.median(wall)


def main():
    raw, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    with open(raw, "rb") as f:
        data = f.read()
    # The same pixels as an RGB image (Pillow keeps RGB in 4 bytes per pixel too).
    photo = Image.frombuffer("RGB", (width, height), data, "raw", "BGRX", 0, 1)
    photo.load()
    small_size = (width // 4, height // 4)
    small = photo.resize(small_size, Image.LANCZOS)
    for name, fn in (
        ("pillow/shrink/lanczos", lambda: photo.resize(small_size, Image.LANCZOS)),
        ("pillow/enlarge/lanczos", lambda: small.resize((width, height), Image.LANCZOS)),
    ):
        cpu, wall = timed(fn, runs)
        print(f"{name} {cpu:.2f} {wall:.2f}")


if __name__ == "__main__":
    main()
