#!/usr/bin/python3
"""Draws random application-like screens with known targets, beside the
hand-drawn ones of screens.py, for targets_bench.py.

Each screen is 1440 x 900 points, at one pixel per point (what an external
display gives) or two, light or dark, and holds what applications show:

  - a title bar, a toolbar of buttons (bordered, square or rounded, filled
    with a colour, or shaded without a border) and a search field;
  - segmented tabs sharing their borders;
  - a sidebar of shaded list rows, one of them selected (a grey or a
    coloured selection), some with an icon before the text;
  - blocks in the content area: paragraphs of body text, lone labels, lone
    long words, underlined links, rows of buttons, labelled fields, check
    boxes;
  - a status bar whose items stand apart by rules.

Every block draws in one of five DejaVu faces (fonts-dejavu-core) at 11 to
15 points. The targets and their boxes follow screens.py: a button, tab,
field or row is its own box; a label, link, word or line of text is its
ink's extent across and its line's height down (a link without its
underline). A target's text is what it says.

The second kind, `words`, is a table of long words that an ink mask may take
for a rule: each word in three faces at 11 and 13 points, alone in its
cell, in light and dark.

The drawing depends on the seed alone: the same seed draws the same pixels.

Usage: random_screens.py DIR [--seed N] [--count N] [--scales 1,2]
                             [--words]   (the word table instead)
Screens are named r<seed>-<scale>x; the seed of screen i is seed + i, so
--seed 7 --count 16 draws seeds 7 to 22, each at every scale asked for. The
word table's pages are w<seed>-<page>-<scale>x: every word in every face
and size once per scale, shuffled by the seed.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screens import DARK, HEIGHT, LIGHT, WIDTH, Screen, font, wrap  # noqa: E402

FACES = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
         "DejaVuSansMono.ttf"]
# Colours of filled buttons and coloured selections, with the text on them.
FILLS = [((0, 106, 220), (255, 255, 255)), ((40, 160, 70), (255, 255, 255)), ((210, 50, 50), (255, 255, 255)),
         ((120, 70, 200), (255, 255, 255)), ((240, 150, 20), (20, 20, 20)), ((0, 140, 150), (255, 255, 255))]
LINK = {"light": (0, 90, 200), "dark": (90, 160, 255)}

# Long words whose letters stand close: an ink mask of any of them may be
# one solid bar.
LONG_WORDS = [
    "Newsletters", "Documentation", "Bookmarks", "Environment", "Millennium", "summer", "minimum", "Preferences",
    "Notifications", "Accessibility", "Subscriptions", "Configuration", "Development", "Applications",
    "Information", "Collections", "Performance", "Photographs", "Downloads", "Recommendations", "Installation",
    "Maintenance", "Spreadsheet", "Presentation", "Transactions", "International", "Management", "Membership",
    "Communication", "Appointments", "Calculations", "Announcements", "Organization", "Responsibilities",
    "Temperature", "Measurements", "Illustrations", "Attachments", "Registration", "Permissions",
    "Marketplace", "Dashboard", "Workspace", "Community", "Availability", "Restaurants", "Interviews",
    "Immediately", "Committee", "Assessment", "maximum", "common", "numerous", "immersion", "commission",
    "Uncategorized", "Everything", "Scrollbars", "Minnesota", "Mississippi",
]
WORDS = (
    "able about above across after again against almost alone along already also always among answer any "
    "apple area around arrive autumn away back basket became because become before began behind below best "
    "better between beyond bird black blue board boat body book both bottom bread bright bring brother "
    "brown build busy cabin call calm came candle carry castle catch cause centre chair change check "
    "children city clear close cloud coast cold colour common copper corner could country course cover "
    "cross crowd dark daughter during early earth east easy edge eight either empty engine enough evening "
    "every face fact fall family farm father feel field fifth finger finish first fish five floor flower "
    "follow forest found four fresh friend front garden gather gentle ginger given glass golden good great "
    "green ground group grow half hand happy harbour heard heart heavy help high hill hold home hope horse "
    "hour house hundred idea inside island journey keep kitchen known lake large later laugh learn leave "
    "letter light little long low made many market meadow middle might mile minute moment money month "
    "morning mother mountain move music narrow near never next night north number ocean often open orange "
    "order other outside paper past people pepper picture piece plain plant point pond power quiet rain "
    "rather reach ready record river road rock room round sail salt sand second seven shadow ship short "
    "shore silver simple since sister small smile snow soft south space speak spring square stair station "
    "stone story street strong study sudden summer table tall teacher thing third thought through timber "
    "today together tomorrow travel tree under until upon valley village voice walnut warm water weather "
    "west wheel while white whole window winter within without wonder wood world write yellow young"
).split()
LABELS = ["Name", "Status", "Owner", "Updated", "Size", "Kind", "Location", "Created", "Comments", "Version",
          "Account", "Password", "Email", "Address", "Phone", "Language", "Region", "Theme", "Volume",
          "Brightness", "Schedule", "Priority", "Category", "Project", "Due date", "Assignee", "Total"]
BUTTONS = ["Open", "Save", "Print", "Share", "Back", "Forward", "Reload", "Find", "Edit", "Delete", "Copy",
           "Paste", "Undo", "Redo", "Send", "Reply", "Archive", "Move", "Upload", "Export", "Import", "Sync",
           "Apply", "Cancel", "Done", "Continue", "Sign In", "Add Item", "New Folder", "Settings", "Help",
           "Filter", "Sort", "Refresh", "Download", "Preview", "Rename", "Publish", "Submit", "Close"]
LINKS = ["View in browser", "Terms of Service", "Privacy Policy", "Learn more", "Forgot password", "Unsubscribe",
         "Contact support", "Read the release notes", "Manage your account", "Show all results", "Help Center",
         "Edit profile", "Open in new window", "Report a problem", "See pricing", "Download the app"]


class RandomScreen(Screen):
    def __init__(self, name, palette, scale, theme, rng, set_name="random"):
        super().__init__(name, palette, scale=scale)
        self.theme = theme
        self.rng = rng
        self.set = set_name

    def pick_font(self, lo=11, hi=15, face=None):
        return font(self.rng.choice(range(lo, hi + 1)), face=face or self.rng.choice(FACES))

    def words(self, lo, hi):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(lo, hi)))

    def any_button(self, x, y, text, f, h):
        """A button of a random style; answers its width."""
        style = self.rng.choice(["bordered", "bordered", "square", "filled", "filled", "shaded"])
        pad = self.rng.choice([10, 12, 14, 16])
        w = self.text_width(text, f) + 2 * pad
        if style in ("bordered", "square"):
            self.rect(x, y, w, h, fill=self.p["button"], outline=self.p["border"], width_pt=1,
                      radius=6 if style == "bordered" else 0)
            color = self.p["text"]
        elif style == "filled":
            fill, color = self.rng.choice(FILLS)
            self.rect(x, y, w, h, fill=fill, radius=self.rng.choice([4, 6, 8]))
        else:
            self.rect(x, y, w, h, fill=self.p["selection"], radius=self.rng.choice([4, 6]))
            color = self.p["text"]
        ink = self.text(x + w / 2, y + h / 2, text, f, color, anchor="mm")
        self.target(text, "button", [x, y, w, h], bordered=style != "shaded", ink=ink)
        return w

    def link(self, x, y, text, f):
        """An underlined link with its baseline at y; answers its width."""
        color = LINK[self.theme]
        ink = self.text(x, y, text, f, color, anchor="ls")
        size = f.size / 4.0
        self.rect(x, y + max(1.0, size * 0.12), ink[2] + ink[0] - x, max(1.0, size * 0.07), fill=color)
        line_h = size * 1.3
        self.target(text, "link", [ink[0], y - size * 0.95, ink[2], line_h], ink=ink)
        return ink[0] + ink[2] - x

    def toolbar(self, y):
        self.rect(0, y, WIDTH, 44, fill=self.p["toolbar"])
        self.hline(0, y + 43.5, WIDTH, self.p["rule"])
        f = self.pick_font(11, 14)
        x = 14.0
        names = self.rng.sample(BUTTONS, 14)
        for text in names:
            if x + self.text_width(text, f) + 40 > WIDTH - 260:
                break
            x += self.any_button(x, y + 10, text, f, 24) + self.rng.choice([6, 8, 12, 16])
        self.field(WIDTH - 16 - 220, y + 10, 220, "Search", f, placeholder=True)

    def tabs(self, x, y, names, f):
        th = 24.0
        tw = max(self.text_width(t, f) for t in names) + 32
        self.rect(x, y, tw * len(names), th, fill=self.p["tab"], outline=self.p["border"], width_pt=1, radius=6)
        chosen = self.rng.randrange(len(names))
        for i, t in enumerate(names):
            tx = x + i * tw
            if i == chosen:
                self.rect(tx + 1, y + 1, tw - 1.5, th - 2, fill=self.p["tab_selected"], radius=5)
            if i > 0:
                self.vline(tx - 0.5, y + 1, th - 2, self.p["border"], width_pt=1)
            ink = self.text(tx + tw / 2, y + th / 2, t, f, self.p["text"], anchor="mm")
            self.target(t, "tab", [tx, y, tw, th], bordered=True, ink=ink)
        return tw * len(names)

    def sidebar(self, top, bottom, width):
        self.rect(0, top, width, bottom - top, fill=self.p["sidebar"])
        self.vline(width - 0.5, top, bottom - top, self.p["rule"])
        f = self.pick_font(11, 14)
        head = font(11, face=self.rng.choice(["DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"]))
        y = top + 12
        rows = self.rng.sample(WORDS, 40)
        selected = self.rng.randrange(4, 12)
        coloured = self.rng.random() < 0.5
        fill, on_fill = self.rng.choice(FILLS)
        icons = self.rng.random() < 0.5
        n = 0
        while y + 60 < bottom:
            self.label(18, y + 9, self.rng.choice(LABELS).upper() if self.rng.random() < 0.3 else
                       self.rng.choice(LABELS), head, color=self.p["secondary"], h=18)
            y += 22
            for _ in range(self.rng.randint(3, 6)):
                if y + 30 > bottom:
                    break
                text = rows[n % len(rows)].capitalize() + ("" if self.rng.random() < 0.6 else " " +
                                                           self.rng.choice(WORDS))
                color = self.p["text"]
                if n == selected:
                    self.rect(10, y, width - 20, 24, fill=fill if coloured else self.p["selection"], radius=5)
                    color = on_fill if coloured else color
                tx = 20
                if icons:
                    self.circle(27, y + 12, 5, outline=color, width_pt=1.2)
                    tx = 40
                ink = self.text(tx, y + 12, text, f, color, anchor="lm")
                self.target(text, "row", [10, y, width - 20, 24], ink=ink)
                y += 26
                n += 1
            y += 10

    def paragraph(self, x, y, w, bottom):
        f = self.pick_font(11, 14)
        size = f.size / 4.0
        line_h = round(size * self.rng.choice([1.35, 1.45, 1.6]))
        words = [self.rng.choice(WORDS) for _ in range(self.rng.randint(25, 70))]
        words[0] = words[0].capitalize()
        text = " ".join(words)
        lines = wrap(text, f, w)
        for line in lines:
            if y + line_h > bottom:
                break
            ink = self.text(x, y + size * 1.05, line, f, self.p["text"], anchor="ls")
            self.target(line, "text", [x, y, ink[2], line_h], ink=ink)
            y += line_h
        return y

    def labels(self, x, y, w, long_words):
        f = self.pick_font(11, 15)
        size = f.size / 4.0
        h = size * 1.3
        cx = x
        while True:
            text = self.rng.choice(LONG_WORDS) if long_words else self.rng.choice(LABELS)
            if not long_words and self.rng.random() < 0.3:
                text += " " + self.rng.choice(WORDS)
            tw = self.text_width(text, f)
            if cx + tw > x + w:
                break
            self.label(cx, y + h / 2, text, f, kind="word" if long_words else "label", h=h)
            cx += tw + self.rng.choice([3, 4, 5, 6]) * size
        return y + h

    def links(self, x, y, w):
        f = self.pick_font(11, 15)
        size = f.size / 4.0
        cx = x
        for text in self.rng.sample(LINKS, len(LINKS)):
            tw = self.text_width(text, f)
            if cx + tw > x + w:
                break
            self.link(cx, y + size, text, f)
            cx += tw + self.rng.choice([2, 3, 4]) * size
        return y + size * 1.5

    def buttons(self, x, y, w):
        f = self.pick_font(11, 14)
        cx = x
        for text in self.rng.sample(BUTTONS, 10):
            if cx + self.text_width(text, f) + 40 > x + w:
                break
            cx += self.any_button(cx, y, text, f, self.rng.choice([22, 24, 28])) + self.rng.choice([8, 12, 20])
        return y + 28

    def form_rows(self, x, y, w, bottom):
        f = self.pick_font(11, 14)
        lw = max(self.text_width(t + ":", f) for t in LABELS) + 10
        for _ in range(self.rng.randint(2, 4)):
            if y + 30 > bottom:
                break
            name = self.rng.choice(LABELS) + ":"
            self.label(x + lw, y + 12, name, f, anchor="rm")
            fw = min(w - lw - 12, self.rng.choice([140, 200, 260]))
            value = self.words(1, 3)
            while self.text_width(value, f) > fw - 16:
                value = self.words(1, 2)
            self.field(x + lw + 12, y, fw, value, f)
            y += 32
        for _ in range(self.rng.randint(0, 2)):
            if y + 26 > bottom:
                break
            self.checkbox(x + lw + 12, y, self.words(2, 4).capitalize(), f, self.rng.random() < 0.5)
            y += 28
        return y

    def status_bar(self):
        self.rect(0, HEIGHT - 24, WIDTH, 24, fill=self.p["statusbar"])
        self.hline(0, HEIGHT - 24, WIDTH, self.p["rule"])
        f = font(11, face=self.rng.choice(FACES))
        x = 14.0
        items = ["%d items" % self.rng.randint(2, 900), "%d selected" % self.rng.randint(1, 9),
                 "Page %d of %d" % (self.rng.randint(1, 9), self.rng.randint(10, 40)),
                 self.words(1, 2).capitalize()]
        for i, item in enumerate(items):
            ink = self.label(x, HEIGHT - 12, item, f, color=self.p["secondary"], kind="status", h=20)
            x = ink[0] + ink[2] + 14
            if i < len(items) - 1:
                self.vline(x, HEIGHT - 19, 14, self.p["rule"], width_pt=1)
            x += 15


def random_screen(name, seed, scale):
    rng = random.Random(seed)
    theme = "dark" if rng.random() < 0.4 else "light"
    palette = dict(DARK if theme == "dark" else LIGHT)
    s = RandomScreen(name, palette, scale, theme, rng)
    s.titlebar(0, 0, WIDTH, " ".join(w.capitalize() for w in s.words(2, 3).split()))
    s.toolbar(28)
    side_w = rng.choice([200.0, 220.0, 250.0])
    top, bottom = 72.0, HEIGHT - 24
    s.sidebar(top, bottom, side_w)
    s.status_bar()
    # The content: tabs across the top, then blocks in one or two columns.
    x0, x1 = side_w + 30, WIDTH - 30
    y = top + 16
    names = [w.capitalize() for w in rng.sample(WORDS, rng.randint(3, 5))]
    s.tabs(x0 + rng.randint(0, 200), y, names, s.pick_font(11, 13))
    y += 40
    columns = [(x0, x1)] if rng.random() < 0.4 else [(x0, (x0 + x1) / 2 - 20), ((x0 + x1) / 2 + 20, x1)]
    blocks = ["paragraph", "labels", "words", "links", "buttons", "form"]
    for cx0, cx1 in columns:
        cy = y
        order = rng.sample(blocks, len(blocks))
        while cy < bottom - 60:
            block = order.pop() if order else rng.choice(blocks)
            w = cx1 - cx0
            if block == "paragraph":
                cy = s.paragraph(cx0, cy, w, bottom - 10)
            elif block == "labels":
                cy = s.labels(cx0, cy, w, long_words=False)
            elif block == "words":
                cy = s.labels(cx0, cy, w, long_words=True)
            elif block == "links":
                cy = s.links(cx0, cy, w)
            elif block == "buttons":
                cy = s.buttons(cx0, cy, w)
            else:
                cy = s.form_rows(cx0, cy, w, bottom - 10)
            cy += rng.choice([14, 18, 24])
    return s


WORD_FACES = ["DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSans-Bold.ttf"]
WORD_SIZES = (11, 13)
CELL_W, CELL_H = 180.0, 26.0
CELL_COLS, CELL_ROWS = int((WIDTH - 40) // CELL_W), int((HEIGHT - 40) // CELL_H)


def word_table(name, seed, page, scale):
    """Page `page` of the long words, each alone in a cell, in three faces
    at 11 and 13 points (pages alternate light and dark); none past the
    last page."""
    cells = [(w, face, size) for face in WORD_FACES for size in WORD_SIZES for w in LONG_WORDS]
    random.Random(seed).shuffle(cells)
    per_page = CELL_COLS * CELL_ROWS
    cells = cells[page * per_page:(page + 1) * per_page]
    if not cells:
        return None
    theme = "dark" if page % 2 else "light"
    s = RandomScreen(name, dict(DARK if theme == "dark" else LIGHT), scale, theme, random.Random(seed), "long words")
    for i, (word, face, size) in enumerate(cells):
        col, row = i % CELL_COLS, i // CELL_COLS
        s.label(20 + col * CELL_W, 20 + row * CELL_H + CELL_H / 2, word, font(size, face=face), kind="word",
                h=size * 1.3)
    return s


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=8)
    ap.add_argument("--scales", default="1,2")
    ap.add_argument("--words", action="store_true", help="the table of long words instead")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    scales = [int(v) for v in args.scales.split(",")]
    drawn = []
    if args.words:
        for scale in scales:
            for page in range(99):
                s = word_table("w%d-%d-%dx" % (args.seed, page, scale), args.seed, page, scale)
                if s is None:
                    break
                drawn.append(s)
    else:
        for i in range(args.count):
            for scale in scales:
                drawn.append(random_screen("r%d-%dx" % (args.seed + i, scale), args.seed + i, scale))
    for s in drawn:
        print("%s: %d targets" % (s.save(args.dir), len(s.targets)))


if __name__ == "__main__":
    main()
