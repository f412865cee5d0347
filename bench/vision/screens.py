#!/usr/bin/python3
"""Draws screens with known targets, the ground truth of targets_bench.py.

Each screen is 1440 x 900 points at two pixels per point (a 2880 x 1800 PNG)
and looks like an application window on a Mac: bordered toolbar buttons,
tabs, a sidebar list beside a column of body text, labelled fields, check
boxes, radio options, pop-up buttons, a dialog's buttons, a status bar, small
and large text, and one screen in dark mode. Shapes are drawn at four pixels
per point and halved by averaging, so borders and rounded corners are
smoothed as the screen smooths them; text is drawn with the DejaVu faces
(Debian's fonts-dejavu-core) through Pillow (python3-pil).

For every screen NAME it writes NAME.png and NAME.json. The JSON holds the
targets, each a thing a person would point at:

  text      what it says (for a field its content, for a check box or radio
            option its label)
  kind      button, tab, field, popup, checkbox, radio, row, label, heading,
            text (a line of body text), status (a status bar item)
  bordered  true for things drawn with a border of their own: bordered
            buttons, tabs, fields, pop-up buttons, check boxes, radio options
  box       [x, y, width, height] in screen points, origin at the top left:
            the button, tab, field or row itself; a check box or radio option
            with its label; the line of text for the rest

Targets are things with words: what is drawn without any (the window
buttons, a sidebar row's icon, the help button's circle, rules) is no target,
and a target's text is its words alone, without the icon or box beside them.
No target's box holds another target's centre (checked here), so each one can
be found as an element of its own.

The drawing is fixed: the same script draws the same pixels on every run.

Usage: screens.py [DIR]   (default: a new temporary directory; the directory
                           is printed)
"""
import json
import os
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
WIDTH, HEIGHT = 1440, 900  # points
SCALE = 2                  # pixels per point in the PNG
SS = 4                     # pixels per point while drawing


def font(size_pt, bold=False, face=None):
    """A DejaVu face (a file name of fonts-dejavu-core) at size_pt points,
    as drawn at SS pixels per point."""
    name = face or ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf")
    return ImageFont.truetype(os.path.join(FONT_DIR, name), round(size_pt * SS))


LIGHT = {
    "window": (255, 255, 255), "titlebar": (236, 236, 236), "toolbar": (246, 246, 246),
    "rule": (214, 214, 214), "sidebar": (232, 232, 236), "selection": (212, 212, 218),
    "text": (30, 30, 30), "secondary": (120, 120, 124), "button": (252, 252, 252),
    "border": (178, 178, 182), "field": (255, 255, 255), "statusbar": (240, 240, 240),
    "accent": (0, 106, 220), "on_accent": (255, 255, 255), "tab_selected": (255, 255, 255),
    "tab": (228, 228, 230), "desktop_top": (58, 96, 140), "desktop_bottom": (120, 150, 170),
}
DARK = {
    "window": (30, 30, 32), "titlebar": (44, 44, 46), "toolbar": (40, 40, 42),
    "rule": (70, 70, 74), "sidebar": (38, 38, 42), "selection": (70, 70, 76),
    "text": (230, 230, 232), "secondary": (150, 150, 156), "button": (62, 62, 66),
    "border": (104, 104, 110), "field": (28, 28, 30), "statusbar": (36, 36, 38),
    "accent": (10, 120, 240), "on_accent": (255, 255, 255), "tab_selected": (92, 92, 98),
    "tab": (52, 52, 56), "desktop_top": (20, 30, 50), "desktop_bottom": (50, 60, 80),
}

BODY = [
    "The survey of the harbour began in the first week of March, when the ice had gone from the inner "
    "basin and the boats could move again along the old sea wall. Each morning two crews went out with "
    "the sounding lines and came back before noon with their notes, which were copied into the large "
    "ledger kept in the office above the fish market.",
    "Most of the depths agreed with the chart made forty years before, but near the north pier the "
    "bottom had risen by almost a metre. The pilots had said as much for some time, and the new figures "
    "gave their complaint a weight that letters to the council never had. A dredger was asked for that "
    "same week.",
    "In the afternoons the younger members of the crews walked the shore at low water and marked the "
    "places where the stone of the wall had cracked or slipped. They used small flags of red cloth, "
    "and by the end of the month there were more than sixty of them between the lighthouse and the "
    "boat sheds.",
    "The report that closed the season ran to ninety pages. It asked for three things: the dredging "
    "of the north channel, the repair of the wall in eleven places, and a new light at the end of the "
    "long pier, where two boats had come to grief in the fog of the previous autumn.",
    "The council met in May to hear it read. The harbour master spoke first and said that the channel "
    "could wait no longer, since the larger boats now came in only on the top of the tide. Two members "
    "asked whether the wall could not be mended in stages, a few places each year, and the meeting "
    "ended without a vote.",
    "By the summer the dredger had come from the south and worked for six weeks in the north channel. "
    "The crews went out again in September with the same lines and found the bottom where the old "
    "chart had put it. The flags on the wall were taken down one by one as the masons finished their "
    "work.",
    "The new light was lit on the first night of December. It stands on an iron frame at the end of the "
    "long pier and can be seen from the point on a clear night, which is farther than anyone in the "
    "town had hoped when the report was written.",
]


class Screen:
    """A canvas in points and the targets drawn on it."""

    def __init__(self, name, palette, scale=SCALE):
        self.name = name
        self.p = palette
        self.scale = scale
        self.im = Image.new("RGB", (WIDTH * SS, HEIGHT * SS), palette["window"])
        self.d = ImageDraw.Draw(self.im)
        self.targets = []

    # Drawing, in points.
    @staticmethod
    def px(v):
        return round(v * SS)

    def rect(self, x, y, w, h, fill=None, outline=None, width_pt=0.0, radius=0.0):
        box = [self.px(x), self.px(y), self.px(x + w) - 1, self.px(y + h) - 1]
        width = max(1, self.px(width_pt)) if outline is not None else 0
        if radius > 0:
            self.d.rounded_rectangle(box, radius=self.px(radius), fill=fill, outline=outline, width=width)
        else:
            self.d.rectangle(box, fill=fill, outline=outline, width=width)

    def hline(self, x, y, w, color, width_pt=0.5):
        self.rect(x, y, w, width_pt, fill=color)

    def vline(self, x, y, h, color, width_pt=0.5):
        self.rect(x, y, width_pt, h, fill=color)

    def circle(self, cx, cy, r, fill=None, outline=None, width_pt=0.0):
        box = [self.px(cx - r), self.px(cy - r), self.px(cx + r) - 1, self.px(cy + r) - 1]
        self.d.ellipse(box, fill=fill, outline=outline, width=max(1, self.px(width_pt)) if outline else 0)

    def text_width(self, text, f):
        return f.getlength(text) / SS

    def text(self, x, y, text, f, color, anchor="ls"):
        """Draws text with its anchor at (x, y); answers the ink box in points."""
        self.d.text((self.px(x), self.px(y)), text, font=f, fill=color, anchor=anchor)
        l, t, r, b = self.d.textbbox((self.px(x), self.px(y)), text, font=f, anchor=anchor)
        return [l / SS, t / SS, (r - l) / SS, (b - t) / SS]

    def target(self, text, kind, box, bordered=False, ink=None):
        """A target; ink is the box of its text's ink (for reading it alone),
        the box itself when not given."""
        def rounded(b):
            return [round(v, 2) for v in b]
        self.targets.append({"text": text, "kind": kind, "bordered": bordered, "box": rounded(box),
                             "ink": rounded(ink or box)})

    # Controls.
    def button(self, x, y, text, f, h=24.0, pad=12.0, accent=False, kind="button", min_w=0.0):
        w = max(min_w, self.text_width(text, f) + 2 * pad)
        if accent:
            self.rect(x, y, w, h, fill=self.p["accent"], radius=6)
            color = self.p["on_accent"]
        else:
            self.rect(x, y, w, h, fill=self.p["button"], outline=self.p["border"], width_pt=1, radius=6)
            color = self.p["text"]
        ink = self.text(x + w / 2, y + h / 2, text, f, color, anchor="mm")
        self.target(text, kind, [x, y, w, h], bordered=True, ink=ink)
        return w

    def popup(self, x, y, w, text, f, h=24.0):
        self.rect(x, y, w, h, fill=self.p["button"], outline=self.p["border"], width_pt=1, radius=6)
        ink = self.text(x + 10, y + h / 2, text, f, self.p["text"], anchor="lm")
        # The double chevron at the right end.
        cx, cy = x + w - 12, y + h / 2
        for sign in (-1, 1):
            tip = cy + sign * 7
            base = cy + sign * 2.5
            self.d.line([(self.px(cx - 3.5), self.px(base)), (self.px(cx), self.px(tip)),
                         (self.px(cx + 3.5), self.px(base))], fill=self.p["text"], width=self.px(1.2))
        self.target(text, "popup", [x, y, w, h], bordered=True, ink=ink)

    def field(self, x, y, w, text, f, h=24.0, placeholder=False):
        self.rect(x, y, w, h, fill=self.p["field"], outline=self.p["border"], width_pt=1, radius=3)
        color = self.p["secondary"] if placeholder else self.p["text"]
        ink = self.text(x + 7, y + h / 2, text, f, color, anchor="lm")
        self.target(text, "field", [x, y, w, h], bordered=True, ink=ink)

    def checkbox(self, x, y, text, f, checked, size=16.0, h=22.0):
        by = y + (h - size) / 2
        if checked:
            self.rect(x, by, size, size, fill=self.p["accent"], radius=4)
            # The tick.
            pts = [(x + 3.8, by + 8.5), (x + 6.8, by + 11.8), (x + 12.4, by + 4.6)]
            self.d.line([(self.px(a), self.px(b)) for a, b in pts], fill=self.p["on_accent"],
                        width=self.px(2.0), joint="curve")
        else:
            self.rect(x, by, size, size, fill=self.p["field"], outline=self.p["border"], width_pt=1, radius=4)
        ink = self.text(x + size + 8, y + h / 2, text, f, self.p["text"], anchor="lm")
        w = ink[0] + ink[2] - x + 2
        self.target(text, "checkbox", [x, y, w, h], bordered=True, ink=ink)

    def radio(self, x, y, text, f, chosen, size=16.0, h=22.0):
        cx, cy = x + size / 2, y + h / 2
        if chosen:
            self.circle(cx, cy, size / 2, fill=self.p["accent"])
            self.circle(cx, cy, 3, fill=self.p["on_accent"])
        else:
            self.circle(cx, cy, size / 2, fill=self.p["field"], outline=self.p["border"], width_pt=1)
        ink = self.text(x + size + 8, y + h / 2, text, f, self.p["text"], anchor="lm")
        w = ink[0] + ink[2] - x + 2
        self.target(text, "radio", [x, y, w, h], bordered=True, ink=ink)

    def label(self, x, y, text, f, color=None, kind="label", anchor="lm", h=None):
        """A line of text centred on y (anchor 'lm' or 'rm'); the target is
        the text's extent across and the line's height (the font size with
        a little leading, or h) down."""
        ink = self.text(x, y, text, f, color or self.p["text"], anchor=anchor)
        line_h = h if h is not None else f.size / SS * 1.3
        self.target(text, kind, [ink[0], y - line_h / 2, ink[2], line_h], ink=ink)
        return ink

    def titlebar(self, x, y, w, title, h=28.0, fill=True):
        if fill:
            self.rect(x, y, w, h, fill=self.p["titlebar"])
        for i, color in enumerate([(255, 95, 87), (254, 188, 46), (40, 200, 64)]):
            self.circle(x + 20 + 20 * i, y + h / 2, 6, fill=color)
        f = font(13, bold=True)
        tw = self.text_width(title, f)
        self.label(x + (w - tw) / 2, y + h / 2, title, f)

    def check(self):
        """Every target's box is free of the other targets' centres."""
        for i, a in enumerate(self.targets):
            ax, ay, aw, ah = a["box"]
            for j, b in enumerate(self.targets):
                if i == j:
                    continue
                bx, by, bw, bh = b["box"]
                cx, cy = bx + bw / 2, by + bh / 2
                if ax <= cx <= ax + aw and ay <= cy <= ay + ah:
                    raise SystemExit("%s: the box of %r holds the centre of %r" % (self.name, a["text"], b["text"]))

    def save(self, out_dir):
        self.check()
        im = self.im.reduce(SS // self.scale)
        png = os.path.join(out_dir, self.name + ".png")
        im.save(png, optimize=True)
        with open(os.path.join(out_dir, self.name + ".json"), "w") as f:
            json.dump({"name": self.name, "set": getattr(self, "set", "hand-drawn"), "size": [WIDTH, HEIGHT],
                       "scale": self.scale, "image": self.name + ".png", "targets": self.targets}, f, indent=1)
            f.write("\n")
        return png


def wrap(text, f, width_pt):
    words, lines, line = text.split(), [], ""
    for w in words:
        trial = (line + " " + w).strip()
        if line and f.getlength(trial) / SS > width_pt:
            lines.append(line)
            line = w
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


def browser(name, palette):
    """A reader: toolbar of bordered buttons and a search field, a sidebar
    list beside a column of body text, a status bar."""
    s = Screen(name, palette)
    p = s.p
    body13 = font(13)
    s.titlebar(0, 0, WIDTH, "Harbour Survey \u2014 Field Notes")

    # Toolbar.
    s.rect(0, 28, WIDTH, 44, fill=p["toolbar"])
    s.hline(0, 71.5, WIDTH, p["rule"])
    x = 16.0
    for text in ["Open", "Save", "Print", "Share", "Back", "Forward", "Reload", "Find", "Zoom In", "Zoom Out",
                 "Bookmark", "Download"]:
        x += s.button(x, 38, text, body13) + 8
    s.field(WIDTH - 16 - 220, 38, 220, "Search", body13, placeholder=True)

    # Sidebar.
    side_w = 220.0
    s.rect(0, 72, side_w, HEIGHT - 72 - 24, fill=p["sidebar"])
    s.vline(side_w - 0.5, 72, HEIGHT - 72 - 24, p["rule"])
    head = font(11, bold=True)
    y = 84.0
    sections = [("Favorites", ["Documents", "Downloads", "Desktop", "Applications", "Pictures", "Music"]),
                ("Locations", ["iCloud Drive", "Shared", "Network"]),
                ("Tags", ["Red", "Orange", "Work", "Important"])]
    selected = "Documents"
    for title, rows in sections:
        s.label(18, y + 9, title, head, color=p["secondary"], kind="label", h=18)
        y += 22
        for row in rows:
            if row == selected:
                s.rect(10, y, side_w - 20, 24, fill=p["selection"], radius=5)
            s.circle(28, y + 12, 5, outline=p["accent"], width_pt=1.2)
            s.text(42, y + 12, row, body13, p["text"], anchor="lm")
            s.target(row, "row", [10, y, side_w - 20, 24])
            y += 28
        y += 12

    # Body text column, a wide gap right of the sidebar.
    col_x, col_w = 300.0, 780.0
    heading = font(22, bold=True)
    s.label(col_x, 112, "Notes on the Harbour Survey", heading, kind="heading")
    y = 150.0
    line_h = 19.0
    for para in BODY:
        for line in wrap(para, body13, col_w):
            ink = s.text(col_x, y + 14, line, body13, p["text"], anchor="ls")
            s.target(line, "text", [col_x, y, ink[2], line_h])
            y += line_h
        y += 12
    # A small caption under the text.
    cap = font(11)
    s.label(col_x, y + 10, "Figures from the March soundings, north pier.", cap, color=p["secondary"], kind="text")

    # Status bar: items apart by thin rules or wide gaps.
    s.rect(0, HEIGHT - 24, WIDTH, 24, fill=p["statusbar"])
    s.hline(0, HEIGHT - 24, WIDTH, p["rule"])
    small = font(11)
    x = 14.0
    for i, item in enumerate(["42 items", "3 selected", "Page 2 of 14", "Zoom 100%"]):
        ink = s.label(x, HEIGHT - 12, item, small, color=p["secondary"], kind="status", h=20)
        x = ink[0] + ink[2] + 14
        if i < 3:
            s.vline(x, HEIGHT - 19, 14, p["rule"], width_pt=1)
        x += 15
    s.label(WIDTH - 14, HEIGHT - 12, "Saved 2 minutes ago", small, color=p["secondary"], kind="status",
            anchor="rm", h=20)
    return s


def desktop(s):
    """A plain desktop gradient behind a window."""
    top, bottom = s.p["desktop_top"], s.p["desktop_bottom"]
    for i in range(HEIGHT):
        t = i / (HEIGHT - 1)
        color = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        s.rect(0, i, WIDTH, 1, fill=color)


def window(s, x, y, w, h, title):
    """A window with a soft shadow and a title bar."""
    shadow = Image.new("L", s.im.size, 0)
    ImageDraw.Draw(shadow).rounded_rectangle([s.px(x), s.px(y + 6), s.px(x + w), s.px(y + h + 6)],
                                             radius=s.px(10), fill=110)
    shadow = shadow.filter(ImageFilter.GaussianBlur(s.px(12)))
    s.im.paste((0, 0, 0), None, shadow)
    # The title bar's colour above, the window's below, one rounded outline.
    s.rect(x, y, w, h, fill=s.p["titlebar"], radius=10)
    s.rect(x, y + 28, w, h - 28, fill=s.p["window"], radius=10)
    s.rect(x, y + 28, w, 12, fill=s.p["window"])
    s.rect(x, y, w, h, outline=s.p["border"], width_pt=0.5, radius=10)
    s.titlebar(x, y, w, title, fill=False)
    s.hline(x, y + 28, w, s.p["rule"])


def dialog(name, palette):
    """A print dialog over the desktop: printer and preset pop-ups,
    segmented tabs, labelled fields, check boxes and three buttons."""
    s = Screen(name, palette)
    p = s.p
    desktop(s)
    wx, wy, ww, wh = 420.0, 170.0, 600.0, 530.0
    window(s, wx, wy, ww, wh, "Print")
    f13 = font(13)

    # Printer and presets.
    lx = wx + 170  # the labels' right edge
    s.label(lx, wy + 64, "Printer:", f13, anchor="rm")
    s.popup(lx + 10, wy + 52, 260, "Office LaserJet", f13)
    s.label(lx, wy + 98, "Presets:", f13, anchor="rm")
    s.popup(lx + 10, wy + 86, 260, "Default Settings", f13)

    # The tabs' pane, and the segmented tabs sharing borders across its top.
    tabs = ["Layout", "Paper", "Color", "Finishing"]
    tw, th = 100.0, 24.0
    tx = wx + (ww - tw * len(tabs)) / 2
    ty = wy + 134
    px_, py_, pw, ph = wx + 24, ty + th / 2, ww - 48, 300
    s.rect(px_, py_, pw, ph, fill=p["toolbar"], outline=p["rule"], width_pt=0.5, radius=6)
    s.rect(tx, ty, tw * len(tabs), th, fill=p["tab"], outline=p["border"], width_pt=1, radius=6)
    for i, t in enumerate(tabs):
        x = tx + i * tw
        if i == 0:
            s.rect(x + 1, ty + 1, tw - 1.5, th - 2, fill=p["tab_selected"], radius=5)
        if i > 0:
            s.vline(x - 0.5, ty + 1, th - 2, p["border"], width_pt=1)
        s.text(x + tw / 2, ty + th / 2, t, f13, p["text"], anchor="mm")
        s.target(t, "tab", [x, ty, tw, th], bordered=True)

    y = py_ + 30
    for label, value, w in [("Copies:", "1", 60), ("Pages:", "All", 140), ("From:", "1", 60), ("Scale:", "100 %", 80)]:
        s.label(lx, y + 12, label, f13, anchor="rm")
        s.field(lx + 10, y, w, value, f13)
        y += 36
    y += 6
    for text, on in [("Two-sided", True), ("Print headers and footers", False), ("Print backgrounds", False),
                     ("Black & White", True)]:
        s.checkbox(lx + 10, y, text, f13, on)
        y += 28

    # Help, PDF, and the three buttons.
    by = wy + wh - 44
    s.circle(wx + 34, by + 12, 11, fill=p["button"], outline=p["border"], width_pt=1)
    s.text(wx + 34, by + 12, "?", f13, p["text"], anchor="mm")
    s.button(wx + 60, by, "PDF", f13, pad=14)
    x = wx + ww - 20
    for text, accent in [("Print", True), ("Preview", False), ("Cancel", False)]:
        w = s.text_width(text, f13) + 2 * 16
        w = max(w, 84)
        x -= w
        s.button(x, by, text, f13, pad=16, accent=accent, min_w=84)
        x -= 12
    return s


def form(name, palette):
    """A settings window: a large heading, right-aligned labels beside
    fields, small help text, a pop-up button, radio options, check boxes."""
    s = Screen(name, palette)
    p = s.p
    desktop(s)
    wx, wy, ww, wh = 300.0, 80.0, 840.0, 740.0
    window(s, wx, wy, ww, wh, "Network")
    f13 = font(13)
    help_f = font(10.5)
    s.label(wx + 40, wy + 70, "Office Wi-Fi Settings", font(26, bold=True), kind="heading")
    s.hline(wx + 40, wy + 100, ww - 80, p["rule"])

    lx = wx + 260  # the labels' right edge
    fx = lx + 12
    y = wy + 124
    s.label(lx, y + 12, "Configure IPv4:", f13, anchor="rm")
    s.popup(fx, y, 220, "Using DHCP", f13)
    y += 40
    rows = [("Network Name:", "Office Wi-Fi", 300, None),
            ("IP Address:", "192.168.1.24", 200, None),
            ("Subnet Mask:", "255.255.255.0", 200, None),
            ("Router:", "192.168.1.1", 200, "The address of the gateway your network uses."),
            ("DNS Servers:", "1.1.1.1, 9.9.9.9", 260, "Use commas to separate several servers."),
            ("Search Domains:", "office.example", 260, None)]
    for label, value, w, help_text in rows:
        s.label(lx, y + 12, label, f13, anchor="rm")
        s.field(fx, y, w, value, f13)
        y += 32
        if help_text:
            s.label(fx + 2, y + 4, help_text, help_f, color=p["secondary"], kind="label")
            y += 20
    y += 10
    s.label(lx, y + 11, "Proxy:", f13, anchor="rm")
    for text, on in [("Automatic", True), ("Manual", False), ("None", False)]:
        s.radio(fx, y, text, f13, on)
        y += 28
    y += 10
    s.label(lx, y + 11, "Options:", f13, anchor="rm")
    for text, on in [("Join automatically", True), ("Ask to join new networks", False),
                     ("Show status in menu bar", True), ("Limit IP address tracking", False)]:
        s.checkbox(fx, y, text, f13, on)
        y += 28
    s.label(fx + 2, y + 6, "Hides your IP address from known trackers in Mail and Safari.", help_f,
            color=p["secondary"], kind="label")
    s.hline(wx + 40, wy + wh - 60, ww - 80, p["rule"])
    by = wy + wh - 44
    s.button(wx + 40, by, "Advanced\u2026", f13, pad=14)
    x = wx + ww - 40
    for text, accent in [("Apply", True), ("Revert", False)]:
        w = max(s.text_width(text, f13) + 32, 84)
        x -= w
        s.button(x, by, text, f13, pad=16, accent=accent, min_w=84)
        x -= 12
    return s


SCREENS = [
    ("browser", browser, LIGHT),
    ("dialog", dialog, LIGHT),
    ("form", form, LIGHT),
    ("dark", browser, DARK),
]


def draw_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name, make, palette in SCREENS:
        s = make(name, palette)
        written.append((s.save(out_dir), len(s.targets)))
    return written


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="mivo-screens-")
    for png, n in draw_all(out_dir):
        print("%s: %d targets" % (png, n))
    print(out_dir)


if __name__ == "__main__":
    main()
