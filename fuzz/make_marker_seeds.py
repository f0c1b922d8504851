#!/usr/bin/env python3
# Writes small JPEG seeds (64 x 64) that carry real camera metadata, for the
# EXIF and JPEG fuzz targets: the shared photos are too large for the
# targets' pixel cap, so their markers would never be reached. The markers
# are taken from ../shared/testdata: a phone's EXIF and its maker's APP5-APP8
# blocks (photo-3120x4208.jpg), a Panasonic EXIF with Orientation 6 and a
# comment (photo-640x428-exif-rotated.jpg), an XMP packet and Photoshop IPTC
# (restart-markers-3840x2400.jpg); the ICC profile is a minimal hand-made RGB
# one in two parts (none of the shared photos has one), and an XMP packet
# with tiff:Orientation and the pixel size in both attribute and element form.
#   fuzz/make_marker_seeds.py TESTDATA_DIR fuzz/regressions
import os, struct, subprocess, sys

testdata, out = sys.argv[1], sys.argv[2]

def markers(path, wanted):
    d = open(os.path.join(testdata, path), 'rb').read()
    i, found = 2, []
    while i + 4 <= len(d) and d[i] == 0xFF:
        m, length = d[i + 1], d[i + 2] << 8 | d[i + 3]
        if m == 0xDA:
            break
        if m in wanted:
            found.append(d[i:i + 2 + length])
        i += 2 + length
    return found

def seg(marker, payload):
    return b'\xff' + bytes([marker]) + struct.pack('>H', len(payload) + 2) + payload

def base_jpeg():
    # A 64 x 64 gradient, encoded by the reference encoder.
    ppm = b'P6\n64 64\n255\n' + bytes(v for y in range(64) for x in range(64) for v in (x * 4, y * 4, 128))
    return subprocess.run(['cjpeg', '-quality', '85'], input=ppm, stdout=subprocess.PIPE, check=True).stdout

def icc_parts():
    profile = bytearray(132)
    struct.pack_into('>I', profile, 0, len(profile))
    profile[12:16] = b'mntr'
    profile[16:20] = b'RGB '
    profile[20:24] = b'XYZ '
    profile[36:40] = b'acsp'
    half = len(profile) // 2
    return [seg(0xE2, b'ICC_PROFILE\0' + bytes([1, 2]) + bytes(profile[:half])),
            seg(0xE2, b'ICC_PROFILE\0' + bytes([2, 2]) + bytes(profile[half:]))]

xmp = seg(0xE1, b'http://ns.adobe.com/xap/1.0/\0' +
          b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          b"<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:exif='http://ns.adobe.com/exif/1.0/'"
          b" tiff:Orientation='6' exif:PixelXDimension='64'><exif:PixelYDimension>64</exif:PixelYDimension>"
          b"<tiff:Orientation>6</tiff:Orientation></rdf:Description></rdf:RDF></x:xmpmeta>")

base = base_jpeg()
phone = markers('photo-3120x4208.jpg', range(0xE1, 0xF0))
panasonic = markers('photo-640x428-exif-rotated.jpg', list(range(0xE1, 0xF0)) + [0xFE])
adobe = markers('restart-markers-3840x2400.jpg', [0xE1, 0xED])
many = b''.join(seg(0xE3 + i % 10, bytes([i % 256])) + seg(0xFE, b'%d' % i) for i in range(1500))

seeds = {
    'exif/camera-phone-exif-xmp-icc-64x64.jpg': phone + icc_parts() + [xmp] + adobe,
    'exif/camera-panasonic-orientation6-64x64.jpg': panasonic + [xmp],
    'jpeg/camera-markers-and-3000-more-64x64.jpg': panasonic + icc_parts() + adobe + [many],
}
for name, parts in seeds.items():
    path = os.path.join(out, name)
    with open(path, 'wb') as f:
        f.write(base[:2] + b''.join(parts) + base[2:])
    print(path, os.path.getsize(path))
