"""Figures as SVG text: a hydrograph, maps of grids and grouped bars.

Python 3 standard library only. Every figure is one self-contained SVG file
that a browser opens. The hydrograph's panels state their axis transform
in data attributes, so that the plotted values can be read back from the
pixel coordinates of its lines.
"""

import datetime
import math
from xml.sax.saxutils import escape

FONT = "font-family:DejaVu Sans,Arial,Helvetica,sans-serif"
# A perceptually uniform sequential scale, dark (low) to light (high).
VIRIDIS = ("#440154", "#482878", "#3e4989", "#31688e", "#26828e", "#1f9e89", "#35b779",
           "#6ece58", "#b5de2b", "#fde725")


class Svg:
    """The elements of one figure, written out as an SVG document."""

    def __init__(self, width, height, title, background="white"):
        self.width, self.height = width, height
        self.parts = ["<title>%s</title>" % escape(title)]
        if background:
            self.add('<rect width="%d" height="%d" fill="%s"/>' % (width, height, background))

    def add(self, element):
        self.parts.append(element)

    def text(self, x, y, content, size=12, anchor="start", extra=""):
        self.add('<text x="%.1f" y="%.1f" font-size="%g" text-anchor="%s"%s>%s</text>'
                 % (x, y, size, anchor, extra, escape(content)))

    def vertical_text(self, x, y, content, size=12):
        """A text read from bottom to top, centred on (x, y). The rotation is
        given about the origin after a translation: every SVG renderer knows
        that form, whereas the centre given to rotate() is dropped by some."""
        self.add('<text x="0" y="0" font-size="%g" text-anchor="middle" '
                 'transform="translate(%.1f %.1f) rotate(-90)">%s</text>'
                 % (size, x, y, escape(content)))

    def line(self, x1, y1, x2, y2, stroke="#000", width=1.0, extra=""):
        self.add('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="%g"%s/>'
                 % (x1, y1, x2, y2, stroke, width, extra))

    def rect(self, x, y, w, h, fill, extra=""):
        self.add('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"%s/>'
                 % (x, y, w, h, fill, extra))

    def run_line(self, x, y, run, anchor="start"):
        """The line under a figure's title that names the run it was drawn
        from (its folder, control file and period), so that the figures of two
        runs are told apart."""
        self.text(x, y, run, 12, anchor, ' fill="#333" data-run="1"')

    def save(self, path):
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                    'viewBox="0 0 %d %d" style="%s">\n' % (self.width, self.height, self.width,
                                                          self.height, FONT))
            f.write("\n".join(self.parts))
            f.write("\n</svg>\n")


def number(v):
    """A tick label: six significant digits, a thousands separator from 10,000."""
    if v == 0:
        return "0"
    if abs(v) >= 10000:
        return "{:,.0f}".format(v)
    return "%.6g" % v


def nice_step(span, count):
    """A step of 1, 2 or 5 times a power of ten giving about count intervals."""
    if span <= 0:
        return 1.0
    raw = span / count
    power = 10.0 ** math.floor(math.log10(raw))
    for m in (1.0, 2.0, 5.0, 10.0):
        if raw <= m * power:
            return m * power
    return 10.0 * power


def linear_ticks(lo, hi, count=5):
    step = nice_step(hi - lo, count)
    first = math.ceil(lo / step - 1e-9)
    return [k * step for k in range(int(first), int(math.floor(hi / step + 1e-9)) + 1)]


def log_ticks(lo, hi):
    """Ticks of a logarithmic axis from lo to hi (> 0): 1, 2 and 5 of every
    decade over up to three decades, the decades alone beyond."""
    marks = (1.0, 2.0, 5.0) if math.log10(hi / lo) <= 3.0 else (1.0,)
    ticks = []
    for e in range(int(math.floor(math.log10(lo))), int(math.ceil(math.log10(hi))) + 1):
        ticks.extend(m * 10.0 ** e for m in marks if lo <= m * 10.0 ** e <= hi)
    return ticks


def date_ticks(first, days):
    """Major ticks (index, label) and minor tick indices of a daily axis."""
    dates = [first + datetime.timedelta(days=i) for i in range(days)]
    if days > 400:
        major = [(i, str(d.year)) for i, d in enumerate(dates) if d.month == 1 and d.day == 1]
        minor = [i for i, d in enumerate(dates) if d.day == 1]
    elif days > 60:
        major = [(i, d.strftime("%Y-%m")) for i, d in enumerate(dates) if d.day == 1]
        minor = []
    else:
        every = max(1, int(math.ceil(days / 8.0)))
        major = [(i, d.isoformat()) for i, d in enumerate(dates) if i % every == 0]
        minor = list(range(days))
    return major, minor


def runs_of(values):
    """Runs of consecutive plottable values: lists of (index, value)."""
    runs, current = [], []
    for i, v in enumerate(values):
        if v is None:
            if current:
                runs.append(current)
            current = []
        else:
            current.append((i, v))
    if current:
        runs.append(current)
    return runs


def panel_frame(svg, x0, y0, w, h, label, yticks, ymap, xticks, minor, xmap, show_dates):
    """Grid lines, frame and labels of one panel."""
    for v in yticks:
        y = ymap(v)
        svg.line(x0, y, x0 + w, y, "#ddd", 0.8)
        svg.text(x0 - 6, y + 4, number(v), 11, "end")
    for i in minor:
        svg.line(xmap(i), y0 + h, xmap(i), y0 + h + 3, "#888", 0.6)
    for i, text in xticks:
        svg.line(xmap(i), y0, xmap(i), y0 + h + 6, "#ccc", 0.8)
        if show_dates:
            svg.text(xmap(i) + (3 if len(text) == 4 else 0), y0 + h + 19, text, 11,
                     "start" if len(text) == 4 else "middle")
    svg.add('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#444" '
            'stroke-width="1"/>' % (x0, y0, w, h))
    svg.vertical_text(x0 - 52, y0 + h / 2, label)


def tenths(t):
    """A length in tenths of a pixel as the shortest decimal text."""
    text = "%.1f" % (t / 10.0)
    text = text[:-2] if text.endswith(".0") else text
    return text.replace("0.", ".", 1) if text.lstrip("-").startswith("0.") else text


def series_lines(svg, series, days, x0, w, ymin, ymax, y0, h, value_of):
    """The lines of every series in a panel, a path per run of days with
    values: the first point absolute, each next one relative to the one
    before, in tenths of a pixel (the positions are rounded, not the steps,
    so that nothing drifts). A point of day i and axis value a (value_of of
    the data value) lies at x = x0 + i * sx, y = y0 + h - (a - ymin) * sy."""
    sx = w / max(days - 1, 1)
    sy = h / (ymax - ymin)
    for name, values, colour, width in series:
        plotted = [value_of(v) if v is not None else None for v in values]
        for run in runs_of(plotted):
            points = [(round(10.0 * (x0 + i * sx)), round(10.0 * (y0 + h - (a - ymin) * sy)))
                      for i, a in run]
            steps = " ".join("%s %s" % (tenths(x - px), tenths(y - py))
                             for (px, py), (x, y) in zip(points, points[1:]))
            d = "M%s %s" % (tenths(points[0][0]), tenths(points[0][1]))
            svg.add('<path class="%s" fill="none" stroke="%s" stroke-width="%g" '
                    'stroke-linejoin="round" d="%s%s"/>'
                    % (name, colour, width, d, "l" + steps if steps else "h0"))


def panel_group(first, x0, sx, bottom, ymin, sy, axis):
    """The opening tag of a panel's group, with its axis transform: day
    (first + round((x - x0) / sx)), axis value ymin + (bottom - y) / sy, the
    value itself on a linear axis, its decimal logarithm on a logarithmic one."""
    return ('<g data-panel="%s" data-first-day="%s" data-x="%.6g %.9g" data-y="%.6g %.9g %.9g">'
            % (axis, first.isoformat(), x0, sx, bottom, ymin, sy))


def precipitation_strip(svg, x0, y0, w, h, first, days, precipitation, xmap, xticks):
    """Daily precipitation (mm) as bars hanging from the top of a strip, one
    path of all days; the group states its scale (data-y: top, mm per pixel)."""
    values = [v if v is not None and v > 0 else 0.0 for v in precipitation[:days]]
    top = max(values + [1.0])
    ticks = linear_ticks(0.0, top, 2)
    pmax = max(top, ticks[-1])
    sx = w / max(days, 1)
    svg.add('<g data-strip="precipitation" data-first-day="%s" data-y="%.6g %.9g">'
            % (first.isoformat(), y0, pmax / h))
    for v in ticks:
        svg.line(x0, y0 + h * v / pmax, x0 + w, y0 + h * v / pmax, "#ddd", 0.8)
        svg.text(x0 - 6, y0 + h * v / pmax + 4, number(v), 10, "end")
    for i, _ in xticks:
        svg.line(xmap(i), y0, xmap(i), y0 + h, "#ccc", 0.8)
    bars = "".join("M%.2f %.1fh%.2fv%.2fh-%.2fz" % (x0 + i * sx, y0, sx, h * v / pmax, sx)
                   for i, v in enumerate(values) if v > 0)
    if bars:
        svg.add('<path class="precipitation" fill="#4575b4" stroke="none" d="%s"/>' % bars)
    svg.add('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#444" '
            'stroke-width="1"/>' % (x0, y0, w, h))
    svg.vertical_text(x0 - 52, y0 + h / 2, "P (mm/d)", 11)
    svg.add("</g>")


def common_days(series):
    """The days on which every series has a value above 0."""
    return [i for i in range(min(len(s[1]) for s in series))
            if all(s[1][i] is not None and s[1][i] > 0 for s in series)]


def duration_curves(svg, x0, y0, w, h, series, unit):
    """Flow-duration curves: each series' values (the days with a value in
    every series) sorted from the largest, against the share of days on which
    that value is reached or exceeded (Weibull plotting position, %), on a
    logarithmic axis of the values."""
    days = common_days(series)
    svg.add('<g data-duration="exceedance">')
    svg.text(x0, y0 - 10, "Flow-duration curves (%d days with both values)" % len(days), 13,
             "start", ' font-weight="bold"')
    if days:
        ranked = [(name, sorted((s[i] for i in days), reverse=True), colour, width)
                  for name, s, colour, width in series]
        values = [v for _, vs, _, _ in ranked for v in vs]
        low = 10.0 ** (math.floor(math.log10(min(values)) * 4.0) / 4.0)
        high = 10.0 ** (math.ceil(math.log10(max(values)) * 4.0) / 4.0)
        if high <= low:
            high = low * 10.0
        lo, hi = math.log10(low), math.log10(high)
        ymap = lambda v: y0 + h - h * (math.log10(v) - lo) / (hi - lo)
        xmap = lambda p: x0 + w * p / 100.0
        for v in log_ticks(low, high):
            svg.line(x0, ymap(v), x0 + w, ymap(v), "#ddd", 0.8)
            svg.text(x0 - 6, ymap(v) + 4, number(v), 11, "end")
        for p in range(0, 101, 10):
            svg.line(xmap(p), y0, xmap(p), y0 + h + 5, "#ddd", 0.8)
            svg.text(xmap(p), y0 + h + 18, "%d" % p, 11, "middle")
        n = len(days)
        for name, vs, colour, width in ranked:
            d = "M" + " L".join("%.1f %.1f" % (xmap(100.0 * (k + 1) / (n + 1)), ymap(v))
                                for k, v in enumerate(vs))
            svg.add('<path class="duration-%s" fill="none" stroke="%s" stroke-width="%g" '
                    'stroke-linejoin="round" d="%s"/>' % (name, colour, width, d))
    svg.add('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="none" stroke="#444" '
            'stroke-width="1"/>' % (x0, y0, w, h))
    svg.vertical_text(x0 - 52, y0 + h / 2, "%s, log scale" % unit)
    svg.text(x0 + w / 2, y0 + h + 36, "share of the days on which the discharge is reached or "
             "exceeded (%)", 12, "middle")
    svg.add("</g>")


def hydrograph(path, title, subtitle, first, series, unit, precipitation=None, run=None):
    """Daily series against each other: the daily precipitation (mm, over the
    catchment) in a strip on top when given, a linear panel for the floods, a
    logarithmic one for the low flows, and below them the flow-duration curves
    of the series when there are two or more with days in common (a period
    without observations has none: no empty panel then). series: (name,
    values with None for missing days, colour, width) on the days from first
    (a date); run: the line under the title that names the run."""
    days = max(len(s[1]) for s in series)
    durations = len(series) > 1 and bool(common_days(series))
    dy = 18 if run else 0  # the run's line under the title moves the rest down
    width, height = 1000, (960 if durations else 640) + dy
    x0, w = 80, 890
    svg = Svg(width, height, "%s. %s%s" % (title, subtitle, ". " + run if run else ""))
    svg.text(width / 2, 24, title, 15, "middle", ' font-weight="bold"')
    if run:
        svg.run_line(width / 2, 24 + dy, run, "middle")
    svg.text(width / 2, 44 + dy, subtitle, 13, "middle")
    positive = [v for s in series for v in s[1] if v is not None and v > 0]
    if not positive:
        positive = [1.0]
    top = max(positive)
    yticks = linear_ticks(0.0, top * 1.05)
    ymax = max(top * 1.05, yticks[-1])
    xticks, minor = date_ticks(first, days)
    xmap = lambda i: x0 + w * i / max(days - 1, 1)

    if precipitation is not None:
        precipitation_strip(svg, x0, 80 + dy, w, 70, first, days, precipitation, xmap, xticks)

    # Linear panel: the floods.
    y0, h = 165 + dy, 250
    svg.add(panel_group(first, x0, w / max(days - 1, 1), y0 + h, 0.0, h / ymax, "linear"))
    panel_frame(svg, x0, y0, w, h, "discharge (%s)" % unit, yticks,
                lambda v: y0 + h - h * v / ymax, xticks, minor, xmap, False)
    series_lines(svg, series, days, x0, w, 0.0, ymax, y0, h, lambda v: v)
    svg.add("</g>")

    # Logarithmic panel: the low flows.
    low = 10.0 ** (math.floor(math.log10(min(positive)) * 4.0) / 4.0)
    high = 10.0 ** (math.ceil(math.log10(top) * 4.0) / 4.0)
    if high <= low:
        high = low * 10.0
    y1, h1 = 435 + dy, 160
    lo, hi = math.log10(low), math.log10(high)
    svg.add(panel_group(first, x0, w / max(days - 1, 1), y1 + h1, lo, h1 / (hi - lo), "log10"))
    panel_frame(svg, x0, y1, w, h1, "%s, log scale" % unit, log_ticks(low, high),
                lambda v: y1 + h1 - h1 * (math.log10(v) - lo) / (hi - lo), xticks, minor, xmap,
                True)
    series_lines(svg, series, days, x0, w, lo, hi, y1, h1,
                 lambda v: math.log10(v) if v > 0 else None)
    svg.add("</g>")

    if durations:
        duration_curves(svg, x0, 670 + dy, w, 230, series, unit)

    # Legend.
    lx = x0 + 10
    for name, _, colour, line_width in series:
        svg.line(lx, 64 + dy, lx + 26, 64 + dy, colour, line_width + 1)
        svg.text(lx + 32, 68 + dy, name, 12)
        lx += 130
    if precipitation is not None:
        svg.rect(lx, 58 + dy, 26, 10, "#4575b4", ' stroke="none"')
        svg.text(lx + 32, 68 + dy, "precipitation over the catchment", 12)
    svg.save(path)


def quantile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(q * (len(sorted_values) - 1) + 0.5))]


def class_breaks(values, classes=9, steps=None):
    """Breaks of a classed sequential scale over values: equal nice steps that
    cover the 2nd to the 98th percentile, so that the bulk of the values is
    resolved, the classes at both ends open when values lie beyond. With
    steps (ascending), the step is the first of them that covers that range
    in at most classes classes, else a nice step larger than the last that
    does. Returns the breaks (about classes + 1 values) and whether the first
    and the last class are open."""
    ordered = sorted(values)
    if not ordered:
        return [0.0, 1.0], False, False
    lo, hi = quantile(ordered, 0.02), quantile(ordered, 0.98)
    if hi <= lo:
        step = nice_step(abs(hi), 1) if hi else 1.0
    elif steps:
        step = next((s for s in steps if (hi - lo) / s <= classes),
                    max(steps[-1], nice_step(hi - lo, classes)))
    else:
        step = nice_step(hi - lo, classes)
    start = math.floor(lo / step + 1e-9) * step
    count = max(1, int(math.ceil((hi - start) / step - 1e-9)))
    if start + count * step <= hi:
        count += 1
    breaks = [start + k * step for k in range(count + 1)]
    return breaks, ordered[0] < breaks[0], ordered[-1] > breaks[-1]


def colours(count):
    """count colours evenly spaced along the sequential scale."""
    if count == 1:
        return [VIRIDIS[len(VIRIDIS) // 2]]
    return [VIRIDIS[int(round(k * (len(VIRIDIS) - 1) / (count - 1)))] for k in range(count)]


def grid_map(path, title, rows, nodata, scale, unit, note="", cellsize=None, apart=None,
             footnotes=(), projection=None, run=None):
    """A map of a grid: every cell with data coloured by its class of the
    scale (breaks, open_low, open_high from class_breaks), no-data cells left
    out and the figure without background, so that they are transparent. One
    path per class, of runs of cells along the rows. With the cell size (m),
    a scale bar. apart: (cells as a set of (row, column), colour, legend
    label) drawn in their own colour whatever their value; footnotes: lines
    of text under the map; projection: the coordinate system's name; run:
    the line under the title that names the run. The classes are those of
    the scale given (results.py: over the values of one run's years), so the
    maps of two runs compare by their legends, not by their colours."""
    breaks, open_low, open_high = scale
    n = len(breaks) - 1
    fills = colours(n)
    nrows, ncols = len(rows), len(rows[0]) if rows else 0
    # The catchment's extent in cells.
    used = [(r, c) for r, row in enumerate(rows) for c, v in enumerate(row) if v != nodata]
    r0 = min(r for r, _ in used) if used else 0
    r1 = max(r for r, _ in used) + 1 if used else nrows
    c0 = min(c for _, c in used) if used else 0
    c1 = max(c for _, c in used) + 1 if used else ncols
    cell = min(560.0 / max(c1 - c0, 1), 600.0 / max(r1 - r0, 1))
    mw, mh = cell * (c1 - c0), cell * (r1 - r0)
    # Wide enough for the map with its legend, and for the lines of text
    # (about 0.56 of the font size a character, 0.6 in bold).
    texts = [(len(title), 9.0)] + [(len(t), 6.2) for t in [note] + list(footnotes)]
    if run:
        texts.append((len(run), 6.8))
    width = int(max(mw + 230, max(40 + n * per_char for n, per_char in texts)))
    dy = 18 if run else 0  # the run's line under the title moves the rest down
    height = int(max(mh, 330) + 80 + dy + 16 * len(footnotes) + (16 if projection else 0))
    special, special_fill, special_label = apart if apart else (set(), None, None)
    svg = Svg(width, height, "%s (%s)%s" % (title, unit, ". " + run if run else ""), None)
    svg.text(20, 26, title, 15, "start", ' font-weight="bold"')
    if run:
        svg.run_line(20, 26 + dy, run)
    if note:
        svg.text(20, 46 + dy, note, 11)

    def class_of(r, c):
        """The class of a cell: n for the cells drawn apart."""
        if (r, c) in special:
            return n
        for k in range(n):
            if rows[r][c] < breaks[k + 1]:
                return k
        return n - 1

    paths = [[] for _ in range(n + 1)]
    for r in range(r0, r1):
        row = rows[r]
        c = c0
        while c < c1:
            if row[c] == nodata:
                c += 1
                continue
            k = class_of(r, c)
            start = c
            while c < c1 and row[c] != nodata and class_of(r, c) == k:
                c += 1
            paths[k].append("M%d %dh%dv1h-%dz" % (start - c0, r - r0, c - start, c - start))
    # Without stroke="none", a renderer whose default stroke is black draws
    # the outlines of the cells in the map's scale, many times wider than a cell.
    svg.add('<g data-map="cells" transform="translate(20 %d) scale(%.6g)" '
            'shape-rendering="crispEdges">' % (60 + dy, cell))
    for k, parts in enumerate(paths):
        if parts:
            svg.add('<path fill="%s" stroke="none" d="%s"/>'
                    % (special_fill if k == n else fills[k], "".join(parts)))
    svg.add("</g>")
    below = 60 + dy + mh + 18
    for line in footnotes:
        svg.text(20, below, line, 11, "start", ' fill="#444"')
        below += 16
    if projection:
        svg.text(20, below, "coordinate system: %s" % projection, 11, "start", ' fill="#444"')

    # Legend: a box per class, lowest at the bottom, with its bounds.
    lx, ly, box = mw + 50, 70 + dy, min(26.0, 260.0 / n)
    svg.text(lx, ly - 8, unit, 12, "start", ' font-weight="bold"')
    for k in range(n):
        y = ly + (n - 1 - k) * box
        svg.rect(lx, y, 22, box, fills[k], ' stroke="#fff" stroke-width="0.5"')
        if k == n - 1 and open_high:
            label = "> %s" % number(breaks[k])
        elif k == 0 and open_low:
            label = "< %s" % number(breaks[1])
        else:
            label = "%s to %s" % (number(breaks[k]), number(breaks[k + 1]))
        svg.text(lx + 30, y + box / 2 + 4, label, 11)
    below = ly + n * box
    if special_fill:
        svg.rect(lx, below + 8, 22, box, special_fill, ' stroke="#fff" stroke-width="0.5"')
        svg.text(lx + 30, below + 8 + box / 2 + 4, special_label, 11)
        below += box + 8
    svg.text(lx, below + 20, "no data: transparent", 11, "start", ' fill="#666"')
    if cellsize:
        km = nice_step(cellsize * (c1 - c0) / 1000.0, 4)
        bar = km * 1000.0 / cellsize * cell
        svg.line(lx, below + 50, lx + bar, below + 50, "#000", 2.0)
        svg.text(lx + bar / 2, below + 44, "%s km" % number(km), 11, "middle")
    svg.save(path)


def bar_label(value, decimals, most=3):
    """The value over a bar with the chart's decimals, or more (up to most)
    where those show a value that is not 0 as 0 (a change of storage of
    -0.3 mm among bars of hundreds): never "-0", and "0" only for a value
    that is 0 to the most decimals."""
    for places in range(decimals, max(decimals, most) + 1):
        text = "%.*f" % (places, value)
        if text.strip("-0.") or places == max(decimals, most):
            break
    return text if text.strip("-0.") else "0"


def bar_chart(path, title, subtitle, groups, names, fills, unit, run=None):
    """Grouped bars: groups is a list of (label, values in the order of
    names, None for a value that is missing), with a zero line and the value
    over each bar. A label or the subtitle with line breaks ("\\n") is drawn
    line by line; run: the line under the title that names the run."""
    dy = 18 if run else 0  # the run's line under the title moves the rest down
    width, height = 820, 460 + dy
    x0, y0, w, h = 80, 80 + dy, 560, 320
    values = [v for _, vs in groups for v in vs if v is not None] + [0.0]
    ticks = linear_ticks(min(values), max(values), 8)
    lo = min(min(values), ticks[0])
    hi = max(max(values), ticks[-1])
    ymap = lambda v: y0 + h - h * (v - lo) / (hi - lo)
    svg = Svg(width, height, "%s. %s%s" % (title, subtitle.replace("\n", " "),
                                           ". " + run if run else ""))
    svg.text(width / 2, 24, title, 15, "middle", ' font-weight="bold"')
    if run:
        svg.run_line(width / 2, 24 + dy, run, "middle")
    for k, line in enumerate(subtitle.split("\n")):
        svg.text(width / 2, 44 + dy + 15 * k, line, 12, "middle")
    for v in ticks:
        svg.line(x0, ymap(v), x0 + w, ymap(v), "#ddd", 0.8)
        svg.text(x0 - 6, ymap(v) + 4, number(v), 11, "end")
    decimals = 0 if max(abs(v) for v in values) >= 100.0 else 1
    group_w = w / max(len(groups), 1)
    bar_w = group_w * 0.8 / len(names)
    for g, (label, vs) in enumerate(groups):
        gx = x0 + g * group_w + group_w * 0.1
        for k, v in enumerate(vs):
            if v is None:  # no value for this group: a dash in place of the bar
                svg.text(gx + (k + 0.46) * bar_w, ymap(0.0) - 4, "-", 10, "middle")
                continue
            top, bottom = sorted((ymap(v), ymap(0.0)))
            svg.rect(gx + k * bar_w, top, bar_w * 0.92, max(bottom - top, 0.5), fills[k],
                     ' data-name="%s" data-value="%.3f"' % (names[k], v))
            svg.text(gx + (k + 0.46) * bar_w, (top - 4) if v >= 0 else (bottom + 12),
                     bar_label(v, decimals), 10, "middle")
        for k, line in enumerate(label.split("\n")):
            svg.text(x0 + (g + 0.5) * group_w, y0 + h + 20 + 14 * k, line, 12, "middle")
    svg.line(x0, ymap(0.0), x0 + w, ymap(0.0), "#000", 1.0)
    svg.add('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>'
            % (x0, y0, w, h))
    svg.vertical_text(x0 - 52, y0 + h / 2, unit)
    for k, name in enumerate(names):
        svg.rect(x0 + w + 20, y0 + 10 + 24 * k, 16, 16, fills[k])
        svg.text(x0 + w + 42, y0 + 23 + 24 * k, name, 12)
    svg.save(path)

