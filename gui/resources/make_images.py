# Draws the row-height bitmap of the device lists and the application icon: python3 make_images.py
import zlib, struct, math
def png(path, w, h, px):
    raw = b''.join(b'\x00' + bytes(px[y*w*4:(y+1)*w*4]) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
# list row: 49 x 33, white; only its height matters (the row height of the device lists)
png('list_row.png', 49, 33, [255]*(49*33*4))
# application icon: a screen on a teal disc with two signal arcs
S = 128; SS = 4
def inside(x, y):
    cx = cy = S/2
    r = math.hypot(x-cx, y-cy)
    col = None
    if r <= 60: col = (18, 110, 130)
    # screen body
    if 28 <= x <= 100 and 34 <= y <= 82:
        col = (245, 248, 250)
        if 34 <= x <= 94 and 40 <= y <= 76: col = (30, 60, 80)
    # stand
    if 58 <= x <= 70 and 82 <= y <= 92: col = (245, 248, 250)
    if 46 <= x <= 82 and 92 <= y <= 97: col = (245, 248, 250)
    # signal arcs inside the screen, from the lower left corner
    d = math.hypot(x-40, y-70)
    if 34 <= x <= 94 and 40 <= y <= 76 and x >= 40 and y <= 70:
        for a, b in ((8, 12), (18, 22), (28, 32)):
            if a <= d <= b: col = (120, 220, 200)
    return col
px = []
for y in range(S):
    for x in range(S):
        acc = [0, 0, 0, 0]
        for sy in range(SS):
            for sx in range(SS):
                c = inside(x + (sx+0.5)/SS, y + (sy+0.5)/SS)
                if c:
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
        n = SS*SS
        a = acc[3]/n
        if a: px += [int(acc[0]/(acc[3]/255)), int(acc[1]/(acc[3]/255)), int(acc[2]/(acc[3]/255)), int(a)]
        else: px += [0, 0, 0, 0]
png('app_icon.png', S, S, px)
