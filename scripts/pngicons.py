"""Small RGBA PNG icons drawn without an imaging library, shared by the icon scripts.

render(shade) samples shade(x, y) -> (r, g, b) or None at 4x4 sub-pixel centres of each pixel of a
SIZE x SIZE icon; png(path, pixels) writes the rows as an 8-bit RGBA PNG.
"""
import struct
import zlib

SIZE = 32
SUB = 4


def png(path, pixels):
    raw = b''.join(b'\x00' + bytes(row) for row in pixels)

    def chunk(tag, data):
        c = struct.pack('>I', len(data)) + tag + data
        return c + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def render(shade):
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = shade(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += [acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (SUB * SUB)]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows
