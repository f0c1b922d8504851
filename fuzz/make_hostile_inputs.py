#!/usr/bin/env python3
# Writes the hostile inputs of fuzz/regressions: JPEGs that claim vast
# pictures with no data behind them or hold thousands of empty scans
# (fuzz/regressions/jpeg), PNGs whose image data inflates far past their
# last row or that hold a chunk far larger than the file (fuzz/regressions/
# png), and fuzz_engine inputs for the traps once found in the engine
# (fuzz/regressions/engine).
#   fuzz/make_hostile_inputs.py fuzz/regressions
import struct, sys, os, zlib
def seg(marker, payload): return b'\xff' + bytes([marker]) + struct.pack('>H', len(payload) + 2) + payload
def dqt(): return seg(0xDB, b'\x00' + b'\x01' * 64)
def sof(marker, w, h, nc, samp=0x11):
    p = struct.pack('>BHHB', 8, h, w, nc)
    for i in range(nc): p += bytes([i + 1, samp if i == 0 else 0x11, 0])
    return seg(marker, p)
def dht():
    # DC table 0 and AC table 0: one code of length 1 each (DC: category 0, AC: EOB).
    counts = bytes([1] + [0] * 15)
    return seg(0xC4, b'\x00' + counts + b'\x00' + b'\x10' + counts + b'\x00')
def sos(comps, ss, se, ah=0, al=0):
    p = bytes([len(comps)]) + b''.join(bytes([c, 0x00]) for c in comps) + bytes([ss, se, (ah << 4) | al])
    return seg(0xDA, p)
def progressive_no_data(w, h, nc):
    return b'\xff\xd8' + dqt() + sof(0xC2, w, h, nc) + dht() + sos(list(range(1, nc + 1)), 0, 0) + b'\xff\xd9'
def baseline_no_data(w, h, nc):
    return b'\xff\xd8' + dqt() + sof(0xC0, w, h, nc) + dht() + sos(list(range(1, nc + 1)), 0, 63) + b'\xff\xd9'
def scan_bomb(w, h, scans):
    out = b'\xff\xd8' + dqt() + sof(0xC2, w, h, 1) + dht() + sos([1], 0, 0) + b'\x00'
    for i in range(scans): out += sos([1], 1, 63) + b'\x00'
    return out + b'\xff\xd9'
# fuzz_engine's input format (fuzz_engine.cpp): big-endian values.
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def full(v): return b'\xff' + u32(v)                       # a coordinate over the whole range
def flt(f): return b'\xff' + struct.pack('>f', f)           # a float from its bits
def engine_head(wide, length, side):
    clip = full(0) + full(0) + full(0x7FFFFFFF) + full(0x7FFFFFFF)
    return bytes([1 if wide else 0]) + u32(length) + bytes([side, 2, 2]) + clip
def engine_inputs():
    op = lambda code: u32(0xFFFF0000) + b'\x00' + bytes([code])
    return {
        # Sub-pixel clipped lines on a bitmap wider (taller) than 32767 pixels.
        'linefs-40000-wide.bin': engine_head(True, 40000, 4) + op(0) + flt(-30000) + flt(2) + flt(-1) + flt(2)
                                 + op(0) + flt(100) + flt(2) + flt(200) + flt(2),
        'linefs-40000-tall.bin': engine_head(False, 40000, 4) + op(0) + flt(2) + flt(-30000) + flt(2) + flt(-1),
        # ClipLine with its bounds in reverse order.
        'clipline-reversed-bounds.bin': engine_head(True, 8, 4) + op(17) + u32(5) + u32(5) + u32(5) + u32(15)
                                        + u32(0) + u32(20) + u32(20) + u32(0),
        # The integer mapping at the limits after Rotate(45) and Scale(-1e30).
        'integer-map-saturates.bin': engine_head(True, 8, 4) + op(15) + flt(0) * 4 + flt(0) + flt(0) + flt(45)
                                     + flt(-1e30) + flt(-1e30) + flt(0) * 2 + flt(0) * 2 + b'\x00'
                                     + u32(0x80000000) * 2 + u32(0x80000000) * 2 + u32(0x80000000) * 2,
    }
def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png_one_pixel(mib, before=b''):
    # 1 x 1 grey: a flushed block of a MiB of zeros repeated, then an empty
    # last block, so the stream is valid and inflates to `mib` MiB.
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = z.compress(bytes(1 << 20)) + z.flush(zlib.Z_FULL_FLUSH)
    adler = zlib.adler32(bytes(1 << 20) * mib) if mib <= 64 else 1
    stream = b'\x78\xda' + block * mib + b'\x03\x00' + struct.pack('>I', adler)
    ihdr = struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', ihdr) + before + png_chunk(b'IDAT', stream)
            + png_chunk(b'IEND', b''))
def png_inputs():
    return {
        'idat-inflates-to-64MiB-1x1.png': png_one_pixel(64),
        'chunk-of-500MB-before-idat-1x1.png': png_one_pixel(1, struct.pack('>I', 500 << 20) + b'teXt'),
        'data-after-iend-1x1.png': png_one_pixel(1) + b'\x00' * 4096,
    }
if __name__ == '__main__':
    d = sys.argv[1]
    os.makedirs(os.path.join(d, 'png'), exist_ok=True)
    for n, b in png_inputs().items():
        open(os.path.join(d, 'png', n), 'wb').write(b)
        print('png/' + n, len(b))
    os.makedirs(os.path.join(d, 'engine'), exist_ok=True)
    for n, b in engine_inputs().items():
        open(os.path.join(d, 'engine', n), 'wb').write(b)
        print('engine/' + n, len(b))
    d = os.path.join(d, 'jpeg')
    files = {
        'progressive-no-scan-data-13376x13376.jpg': progressive_no_data(13376, 13376, 3),
        'progressive-cmyk-no-scan-data-13376x13376.jpg': progressive_no_data(13376, 13376, 4),
        'progressive-no-scan-data-30000x5000.jpg': progressive_no_data(30000, 5000, 3),
        'baseline-no-scan-data-13376x13376.jpg': baseline_no_data(13376, 13376, 3),
        'scan-bomb-5000-scans.jpg': scan_bomb(1024, 1024, 5000),
        'scan-bomb-20000-scans.jpg': scan_bomb(1024, 1024, 20000),
    }
    for n, b in files.items():
        open(os.path.join(d, n), 'wb').write(b)
        print(n, len(b))
