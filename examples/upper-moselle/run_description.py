"""What the control file of a run says about the run that results.py draws:
its period, its outlet (the subbasin the routing leads every other one into)
with its drained area, and the observed discharge there.

It reads the substituted copy that the model writes beside the control file
(NAME_0.$$$: symbols replaced, comments cut), which holds what the run read;
the newest such copy in the run folder unless a control file is named. The
outputs of a folder in which several runs wrote are told apart by this
period: what a run did not write is not drawn as its own. A run whose
DefaultOutputDirectory names a folder wrote its outputs there. Python 3
standard library only.
"""

import datetime
import glob
import os
import re

COPY_SUFFIX = "_0.$$$"  # the copy of rank 0, "<control file>_<rank>.$$$"
# The tokens of the routing descriptions (a line holding none ends them).
ROUTING_TOKENS = ("TG", "OL", "SUMTRIB", "ZL", "AL", "SP")
DAILY_STEP_MINUTES = 1440.0
NUMBER = re.compile(r"\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)")


class RunFolderError(Exception):
    """A run folder or control file that cannot be drawn: the message says
    what is missing and what to do."""


def folder_copies(run):
    """The control-file copies in the folder run, oldest first."""
    return sorted(glob.glob(os.path.join(glob.escape(run), "*" + COPY_SUFFIX)),
                  key=lambda p: (os.path.getmtime(p), p))


def writer_above(folder):
    """The newest control-file copy in the folder above folder whose
    DefaultOutputDirectory names folder, and that value; None without one."""
    above = os.path.dirname(os.path.normpath(folder)) or "."
    for copy in reversed(folder_copies(above)):
        value = output_directory(sections(copy))
        named = value and os.path.join(above, os.path.expanduser(value))
        if named and os.path.isdir(named) and os.path.samefile(named, folder):
            return copy, value
    return None


def control_copy(run, named=None):
    """The control file to read and how it was chosen: the copy beside the
    named control file (the file itself when there is none), else the newest
    copy in the run folder."""
    if named:
        if not os.path.isfile(named):
            raise RunFolderError("control file %s not found" % named)
        copy = named + COPY_SUFFIX
        return (copy, "the copy of %s" % named) if os.path.isfile(copy) else (named, "as named")
    copies = folder_copies(run)
    if not copies:
        writer = writer_above(run)
        if writer:
            raise RunFolderError(
                "%s holds no control-file copy: it is the output folder of the run of %s "
                "(DefaultOutputDirectory = %s), whose copy is beside its control file; draw that "
                "run: results.py --figures %s" % (run, writer[0], writer[1],
                                                  os.path.dirname(writer[0])))
        raise RunFolderError(
            "%s holds no control-file copy (NAME%s, which the model writes beside its control "
            "file when it runs): name the run's control file, results.py --figures %s CONTROL_FILE"
            % (run, COPY_SUFFIX, run))
    if len(copies) == 1:
        return copies[0], "the folder's control-file copy"
    return copies[-1], ("the newest of %d control-file copies (%s; name another run's control "
                        "file after the folder to draw that run)"
                        % (len(copies), ", ".join(os.path.basename(p) for p in copies)))


def sections(path):
    """The sections of a control file by name (the first of a name, as the
    model finds it): their lines after the header, up to the next header."""
    found, current = {}, None
    with open(path, errors="replace") as f:
        for line in f.read().split("\n"):
            m = re.match(r"\s*\[([^\]]+)\]", line)
            if m:
                current = None if m.group(1) in found else m.group(1)
                if current is not None:
                    found[current] = []
            elif current is not None:
                found[current].append(line)
    return found


def values(lines):
    """The positional values of a section: the number at the start of each
    line that holds one (the rest of a line is its label), blank lines passed
    over as the model's reading does."""
    out = []
    for line in lines:
        m = NUMBER.match(line)
        if m:
            out.append(float(m.group(1)))
        elif line.strip():
            out.append(None)
    return out


def full_year(year):
    return year + 1900 if year < 1000 else year


# The soil water's readgrids among the value lines of [unsatzon_model] (0
# first) as the control file lays the section out: one value a line, the
# subbasin parameter rows one line each, before it.
SOIL_READGRIDS_LINE = 87


# The soil water's read switches with which a run reads what an earlier run
# left (1 the whole state; 2 and 3 its state grids but not all of the state,
# 3 as a calibration from a spun-up state sets it): the model takes the files
# of the run it so continues for the series it goes on with, not for an
# earlier run's.
READS_STATE = ("1", "2", "3")


def reads_state(found):
    """Whether the soil water module is on and reads the modules' state
    (readgrids 1, 2 or 3): the run continues the run that wrote the state.
    False when the section is missing or not laid out as documented."""
    lines = [line for line in found.get("unsatzon_model", []) if line.strip()]
    if len(lines) <= SOIL_READGRIDS_LINE:
        return False
    on, readgrids = NUMBER.match(lines[0]), NUMBER.match(lines[SOIL_READGRIDS_LINE])
    return (on is not None and float(on.group(1)) != 0 and readgrids is not None
            and readgrids.group(1) in READS_STATE)


def model_period(found, control):
    """The first and last date of [model_time] (start and end hour aside)."""
    numbers = values(found.get("model_time", []))[:8]
    if len(numbers) < 8 or any(v is None for v in numbers):
        raise RunFolderError("%s: no readable [model_time] (start hour, day, month, year, then "
                             "the end's)" % control)
    try:
        start = datetime.date(full_year(int(numbers[3])), int(numbers[2]), int(numbers[1]))
        end = datetime.date(full_year(int(numbers[7])), int(numbers[6]), int(numbers[5]))
    except ValueError as e:
        raise RunFolderError("%s: [model_time] holds no date (%s)" % (control, e))
    return start, end


def prefixed(run, found, key, name):
    """name behind the key's folder or prefix of [output_interval] (a value
    without a final / that names a folder is that folder), in the run folder."""
    for line in found.get("output_interval", []):
        m = re.search(r"\b%s\s*=\s*(\S+)" % key, line)
        if m:
            prefix = m.group(1)
            if not prefix.endswith("/") and os.path.isdir(os.path.join(run, prefix)):
                prefix += "/"
            return os.path.join(run, prefix + name)
    return os.path.join(run, name)


def output_directory(found):
    for line in found.get("output_interval", []):
        m = re.search(r"\bDefaultOutputDirectory\s*=\s*(\S+)", line)
        if m:
            return m.group(1)
    return None


def output_folder(run, found, control):
    """The folder the run wrote its outputs into: the run folder, or the
    folder that DefaultOutputDirectory names there (a value ending in / or
    naming a folder, as the model takes it). A prefix of file names is
    refused: the outputs are told apart by folder."""
    value = output_directory(found)
    if value is None:
        return run
    folder = os.path.join(run, os.path.expanduser(value))
    if value.endswith("/") or os.path.isdir(folder):
        if not os.path.isdir(folder):
            raise RunFolderError(
                "%s writes its outputs into DefaultOutputDirectory = %s, but %s is no folder: "
                "results.py takes that folder from the run folder, the one the run started in "
                "(results.py --figures RUN_FOLDER)" % (control, value, folder))
        return os.path.normpath(folder)
    raise RunFolderError(
        "%s puts the prefix %s in front of its output files (DefaultOutputDirectory = %s names "
        "no folder): results.py draws the outputs of a folder; give the run a folder of its own "
        "(DefaultOutputDirectory = FOLDER/, the folder made beforehand) and run it again"
        % (control, value, value))


def routing_section(found, control):
    """The routing's discharge table, observed file, observation column per
    subbasin code, network (tributary code -> the code it flows into) and
    the steps before its goodness of fit starts."""
    raw = found.get("routing_model", [])
    filled = [i for i, line in enumerate(raw) if line.strip()]
    lines = [raw[i] for i in filled]
    words = [line.split() for line in lines]
    if not lines or NUMBER.match(lines[0]) is None or float(NUMBER.match(lines[0]).group(1)) == 0:
        raise RunFolderError(
            "%s routes no discharge ([routing_model] is off or missing): results.py draws the "
            "routed discharge at the outlet; switch the routing on and give it the routing "
            "descriptions of the subbasins (docs/own-catchment.md)" % control)
    try:
        step = float(words[1][0])
        table, statcode = words[3][0], int(words[3][1])
        observed = words[4][0]
        count = int(words[5][0])
        columns = {int(w[0]): int(w[1]) for w in words[6:6 + count]}
        offset = int(float(words[6 + count][0]))
        descriptions = raw[filled[6 + count] + 1:]
    except (IndexError, ValueError):
        raise RunFolderError("%s: [routing_model] not readable (flow control, time step, four "
                             "values, table and statcode, observed file, descriptors, steps "
                             "before the goodness of fit)" % control)
    network = {}
    for line in descriptions:
        if not any(token in line for token in ROUTING_TOKENS):
            break
        head = re.match(r"\s*TG\s*(\d+)", line)
        if head:
            target = int(head.group(1))
        for m in re.finditer(r"\b(?:OL|SUMTRIB)\s*(\d+((?:&\d+)*))", line):
            for code in m.group(1).split("&"):
                network[int(code)] = target
    return step, table, statcode, observed, columns, network, offset


def table_header(path):
    """The subbasin codes of a statistics table's header and their shares of
    the catchment's area (its third line)."""
    try:
        with open(path) as f:
            head = [f.readline().rstrip("\n").split("\t") for _ in range(3)]
    except OSError as e:
        raise RunFolderError("cannot read %s (%s)" % (path, e.strerror))
    if head[0][:4] != ["YY", "MM", "DD", "HH"] or len(head[2]) != len(head[0]):
        raise RunFolderError("%s is not a statistics table of the model" % path)
    codes = [c.strip().strip('"') for c in head[0][4:]]
    try:
        shares = [float(v) for v in head[2][4:]]
    except ValueError:
        raise RunFolderError("%s: its third line holds no area shares" % path)
    return dict(zip(codes, shares))


def zone_area_km2(path):
    """The catchment's area as the model takes it: the zone grid's data
    cells times the square of its cell size (m)."""
    try:
        with open(path) as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise RunFolderError("cannot read the zone grid %s as an ESRI ASCII grid (%s)"
                             % (path, getattr(e, "strerror", None) or e))
    lines = text.split("\n")
    try:
        head = {w[0].lower(): float(w[1]) for w in (line.split() for line in lines[:6])}
        cellsize, nodata = head["cellsize"], head["nodata_value"]
        cells = sum(1 for line in lines[6:] for v in line.split() if float(v) != nodata)
    except (IndexError, KeyError, ValueError):
        raise RunFolderError("%s: not an ESRI ASCII grid (a header of six lines, then the rows)"
                             % path)
    return cells * cellsize * cellsize / 1e6


def outlet_of(network, shares, control, table):
    """The one subbasin of the table that flows into no other."""
    unknown = sorted(set(network) | set(network.values()), key=int)
    missing = [c for c in unknown if str(c) not in shares]
    if missing:
        raise RunFolderError("%s names subbasins %s in its routing descriptions that %s has no "
                             "column for" % (control, ", ".join(map(str, missing)), table))
    outlets = [code for code in shares if code != "tot_average" and int(code) not in network]
    if len(outlets) != 1:
        raise RunFolderError(
            "the routing of %s leads the subbasins of %s to %d outlets (%s: subbasins that flow "
            "into no other): results.py draws the hydrograph of one outlet; give every other "
            "subbasin an OL line under the TG line of the subbasin it flows into "
            "(docs/own-catchment.md)"
            % (control, table, len(outlets), ", ".join(outlets) or "none"))
    return outlets[0]


def continued_run(run, outputs, first, control):
    """The run that a run starting on first (a date) and reading the
    modules' state continues, as its control-file copy in the folder run
    shows it: the newest copy but control whose period ends on the day
    before first and whose outputs went into the folder outputs as well.
    (copy, its first date, its last date), or None without one."""
    day_before = first - datetime.timedelta(days=1)
    for copy in reversed(folder_copies(run)):
        if os.path.abspath(copy) == os.path.abspath(control):
            continue
        found = sections(copy)
        try:
            start, end = model_period(found, copy)
            folder = output_folder(run, found, copy)
        except RunFolderError:
            continue
        if end == day_before and os.path.abspath(folder) == os.path.abspath(outputs):
            return copy, start, end
    return None


class RunDescription:
    """A run as its control file describes it (see describe)."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


def describe(run, named=None):
    """The run in the folder run: control (the file read) and how it was
    chosen, first and last date of its period, the outlet's code and drained
    area (km2), the folder of its outputs (outputs: run, or the folder of
    DefaultOutputDirectory), the discharge table there, whether the run
    reads the modules' state (reads_state), the observed file (None when the
    routing compares none), the outlet's column in it (None without one) and
    the steps before the routing's goodness of fit starts (fit_offset)."""
    control, chosen = control_copy(run, named)
    found = sections(control)
    outputs = output_folder(run, found, control)
    start, end = model_period(found, control)
    step, table, statcode, observed, columns, network, offset = routing_section(found, control)
    if step != DAILY_STEP_MINUTES:
        raise RunFolderError("the routing of %s steps every %g minutes: results.py draws daily "
                             "discharge (a step of 1440 minutes)" % (control, step))
    table_path = os.path.join(outputs, table)
    if statcode // 1000 != 2 or statcode % 1000 != 1:
        raise RunFolderError("%s writes the routed discharge %s with statcode %d: results.py needs "
                             "every subbasin every step, statcode 2001" % (control, table, statcode))
    shares = table_header(table_path)
    outlet = outlet_of(network, shares, control, table)
    zone_name = next((line.split()[0] for line in found.get("zone_grid", []) if line.strip()),
                     None)
    if zone_name is None:
        raise RunFolderError("%s names no zone grid ([zone_grid])" % control)
    area = shares[outlet] * zone_area_km2(prefixed(run, found, "InitialStateDirectory",
                                                   zone_name))
    column = columns.get(int(outlet))
    return RunDescription(control=control, chosen=chosen, start=start, end=end, outlet=outlet,
                          area=area, table=table_path, reads_state=reads_state(found),
                          observed=os.path.join(run, observed) if column else None,
                          column=column, outputs=outputs, fit_offset=offset)


def read_observed(path, column):
    """The values of a column (1 = the first after the four date numbers) of
    a table of the routing's observed discharge by date: header lines up to
    the first line that starts with a digit, then year, month, day, hour and
    as many values as the first data line holds. {} when it cannot be opened
    (the model then routes without the comparison)."""
    try:
        with open(path) as f:
            lines = f.read().split("\n")
    except OSError:
        return {}
    data = next((i for i, line in enumerate(lines) if line[:1].isdigit()), None)
    if data is None:
        return {}
    per_row = len(lines[data].split())
    words = " ".join(lines[data:]).split()
    observed = {}
    for i in range(0, len(words) - per_row + 1, per_row):
        row = words[i:i + per_row]
        try:
            date = (full_year(int(row[0])), int(row[1]), int(row[2]))
            observed[date] = float(row[3 + column])
        except (ValueError, IndexError):
            break
    return observed
