"""Writes a Windows icon file (.ico) from canvases of several sizes.

The small sizes are stored as 32-bit DIBs with their AND mask, which every
icon loader reads; the 256 px size is stored as PNG, as Windows expects it.
"""
import struct


def _dib(canvas):
    w, h = canvas.width, canvas.height
    rows = canvas.pixels(alpha=True)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    stride = ((w + 31) // 32) * 4
    for row in reversed(rows):  # DIB rows run bottom-up
        bits = bytearray(stride)
        for x in range(w):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(canvases):
    """canvases: size -> Canvas; the file lists them from the smallest up."""
    images = []
    for size in sorted(canvases):
        canvas = canvases[size]
        data = canvas.png(alpha=True) if size >= 256 else _dib(canvas)
        images.append((size, data))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)

