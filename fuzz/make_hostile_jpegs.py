#!/usr/bin/env python3
import struct, sys, os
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
if __name__ == '__main__':
    d = sys.argv[1]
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
