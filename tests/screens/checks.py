"""Checks of one picture of the screen (read through ImageMagick as raw RGB).

Each check returns a list of problems, empty when the picture shows what it must.
Rectangles are [left, top, right, bottom] in screen pixels, right and bottom
exclusive.
"""
import subprocess

KEY_COLOUR = (255, 0, 255)
BAR_INVERTED = (255 - 156, 255 - 154, 255)  # the bar's fill after its inversion


class Picture:
    def __init__(self, path):
        self.path = path
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True).stdout
        self.width, self.height = (int(v) for v in size.split())
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return (-1, -1, -1)
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def dark(self, x, y):
        return sum(self.at(x, y)) < 3 * 96

    def ink(self, x, y):
        """The black of a glyph, darker than the button's shaded edges."""
        return 0 <= sum(self.at(x, y)) < 3 * 80

    def clip(self, rect):
        l, t, r, b = rect
        return max(0, l), max(0, t), min(self.width, r), min(self.height, b)

    def key_colour_problems(self, rect):
        l, t, r, b = self.clip(rect)
        key = bytes(KEY_COLOUR)
        found = []
        for y in range(t, b):
            row = self.rgb[(y * self.width + l) * 3:(y * self.width + r) * 3]
            i = row.find(key)
            while i >= 0:
                if i % 3 == 0:
                    found.append((l + i // 3, y))
                i = row.find(key, i + 1)
        if not found:
            return []
        return ["%d key-colour pixels, the first at %d,%d" % (len(found), found[0][0], found[0][1])]

    def ink_box(self, rect):
        """The box around the dark pixels inside a button, 2 pixels in from its edges."""
        l, t, r, b = rect
        xs, ys = [], []
        for y in range(t + 2, b - 2):
            for x in range(l + 2, r - 2):
                if self.ink(x, y):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def inked_near(self, x, y):
        return any(self.ink(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    def caption_problems(self, buttons, names):
        """The caption buttons are Marlett's glyphs, not the letters of another font
        ("r" and "0"): close a cross reaching its box's corners, minimize a flat bar."""
        problems = []
        for name in names:
            rect = buttons.get(name)
            if not rect:
                problems.append("no %s button found" % name)
                continue
            box = self.ink_box(rect)
            if not box:
                problems.append("%s button: nothing drawn" % name)
                continue
            l, t, r, b = box
            if name == "close":
                corners = [(l + 1, t + 1), (r - 1, t + 1), (l + 1, b - 1), (r - 1, b - 1), ((l + r) // 2, (t + b) // 2)]
                ok = all(self.inked_near(x, y) for x, y in corners) and r - l >= 4
            else:
                ok = b - t <= 2 and r - l >= 4
            if not ok:
                problems.append("%s button drawn as a letter (ink %d,%d-%d,%d)" % (name, l, t, r, b))
        return problems

    def bar_problems(self, cell, percent):
        """The first download row's percentage bar: its outline, and its inverted fill
        as far as the percentage goes."""
        if not cell:
            return ["no download row"]
        l, t, r, b = cell
        middle = (t + b) // 2
        problems = []
        if not self.dark(l, middle):
            problems.append("no bar outline at %d,%d" % (l, middle))
        if percent > 0 and self.at(l + 2, t + 2) != BAR_INVERTED:
            problems.append("no bar fill at %d,%d (%s)" % (l + 2, t + 2, self.at(l + 2, t + 2)))
        if percent < 100 and self.at(r - 3, t + 2) == BAR_INVERTED:
            problems.append("the bar runs past %d%%" % percent)
        return problems

    def banner_problems(self, client):
        """The updater's banner spans its dialog: the picture's blue at both ends of
        its top rows."""
        l, t, r, _ = client
        problems = []
        for x in (l + 2, r - 3):
            red, green, blue = self.at(x, t + 4)
            if not blue > red + 60:
                problems.append("no banner at %d,%d (%d,%d,%d)" % (x, t + 4, red, green, blue))
        return problems

    def same_balloons_problems(self, balloons, before):
        """Each shown balloon looks as it did in the picture before: still drawn on top
        of the window behind it."""
        if not balloons:
            return ["no balloon shown"]
        problems = []
        for rect in balloons:
            l, t, r, b = self.clip(rect)
            total = max(1, (r - l) * (b - t))
            same = sum(1 for y in range(t, b) for x in range(l, r) if self.at(x, y) == before.at(x, y))
            if same * 10 < total * 9:
                problems.append("balloon at %d,%d not drawn on top (%d%% as before)" % (l, t, same * 100 // total))
        return problems

    def balloon_top_problems(self, inks):
        """Each shown balloon is drawn on top of every window: where the balloon,
        printed by itself, draws its text and outline, the screen shows that ink."""
        if not inks:
            return ["no balloon shown"]
        problems = []
        for points in inks:
            if not points:
                problems.append("a balloon that draws nothing")
                continue
            seen = sum(1 for x, y in points if self.dark(x, y))
            if seen * 10 < len(points) * 9:
                x, y = points[0]
                problems.append("balloon at %d,%d under another window (%d%% of its ink on the screen)"
                                % (x, y, seen * 100 // len(points)))
        return problems

    def count_problems(self, rect, text):
        """The count beside the icon of a result tab is drawn inside its label."""
        if not rect:
            return ["no count label shown"]
        l, t, r, b = self.clip(rect)
        ink = sum(1 for y in range(t, b) for x in range(l, r) if self.dark(x, y))
        if ink < 6:
            return ["count %r not drawn in its label at %d,%d" % (text.strip(), l, t)]
        return []

    def list_problems(self, items):
        """A dropped-down list shows its items apart: the last row of each item and
        the first of the next hold no ink (the glyphs of one keep off the other's)."""
        if len(items) < 2:
            return ["the dropped list shows %d items" % len(items)]

        def blank(y, l, r):
            row = [self.at(x, y) for x in range(l + 3, r - 3)]
            background = max(set(row), key=row.count)
            return not any(sum(abs(a - c) for a, c in zip(p, background)) > 3 * 64 for p in row)

        joined = []
        for upper, lower in zip(items, items[1:]):
            l, r, edge = upper[0], upper[2], lower[1]
            if not all(blank(y, l, r) for y in (edge - 1, edge)):
                joined.append(edge)
        if joined:
            return ["items run into each other at rows %s (items %d pixels high)"
                    % (", ".join(str(y) for y in joined), items[0][3] - items[0][1])]
        return []
