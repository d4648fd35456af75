# The control files of a run split in two through its state (sourced by
# program_cases.sh and mode_matrix.sh).
#   state_legs CONTROL FIRST
# From CONTROL (the example's control file, or a mode of it) it writes, in the
# current directory: long.ctl, the run that writes, at its end, every state
# grid a module reads back, as binary doubles; first.ctl, the run up to the
# step before 0 h of its third day; second.ctl, the rest from there, with every
# read switch on: each line "0 read state grids ..." (the one label of a
# module's read switch for its state grids, kReadStateGridsLabel), and the
# switches of the modules written before that label, by their own wording.
# A CONTROL that starts on the 1st of its month (the example's) runs the four
# days from day FIRST; any other keeps its own model time. With steps shorter than a day the albedo, which the snow module keeps
# from step to step, is written and read back too. Prints the cause and
# returns 1 when CONTROL has no model time or a read switch stays off.
state_legs() {
  local control=$1 first=$2 why
  sed -e 's/^WriteAsciiGrids = 1$/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0$/WriteDoubleGrids = 1/' \
    -e '/^snow_days.asc grid of/ { n; s/^10 its writecode.*/13 its writecode: the sum over the run and the grid at the end/ }' \
    -e '/^snow_age.asc snow age grid$/ { n; s/^0 its writecode$/3 its writecode/ }' \
    -e '/^\(glacier_\)\{0,1\}\(snowtemp\|surftemp\)\.asc / { n; s/^0 its writecode$/3 its writecode/ }' \
    -e 's/^0 write code interception storage grid$/3 write code interception storage grid/' \
    -e '/^siltingup_disposition.asc file/ { n; s/^50 its writecode: run mean$/53 its writecode: run mean and the grid at the end/ }' \
    -e 's/^surface_storage.asc SurfStorSiltingUp readcode = 0 \(.*\)$/surface_storage.asc SurfStorSiltingUp readcode = 0 \1 writecode = 3/' \
    "$control" |
    awk '/^\[/ { soil = ($1 == "[unsatzon_model]" || $1 == "[heat_transfer]") }
         soil && state { sub(/^0 its writecode.*/, "3 its writecode: at the end"); state = 0 }
         soil && $1 ~ /^(geodetic_heads|hydraulic_heads|theta|soil_temperature)\.stack$|^(groundwater_distance|groundwater_level|theta_in_groundwater_level|baseflow|ponding)\.asc$/ { state = 1 }
         { print }' >long.ctl
  why=$(python3 - long.ctl "$first" <<'PY'
import datetime, re, sys
name, first = sys.argv[1], int(sys.argv[2])
lines = open(name).read().split("\n")
try:
    at = lines.index("[model_time]")
except ValueError:
    sys.exit(f"no model time in {name}")
rows = [i for i in range(at + 1, len(lines)) if lines[i].strip()][:8]
try:
    values = [int(lines[i].split()[0]) for i in rows]
except (ValueError, IndexError):
    sys.exit(f"no model time in {name}")
if len(values) != 8:
    sys.exit(f"no model time in {name}")
def date(hour, day, month, year):
    return datetime.datetime(year, month, day) + datetime.timedelta(hours=hour)
start, end = date(*values[:4]), date(*values[4:])
if values[1] == 1:  # the example's days: four of them from day FIRST
    start = start.replace(day=first)
    end = start + datetime.timedelta(days=3)
steps = [int(m.group(1)) for m in (re.match(r"^(\d+) time interval in minutes", l) for l in lines) if m]
step = datetime.timedelta(minutes=steps[0] if steps else 1440)
split = datetime.datetime(start.year, start.month, start.day) + datetime.timedelta(days=2)
if not start < split <= end:
    sys.exit(f"the model time of {name} has no third day to split at")
def written(begin, until):
    out = list(lines)
    for i, t in zip(rows, (begin.hour, begin.day, begin.month, begin.year,
                           until.hour, until.day, until.month, until.year)):
        out[i] = re.sub(r"^-?\d+", str(t), out[i])
    return "\n".join(out)
for file, begin, until in (("long.ctl", start, end), ("first.ctl", start, split - step),
                           ("second.ctl", split, end)):
    open(file, "w").write(written(begin, until))
# With steps shorter than a day the first steps of a day see the albedo the
# last step left: the legs carry it.
if step < datetime.timedelta(days=1):
    for file in ("long.ctl", "first.ctl", "second.ctl"):
        text = open(file).read()
        text = re.sub(r"^(albedo\.asc albedo readcode = )0( .*)$",
                      r"\g<1>%d\2 writecode = 3" % (file == "second.ctl"), text, flags=re.M)
        open(file, "w").write(text)
PY
) || { echo "$why"; return 1; }
  sed -i -e 's/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 0 /\1 readcode = 1 /' \
    -e 's/^0 readgrid: 1 reads/1 readgrid: 1 reads/' \
    -e 's/^0 GlacierReadGrid: 1 reads/1 GlacierReadGrid: 1 reads/' \
    -e 's/^0 readgrid parameter (0: the stores start empty)$/1 readgrid parameter/' \
    -e 's/^0 read the state grids (0: they start from 0)$/1 read the state grids/' \
    -e 's/^0 readgrids (0: the initial state is computed from ini_gw_level)$/1 readgrids/' \
    -e 's/^0 readgrids (0: start from the computed flow-time zones)$/1 readgrids/' \
    -e "s/^0 grid read parameter (0: heads from the soil-water module's groundwater table)\$/1 grid read parameter/" \
    -e 's/^0 readgrids$/1 readgrids/' \
    -e 's/^0 read state grids\( \|:\|$\)/1 read state grids\1/' second.ctl
  if grep -q -E '^0 (readgrids?|readgrid parameter|read the state grids|grid read parameter|GlacierReadGrid|read state grids)( |:|$)' second.ctl; then
    echo "not every read switch of $control set"
    return 1
  fi
}
# soil_readgrids CONTROL VALUE: the soil water's read switch in a second
# leg's CONTROL ("1 readgrids" in [unsatzon_model]) becomes VALUE: 2 reads
# the groundwater distance alone, 3 the state grids without the soil's
# section. Prints the cause and returns 1 when that line is not there once.
soil_readgrids() {
  local n
  n=$(awk '/^\[/ { soil = ($1 == "[unsatzon_model]") } soil && $0 == "1 readgrids"' "$1" | wc -l)
  [ "$n" -eq 1 ] || { echo "the soil's '1 readgrids' is $n lines of $1, not one"; return 1; }
  awk -v value="$2" '/^\[/ { soil = ($1 == "[unsatzon_model]") }
    soil && $0 == "1 readgrids" { $0 = value " readgrids" } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
