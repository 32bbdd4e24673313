#!/usr/bin/env python3
"""Turns an X window dump (xwd, 24/32-bit TrueColor ZPixmap, as Xvfb gives) into a PNG.

Usage: xwd2png.py in.xwd out.png [width height]   (keeps the top-left width x height only)
"""
import struct
import sys
import zlib


def main(src, dst, crop_w=None, crop_h=None):
    data = open(src, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _, fmt, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if fmt != 2 or bits_per_pixel not in (24, 32):
        sys.exit('xwd2png: only 24/32-bit ZPixmap dumps are handled (format %d, %d bits)' % (fmt, bits_per_pixel))
    start = header_size + ncolors * 12
    if crop_w:
        width, height = min(width, crop_w), min(height, crop_h)
    step = bits_per_pixel // 8

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    order = '<' if byte_order == 0 else '>'
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * step]
        out = bytearray(b'\x00')
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            v = struct.unpack(order + 'I', chunk if step == 4 else (chunk + b'\x00' if order == '<' else b'\x00' + chunk))[0]
            out += bytes(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))
        rows.append(bytes(out))

    def png_chunk(tag, payload):
        c = struct.pack('>I', len(payload)) + tag + payload
        return c + struct.pack('>I', zlib.crc32(tag + payload) & 0xFFFFFFFF)

    with open(dst, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(png_chunk(b'IDAT', zlib.compress(b''.join(rows), 6)))
        f.write(png_chunk(b'IEND', b''))


if __name__ == '__main__':
    if len(sys.argv) == 5:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        main(sys.argv[1], sys.argv[2])
