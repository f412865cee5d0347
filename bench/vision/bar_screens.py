#!/usr/bin/python3
"""The kinds of application screens whose items stand side by side on one
line or on a shaded fill, drawn by app_screens.py (--kinds) beside its own:

  menus      a menu bar 22 to 24 points high across the top: a bold
             application title, then menu titles 16 to 24 points apart (from
             one title's end to the next one's start), and at the right end
             status items (a percentage, a clock such as "Fri 8:58", short
             words) and drawn status icons as far apart; under it the
             desktop, and sometimes a window (that may run past the
             picture's edges) or an open menu under one of the titles;
  tables     tables with 1-pixel grids (a rule after every cell and row) or
             with rules between the rows only, the rules 15 to 20 grey levels
             off the fill or plainly darker, a header row filled a tint with
             bold labels, selected rows (a colour with white text, or the
             inactive grey) whose rules run through them faintly or not at
             all, numbers and times right-aligned beside left-aligned text,
             8 to 10 points of padding in each cell, columns of varied widths,
             now and then the amounts in a monospaced face;
  toolbars   toolbars of items each a drawn icon (plus, magnifier, gear,
             arrow, trash can, chevron, disc, cross, ring) with its label
             beside it (the icon 16 points, the label starting 22 points
             after the icon's left edge) or under it, 16 to 24 points apart,
             in 2-point strokes of a dark grey (a light one on dark screens),
             with icons alone between them; panes under bars of items of
             their own, pop-up values followed by a drawn chevron ("Every
             hour"), buttons whose title follows an arrow, a bottom bar;
  gradients  title bars, toolbars, section bands and bottom bars filled with
             a vertical gradient (light, as (235, 235, 240) to (215, 215, 222),
             or dark, as (60, 60, 68) to (40, 40, 46)) holding labels and
             buttons whose fills are gradients too, with titles of one to
             three words ("Clear History", "Mark as Read");
  capitals   bold headings in capitals (STARRED, RECENT FILES) at 10 to 13
             points, some letter-spaced, on flat bands, gradient bands or the
             bare sidebar, as sidebars, sections and inspectors head their
             parts, with ordinary rows and values under them.

Half the screens set their text in a face of app_screens.NEW_FAMILIES
(Gentium Plus, Linux Libertine, Linux Biolinum, B612, B612 Mono,
Quattrocento), the rest in one of app_screens.FAMILIES. Screens are light or
dark, native or smooth, as app_screens.py draws its own; menu bars span
screens of 1440 x 900, 1280 x 800 or 1024 x 640 points, the other kinds
such screens or windows (480 to 1100 x 320 to 760 points).

Targets: a menu title (kind menu) and a status item (status) are their ink
across and the bar's height down; a header cell (header) and a table cell
(cell) their ink across and the row's height down, less a point at the top
and bottom; a tool item (tool) the box of its icon and label together, its
text the label alone; a button (button) its box, its text the title alone
(without an icon before it); a pop-up value followed by its chevron (popup)
the value and the chevron, its text the value; a heading (heading) its ink
across and its band's or line's height down; list and menu rows (row) their
row. Icons drawn alone are no targets, and what an open menu covers is none
either.
"""
import app_screens as app
from app_screens import ACCENTS, luminance, metrics, shifted
from bar_drawing import (ICONS, MONO_FAMILIES, desktop, forget_under, gradient, icon, icon_grey, pick_family,
                         screen_size, spaced, spaced_width, window)

KINDS = {"menus": "menus", "tables": "tables", "toolbars": "toolbars", "gradients": "gradients",
         "capitals": "capitals"}


# Menu bars.

APP_NAMES = ["Files", "Ledger", "Harbour", "Atlas", "Fieldbook", "Tidewater", "Quarry", "Lantern", "Almanac",
             "Postbox", "Notebook", "Gazette", "Orchard", "Compass", "Timber", "Beacon", "Drafts", "Tally"]
MENU_TITLES = ["Go", "Format", "Insert", "Tools", "Image", "Layer", "Select", "Filter", "Message", "Mailbox",
               "Controls", "Debug", "Navigate", "Arrange", "Share", "Account", "Library", "Playback", "Shell",
               "Run", "Source", "Table", "Text", "Data", "Records", "Profiles", "Editor", "Find", "Song", "Store",
               "Project", "Build", "Calendar", "Contacts", "Develop", "Slide", "Play", "Mark", "Sort", "History",
               "Bookmarks", "Product", "Chart", "Object"]
MENU_ITEMS = ["New Window", "New Tab", "Open\u2026", "Open Recent", "Close Window", "Save", "Save As\u2026",
              "Duplicate", "Rename\u2026", "Move To", "Export as PDF\u2026", "Page Setup\u2026", "Print\u2026", "Undo",
              "Redo", "Cut", "Copy", "Paste", "Select All", "Find", "Show Sidebar", "Enter Full Screen", "Zoom In",
              "Zoom Out", "Actual Size", "Minimize", "Bring All to Front", "Show Toolbar", "Customize Toolbar\u2026",
              "Show Tab Bar", "Sort By", "Clean Up", "Import", "Share", "Revert To", "Show All Tabs", "Get Info"]
SUBMENUS = {"Open Recent", "Move To", "Sort By", "Import", "Share", "Revert To", "Find"}
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
STATUS_WORDS = ["US", "EN", "DE", "Sync", "Focus", "Away", "VPN", "Dev", "Live", "Beta", "Rec"]


def clock(rng):
    h, m = rng.randint(1, 12), rng.randint(0, 59)
    return rng.choice(["%s %d:%02d" % (rng.choice(DAYS), h, m), "%s %d:%02d" % (rng.choice(DAYS), h + 11, m),
                       "%d:%02d %s" % (h, m, rng.choice(["AM", "PM"])),
                       "%s %d %s %d:%02d" % (rng.choice(DAYS), rng.randint(1, 28),
                                             rng.choice(["Jan", "Mar", "Jun", "Sep", "Nov"]), h, m)])


def menus(s):
    """A menu bar across the top, the desktop under it, sometimes a window
    and an open menu."""
    rng = s.rng
    fam = pick_family(rng)
    fs = rng.choice([12, 13, 13, 13, 14])
    reg, bold = s.font(fam, fs), s.font(fam, fs, bold=True)
    bar_h = rng.choice([22, 23, 24])
    light = s.theme == "light"
    bar = rng.choice([(236, 236, 238), (246, 246, 246), (226, 228, 232), (250, 250, 250)] if light else
                     [(40, 40, 42), (30, 30, 32), (52, 52, 56), (24, 24, 26)])
    ink = rng.choice([(20, 20, 20), (30, 30, 30), (0, 0, 0)] if light else [(235, 235, 235), (245, 245, 245)])
    desktop(s, bar_h)
    under = rng.random()
    if under < 0.6:
        wfam = pick_family(rng) if rng.random() < 0.5 else fam
        wfs = rng.randint(11, 14)
        wch = metrics(wfs)[0]
        wx, wy = rng.choice([0, 20, 60, 140, 260]), bar_h + rng.choice([10, 30, 60, 100])
        ww, wh = rng.randint(600, 1300), rng.randint(360, 900)
        window(s, wx, wy, ww, wh, s.font(wfam, wfs), s.font(wfam, wfs, bold=True), wch,
               ["paragraph", "labels", "links", "buttons", "form"])
    s.rect(0, 0, s.W, bar_h, fill=bar)
    if rng.random() < 0.5:
        s.hline(0, bar_h - 1.0 / s.scale, s.W, shifted(bar, -18 if light else 18))

    def gap():
        return rng.choice([16, 17, 18, 19, 20, 21, 22, 23, 24])
    uniform = gap() if rng.random() < 0.5 else None
    # The status items from the right end: words and drawn icons.
    items = [("text", "%d%%" % rng.randint(1, 100)), ("text", clock(rng))]
    for _ in range(rng.randint(0, 3)):
        items.insert(rng.randrange(len(items)), ("text", rng.choice(STATUS_WORDS)) if rng.random() < 0.5 else
                     ("icon", rng.choice(["magnifier", "gear", "disc", "ring", "chevron", "cross"])))
    x = s.W - rng.choice([10, 12, 16])
    for what, value in reversed(items):
        if what == "text":
            x -= reg.width(value)
            s.label(x, bar_h / 2, value, reg, color=ink, kind="status", h=bar_h)
        else:
            size = rng.choice([14, 15, 16])
            x -= size
            icon(s, value, x, (bar_h - size) / 2, size, ink, stroke=rng.choice([1.5, 2.0]))
        x -= uniform or gap()
    status_left = x
    # The titles from the left: a drawn mark sometimes, the application's
    # title in bold, then the menus.
    x = rng.choice([14, 20, 38, 46])
    if x >= 38 and rng.random() < 0.7:
        icon(s, rng.choice(["disc", "ring", "gear"]), 14, (bar_h - 16) / 2, 16, ink)
    titles = [rng.choice(APP_NAMES)]
    middle = rng.sample(MENU_TITLES, rng.randint(1, 6))
    titles += (["File", "Edit", "View"] if rng.random() < 0.8 else ["File", "Edit"]) + middle + ["Window", "Help"]
    open_i = rng.randrange(1, len(titles)) if rng.random() < 0.4 else None
    drawn = []
    for i, t in enumerate(titles):
        f = bold if i == 0 else reg
        if x + f.width(t) > status_left - 40:
            break
        color = ink
        if i == open_i:
            fill, color = rng.choice([rng.choice(ACCENTS[:4]), ((200, 200, 204) if light else (80, 80, 86), ink)])
            s.rect(x - 8, 2, f.width(t) + 16, bar_h - 4, fill=fill, radius=4)
        ink_box = s.text(x, bar_h / 2, t, f, color, anchor="lm")
        s.target(t, "menu", [ink_box[0], 0, ink_box[2], bar_h], ink=ink_box)
        drawn.append((i, x))
        x += f.width(t) + (uniform or gap())
    opened = [dx for i, dx in drawn if i == open_i]
    if opened:
        open_menu(s, opened[0] - 8, bar_h, fam, fs, light)


def open_menu(s, x, top, fam, fs, light):
    """A menu open under its title: rows, separators, one row highlighted,
    some dimmed, submenus marked by a chevron; hides the targets under it."""
    rng = s.rng
    f = s.font(fam, fs)
    rows = rng.sample(MENU_ITEMS, rng.randint(4, 12))
    row_h = rng.choice([20, 22, 24])
    w = max(180.0, max(f.width(r) for r in rows) + 60)
    seps = {i for i in range(1, len(rows)) if rng.random() < 0.25}
    h = 10 + len(rows) * row_h + 10 * len(seps)
    x = min(x, s.W - w - 4)
    if top + h > s.H - 8:
        return
    panel = (246, 246, 248) if light else (44, 44, 48)
    forget_under(s, [x, top, w, h])
    s.rect(x, top, w, h, fill=panel, radius=6)
    s.rect(x, top, w, h, outline=(196, 196, 200) if light else (80, 80, 86), width_pt=1.0 / s.scale, radius=6)
    text = (20, 20, 20) if light else (235, 235, 235)
    dim = (128, 128, 132) if light else (140, 140, 146)
    lit = rng.randrange(len(rows))
    y = top + 5
    for i, r in enumerate(rows):
        if i in seps:
            s.hline(x + 10, y + 5, w - 20, (216, 216, 220) if light else (70, 70, 76))
            y += 10
        color = dim if rng.random() < 0.15 and i != lit else text
        if i == lit:
            fill, color = rng.choice(ACCENTS[:4])
            s.rect(x + 5, y, w - 10, row_h, fill=fill, radius=4)
        ink = s.text(x + 20, y + row_h / 2, r, f, color, anchor="lm")
        if r in SUBMENUS:
            icon(s, "chevron-right", x + w - 22, y + row_h / 2 - 6, 12, color, stroke=1.5)
        s.target(r, "row", [x + 5, y, w - 10, row_h], ink=ink)
        y += row_h


# Tables.

PLACES = ["Reykjavik", "Lisbon", "Oslo", "Tallinn", "Porto", "Bergen", "Valletta", "Galway", "Turku", "Ghent",
          "Antwerp", "Trieste", "Dundee", "Aarhus", "Ljubljana", "Bruges", "Leipzig", "Bremen"]
PEOPLE = ["Anna Berg", "Tom Ito", "Lena Holm", "Omar Haddad", "Mia Chen", "Jonas Falk", "Sara Novak",
          "Ravi Mehta", "Ines Costa", "Paul Weber", "Eva Lund", "Kim Park", "Noor Aziz", "Leo Marsh"]
STATES = ["Done", "Pending", "In review", "Failed", "Shared", "Draft", "Sent", "Active", "Paused", "Archived"]
FILE_KINDS = ["Folder", "PDF Document", "Spreadsheet", "Image", "Movie", "Text", "Archive", "Presentation"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
# Column types: header labels, alignment.
COLUMNS = {
    "name": (["Name", "Title", "Subject", "City", "Project", "Document"], "left"),
    "count": (["Count", "Items", "Views", "Messages", "Orders"], "right"),
    "size": (["Size"], "right"),
    "amount": (["Amount", "Total", "Price", "Balance"], "right"),
    "date": (["Created", "Modified", "Date", "Due", "Added"], "left"),
    "time": (["Time", "Start", "Duration"], "right"),
    "percent": (["Progress", "Share", "Done"], "right"),
    "status": (["Status", "State"], "left"),
    "person": (["Owner", "Assignee", "Author", "From"], "left"),
    "kind": (["Kind", "Type", "Format"], "left"),
}


def cell_value(s, kind):
    rng = s.rng
    if kind == "name":
        return rng.choice(PLACES) if rng.random() < 0.4 else s.title(1, 3)
    if kind == "count":
        return "{:,}".format(rng.choice([rng.randint(1, 999), rng.randint(1000, 99999)]))
    if kind == "size":
        return rng.choice(["%.1f MB" % rng.uniform(0.1, 999), "%d KB" % rng.randint(2, 999),
                           "%.2f GB" % rng.uniform(1, 20)])
    if kind == "amount":
        return "${:,.2f}".format(rng.uniform(1, 99999))
    if kind == "date":
        m, d = rng.randint(1, 12), rng.randint(1, 28)
        return rng.choice(["2024-%02d-%02d" % (m, d), "%s %d, 2024" % (MONTHS[m - 1], d), "Today", "Yesterday",
                           "%d/%d/24" % (m, d)])
    if kind == "time":
        h, m = rng.randint(0, 23), rng.randint(0, 59)
        return rng.choice(["%d:%02d" % (h, m), "%d:%02d %s" % (h % 12 + 1, m, rng.choice(["AM", "PM"])),
                           "%d:%02d:%02d" % (rng.randint(0, 2), m, rng.randint(0, 59))])
    if kind == "percent":
        return "%d%%" % rng.randint(0, 100)
    if kind == "status":
        return rng.choice(STATES)
    if kind == "person":
        return rng.choice(PEOPLE)
    return rng.choice(FILE_KINDS)


def tables(s):
    """One or two tables filling a window's content, under a title bar and
    a toolbar at times, beside a sidebar at times."""
    rng = s.rng
    fam = pick_family(rng)
    fs = rng.choice([11, 12, 13, 13, 14])
    reg, bold = s.font(fam, fs), s.font(fam, fs, bold=True)
    ch, _ = metrics(fs)
    top = 0.0
    if rng.random() < 0.6:
        top = s.titlebar(s.W, bold, max(28, round(fs * 2)))
    if rng.random() < 0.5:
        tb_h = ch + 16
        s.rect(0, top, s.W, tb_h, fill=s.p["toolbar"])
        s.hline(0, top + tb_h - 1.0 / s.scale, s.W, s.p["rule"])
        s.button_row(12, top + 8, s.W - 24, reg, ch, rng.choice(["bordered", "shaded", "faint"]),
                     rng.choice([6, 8, 12]), bg=s.p["toolbar"])
        top += tb_h
    bottom = s.H
    if rng.random() < 0.4:
        bottom = s.status_bar(s.font(fam, max(10, fs - 2)), max(22, round(fs * 1.8)))
    x0 = 0.0
    if s.W >= 900 and rng.random() < 0.4:
        side_w = rng.choice([180, 200, 220])
        s.rect(0, top, side_w, bottom - top, fill=s.p["sidebar"])
        s.vline(side_w - 1.0 / s.scale, top, bottom - top, s.p["rule"])
        s.source_list(0, top, bottom, side_w, reg, s.font(fam, max(10, fs - 2), bold=True), metrics(fs)[1],
                      rng.randrange(1, 6), "inset", fill=rng.choice(ACCENTS) if rng.random() < 0.5 else None)
        x0 = side_w
    margin = rng.choice([0, 0, 16, 24])
    y = top + margin
    while y + 5 * fs * 2 < bottom - margin:
        if margin and rng.random() < 0.5:
            head = s.font(fam, fs + 3, bold=True)
            text = s.fitting(lambda: s.title(1, 3), head, s.W - x0 - 2 * margin)
            if text:
                s.label(x0 + margin, y + head.pt * 0.65, text, head, kind="heading")
                y += head.pt * 1.3 + 8
        y = grid_table(s, x0 + margin, y, s.W - x0 - 2 * margin, bottom - margin, fam, fs) + rng.choice([20, 28])


def grid_table(s, x, y, max_w, bottom, fam, fs):
    """A table at (x, y) at most max_w wide, ending above bottom; answers
    the y below it."""
    rng = s.rng
    reg, bold = s.font(fam, fs), s.font(fam, fs, bold=True)
    mono = s.font(rng.choice(MONO_FAMILIES), fs) if rng.random() < 0.4 else reg
    pad = rng.choice([8, 9, 10])
    rh = round(fs * rng.choice([1.6, 1.75, 1.9])) + 2
    head_h = rh + rng.choice([0, 0, 2, 4])
    n_rows = min(rng.randint(3, 16), int((bottom - y - head_h) // rh))
    if n_rows < 2:
        return bottom
    types = ["name"] + rng.sample([k for k in COLUMNS if k != "name"], rng.randint(2, 7))
    columns, used, headers = [], 0.0, set()
    for kind in types:
        header = rng.choice([h for h in COLUMNS[kind][0] if h not in headers] or ["Notes"])
        face = mono if kind == "amount" else reg
        values = [cell_value(s, kind) for _ in range(n_rows)]
        w = max([bold.width(header)] + [face.width(v) for v in values]) + 2 * pad + rng.choice([0, 0, 8, 16, 30, 60])
        w = round(w)
        if used + w > max_w:
            break
        headers.add(header)
        columns.append({"kind": kind, "header": header, "values": values, "w": w, "face": face,
                        "align": COLUMNS[kind][1]})
        used += w
    if len(columns) < 2:
        return y + head_h + n_rows * rh
    if rng.random() < 0.5:
        columns[-1]["w"] += max_w - used
    total = sum(c["w"] for c in columns)
    bg = s.p["window"]
    light = s.theme == "light"
    sign = -1 if light else 1
    style = rng.choice(["grid", "grid", "rows"])
    faint = rng.random() < 0.6
    delta = rng.randint(15, 20) if faint else rng.randint(35, 60)
    head_fill = shifted(bg, sign * rng.choice([10, 14, 19, 24]))
    if rng.random() < 0.3:
        head_fill = head_fill[:2] + (min(255, head_fill[2] + 2),)
    head_rule = shifted(head_fill, sign * delta)
    body_rule = shifted(bg, sign * delta)
    stripes = rng.random() < 0.3
    stripe = shifted(bg, sign * 6)
    selected = set(rng.sample(range(n_rows), rng.choice([0, 1, 1, 1, 2])))
    if rng.random() < 0.65:
        sel_fill, on_sel = rng.choice(ACCENTS)
    else:
        sel_fill, on_sel = s.p["inactive"], s.p["text"]
    sel_rules = rng.choice(["none", "faint"])
    sel_rule = shifted(sel_fill, (1 if luminance(sel_fill) < 0.3 else -1) * rng.randint(15, 20))
    px = 1.0 / s.scale
    # Fills.
    s.rect(x, y, total, head_h, fill=head_fill)
    rows_y = [y + head_h + i * rh for i in range(n_rows)]
    for i, ry in enumerate(rows_y):
        if i in selected:
            s.rect(x, ry, total, rh, fill=sel_fill)
        elif stripes and i % 2:
            s.rect(x, ry, total, rh, fill=stripe)
    # Rules: under the header and every row; after every cell in a grid.
    s.hline(x, y + head_h - px, total, head_rule if style == "grid" else body_rule)
    for i, ry in enumerate(rows_y):
        if i in selected and sel_rules == "none":
            continue
        s.hline(x, ry + rh - px, total, sel_rule if i in selected else body_rule)
    cx = x
    head_separators = style == "rows" and rng.random() < 0.5
    for c in columns:
        cx += c["w"]
        if style == "grid":
            s.vline(cx - px, y, head_h - px, head_rule)
            for i, ry in enumerate(rows_y):
                if i in selected:
                    if sel_rules == "faint":
                        s.vline(cx - px, ry, rh - px, sel_rule)
                else:
                    s.vline(cx - px, ry, rh - px, body_rule)
        elif head_separators and c is not columns[-1]:
            s.vline(cx - px, y + 4, head_h - 8, head_rule)
    # Text.
    cx = x
    for c in columns:
        for i, (text, f, ty, h, kind) in enumerate(
                [(c["header"], bold, y, head_h, "header")] +
                [(v, c["face"], ry, rh, "cell") for v, ry in zip(c["values"], rows_y)]):
            color = on_sel if kind == "cell" and i - 1 in selected else s.p["text"]
            if c["align"] == "right":
                ink = s.text(cx + c["w"] - pad - px, ty + h / 2, text, f, color, anchor="rm")
            else:
                ink = s.text(cx + pad, ty + h / 2, text, f, color, anchor="lm")
            s.target(text, kind, [ink[0], ty + 1, ink[2], h - 2], ink=ink)
        cx += c["w"]
    return y + head_h + n_rows * rh


# Toolbars.

TOOL_LABELS = ["Add", "Resize", "Configure", "Clear", "Reject", "Find", "New", "Delete", "Share", "Upload",
               "Back", "Forward", "Settings", "Search", "Reply", "Archive", "Move", "Tag", "Flag", "Export",
               "Print", "Sidebar", "Inspect", "Filter", "Sort", "Group", "Refresh", "Close", "Compose", "Junk"]
# The icon a label goes with most often; any icon now and then.
LABEL_ICON = {"Add": "plus", "New": "plus", "Compose": "plus", "Resize": "magnifier", "Find": "magnifier",
              "Search": "magnifier", "Inspect": "magnifier", "Configure": "gear", "Settings": "gear",
              "Clear": "cross", "Close": "cross", "Reject": "cross", "Delete": "trash", "Junk": "trash",
              "Archive": "trash", "Share": "upload", "Upload": "upload", "Export": "upload", "Back": "back",
              "Forward": "arrow", "Reply": "back", "Move": "arrow", "Sort": "chevron", "Group": "chevron",
              "Filter": "chevron", "Tag": "disc", "Flag": "disc", "Refresh": "ring", "Sidebar": "ring",
              "Print": "ring"}
POPUP_ROWS = [("Check for updates:", "Every hour"), ("Show:", "All Mailboxes"), ("Sort by:", "Date Added"),
              ("Remove items:", "After 30 days"), ("Quality:", "Medium"), ("Refresh:", "Every day"),
              ("Group by:", "Kind"), ("Period:", "Last 30 days"), ("Language:", "Automatic"),
              ("Default view:", "As List"), ("Start week on:", "Monday"), ("Sync:", "Never")]
ARROW_BUTTONS = ["Book Room", "Continue", "Next Step", "Send Now", "Go to Page", "Open Map", "Sign In",
                 "Get Started", "View Order", "Join Call"]


def tool_item(s, x, cy, label, glyph, f, style, color, text_color, size=16.0, offset=22.0):
    """An icon and its label as one item, from x, centred on cy: the label
    beside the icon (starting `offset` points after its left edge) or under
    it. Answers the item's width."""
    if style == "beside":
        icon(s, glyph, x, cy - size / 2, size, color)
        ink = s.text(x + offset, cy, label, f, text_color, anchor="lm")
        w = offset + f.width(label)
        h = max(size, f.pt * 1.3) + 4
        s.target(label, "tool", [x, cy - h / 2, w, h], ink=ink)
        return w
    lw = f.width(label)
    w = max(lw, size)
    h = size + 3 + f.pt * 1.25
    top = cy - h / 2
    icon(s, glyph, x + (w - size) / 2, top, size, color)
    ink = s.text(x + (w - lw) / 2, top + size + 3 + f.pt * 0.625, label, f, text_color, anchor="lm")
    s.target(label, "tool", [x, top, w, h], ink=ink)
    return w


def toolbar_height(f, style):
    return (max(28.0, f.pt * 1.3) + 12) if style == "beside" else (16 + 3 + f.pt * 1.25 + 14)


def toolbar(s, x, y, w, f, style, bar_fill, start=0.0, end=None, gap_range=(16, 24), count=None):
    """A bar from (x, y) w wide, its tool items from `start` to `end` points
    into it, with icons alone now and then; answers its height."""
    rng = s.rng
    h = toolbar_height(f, style)
    end = w if end is None else end
    s.rect(x, y, w, h, fill=bar_fill)
    s.hline(x, y + h - 1.0 / s.scale, w, s.p["rule"])
    color = icon_grey(s) if rng.random() < 0.85 else s.p["accent"]
    uniform = rng.randint(*gap_range) if rng.random() < 0.5 else None
    cx = x + start + rng.choice([10, 12, 16])
    labels = rng.sample(TOOL_LABELS, count or rng.randint(4, 10))
    hover = rng.randrange(len(labels)) if rng.random() < 0.3 else None
    for i, label in enumerate(labels):
        if rng.random() < 0.15:
            if cx + 16 > x + end - 12:
                break
            icon(s, rng.choice(ICONS), cx, y + h / 2 - 8, 16, color)
            cx += 16 + (uniform or rng.randint(*gap_range))
        glyph = LABEL_ICON.get(label, "ring") if rng.random() < 0.7 else rng.choice(ICONS)
        lw = (22 + f.width(label)) if style == "beside" else max(16.0, f.width(label))
        if cx + lw > x + end - 12:
            break
        if i == hover:
            s.rect(cx - 5, y + 3, lw + 10, h - 6, fill=shifted(bar_fill, -14 if s.theme == "light" else 14),
                   radius=5)
        cx += tool_item(s, cx, y + h / 2, label, glyph, f, style, color, s.p["text"])
        cx += uniform or rng.randint(*gap_range)
    return h


def chevron_popup(s, x, cy, label, value, f):
    """A label and its pop-up value followed by a drawn chevron, without a
    border."""
    rng = s.rng
    s.label(x, cy, label, f)
    # The value stands plainly farther from its label than a word space.
    vx = x + f.width(label) + rng.choice([12, 16, 20])
    ink = s.text(vx, cy, value, f, s.p["text"], anchor="lm")
    size = rng.choice([10, 12])
    cx = vx + f.width(value) + rng.choice([4, 6, 8])
    icon(s, "chevron", cx, cy - size / 2, size, s.p["text"], stroke=rng.choice([1.5, 2.0]))
    h = f.pt * 1.3 + 4
    s.target(value, "popup", [vx - 4, cy - h / 2, cx + size + 8 - vx, h], ink=ink)


def arrow_button(s, x, y, text, f, h, filled):
    """A button whose title follows an arrow icon; answers its width."""
    rng = s.rng
    pad, size = 12, round(h * 0.55)
    w = pad + size + 6 + f.width(text) + pad
    if filled:
        fill, color = rng.choice(ACCENTS[:4])
        s.rect(x, y, w, h, fill=fill, radius=rng.choice([4, 6, h / 2]))
    else:
        s.rect(x, y, w, h, fill=s.p["button"], outline=s.p["border"], width_pt=1.0 / s.scale, radius=6)
        color = s.p["text"]
    icon(s, rng.choice(["arrow", "arrow", "back", "upload"]), x + pad, y + (h - size) / 2, size, color)
    ink = s.text(x + pad + size + 6, y + h / 2, text, f, color, anchor="lm")
    s.target(text, "button", [x, y, w, h], bordered=True, ink=ink)
    return w


def toolbars(s):
    """A window's toolbar of tool items; under it a pane's bar, pop-up
    values, arrow buttons, content, and a bottom bar of small items."""
    rng = s.rng
    fam = pick_family(rng)
    fs = rng.choice([11, 12, 12, 13])
    f = s.font(fam, fs)
    ch, rh = metrics(fs)
    style = rng.choice(["beside", "beside", "above"])
    h = toolbar_height(f, style)
    unified = rng.random() < 0.4
    top = 0.0
    if not unified and rng.random() < 0.7:
        top = s.titlebar(s.W, s.font(fam, 13, bold=True), 28)
    bar_fill = s.p["toolbar"] if rng.random() < 0.6 else shifted(s.p["window"], -4 if s.theme == "light" else 6)
    search = s.W >= 700 and rng.random() < 0.5
    toolbar(s, 0, top, s.W, f, style, bar_fill, start=76.0 if unified else 0.0, end=s.W - (236 if search else 0))
    if unified:
        for i, color in enumerate([(255, 95, 87), (254, 188, 46), (40, 200, 64)]):
            s.circle(20 + 20 * i, top + h / 2, 6, fill=color)
    if search:
        s.field(s.W - 226, top + (h - ch) / 2, 210, "Search", f, ch, placeholder=True)
    top += h
    bottom = s.H
    if rng.random() < 0.5:
        bh = 28
        bottom = s.H - bh
        s.rect(0, bottom, s.W, bh, fill=s.p["statusbar"])
        s.hline(0, bottom, s.W, s.p["rule"])
        bx = 10.0
        for glyph in rng.sample(["plus", "cross", "gear", "chevron"], rng.randint(1, 3)):
            icon(s, glyph, bx, bottom + (bh - 14) / 2, 14, icon_grey(s), stroke=rng.choice([1.5, 2.0]))
            bx += 14 + rng.choice([10, 12, 16])
        small = s.font(fam, max(10, fs - 1))
        s.label(bx + 12, bottom + bh / 2, "%d items" % rng.randint(2, 500), small, color=s.p["secondary"],
                kind="status", h=bh - 4)
    x0 = 0.0
    if s.W >= 800 and rng.random() < 0.4:
        x0 = rng.choice([180, 200, 220])
        s.rect(0, top, x0, bottom - top, fill=s.p["sidebar"])
        s.vline(x0 - 1.0 / s.scale, top, bottom - top, s.p["rule"])
        s.source_list(0, top, bottom, x0, f, s.font(fam, max(10, fs - 2), bold=True), rh,
                      rng.randrange(1, 6), "inset", fill=rng.choice(ACCENTS) if rng.random() < 0.5 else None,
                      icons=rng.choice([None, "folder", "disc"]))
    # Panes down the content, most under a bar of items of their own.
    cx0, cx1 = x0 + 24, s.W - 24
    blocks = ["popups", "arrows", "paragraph", "labels", "buttons", "form"]
    order = rng.sample(blocks, len(blocks))
    y = top
    while y < bottom - 3 * ch and cx1 - cx0 > 200:
        if rng.random() < 0.6:
            pf = s.font(fam, rng.choice([max(10, fs - 1), fs]))
            pstyle = "beside" if rng.random() < 0.8 else "above"
            if y + toolbar_height(pf, pstyle) + 3 * ch > bottom:
                break
            y += toolbar(s, x0, y, s.W - x0, pf, pstyle,
                         shifted(s.p["window"], rng.choice([0, 4, 8, 12]) * (-1 if s.theme == "light" else 1)),
                         count=rng.randint(2, 8))
        y += 16
        for _ in range(rng.randint(1, 2)):
            if y > bottom - 3 * ch:
                break
            block = order.pop() if order else rng.choice(blocks)
            if block == "popups":
                for _ in range(rng.randint(1, 4)):
                    if y + ch > bottom - 8:
                        break
                    label, value = rng.choice(POPUP_ROWS)
                    if f.width(label + value) + 60 < cx1 - cx0:
                        chevron_popup(s, cx0, y + ch / 2, label, value, f)
                    y += ch + 6
            elif block == "arrows":
                bx = cx0
                for text in rng.sample(ARROW_BUTTONS, rng.randint(1, 3)):
                    if bx + 30 + round(ch * 0.55) + f.width(text) > cx1:
                        break
                    bx += arrow_button(s, bx, y, text, f, ch, rng.random() < 0.5) + rng.choice([12, 16, 20])
                y += ch
            else:
                y = app.content_block(s, block, cx0, y, cx1 - cx0, bottom - 8, f, ch)
            y += rng.choice([16, 20, 28])


# Gradient fills.

LIGHT_GRADIENTS = [((235, 235, 240), (215, 215, 222)), ((250, 250, 252), (228, 228, 234)),
                   ((245, 245, 245), (208, 208, 214)), ((240, 242, 246), (222, 226, 232))]
DARK_GRADIENTS = [((60, 60, 68), (40, 40, 46)), ((72, 72, 78), (50, 50, 56)), ((54, 56, 62), (34, 36, 40))]
ACCENT_GRADIENTS = [((70, 140, 240), (20, 90, 210)), ((90, 170, 110), (40, 130, 70)),
                    ((150, 110, 230), (100, 70, 200)), ((230, 90, 80), (190, 50, 45))]
PHRASES = ["Clear History", "Mark as Read", "Save Draft", "Add to Queue", "Show All", "Move to Folder",
           "Export All", "Check Now", "Sign Out", "Send Later", "New Message", "Select None", "Import Photos",
           "Reset to Defaults", "Open in Tab", "Add Account", "Get Info", "Show Details", "Reply All",
           "Empty Bin", "Keep Both", "Not Now", "Learn More", "Apply Filter", "Save", "Done", "Cancel", "Edit"]


def gradient_button(s, x, y, text, f, h, accent, radius):
    """A button filled with a vertical gradient, outlined unless it is an
    accent; answers its width."""
    rng = s.rng
    w = f.width(text) + 2 * rng.choice([10, 12, 14])
    if accent:
        top, bottom = rng.choice(ACCENT_GRADIENTS)
        gradient(s, x, y, w, h, top, bottom, radius)
        color = (255, 255, 255)
    elif s.theme == "light":
        gradient(s, x, y, w, h, (252, 252, 252), rng.choice([(228, 228, 232), (236, 236, 240)]), radius,
                 outline=rng.choice([(168, 168, 174), (184, 184, 190)]))
        color = s.p["text"]
    else:
        gradient(s, x, y, w, h, (88, 88, 94), (64, 64, 70), radius, outline=(24, 24, 28))
        color = s.p["text"]
    ink = s.text(x + w / 2, y + h / 2, text, f, color, anchor="mm")
    s.target(text, "button", [x, y, w, h], bordered=True, ink=ink)
    return w


def gradient_buttons(s, x, y, room, f, h, gap):
    rng = s.rng
    radius = rng.choice([4, 5, 6, h / 2])
    accent = rng.randrange(4) if rng.random() < 0.5 else -1
    cx = x
    for i, text in enumerate(rng.sample(PHRASES, rng.randint(1, 5))):
        if cx + f.width(text) + 28 > x + room:
            break
        cx += gradient_button(s, cx, y, text, f, h, i == accent, radius) + gap
    return cx - x


def gradients(s):
    """A window whose bars, bands and buttons are gradients: a title bar
    and toolbar, a sidebar's section bands, sections of the content each
    under a band, a bottom bar."""
    rng = s.rng
    fam = pick_family(rng, bold_needed=True)
    fs = rng.choice([11, 12, 13, 13, 14])
    reg, bold = s.font(fam, fs), s.font(fam, fs, bold=True)
    ch, rh = metrics(fs)
    grads = LIGHT_GRADIENTS if s.theme == "light" else DARK_GRADIENTS
    bar = rng.choice(grads)
    top = 0.0
    if rng.random() < 0.6:
        gradient(s, 0, 0, s.W, 28, bar[0], shifted(bar[0], -6 if s.theme == "light" else -4))
        for i, color in enumerate([(255, 95, 87), (254, 188, 46), (40, 200, 64)]):
            s.circle(20 + 20 * i, 14, 6, fill=color)
        text = s.fitting(lambda: s.title(1, 3), bold, s.W - 200)
        if text:
            s.label((s.W - bold.width(text)) / 2, 14, text, bold)
        top = 28.0
        bar = (shifted(bar[0], -6 if s.theme == "light" else -4), bar[1])
    tb_h = ch + rng.choice([14, 18, 22])
    gradient(s, 0, top, s.W, tb_h, bar[0], bar[1])
    s.hline(0, top + tb_h - 1.0 / s.scale, s.W, shifted(bar[1], -30 if s.theme == "light" else -20))
    x = 12.0
    if rng.random() < 0.4:
        text = s.fitting(lambda: s.title(1, 2), bold, 200)
        if text:
            ink = s.label(x, top + tb_h / 2, text, bold, kind="heading")
            x = ink[0] + ink[2] + 24
    room = s.W - x - 12
    if rng.random() < 0.4 and room > 300:
        status = rng.choice(["Updated just now", "12 unread", "Synced 2 minutes ago", "3 selected", "Offline"])
        s.label(s.W - 12 - reg.width(status), top + tb_h / 2, status, reg, color=s.p["secondary"], kind="status")
        room -= reg.width(status) + 24
    gradient_buttons(s, x, top + (tb_h - ch) / 2, room, reg, ch, rng.choice([6, 8, 12]))
    top += tb_h
    bottom = s.H
    if rng.random() < 0.5:
        bh = ch + 10
        bottom = s.H - bh
        gradient(s, 0, bottom, s.W, bh, bar[0], bar[1])
        s.hline(0, bottom, s.W, shifted(bar[1], -30 if s.theme == "light" else -20))
        small = s.font(fam, max(10, fs - 1))
        text = rng.choice(["%d items" % rng.randint(2, 900), "%d messages" % rng.randint(2, 90), "Ready"])
        ink = s.label(12, bottom + bh / 2, text, small, color=s.p["text"], kind="status", h=bh - 4)
        gradient_buttons(s, ink[0] + ink[2] + 30, bottom + 4, s.W * 0.6, small, bh - 8, 8)
    x0 = 0.0
    band_h = bold.pt * 1.3 + rng.choice([6, 8, 10])
    if s.W >= 640 and rng.random() < 0.6:
        x0 = float(rng.choice([180, 200, 240]))
        s.rect(0, top, x0, bottom - top, fill=s.p["sidebar"])
        s.vline(x0 - 1.0 / s.scale, top, bottom - top, s.p["rule"])
        band = rng.choice(grads)
        y = top
        n, selected = 0, rng.randrange(1, 6)
        fill = rng.choice(ACCENTS) if rng.random() < 0.5 else None
        while y + band_h + rh < bottom:
            gradient(s, 0, y, x0 - 1.0 / s.scale, band_h, band[0], band[1])
            text = s.fitting(lambda: s.title(1, 2), bold, x0 - 24)
            if text:
                s.label(12, y + band_h / 2, text, bold, kind="heading", h=band_h - 2)
            y += band_h + 4
            for _ in range(rng.randint(2, 5)):
                if y + rh > bottom:
                    break
                text = s.fitting(lambda: s.title(1, 2), reg, x0 - 32)
                color = s.p["text"]
                if n == selected:
                    fc, color = fill or (s.p["selection"], s.p["text"])
                    s.rect(6, y, x0 - 12, rh, fill=fc, radius=4)
                if text:
                    ink = s.text(16, y + rh / 2, text, reg, color, anchor="lm")
                    s.target(text, "row", [6, y, x0 - 12, rh], ink=ink)
                y += rh
                n += 1
            y += 6
    # Sections of the content, each under a band across it.
    y = top
    cx0, cx1 = x0 + 20, s.W - 20
    band = rng.choice(grads)
    inset = rng.random() < 0.5
    while y + band_h + 3 * ch < bottom:
        bx, bw = (x0 + 12, s.W - x0 - 24) if inset else (x0, s.W - x0)
        y += 12 if inset else 0
        gradient(s, bx, y, bw, band_h, band[0], band[1], radius=4 if inset else 0)
        text = s.fitting(lambda: s.title(1, 4), bold, bw - 24)
        if text:
            s.label(bx + 10, y + band_h / 2, text, bold, kind="heading", h=band_h - 2)
        y += band_h + 12
        y = s.paragraph(cx0, y, min(cx1 - cx0, 720), min(bottom - ch - 24, y + rng.choice([1, 2, 3]) * fs * 1.6), reg)
        y += 10
        if y + ch < bottom - 8:
            gradient_buttons(s, cx0, y, cx1 - cx0, reg, ch, rng.choice([8, 12, 16]))
        y += ch + 16


# Capital headings.

CAPS = ["STARRED", "SURVEYS", "TEMPLATES", "TICKETS", "INBOX", "RECENT FILES", "TAGS", "DEVICES", "REPORTS",
        "FAVORITES", "LOCATIONS", "SHARED", "LIBRARY", "PLAYLISTS", "PROJECTS", "ARCHIVE", "DRAFTS", "CONTACTS",
        "ACCOUNTS", "SMART FOLDERS", "TODAY", "THIS WEEK", "DETAILS", "GENERAL", "APPEARANCE", "NETWORK",
        "RECENT", "PINNED", "TEAMS", "CHANNELS", "DIRECT MESSAGES", "BOOKMARKS", "HISTORY", "MEMBERS",
        "CALENDARS", "REMINDERS", "UPLOADS", "SCHEDULED", "WORKSPACES", "QUICK ACCESS"]


def caps_heading(s, x, y, w, text, f, style, colors, tracking, indent):
    """A capital heading on a band (gradient or flat) or bare, from (x, y)
    w wide; answers the band's height."""
    rng = s.rng
    h = f.pt * 1.3 + rng.choice([6, 8, 10])
    if style == "gradient":
        gradient(s, x, y, w, h, colors[0], colors[1])
    elif style == "flat":
        s.rect(x, y, w, h, fill=colors[0])
    color = colors[2]
    ink = spaced(s, x + indent, y + h / 2, text, f, color, tracking)
    s.target(text, "heading", [ink[0], y + 1, ink[2], h - 2], ink=ink)
    return h


def caps_style(s):
    """A style of capital heading: gradient, flat or bare, its colours (the
    band's top and bottom, the text) and letter spacing."""
    rng = s.rng
    style = rng.choice(["gradient", "gradient", "flat", "bare"])
    light = s.theme == "light"
    if style == "gradient":
        top, bottom = rng.choice(LIGHT_GRADIENTS if light else DARK_GRADIENTS)
    else:
        top = bottom = shifted(s.p["sidebar"], rng.choice([-10, -16, -22]) if light else rng.choice([10, 16, 22]))
    text = rng.choice([(90, 90, 100), (70, 70, 76), (110, 110, 118)] if light else
                      [(200, 200, 210), (180, 180, 188), (220, 220, 226)])
    if style == "bare":
        text = s.p["secondary"]
    tracking = 0.0 if rng.random() < 0.6 else rng.choice([0.4, 0.6, 0.8, 1.0])
    return style, (top, bottom, text), tracking


def capitals(s):
    """Capital headings over a sidebar's sections, the content's sections
    and an inspector's values, with rows and values under them."""
    rng = s.rng
    fam = pick_family(rng, bold_needed=True)
    fs = rng.choice([11, 12, 13, 13, 14])
    reg = s.font(fam, fs)
    ch, rh = metrics(fs)
    caps = s.font(fam, rng.choice([10, 11, 11, 12, 13]), bold=True)
    top = 0.0
    if rng.random() < 0.5:
        top = s.titlebar(s.W, s.font(fam, 13, bold=True), 28)
    x0 = 0.0
    if s.W >= 560:
        x0 = float(rng.choice([180, 200, 220, 260]))
        s.rect(0, top, x0, s.H - top, fill=s.p["sidebar"])
        s.vline(x0 - 1.0 / s.scale, top, s.H - top, s.p["rule"])
        style, colors, tracking = caps_style(s)
        y = top + (0 if style != "bare" else 8)
        n, selected = 0, rng.randrange(1, 8)
        fill = rng.choice(ACCENTS) if rng.random() < 0.5 else None
        icons = rng.choice([None, "folder", "disc"])
        heads = rng.sample(CAPS, len(CAPS))
        while y + 2 * rh < s.H and heads:
            text = heads.pop()
            if spaced_width(text, caps, tracking) > x0 - 24:
                continue
            y += caps_heading(s, 0, y, x0 - 1.0 / s.scale, text, caps, style, colors, tracking, 12) + 4
            for _ in range(rng.randint(2, 5)):
                if y + rh > s.H - 4:
                    break
                tx = 16 + (22 if icons else 0)
                text = s.fitting(lambda: s.title(1, 2), reg, x0 - tx - 12)
                color = s.p["text"]
                if n == selected:
                    fc, color = fill or (s.p["selection"], s.p["text"])
                    s.rect(6, y, x0 - 12, rh, fill=fc, radius=4)
                if icons:
                    s.icon(icons, 16 + 7, y + rh / 2, 12, color if n == selected and fill else s.p["accent"])
                if text:
                    ink = s.text(tx, y + rh / 2, text, reg, color, anchor="lm")
                    s.target(text, "row", [6, y, x0 - 12, rh], ink=ink)
                y += rh
                n += 1
            y += 8
    right = s.W
    if s.W - x0 > 800 and rng.random() < 0.4:
        right = s.W - rng.choice([220, 260])
        s.rect(right, top, s.W - right, s.H - top, fill=s.p["sidebar"])
        s.vline(right, top, s.H - top, s.p["rule"])
        style, colors, tracking = caps_style(s)
        y = top + 12
        small = s.font(fam, max(10, fs - 1))
        while y + 4 * rh < s.H:
            text = rng.choice(CAPS)
            if spaced_width(text, caps, tracking) > s.W - right - 28:
                continue
            y += caps_heading(s, right + 1.0 / s.scale, y, s.W - right, text, caps, style, colors, tracking, 14) + 6
            for _ in range(rng.randint(1, 3)):
                value = s.fitting(lambda: s.words(1, 3).capitalize(), small, s.W - right - 28)
                if value:
                    s.label(right + 14, y + small.pt * 0.65, value, small, h=small.pt * 1.3)
                y += small.pt * 1.3 + 6
            y += 10
    style, colors, tracking = caps_style(s)
    y = top + 16
    cx0, cx1 = x0 + 24, right - 24
    if cx1 - cx0 < 200:
        return
    heads = rng.sample(CAPS, len(CAPS))
    while y + 3 * rh < s.H and heads:
        text = heads.pop()
        if style == "bare":
            y += caps_heading(s, cx0, y, cx1 - cx0, text, caps, style, colors, tracking, 0) + 4
        else:
            y += caps_heading(s, x0 + 1.0 / s.scale, y, right - x0 - 1.0 / s.scale, text, caps, style, colors,
                              tracking, 24) + 8
        what = rng.choice(["rows", "values", "paragraph"])
        if what == "rows":
            for _ in range(rng.randint(2, 5)):
                if y + rh > s.H - 8:
                    break
                text = s.fitting(lambda: s.title(1, 3), reg, cx1 - cx0 - 16)
                if text:
                    ink = s.text(cx0 + 8, y + rh / 2, text, reg, s.p["text"], anchor="lm")
                    s.target(text, "row", [cx0, y, cx1 - cx0, rh], ink=ink)
                s.hline(cx0, y + rh - 1.0 / s.scale, cx1 - cx0, s.p["rule"])
                y += rh
        elif what == "values":
            # Right-aligned labels, their values plainly farther off than a
            # word space.
            lw = max(reg.width(t + ":") for t in app.LABELS[:12]) + 10
            gap = rng.choice([12, 16, 20])
            for _ in range(rng.randint(2, 4)):
                if y + rh > s.H - 8:
                    break
                s.label(cx0 + lw, y + rh / 2, rng.choice(app.LABELS) + ":", reg, color=s.p["secondary"], anchor="rm")
                value = s.fitting(lambda: s.words(1, 3).capitalize(), reg, cx1 - cx0 - lw - gap - 12)
                if value:
                    s.label(cx0 + lw + gap, y + rh / 2, value, reg)
                y += rh
        else:
            y = s.paragraph(cx0, y, cx1 - cx0, min(s.H - 8, y + rng.choice([2, 3, 4]) * fs * 1.6), reg)
        y += rng.choice([14, 20, 28])


LAYOUTS = {"menus": menus, "tables": tables, "toolbars": toolbars, "gradients": gradients, "capitals": capitals}
# The share of each kind's screens that are full-sized (the rest are the
# size of a window).
FULL_SHARE = {"menus": 1.0, "tables": 0.5, "toolbars": 0.5, "gradients": 0.5, "capitals": 0.4}


def bar_screen(kind, seed, scale):
    """The screen of a kind and seed at a scale."""
    s = app.new_screen("a%s-%d-%dx" % (kind, seed, scale), kind, seed, scale,
                       size=screen_size(kind, seed, FULL_SHARE[kind]), set_name=KINDS[kind])
    LAYOUTS[kind](s)
    return s
