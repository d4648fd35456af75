# The station files of a run stamped anew (sourced by program_cases.sh and
# the output group of the modes): runs of other steps or dates than the
# example's daily January.
# restamp_weather START HOURS: the data rows of every station file of the
# current folder, in their order, are stamped START ("YYYY-MM-DD HH"), then
# every HOURS hours on; the values stay as they are.
restamp_weather() {
  python3 - "$@" <<'PY'
import datetime, glob, re, sys
start = datetime.datetime.strptime(sys.argv[1], "%Y-%m-%d %H")
step = datetime.timedelta(hours=int(sys.argv[2]))
stamped = re.compile(r"^\d{4}\s+\d{1,2}\s+\d{1,2}\s+\d{1,2}(\s|$)")
for name in glob.glob("*.dat"):
    with open(name) as f:
        lines = f.read().split("\n")
    row = 0
    for i, line in enumerate(lines):
        if stamped.match(line):
            t = start + row * step
            row += 1
            rest = line.split(None, 4)[4] if len(line.split()) > 4 else ""
            lines[i] = f"{t.year} {t.month:02d} {t.day:02d} {t.hour:02d}  {rest}"
    with open(name, "w") as f:
        f.write("\n".join(lines))
PY
}
