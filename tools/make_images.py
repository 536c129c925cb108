#!/usr/bin/env python3
"""Draw the client's small icons and image strips into client/resources/.

Plain shapes in a few colours, written as 16x16 32-bit icons and 24-bit bitmaps
with no library beyond the standard one. Run it again after changing a shape:
    tools/make_images.py [output folder]
"""
import os
import struct
import sys

TRANSPARENT = None


def blank(width, height, colour=TRANSPARENT):
    return [[colour] * width for _ in range(height)]


def disc(img, cx, cy, r, colour):
    for y, row in enumerate(img):
        for x in range(len(row)):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                row[x] = colour


def box(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1 + 1)):
        for x in range(max(0, x0), min(len(img[0]), x1 + 1)):
            img[y][x] = colour


def frame(img, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        img[y0][x] = img[y1][x] = colour
    for y in range(y0, y1 + 1):
        img[y][x0] = img[y][x1] = colour


def triangle(img, colour):
    for y in range(2, 15):
        half = (y - 2) // 2 + 1
        for x in range(8 - half, 8 + half):
            img[y][x] = colour


def icon_bytes(img, hotspot=None):
    """One square image (16 or 32 pixels), 32 bits with alpha, and its AND mask; a
    cursor when given its hot spot."""
    size = len(img)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(img):
        bits = 0
        for x, c in enumerate(row):
            if c is None:
                pixels += b"\0\0\0\0"
                bits |= 0x80000000 >> x
            else:
                r, g, b = c
                pixels += bytes((b, g, r, 255))
        mask += struct.pack(">I", bits)[: 4]  # 16 bits used, rows padded to 32
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    data = header + pixels + mask
    if hotspot is None:
        entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), 6 + 16)
        return struct.pack("<HHH", 0, 1, 1) + entry + data
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, hotspot[0], hotspot[1], len(data), 6 + 16)
    return struct.pack("<HHH", 0, 2, 1) + entry + data


def strip(images, background=(255, 0, 255)):
    """Images side by side as one 24-bit bitmap; transparent pixels get the background."""
    height = len(images[0])
    rows = []
    for y in range(height):
        row = []
        for img in images:
            row += [c if c is not None else background for c in img[y]]
        rows.append(row)
    return bmp_bytes(rows)


def bmp_bytes(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + pixels


RED, GREEN, BLUE = (220, 40, 40), (40, 170, 60), (40, 90, 210)
YELLOW, ORANGE, GREY = (240, 200, 30), (240, 140, 30), (110, 110, 110)
WHITE, BLACK, BROWN = (255, 255, 255), (0, 0, 0), (200, 150, 60)


def speed(colour):
    img = blank(16, 16)
    disc(img, 7.5, 7.5, 7, colour)
    box(img, 4, 7, 11, 8, WHITE)
    return img


def warning():
    img = blank(16, 16)
    triangle(img, YELLOW)
    box(img, 7, 6, 8, 10, BLACK)
    box(img, 7, 12, 8, 13, BLACK)
    return img


def information():
    img = blank(16, 16)
    disc(img, 7.5, 7.5, 7, BLUE)
    box(img, 7, 3, 8, 4, WHITE)
    box(img, 7, 6, 8, 12, WHITE)
    return img


def adult():
    img = blank(16, 16)
    disc(img, 7.5, 7.5, 7, RED)
    disc(img, 7.5, 7.5, 5, WHITE)
    box(img, 5, 6, 10, 9, RED)
    return img


def count():
    img = blank(16, 16)
    for y in (3, 7, 11):
        box(img, 2, y, 13, y + 1, GREY)
    return img


def selection():
    img = blank(16, 16)
    frame(img, 2, 2, 13, 13, GREY)
    box(img, 5, 5, 10, 10, GREEN)
    return img


def folder(colour):
    img = blank(16, 16)
    box(img, 1, 3, 6, 4, colour)
    box(img, 1, 5, 14, 13, colour)
    frame(img, 1, 5, 14, 13, BROWN)
    return img


def page(colour, height=16):
    img = blank(16, height)
    top = (height - 14) // 2
    box(img, 3, top, 12, top + 13, WHITE)
    frame(img, 3, top, 12, top + 13, colour)
    for y in range(top + 3, top + 12, 3):
        box(img, 5, y, 10, y, colour)
    return img


def person(colour):
    img = blank(16, 16)
    disc(img, 7.5, 4.5, 3, colour)
    box(img, 3, 9, 12, 14, colour)
    return img


def arrow(colour, down):
    img = blank(16, 16)
    box(img, 6, 2, 9, 13, colour)
    for i in range(5):
        y = 13 - i if down else 2 + i
        box(img, 3 + i, y, 12 - i, y, colour)
    return img


# The owner-drawn buttons and tabs.
PURPLE, DARK, LIGHT = (128, 0, 128), (60, 60, 60), (200, 200, 200)


def line(img, x0, y0, x1, y1, colour, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        box(img, x, y, x + width - 1, y + width - 1, colour)


def ring(img, cx, cy, r, colour, thickness=2):
    for y, row in enumerate(img):
        for x in range(len(row)):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if (r - thickness) ** 2 < d <= r * r:
                row[x] = colour


def magnifier(colour):
    img = blank(16, 16)
    disc(img, 6, 6, 4, WHITE)
    ring(img, 6, 6, 5, colour)
    line(img, 9, 9, 14, 14, colour, 2)
    return img


def close_box(pressed):
    img = blank(16, 16)
    box(img, 2, 2, 11, 11, DARK if pressed else LIGHT)
    frame(img, 2, 2, 11, 11, GREY)
    line(img, 4, 4, 9, 9, WHITE if pressed else BLACK)
    line(img, 4, 9, 9, 4, WHITE if pressed else BLACK)
    return img


def house(colour):
    img = blank(16, 16)
    for i in range(7):
        box(img, 7 - i, 1 + i, 8 + i, 1 + i, colour)
    box(img, 3, 8, 12, 14, colour)
    box(img, 7, 10, 8, 14, WHITE)
    return img


def listing(colour):
    img = blank(16, 16)
    frame(img, 1, 2, 14, 13, colour)
    for y in (5, 8, 11):
        box(img, 3, y, 12, y, colour)
    return img


def gear(colour):
    img = blank(16, 16)
    disc(img, 7.5, 7.5, 6, colour)
    for x0, y0 in ((6, 0), (6, 13), (0, 6), (13, 6)):
        box(img, x0, y0, x0 + 3, y0 + 2 if y0 in (0, 13) else y0 + 3, colour)
    disc(img, 7.5, 7.5, 2, WHITE)
    return img


def side_arrow(colour, right):
    img = blank(16, 16)
    box(img, 2, 6, 13, 9, colour)
    for i in range(6):
        x = 14 - i if right else 1 + i
        box(img, x, 2 + i, x, 13 - i, colour)
    return img


def database(colour):
    img = blank(16, 16)
    box(img, 3, 3, 12, 13, colour)
    for y in (3, 7, 11):
        box(img, 4, y, 11, y, WHITE)
    return img


def play(colour):
    img = blank(16, 16)
    for i in range(6):
        box(img, 4 + i, 2 + i, 4 + i, 13 - i, colour)
    return img


def square(colour):
    img = blank(16, 16)
    box(img, 3, 3, 12, 12, colour)
    return img


def hourglass(colour):
    img = blank(16, 16)
    box(img, 3, 1, 12, 2, colour)
    box(img, 3, 13, 12, 14, colour)
    for i in range(5):
        box(img, 4 + i, 3 + i, 11 - i, 3 + i, colour)
        box(img, 4 + i, 12 - i, 11 - i, 12 - i, colour)
    return img


def cross(colour):
    img = blank(16, 16)
    line(img, 3, 3, 12, 12, colour, 2)
    line(img, 3, 12, 12, 3, colour, 2)
    return img


def open_folder(colour):
    img = folder(colour)
    line(img, 8, 2, 13, 2, GREEN, 1)
    box(img, 12, 1, 13, 4, GREEN)
    return img


def question(colour):
    img = blank(16, 16)
    disc(img, 7.5, 7.5, 7, colour)
    box(img, 5, 3, 10, 4, WHITE)
    box(img, 9, 5, 10, 7, WHITE)
    box(img, 7, 7, 8, 9, WHITE)
    box(img, 7, 11, 8, 12, WHITE)
    return img


def refresh(colour):
    img = blank(16, 16)
    ring(img, 7.5, 7.5, 6, colour)
    box(img, 10, 0, 14, 4, TRANSPARENT)
    box(img, 10, 1, 14, 2, colour)
    box(img, 13, 1, 14, 5, colour)
    return img


def computer(colour):
    img = blank(16, 16)
    box(img, 1, 2, 14, 10, colour)
    box(img, 3, 4, 12, 8, WHITE)
    box(img, 6, 11, 9, 12, colour)
    box(img, 3, 13, 12, 14, colour)
    return img


def title_search(colour):
    img = listing(GREY)
    disc(img, 10, 10, 3, WHITE)
    ring(img, 10, 10, 4, colour)
    line(img, 12, 12, 15, 15, colour, 1)
    return img


def split_cursor():
    """Two arrows apart with a double bar between them; the hot spot in the middle."""
    img = blank(32, 32)
    for x in (14, 17):
        box(img, x - 1, 8, x, 23, BLACK)
    box(img, 3, 15, 11, 16, BLACK)
    box(img, 20, 15, 28, 16, BLACK)
    for i in range(4):
        box(img, 3 + i, 15 - i, 3 + i, 16 + i, BLACK)
        box(img, 28 - i, 15 - i, 28 - i, 16 + i, BLACK)
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "client", "resources")
    icons = {
        "speed_normal.ico": speed(GREEN),
        "speed_reduced.ico": speed(ORANGE),
        "speed_lowest.ico": speed(RED),
        "warning.ico": warning(),
        "information.ico": information(),
        "adult.ico": adult(),
        "count.ico": count(),
        "selection.ico": selection(),
        "button_search.ico": magnifier(BLUE),
        "button_filter.ico": magnifier(GREEN),
        "close_box.ico": close_box(False),
        "close_box_pressed.ico": close_box(True),
        "page_main.ico": house(BLUE),
        "page_settings.ico": gear(GREY),
        "page_uploads.ico": arrow(GREEN, False),
        "page_downloads.ico": arrow(BLUE, True),
        "button_file_db.ico": database(BLUE),
        "button_server_start.ico": play(GREEN),
        "button_server_stop.ico": square(RED),
        "button_server_start_off.ico": play(LIGHT),
        "button_server_stop_off.ico": square(LIGHT),
        "button_waiting.ico": hourglass(GREY),
        "button_folder.ico": folder(YELLOW),
        "button_folder_off.ico": folder(LIGHT),
        "button_remove.ico": cross(RED),
        "button_open_folder.ico": open_folder(YELLOW),
        "button_help.ico": question(BLUE),
        "page_servers.ico": listing(GREEN),
        "button_reload.ico": refresh(GREEN),
        "button_title_search.ico": title_search(BLUE),
        "tab_browse.ico": folder(PURPLE),
        "tab_search.ico": magnifier(BLUE),
        "button_own_server.ico": computer(BLUE),
        "button_by_id.ico": person(BLUE),
        "button_back.ico": side_arrow(BLUE, False),
        "button_forward.ico": side_arrow(BLUE, True),
        "button_home.ico": house(GREEN),
        "button_stop.ico": square(RED),
        "button_refresh.ico": refresh(BLUE),
    }
    cursors = {"split.cur": (split_cursor(), (15, 15))}
    strips = {
        "tab_images.bmp": [page(BLUE), page(GREEN)],
        "folder_images.bmp": [folder(YELLOW), folder(ORANGE)],
        "category_images.bmp": [page(BLUE, 24), page(RED, 24)],
        "friend_images.bmp": [person(GREY), person(GREEN)],
        "transfer_images.bmp": [arrow(GREY, True), arrow(BLUE, True), arrow(GREEN, False)],
    }
    for name, img in icons.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(icon_bytes(img))
    for name, (img, hotspot) in cursors.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(icon_bytes(img, hotspot))
    for name, images in strips.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(strip(images))


if __name__ == "__main__":
    main()
