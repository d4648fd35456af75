# Every way the control file offers to make the meteorological forcing: each
# interpolation method of a variable, the precipitation correction on and
# off, the regional superposition and the methods of the radiation
# correction. The checks compare the areal means of the statistics tables
# with means computed here, cell by cell, from the inputs the mode wrote
# (zone.asc gives the catchment's cells, elevation.asc their heights), so
# that each proves that its method, and no other, made the grid.

# Helpers ---------------------------------------------------------------------
# set_method VARIABLE METHOD LINE...: the section of VARIABLE takes METHOD and
# the LINEs (station file lines, the method's parameter line) up to its result
# grid's line; the rest of the section stays.
set_method() {
  local variable=$1 method=$2
  shift 2
  grep -q -x -F "[$variable]" example.ctl || { mode_fail "no section [$variable]"; return 1; }
  LINES=$(printf '%s\n' "$method interpolation method" "$@") awk -v section="[$variable]" \
    -v grid="$variable.asc" '
    /^\[/ { here = ($1 == section); if (here) { print; print ENVIRON["LINES"]; skip = 1; next } }
    here && skip && $1 == grid { skip = 0 }
    !(here && skip) { print }' example.ctl >example.ctl.new && mv example.ctl.new example.ctl
}
# set_in_section SECTION OLD NEW: set_line within [SECTION] alone.
set_in_section() {
  local section=$1 old=$2 new=$3 n
  n=$(awk -v section="[$section]" -v old="$old" '/^\[/ { here = ($1 == section) } here && $0 == old { ++n }
    END { print n + 0 }' example.ctl)
  [ "$n" -eq 1 ] || { mode_fail "'$old' is $n lines of [$section], not one"; return 1; }
  awk -v section="[$section]" -v old="$old" -v new="$new" '/^\[/ { here = ($1 == section) }
    here && $0 == old { print new; next } { print }' example.ctl >example.ctl.new &&
    mv example.ctl.new example.ctl
}
# station_file FILE TITLE ALTITUDES XS YS VALUES...: a station data file; each
# of ALTITUDES, XS, YS is a list of the stations' numbers, each VALUES the
# list of one day's values, from 1 January 2012 on.
station_file() {
  local file=$1 title=$2 altitudes=$3 xs=$4 ys=$5 day=0 values
  shift 5
  {
    echo "$title"
    echo "YY MM DD HH $altitudes"
    echo "YY MM DD HH $xs"
    echo "YY MM DD HH $ys"
    echo "YY MM DD HH $(echo $altitudes | awk '{ for (i = 1; i <= NF; ++i) printf "S%d ", i; print "" }')"
    for values in "$@"; do
      day=$((day + 1))
      printf '2012 01 %02d 00 %s\n' "$day" "$values"
    done
  } >"$file"
}
# write_grid FILE VALUE [OUTSIDE]: an ASCII grid of the example's raster, VALUE
# in every cell of the catchment and OUTSIDE (default VALUE) in the others.
write_grid() {
  awk -v value="$2" -v outside="${3:-$2}" 'NR <= 6 { print; next }
    { for (i = 1; i <= NF; ++i) $i = $i == -9999 ? outside : value; print }' zone.asc >"$1"
}
# expected KIND DAY STATIONS PARAMETERS: the mean over the catchment's cells of
# the value the method KIND gives each cell on day DAY of January 2012 (a
# cell's coordinates are those of its lower-left corner, xll + (column - 1) *
# size, yll + (nrows - row) * size):
#   idw       inverse distance weighting of the STATIONS' values (PARAMETERS:
#             exponent, slope of the anisotropy ellipse's main axis in
#             degrees, its b/a, then factors of the stations' values; default
#             2,0,1); a station at the cell counts as 1 m away
#   nearest   the nearest station's value, the last of equally near ones
#   lapse     the nearest station's value, the first of equally near ones, +
#             lapse * (cell height - its height) (PARAMETERS: lapse, then
#             optionally the inversion height and the lapse rate above it
#             (-9999: none), 1 for P-type (a station value of 0 stays 0) and
#             the lower limit, which is also its replacement)
#   plane     a + b x + c y + (g + gx x + gy y) * height (PARAMETERS: a,b,c,g,gx,gy)
#   segments  the elevation regression of three segments with a trend surface
#             (PARAMETERS: A1,B1,Lo,A2,B2,Hi,A3,B3,T,TX,TY; no trend when T < -9999)
# Stations of a station data file; none (/dev/null) for plane and segments.
# The checks give the example's own station files from its folder
# ($examples): the values the mode states, not those its run folder holds.
expected() {
  awk -v kind="$1" -v day="$2" -v parameters="${4:-}" '
    FNR == 1 { ++f }
    f <= 2 && FNR <= 6 { header[$1] = $2; next }
    f == 1 { ++zr; for (i = 1; i <= NF; ++i) zone[zr, i] = $i; next }
    f == 2 { ++er; for (i = 1; i <= NF; ++i) height[er, i] = $i; next }
    f == 3 && FNR == 2 { n = NF - 4; for (i = 5; i <= NF; ++i) sh[i - 4] = $i; next }
    f == 3 && FNR == 3 { for (i = 5; i <= NF; ++i) sx[i - 4] = $i; next }
    f == 3 && FNR == 4 { for (i = 5; i <= NF; ++i) sy[i - 4] = $i; next }
    f == 3 && FNR > 5 && $1 == 2012 && $2 == 1 && $3 == day { for (i = 5; i <= NF; ++i) sv[i - 4] = $i }
    END {
      np = split(parameters, p, ",")
      if (kind == "idw") {
        if (np == 0) np = split("2,0,1", p, ",")
        for (k = 1; k <= n && k + 3 <= np; ++k) sv[k] *= p[k + 3]
        # Stations and cells turned about the lower-left corner by minus the slope.
        turn = p[2] * 3.14159265358979 / 180
        for (k = 1; k <= n; ++k) {
          dx = sx[k] - header["xllcorner"]; dy = sy[k] - header["yllcorner"]
          rx[k] = dx * cos(turn) + dy * sin(turn); ry[k] = dy * cos(turn) - dx * sin(turn)
        }
      }
      size = header["cellsize"]
      for (r = 1; r <= header["nrows"]; ++r)
        for (c = 1; c <= header["ncols"]; ++c) {
          if (zone[r, c] == -9999) continue
          x = header["xllcorner"] + (c - 1) * size
          y = header["yllcorner"] + (header["nrows"] - r) * size
          z = height[r, c]
          if (kind == "idw") {
            s = 0; w = 0
            dx = x - header["xllcorner"]; dy = y - header["yllcorner"]
            cx = dx * cos(turn) + dy * sin(turn); cy = dy * cos(turn) - dx * sin(turn)
            for (k = 1; k <= n; ++k) {
              d2 = ((cx - rx[k]) * p[3]) ^ 2 + (cy - ry[k]) ^ 2
              if (d2 == 0) d2 = 1
              s += sv[k] * d2 ^ (-p[1] / 2); w += d2 ^ (-p[1] / 2)
            }
            v = s / w
          } else if (kind == "nearest" || kind == "lapse") {
            best = 0
            for (k = 1; k <= n; ++k) {
              d2 = (x - sx[k]) ^ 2 + (y - sy[k]) ^ 2
              if (best == 0 || d2 < bestd2 || (kind == "nearest" && d2 == bestd2)) { best = k; bestd2 = d2 }
            }
            v = sv[best] + p[1] * (z - sh[best])
            if (kind == "lapse" && np >= 3 && p[2] > -9998) {
              h = p[2]; zs = sh[best]
              if (zs <= h) v = z <= h ? v : sv[best] + (h - zs) * p[1] + (z - h) * p[3]
              else v = z > h ? sv[best] + (z - zs) * p[3] : sv[best] + (h - zs) * p[3] + (z - h) * p[1]
            }
            if (kind == "lapse" && p[4] == 1 && sv[best] == 0) v = 0
            if (kind == "lapse" && np >= 5 && v < p[5]) v = p[5]
          } else if (kind == "plane") {
            v = p[1] + p[2] * x + p[3] * y + (p[4] + p[5] * x + p[6] * y) * z
          } else if (kind == "segments") {
            trend = p[9] >= -9999
            base = trend ? p[9] + p[10] * x + p[11] * y : p[1]
            if (z > p[6]) v = base - p[1] + p[7] + p[8] * z
            else if (z < p[3]) v = base + p[2] * z
            else v = base - p[1] + p[4] + p[5] * z
          }
          sum += v; ++cells
        }
      printf "%.6f\n", sum / cells
    }' zone.asc elevation.asc "$3"
}
# mix FRACTION A B: FRACTION * A + (1 - FRACTION) * B.
mix() { awk -v f="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.6f\n", f * a + (1 - f) * b }'; }
# expect_mean FILE DAY VALUE: the areal mean (last column) of FILE's row of
# day DAY of January 2012 is VALUE, to the three decimals of the table.
expect_mean() {
  local mean
  mean=$(awk -v day="$2" '$1 == 2012 && $2 == 1 && $3 == day { print $NF; exit }' "$1")
  awk -v m="$mean" -v v="$3" 'BEGIN { exit !(m != "" && m - v < 0.0015 && v - m < 0.0015) }' ||
    mode_fail "areal mean of $1 on day $2 is '$mean', not $3"
}
# expect_means FILE KIND STATIONS PARAMETERS: expect_mean for days 1 to 4.
expect_means() {
  local day
  for day in 1 2 3 4; do
    expect_mean "$1" "$day" "$(expected "$2" "$day" "$3" "${4:-}")" || return 1
  done
}
# grid_cells FILE: the cell values of a binary double grid (12 header values), one a line.
grid_cells() { od -A n -v -t f8 -j 96 "$1" | tr -s ' ' '\n' | sed '/^$/d'; }

# Six stations, not on one line, whose values lie on two lines of height:
# 12 - 0.006 z up to 1000 m and 10 - 0.004 z above, plus the day's number.
edr_stations() {
  local values=() day
  for day in 1 2 3 4 5; do
    values+=("$(awk -v d="$day" 'BEGIN { printf "%.1f %.1f %.1f %.1f %.1f %.1f", 10.8 + d, 9.6 + d,
      8.4 + d, 5.2 + d, 3.6 + d, 2.0 + d }')")
  done
  station_file temperature_edr.dat "temperature on two lines of height" \
    "200.0 400.0 600.0 1200.0 1600.0 2000.0" \
    "501000.0 505000.0 510000.0 503000.0 508000.0 511000.0" \
    "5201000.0 5208000.0 5203000.0 5205000.0 5209000.0 5206000.0" "${values[@]}"
}
edr_line() { # the fitted regression of day DAY below 1000 m as segments parameters
  echo "$((12 + $1)),-0.006,0,$((12 + $1)),-0.006,1000,$((10 + $1)),-0.004,-99999,0,0"
}
# mesh_file FILE A B C STEP [Q]: a 3 x 3 mesh of stations over the raster whose
# values lie on the plane A + STEP * day + B (x - xll) + C (y - yll), plus Q t^2
# with t = (y - yll) / 5000 m.
mesh_file() {
  local x y values=() day line xs="" ys=""
  for y in 5210000 5205000 5200000; do
    for x in 500000 506000 512000; do xs+="$x.0 " ys+="$y.0 "; done
  done
  for day in 1 2 3 4 5; do
    line=""
    for y in 5210000 5205000 5200000; do
      for x in 500000 506000 512000; do
        line+=$(awk -v a="$2" -v b="$3" -v c="$4" -v step="$5" -v q="${6:-0}" -v d="$day" -v x="$x" -v y="$y" \
          'BEGIN { printf "%.9f ", a + step * d + b * (x - 500000) + c * (y - 5200000) + q * ((y - 5200000) / 5000) ^ 2 }')
      done
    done
    values+=("$line")
  done
  station_file "$1" "values on a plane over a mesh" "0 0 0 0 0 0 0 0 0" "$xs" "$ys" "${values[@]}"
}
# plane_of DAY A B C [G GX GY]: the parameters of `expected plane` for the value
# A + DAY + B (x - xll) + C (y - yll) + (G + GX (x - xll) + GY (y - yll)) * height.
plane_of() {
  awk -v d="$1" -v a="$2" -v b="$3" -v c="$4" -v g="${5:-0}" -v gx="${6:-0}" -v gy="${7:-0}" \
    'BEGIN { printf "%.9f,%.9f,%.9f,%.9f,%.12f,%.12f\n", a + d - b * 500000 - c * 5200000, b, c,
      g - gx * 500000 - gy * 5200000, gx, gy }'
}

# Days across a month end, per-step grids, the climate scenario ---------------
# across_month_end: the example's four days move to 30 January - 2 February:
# every row of January in the station files moves 29 days on (1 January is
# 30 January, 3 January 1 February), and the model time follows.
across_month_end() {
  local file
  for file in *.dat; do
    awk '$1 == 2012 && $2 == "01" && NF > 4 { day = $3 + 29; month = 1
        if (day > 31) { day -= 31; month = 2 }
        $2 = sprintf("%02d", month); $3 = sprintf("%02d", day) } { print }' "$file" >"$file.new" &&
      mv "$file.new" "$file" || return 1
  done
  set_line example.ctl '1 starting day' '30 starting day' &&
    set_line example.ctl '4 end day' '2 end day' && set_line example.ctl '1 end month' '2 end month'
}
# every_step VARIABLE: the result grid of VARIABLE is written every step too
# (its writecode's units digit 2: date-stamped), beside its run aggregate.
every_step() {
  local n
  n=$(awk -v section="[$1]" '/^\[/ { here = ($1 == section) } here && /grid write code/ { ++n } END { print n + 0 }' example.ctl)
  [ "$n" -eq 1 ] || { mode_fail "no grid write code line in [$1]"; return 1; }
  awk -v section="[$1]" '/^\[/ { here = ($1 == section) } here && /grid write code/ { $1 = $1 - $1 % 10 + 2 } { print }' \
    example.ctl >example.ctl.new && mv example.ctl.new example.ctl
}
# set_scenario VARIABLE LINE...: the section of VARIABLE switches the scenario
# on (SzenUse 1) and goes on with the LINEs (SzenMeth and its data).
set_scenario() {
  local variable=$1
  shift
  set_in_section "$variable" '0 SzenUse' '@scenario@' &&
    LINES=$(printf '%s\n' '1 SzenUse' "$@") awk '$0 == "@scenario@" { print ENVIRON["LINES"]; next } { print }' \
      example.ctl >example.ctl.new && mv example.ctl.new example.ctl
}
# The reference runs of the scenario modes: the same days and grids without
# the scenario.
month_end_temperature() { across_month_end && every_step temperature; }
month_end_precipitation() { across_month_end && every_step precipitation; }
# Scenario stations (x, y and the values of January to December), two of
# them, so that each cell takes the nearest one's.
scenario_rows() { # scenario_rows KIND: offsets, percent or factors
  case $1 in
  offsets) echo "503000 5204000 0.5 1.0 1.5 2.0 2.5 3.0 3.5 4.0 4.5 5.0 5.5 -2.0 west station"
    echo "509000 5207000 -1.5 3.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 4.0 east station" ;;
  percent) echo "503000 5204000 10 40 0 0 0 0 0 0 0 0 0 -20 west station"
    echo "509000 5207000 -30 60 0 0 0 0 0 0 0 0 0 25 east station" ;;
  factors) echo "503000 5204000 1.2 0.6 1 1 1 1 1 1 1 1 1 2.0 west station"
    echo "509000 5207000 0.8 1.5 1 1 1 1 1 1 1 1 1 0.5 east station" ;;
  factors4) echo "504000 5203000 1.4 0.9 1 1 1 1 1 1 1 1 1 1.1 west station"
    echo "510000 5208000 0.7 1.3 1 1 1 1 1 1 1 1 1 0.9 east station" ;;
  esac
}
table_scenario() { # table_scenario VARIABLE SZENMETH KIND
  local rows
  rows=$(scenario_rows "$3") && printf '%s\n' "$rows" >"scenario_$3.txt" &&
    set_scenario "$1" "$2 SzenMeth" "2 SzenNum" "$(echo "$rows" | sed -n 1p)" "$(echo "$rows" | sed -n 2p)"
}
# scenario_grids KIND: twelve monthly grids scenario_KIND_MM.asc, a value per
# cell that changes with the row, the column and the month (offsets in K,
# factors) over the whole raster.
scenario_grids() {
  local month
  for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
    awk -v kind="$1" -v m="$month" 'NR <= 6 { print; next } {
        ++r; for (c = 1; c <= NF; ++c)
          $c = kind == "offsets" ? sprintf("%.2f", m - 1.5 + 0.1 * r - 0.05 * c) : sprintf("%.3f", 0.6 + 0.3 * m + 0.01 * r + 0.002 * c)
        print }' zone.asc >"scenario_$1_$month.asc" || return 1
  done
}
grid_scenario() { # grid_scenario VARIABLE SZENMETH KIND
  local month names=()
  scenario_grids "$3" || return 1
  for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
    names+=("scenario_$3_$month.asc scenario grid of month $month")
  done
  set_scenario "$1" "$2 SzenMeth" "${names[@]}"
}
# expect_scenario REFERENCE VARIABLE add|mul SOURCE...: every per-step grid of
# VARIABLE is the reference run's plus (add) or times (mul) the scenario value
# of its cell and day: SOURCE is "table FILE [percent]" (scenario stations,
# the nearest one's value weighted between two months by the day) or "grids
# FILE..." (the month's grid; one FILE for every month).
expect_scenario() {
  local message
  message=$(python3 - "$@" <<'PY'
import glob, math, os, struct, sys
ref, var, kind, source = sys.argv[1:5]
rest = sys.argv[5:]
days = [0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

def binary(path):
    with open(path, "rb") as f:
        data = f.read()
    h = struct.unpack("<12d", data[:96])
    nc, nr = int(h[0]), int(h[1])
    v = struct.unpack("<%dd" % (nc * nr), data[96:96 + 8 * nc * nr])
    return h, [v[r * nc:(r + 1) * nc] for r in range(nr)]

def ascii_grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [[float(t) for t in line.split()] for line in lines[6:] if line.strip()]

if source == "table":
    rows = []
    for line in open(rest[0]):
        t = line.split()
        values = [float(x) for x in t[2:14]]
        if len(rest) > 1 and rest[1] == "percent":
            values = [x / 100 + 1 for x in values]
        rows.append((float(t[0]), float(t[1]), [0.0] + values))
else:
    grids = [ascii_grid(name) for name in rest]

def weighted(row, d, m):
    if d <= 15:
        p = 12 if m == 1 else m - 1
        n = days[p]
        return (d + n - 16) / n * row[m] + (16 - d) / n * row[p]
    q = 1 if m == 12 else m + 1
    n = days[m]
    return (d - 15) / n * row[q] + (n - d + 15) / n * row[m]

def scenario(r, c, x, y, d, m):
    if source == "grids":
        return grids[0 if len(grids) == 1 else m - 1][r][c]
    best, value = 1e15, None
    for rx, ry, monthly in rows:
        d2 = (rx - x) ** 2 + (ry - y) ** 2
        if d2 <= best:
            best, value = d2, weighted(monthly, d, m)
    return value

names = sorted(n for n in glob.glob(var + "_20*.*") if not n.endswith(".vrt"))
if len(names) < 4:
    sys.exit("%d per-step grids of %s, not 4" % (len(names), var))
checked = changed = 0
for name in names:
    if not os.path.exists(os.path.join(ref, name)):
        sys.exit("the reference run wrote no " + name)
    stamp = name[len(var) + 1:]
    m, d = int(stamp[4:6]), int(stamp[6:8])
    h, mine = binary(name)
    _, theirs = binary(os.path.join(ref, name))
    for r in range(int(h[1])):
        for c in range(int(h[0])):
            a, b = mine[r][c], theirs[r][c]
            if b == -9999.0:
                continue
            x = h[2] + c * h[4]
            y = h[3] + (int(h[1]) - 1 - r) * h[4]
            s = scenario(r, c, x, y, d, m)
            e = b + s if kind == "add" else b * s
            if abs(a - e) > 1e-9 * max(1.0, abs(e)):
                sys.exit("%s row %d column %d: %r, not %r (%r %s scenario value %r)" % (
                    name, r + 1, c + 1, a, e, b, "+" if kind == "add" else "*", s))
            checked += 1
            changed += a != b
if checked == 0 or changed == 0:
    sys.exit("no cell of the per-step grids of %s is changed by the scenario" % var)
PY
  ) || mode_fail "$message"
}

# write_cell_grid FILE KIND: a grid of the example's raster with a value in
# every cell (inside and outside the catchment) that changes with the row and
# the column: scaling factors of the precipitation.
write_cell_grid() {
  awk 'NR <= 6 { print; next } { ++r; for (c = 1; c <= NF; ++c) $c = sprintf("%.3f", 0.5 + 0.1 * r + 0.03 * c); print }' \
    zone.asc >"$1"
}
# in_scratch COMMAND...: runs COMMAND in a new folder holding copies of
# zone.asc and elevation.asc and prints the folder (inputs that a check writes for itself, so
# that it needs nothing of the run it checks but its outputs).
in_scratch() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavro_meteo_check_XXXXXX") && cp zone.asc "$dir"/ &&
    cp elevation.asc "$dir"/ && (cd "$dir" && "$@" >/dev/null) && echo "$dir"
}

# Method 9 with GIF images: a list of one image a day whose palette indices
# change from cell to cell (0, the first branch of the mapping up to index
# 127 and the second above), each pixel centred on a cell's lower-left corner
# (the list's lower-left corner half a cell south-west of the raster's), so
# that a cell takes its pixel's mapped index. The same list as ASCII grids of
# the mapped values (to the last bit) must give the same run. Day 3 repeats
# the last grid by -9999.
# images list FORMAT: writes precipitation_grids.dat and its grids, as gif or
# asc; images scenario FORMAT: twelve monthly scenario grids
# scenario_image_MM.gif or .asc whose mapped indices (118 to 131) are factors
# of about 0.8 to 2.3.
images() {
  python3 - "$1" "$2" <<'PY'
import math, struct, sys
what, form = sys.argv[1:3]
f1, x1, threshold, f2, x2 = 8.916787e-5, 0.0767528404, 127, 6.00e-006, 0.098
with open("zone.asc") as f:
    lines = f.read().split("\n")
head = lines[:6]
ncols, nrows = int(head[0].split()[1]), int(head[1].split()[1])
xll, yll, size = (float(head[i].split()[1]) for i in (2, 3, 4))

def index(day, r, c):
    return (day * 37 + r * 11 + c * 13) % 163  # 0 .. 162

def mapped(v):
    v = float(v)
    if v == 0.0:
        return 0.0
    return f1 * math.exp(x1 * v) if v <= threshold else f2 * math.exp(x2 * v)

def gif(path, pixels):
    # 8-bit codes of 9 bits with a clear code before the table would grow.
    codes, since = [256], 0
    for p in pixels:
        if since == 250:
            codes.append(256)
            since = 0
        codes.append(p)
        since += 1
    codes.append(257)
    data, buffer, bits = bytearray(), 0, 0
    for code in codes:
        buffer |= code << bits
        bits += 9
        while bits >= 8:
            data.append(buffer & 255)
            buffer >>= 8
            bits -= 8
    if bits:
        data.append(buffer & 255)
    out = bytearray(b"GIF89a") + struct.pack("<HHBBB", ncols, nrows, 0xF7, 0, 0)
    out += bytes(i % 256 for i in range(768))
    out += b"," + struct.pack("<HHHHB", 0, 0, ncols, nrows, 0) + bytes([8])
    for i in range(0, len(data), 255):
        out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
    out += b"\x00;"
    with open(path, "wb") as f:
        f.write(out)

def grid(name, pixels):
    if form == "gif":
        gif(name, pixels)
        return
    zone = [l.split() for l in lines[6:6 + nrows]]
    with open(name, "w") as f:
        f.write("\n".join(head) + "\n")
        for r in range(nrows):
            f.write(" ".join("-9999" if zone[r][c] == "-9999" else repr(mapped(pixels[r * ncols + c]))
                             for c in range(ncols)) + "\n")

if what == "scenario":
    for month in range(1, 13):
        grid("scenario_image_%02d.%s" % (month, form),
             [118 + (r + c + month) % 14 for r in range(1, nrows + 1) for c in range(1, ncols + 1)])
    sys.exit(0)
rows = []
for day in range(1, 6):
    if day == 3:
        rows.append("2012 01 03 00 -9999")
        continue
    name = "precipitation_day%d.%s" % (day, form)
    grid(name, [index(day, r, c) for r in range(1, nrows + 1) for c in range(1, ncols + 1)])
    rows.append("2012 01 %02d 00 %s" % (day, name))
with open("precipitation_grids.dat", "w") as f:
    f.write("precipitation images, one per day\nYY MM DD HH %r\nYY MM DD HH %r\nYY MM DD HH %r\nYY MM DD HH image\n"
            % (size, xll - size / 2, yll - size / 2))
    f.write("\n".join(rows) + "\n")
PY
}
image_list_mode() { # image_list_mode FORMAT
  images list "$1" && set_method precipitation 9 "precipitation_grids.dat AdditionalColumns=0 grid list" \
    "8.916787e-5 0.0767528404 127 6.00e-006 0.098 GIF mapping"
}
ascii_image_list() { image_list_mode asc; }
# image_scenario_mode FORMAT: the list of FORMAT with its scenario factors (SzenMeth 5) in
# monthly grids of the same format.
image_scenario_mode() {
  local month names=()
  image_list_mode "$1" && images scenario "$1" || return 1
  for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
    names+=("scenario_image_$month.$1 scenario grid of month $month")
  done
  set_scenario precipitation "5 SzenMeth" "${names[@]}"
}
ascii_image_scenario() { image_scenario_mode asc; }
# same_outputs REFERENCE FILE...: the FILEs exist here and every output file
# that both runs wrote (the per-process files and the lists aside) is the same.
same_outputs() {
  local ref=$1 f
  shift
  for f in "$@"; do expect_file "$f" || return 1; done
  for f in $(ls | grep -v -E "$per_process|^precipitation_grids\.dat$"); do
    [ -f "$ref/$f" ] || continue
    cmp -s "$f" "$ref/$f" || { mode_fail "$f differs from that of the reference run $(basename "$ref")"; return 1; }
  done
}

modes=(
  temperature_idw temperature_idw_anisotropic temperature_idw_cubed temperature_regression
  temperature_regression_binary_trend
  temperature_idw_regression temperature_thiessen air_pressure_bilinear
  air_pressure_bilinear_residuals air_pressure_spline air_pressure_spline_residuals
  precipitation_grid_list precipitation_grid_list_uncorrected precipitation_image_list
  precipitation_image_list_scenario temperature_station_regression
  temperature_idw_station_regression temperature_station_regression_inversion
  temperature_idw_station_regression_inversion temperature_thiessen_lapse_rate
  temperature_lapse_rate_inversion precipitation_lapse_rate precipitation_lapse_rate_p_type
  precipitation_corrected precipitation_uncorrected regional_superposition
  scenario_offsets_table scenario_factors_table scenario_percent_table
  scenario_factors_table_method_4 scenario_factor_grids scenario_offset_grids
  precipitation_scaling_grid
  radiation_shadows radiation_shadows_temperature radiation_exposure radiation_exposure_temperature
  radiation_unknown_method radiation_off
)
# Each check also runs on the outputs of the plain example and of its sibling,
# and must fail there.

# expect_cells [--corrected TEMPERATURE,WIND] VARIABLE ELEVATION TERM...:
# every cell of every step grid of VARIABLE holds the sum of the TERMs
# (meteo_interpolation_check.py says which; --corrected: then corrected by
# the cell's temperature and wind), to 1e-9 of its magnitude; the
# catchment's cells of the example's zone.asc, their heights of ELEVATION
# (the stated terrain, not the run's).
expect_cells() {
  local out options=()
  [ "$1" != --corrected ] || { options=("$1" "$2") && shift 2; }
  out=$(python3 "$here/modes/meteo_interpolation_check.py" "${options[@]}" "$1" "$examples/zone.asc" "${@:2}" 2>&1) ||
    mode_fail "cell by cell: $out"
}

# Method 1: inverse distance weighting (exponent 2) of the two stations. The
# interpolation modes write the step grids of their variable (beside the run
# mean), which their checks recompute cell by cell.
mode_temperature_idw() {
  set_method temperature 1 "temperature.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)" && every_step temperature
}
check_temperature_idw() {
  expect_in temperature.stat 'temperature interpolated with idw from temperature.dat' &&
    expect_means temperature.stat idw "$examples/temperature.dat" &&
    expect_cells temperature "$examples/elevation.asc" "1:idw:$examples/temperature.dat:2,0,1"
}
sibling_temperature_idw=temperature_idw_cubed

# Method 1 with the distance to the power 1 along an ellipse whose main axis
# points 30 degrees north of east, across it half as long; and to the power 3.
mode_temperature_idw_anisotropic() {
  mode_temperature_idw &&
    set_in_section temperature '2 idw-weight' '1 idw-weight' &&
    set_in_section temperature '0 slope of the main axis of the anisotropy ellipse (degrees)' \
      '30 slope of the main axis of the anisotropy ellipse (degrees)' &&
    set_in_section temperature '1 anisotropy b/a' '0.5 anisotropy b/a'
}
check_temperature_idw_anisotropic() {
  expect_means temperature.stat idw "$examples/temperature.dat" 1,30,0.5 &&
    expect_cells temperature "$examples/elevation.asc" "1:idw:$examples/temperature.dat:1,30,0.5"
}
sibling_temperature_idw_anisotropic=temperature_idw
mode_temperature_idw_cubed() {
  mode_temperature_idw && set_in_section temperature '2 idw-weight' '3 idw-weight'
}
check_temperature_idw_cubed() {
  expect_means temperature.stat idw "$examples/temperature.dat" 3,0,1 &&
    expect_cells temperature "$examples/elevation.asc" "1:idw:$examples/temperature.dat:3,0,1"
}
sibling_temperature_idw_cubed=temperature_idw

# Method 2: the regression of a text regression file, three segments whose
# intercepts follow the day.
regression_row() { # regression_row DAY: year month day hour and the 11 values
  printf '2012 1 %d 0 %d -0.01 450 %d -0.005 700 %d 0.002 -99999 0 0\n' "$1" $((10 + $1)) \
    $((8 + $1)) $((2 + $1))
}
regression_of() { echo "$((10 + $1)),-0.01,450,$((8 + $1)),-0.005,700,$((2 + $1)),0.002,-99999,0,0"; }
# per_day FUNCTION: FUNCTION's values of days 1 to 4, separated by ';' (a
# term of expect_cells whose parameters change with the day).
per_day() { echo "$("$1" 1);$("$1" 2);$("$1" 3);$("$1" 4)"; }
mode_temperature_regression() {
  local day
  { echo "jr mo dy hr A1 B1 Lo A2 B2 Hi A3 B3 T TX TY"
    for day in 1 2 3 4 5; do regression_row "$day"; done; } >temperature_regression.dat
  set_method temperature 2 "temperature.dat AdditionalColumns=0 station data file (not opened)" \
    "temperature_regression.dat regression file" && every_step temperature
}
check_temperature_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with regression from  temperature_regression.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$(regression_of "$day")")" ||
        return 1
    done &&
    expect_cells temperature "$examples/elevation.asc" "1:segments::$(per_day regression_of)"
}
sibling_temperature_regression=temperature_regression_binary_trend
# The binary form (records of four 64-bit integers and eleven doubles), with a
# trend surface that replaces the first intercept.
trend_of() { echo "$((10 + $1)),-0.01,450,$((8 + $1)),-0.005,700,$((2 + $1)),0.002,$((4 + $1)),0.0002,-0.0001"; }
# binary_trend_of DAY: the binary file's values of day DAY as segments parameters.
binary_trend_of() {
  awk -v d="$1" 'BEGIN { printf "%d,-0.01,450,%d,-0.005,700,%d,0.002,%.17g,0.0002,-0.0001", 10 + d, 8 + d, 2 + d,
    4 + d - 0.0002 * 500000 + 0.0001 * 5200000 }'
}
mode_temperature_regression_binary_trend() {
  perl -e 'for my $d (1 .. 5) { print pack("q<4 d<11", 2012, 1, $d, 0, 10 + $d, -0.01, 450,
    8 + $d, -0.005, 700, 2 + $d, 0.002, 4 + $d - 0.0002 * 500000 + 0.0001 * 5200000, 0.0002,
    -0.0001) }' >temperature_regression.bin
  set_method temperature 2 "temperature.dat AdditionalColumns=0 station data file (not opened)" \
    "temperature_regression.bin regression file" && every_step temperature
}
check_temperature_regression_binary_trend() {
  local day trend
  for day in 1 2 3 4; do
    trend=$(awk -v d="$day" 'BEGIN { printf "%d,-0.01,450,%d,-0.005,700,%d,0.002,%.4f,0.0002,-0.0001",
      10 + d, 8 + d, 2 + d, 4 + d - 0.0002 * 500000 + 0.0001 * 5200000 }')
    expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$trend")" || return 1
  done
  expect_cells temperature "$examples/elevation.asc" "1:segments::$(per_day binary_trend_of)"
}
sibling_temperature_regression_binary_trend=temperature_regression

# Method 3: half inverse distance, half the regression of the file.
mode_temperature_idw_regression() {
  mode_temperature_regression && set_method temperature 3 \
    "temperature.dat AdditionalColumns=0 station data file" "temperature_regression.dat regression file"
}
check_temperature_idw_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with idw\+regression from temperature.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(mix 0.5 "$(expected idw "$day" "$examples/temperature.dat")" \
        "$(expected segments "$day" /dev/null "$(regression_of "$day")")")" || return 1
    done &&
    expect_cells temperature "$examples/elevation.asc" "0.5:idw:$examples/temperature.dat:2,0,1" \
      "0.5:segments::$(per_day regression_of)"
}
sibling_temperature_idw_regression=temperature_regression

# Method 4: the nearest station's value.
mode_temperature_thiessen() {
  set_method temperature 4 "temperature.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)" && every_step temperature
}
check_temperature_thiessen() {
  expect_in temperature.stat 'temperature interpolated with Thiessen from temperature.dat' &&
    expect_means temperature.stat nearest "$examples/temperature.dat" &&
    expect_cells temperature "$examples/elevation.asc" "1:nearest:$examples/temperature.dat:"
}
sibling_temperature_thiessen=temperature_thiessen_lapse_rate

# Methods 5 to 8 on a mesh of nine stations whose values follow a parabola
# from south to north (1000 + day + 3 t^2 hPa, t the distance north of the
# southern row in 5 km): bilinear interpolation joins the three rows of
# stations by straight lines, the natural spline bends through them, so the
# two give other values between the rows. The methods with residuals add a
# gradient plane (which both reproduce) times the cell's height.
pressure_curves() {
  mesh_file pressure_curve.dat 1000 0 0 1 3 &&
    mesh_file pressure_gradient.dat -0.12 0.000001 0.000002 0.001
}
# expected_curve KIND DAY WITH_GRADIENT: the areal mean of the stations' parabola
# joined by lines (KIND bilinear) or by the natural cubic spline through the
# three rows (KIND spline), plus the gradient plane times the height.
expected_curve() {
  awk -v kind="$1" -v day="$2" -v gradient="$3" '
    FNR == 1 { ++f }
    FNR <= 6 { header[$1] = $2; next }
    f == 1 { ++zr; for (i = 1; i <= NF; ++i) zone[zr, i] = $i; next }
    f == 2 { ++er; for (i = 1; i <= NF; ++i) height[er, i] = $i; next }
    END {
      v[0] = 1000 + day; v[1] = v[0] + 3; v[2] = v[0] + 12
      middle = 1.5 * (v[0] - 2 * v[1] + v[2]) # second derivative at the middle row, per t^2
      size = header["cellsize"]
      for (r = 1; r <= header["nrows"]; ++r)
        for (c = 1; c <= header["ncols"]; ++c) {
          if (zone[r, c] == -9999) continue
          x = header["xllcorner"] + (c - 1) * size
          y = header["yllcorner"] + (header["nrows"] - r) * size
          t = (y - 5200000) / 5000
          k = t < 1 ? 0 : 1; b = t - k; a = 1 - b
          value = a * v[k] + b * v[k + 1]
          if (kind == "spline")
            value += ((a ^ 3 - a) * (k == 0 ? 0 : middle) + (b ^ 3 - b) * (k == 0 ? middle : 0)) / 6
          if (gradient)
            value += (-0.12 + 0.001 * day + 0.000001 * (x - 500000) + 0.000002 * (y - 5200000)) * height[r, c]
          sum += value; ++cells
        }
      printf "%.6f\n", sum / cells
    }' zone.asc elevation.asc
}
expect_pressure() { # expect_pressure KIND WITH_GRADIENT
  local day
  for day in 1 2 3 4; do
    expect_mean air_pressure.stat "$day" "$(expected_curve "$1" "$day" "$2")" || return 1
  done
  expect_cells air_pressure "$examples/elevation.asc" "1:curve::$1$([ "$2" = 1 ] && echo ,gradient)"
}
mode_air_pressure_bilinear() {
  pressure_curves && set_method air_pressure 5 "pressure_curve.dat AdditionalColumns=0 mesh" \
    "regression.dat regression file (unused)" && every_step air_pressure
}
check_air_pressure_bilinear() { expect_pressure bilinear 0; }
sibling_air_pressure_bilinear=air_pressure_spline
mode_air_pressure_bilinear_residuals() {
  pressure_curves && set_method air_pressure 6 "pressure_curve.dat AdditionalColumns=0 residuals" \
    "pressure_gradient.dat AdditionalColumns=0 gradients" "regression.dat regression file (unused)" &&
    every_step air_pressure
}
check_air_pressure_bilinear_residuals() { expect_pressure bilinear 1; }
sibling_air_pressure_bilinear_residuals=air_pressure_spline_residuals
mode_air_pressure_spline() {
  pressure_curves && set_method air_pressure 7 "pressure_curve.dat AdditionalColumns=0 mesh" \
    "regression.dat regression file (unused)" && every_step air_pressure
}
check_air_pressure_spline() { expect_pressure spline 0; }
sibling_air_pressure_spline=air_pressure_bilinear
mode_air_pressure_spline_residuals() {
  pressure_curves && set_method air_pressure 8 "pressure_curve.dat AdditionalColumns=0 residuals" \
    "pressure_gradient.dat AdditionalColumns=0 gradients" "regression.dat regression file (unused)" &&
    every_step air_pressure
}
check_air_pressure_spline_residuals() { expect_pressure spline 1; }
sibling_air_pressure_spline_residuals=air_pressure_bilinear_residuals

# Method 9: a grid per day listed in a file, each grid one value in every
# cell of the catchment (1.5 mm times the day); day 3 repeats the last grid by
# -9999. Outside the catchment the grid of day 2 holds nodata, the others
# their value. The correction changes station values only, so both give the
# grids' values.
write_grid_list() {
  local day
  {
    echo "precipitation grids, one per day"
    echo "YY MM DD HH 1000.0"
    echo "YY MM DD HH 500000.0"
    echo "YY MM DD HH 5200000.0"
    echo "YY MM DD HH grid"
    for day in 1 2 3 4 5; do
      if [ "$day" -eq 3 ]; then
        echo "2012 01 03 00 -9999"
      else
        write_grid "precipitation_day$day.asc" "$(awk -v d="$day" 'BEGIN { print 1.5 * d }')" \
          "$([ "$day" -eq 2 ] && echo -9999)"
        echo "2012 01 0$day 00 precipitation_day$day.asc"
      fi
    done
  } >precipitation_grids.dat
}
# The step grids of the precipitation are written, and of the temperature and
# the wind speed that the correction reads: every cell of a step is the
# list's value of the day, corrected by the cell's own temperature and wind.
mode_precipitation_grid_list() {
  write_grid_list && set_method precipitation 9 "precipitation_grids.dat AdditionalColumns=0 grid list" \
    "8.916787e-5 0.0767528404 127 6.00e-006 0.098 GIF mapping" &&
    every_step precipitation && every_step temperature && every_step wind_speed
}
expect_list_values() {
  expect_mean precipitation.stat 1 1.5 && expect_mean precipitation.stat 2 3.0 &&
    expect_mean precipitation.stat 3 3.0 && expect_mean precipitation.stat 4 6.0
}
list_cells="1:value::1.5;3.0;3.0;6.0" # the list's value of days 1 to 4 (day 3 keeps day 2's grid)
check_precipitation_grid_list() {
  expect_list_values &&
    expect_cells --corrected temperature,wind_speed precipitation "$examples/elevation.asc" "$list_cells"
}
sibling_precipitation_grid_list=precipitation_image_list
# With the correction off. The correction has no station values to correct
# in a list, so it corrects the grids after they are read (the table of the
# interpolator is written before that and shows the list's values either
# way); off, every cell of the catchment sums the list's values over the four
# days, 1.5 + 3 + 3 (day 3 keeps the grid of day 2) + 6 = 13.5 mm, where the
# corrected list multiplies each day's grid by its rain or snow factor.
mode_precipitation_grid_list_uncorrected() {
  mode_precipitation_grid_list && set_first_value precipitation_correction example.ctl 0
}
check_precipitation_grid_list_uncorrected() {
  local out
  expect_list_values && expect_cells precipitation "$examples/elevation.asc" "$list_cells" || return 1
  out=$(python3 - 2>&1 <<'PY'
import sys
from grid_files import read_grid
ncols, nodata, cells = read_grid("precipitation.sum")
inside = [(i, v) for i, v in enumerate(cells) if v != nodata]
for i, v in inside:
    if abs(v - 13.5) > 1e-9:
        sys.exit("row %d, column %d sums %r mm, not the list's 13.5 mm" % (i // ncols + 1, i % ncols + 1, v))
if len(inside) < 100:
    sys.exit("only %d cells in precipitation.sum" % len(inside))
PY
) || mode_fail "precipitation.sum: $out"
}
sibling_precipitation_grid_list_uncorrected=precipitation_grid_list
# The same list as GIF images: the run equals that of the ASCII grids of the
# mapped values, to the byte.
mode_precipitation_image_list() { image_list_mode gif; }
check_precipitation_image_list() {
  local ref
  ref=$(reference_run ascii_image_list ascii_image_list) && same_outputs "$ref" precipitation.stat precipitation.sum
}
sibling_precipitation_image_list=precipitation_grid_list
# The list of images with monthly scenario factors (SzenMeth 5) in GIF images
# too, mapped as the list's: equal to the ASCII list with ASCII factor grids.
mode_precipitation_image_list_scenario() { image_scenario_mode gif; }
check_precipitation_image_list_scenario() {
  local ref
  ref=$(reference_run ascii_image_scenario ascii_image_scenario) &&
    same_outputs "$ref" precipitation.stat precipitation.sum
}
sibling_precipitation_image_list_scenario=precipitation_image_list
# Continued on day 3, whose entry keeps the last grid: the second leg has read
# no grid before it and must stop with 1050 (26 to the shell).
continue_status_precipitation_grid_list=26
continue_status_precipitation_grid_list_uncorrected=26
# The image lists are the same list in GIF images: the same stop.
continue_status_precipitation_image_list=26
continue_status_precipitation_image_list_scenario=26

# Method 10: the elevation regression fitted to the stations of each day,
# which lie on two lines that cross at 1000 m (no inversion layer between).
mode_temperature_station_regression() {
  edr_stations && set_method temperature 10 "temperature_edr.dat AdditionalColumns=0 station data file" \
    "900 1300 200 0 50 lower and upper inversion, tolerance, overlap, cluster range" && every_step temperature
}
# expect_edr_cells IDW_FRACTION STATIONS ELEVATION LINE: expect_cells of the
# fitted regression (LINE the function of its segments parameters of a day)
# blended with IDW_FRACTION of inverse distance of STATIONS.
expect_edr_cells() {
  local terms=("$(mix "$1" 0 1):segments::$(per_day "$4")")
  [ "$1" = 0 ] || terms+=("$1:idw:$2:2,0,1")
  expect_cells temperature "$3" "${terms[@]}"
}
# expect_edr_plain IDW_FRACTION: expect_edr_cells of the stations on two
# lines, written afresh for the check.
expect_edr_plain() {
  local scratch status=0
  scratch=$(in_scratch edr_stations) || return 1
  expect_edr_cells "$1" "$scratch/temperature_edr.dat" "$examples/elevation.asc" edr_line || status=1
  rm -rf "$scratch"
  return $status
}
check_temperature_station_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with elevation dependent regression for values taken from temperature_edr.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$(edr_line "$day")")" ||
        return 1
    done && expect_edr_plain 0
}
sibling_temperature_station_regression=temperature_station_regression_inversion
# Method 11: half inverse distance, half the fitted regression.
mode_temperature_idw_station_regression() {
  edr_stations && set_method temperature 11 "temperature_edr.dat AdditionalColumns=0 station data file" \
    "900 1300 200 0 50 lower and upper inversion, tolerance, overlap, cluster range" && every_step temperature
}
check_temperature_idw_station_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with elevation dependent regression \+ idw, all values taken from temperature_edr.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(mix 0.5 "$(expected idw "$day" temperature_edr.dat)" \
        "$(expected segments "$day" /dev/null "$(edr_line "$day")")")" || return 1
    done && expect_edr_plain 0.5
}
sibling_temperature_idw_station_regression=temperature_idw_station_regression_inversion
# Methods 10 and 11 with an inversion layer and a fixed lapse rate above it
# (the sixth value): the lower line 12 - 0.006 z and the upper line
# 12.5 - 0.004 z (plus the day) cross at -250 m, outside the tolerance of
# 50 m, so the layer lies from 900 to 1300 m, joining 6.6 at 900 m to 7.3 at
# 1300 m, and above it the temperature falls by 0.0065 K/m from 7.3. The
# terrain rises from 300 m in the west to over 2000 m in the east, so that
# every segment has cells.
edr_inversion_stations() {
  local values=() day
  for day in 1 2 3 4 5; do
    values+=("$(awk -v d="$day" 'BEGIN { printf "%.1f %.1f %.1f %.1f %.1f %.1f", 10.2 + d, 9.0 + d,
      7.8 + d, 6.9 + d, 5.7 + d, 4.5 + d }')")
  done
  station_file temperature_edr.dat "temperature with an inversion layer" \
    "300.0 500.0 700.0 1400.0 1700.0 2000.0" \
    "501000.0 505000.0 510000.0 503000.0 508000.0 511000.0" \
    "5201000.0 5208000.0 5203000.0 5205000.0 5209000.0 5206000.0" "${values[@]}" &&
    awk 'NR <= 6 { print; next } { ++r; for (c = 1; c <= NF; ++c) $c = sprintf("%.1f", 300 + 150 * (c - 1) + 20 * (r - 1)); print }' \
      elevation.asc >elevation.new && mv elevation.new elevation.asc
}
# edr_layer DAY: the regression of day DAY with the layer, as segments
# parameters. The fixed lapse rate leaves the stations above 1300 m off
# segment 3: the trend surface fitted by least squares to A1 plus their
# residuals (six stations) takes the place of A1.
edr_layer() {
  awk -v d="$1" '
    FNR == 2 { for (i = 5; i <= NF; ++i) h[i - 4] = $i; n = NF - 4 }
    FNR == 3 { for (i = 5; i <= NF; ++i) x[i - 4] = $i }
    FNR == 4 { for (i = 5; i <= NF; ++i) y[i - 4] = $i }
    FNR > 5 && $3 + 0 == d { for (i = 5; i <= NF; ++i) v[i - 4] = $i }
    END {
      a1 = 12 + d; b1 = -0.006; a2 = 5.025 + d; b2 = 0.00175; a3 = 15.75 + d; b3 = -0.0065
      # The plane about the mean place of the stations: sums of raw coordinates
      # of millions of metres would cancel away the digits of the fit.
      for (k = 1; k <= n; ++k) { mx += x[k] / n; my += y[k] / n }
      for (k = 1; k <= n; ++k) {
        line = h[k] < 900 ? a1 + b1 * h[k] : h[k] > 1300 ? a3 + b3 * h[k] : a2 + b2 * h[k]
        G = a1 + v[k] - line; X = x[k] - mx; Y = y[k] - my
        sxx += X * X; sxy += X * Y; syy += Y * Y; sg += G; sxg += X * G; syg += Y * G
      }
      D = sxx * syy - sxy * sxy
      cx = (sxg * syy - syg * sxy) / D
      cy = (syg * sxx - sxg * sxy) / D
      t = sg / n - cx * mx - cy * my
      printf "%s,%s,900,%s,%s,1300,%s,%s,%.17g,%.17g,%.17g\n", a1, b1, a2, b2, a3, b3, t, cx, cy
    }' temperature_edr.dat
}
edr_inversion_method() { # edr_inversion_method METHOD
  edr_inversion_stations && set_method temperature "$1" "temperature_edr.dat AdditionalColumns=0 station data file" \
    "900 1300 50 0 50 -0.0065 lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion" &&
    every_step temperature
}
mode_temperature_station_regression_inversion() { edr_inversion_method 10; }
# expect_edr_inversion IDW_FRACTION: the areal means of temperature.stat against
# the means computed from the mode's own stations and terrain (made afresh in a
# scratch folder, not taken from the run checked).
expect_edr_inversion() {
  local scratch day stat=$PWD/temperature.stat status=0
  scratch=$(in_scratch edr_inversion_stations) || return 1
  for day in 1 2 3 4; do
    expect_mean "$stat" "$day" "$(cd "$scratch" && mix "$1" "$(expected idw "$day" temperature_edr.dat)" \
      "$(expected segments "$day" /dev/null "$(edr_layer "$day")")")" || { status=1; break; }
  done
  [ $status -ne 0 ] || expect_edr_cells "$1" "$scratch/temperature_edr.dat" "$scratch/elevation.asc" \
    edr_layer_of_scratch || status=1
  rm -rf "$scratch"
  return $status
}
# edr_layer_of_scratch DAY: edr_layer in the check's scratch folder.
edr_layer_of_scratch() { (cd "$scratch" && edr_layer "$1"); }
check_temperature_station_regression_inversion() { expect_edr_inversion 0; }
sibling_temperature_station_regression_inversion=temperature_station_regression
mode_temperature_idw_station_regression_inversion() { edr_inversion_method 11; }
check_temperature_idw_station_regression_inversion() { expect_edr_inversion 0.5; }
sibling_temperature_idw_station_regression_inversion=temperature_idw_station_regression

# Method 12 (the example's own temperature): the nearest station plus the
# lapse rate times the height above it. The mode writes the step grids, which
# the plain example does not.
mode_temperature_thiessen_lapse_rate() { every_step temperature; }
check_temperature_thiessen_lapse_rate() {
  expect_in temperature.stat 'temperature interpolated with Thiessen plus elevation lapserate, all values taken from temperature.dat' &&
    expect_means temperature.stat lapse "$examples/temperature.dat" -0.0065 &&
    expect_cells temperature "$examples/elevation.asc" "1:lapse:$examples/temperature.dat:-0.0065"
}
sibling_temperature_thiessen_lapse_rate=temperature_lapse_rate_inversion
# With an inversion at 600 m and a fixed lapse rate of +0.004 K/m above it:
# the station at 320 m extrapolates to 600 m by its lapse rate and on upwards
# by the upper one, the station at 680 m the other way round.
mode_temperature_lapse_rate_inversion() {
  set_method temperature 12 "temperature.dat AdditionalColumns=0 station data file" \
    "-0.0065 600 0.004 lapse rate (K/m), inversion height (m), fixed lapse rate above it (K/m)"
}
check_temperature_lapse_rate_inversion() { expect_stations temperature lapse -0.0065,600,0.004; }
sibling_temperature_lapse_rate_inversion=temperature_thiessen_lapse_rate
# Precipitation by method 12 with 0.002 mm per m, uncorrected: the cells lie
# above both stations, so a station without rain gives its cells rain by the
# lapse rate; with "P-type" a station without rain gives its cells none.
# expect_stations VARIABLE KIND PARAMETERS [CORRECTION]: every cell's value of
# every day recomputed by meteo_station_check.py against the run aggregate
# grid and the statistics table.
expect_stations() {
  local out
  out=$(python3 "$here/modes/meteo_station_check.py" "$examples" "$@" 2>&1) || mode_fail "$1 by $2 ($3): $out"
}
precipitation_lapse_rate() { # precipitation_lapse_rate PARAMETER_LINE
  set_method precipitation 12 "precipitation.dat AdditionalColumns=0 station data file" "$1" &&
    set_first_value precipitation_correction example.ctl 0
}
mode_precipitation_lapse_rate() { precipitation_lapse_rate "0.002 lapse rate (mm/m)"; }
check_precipitation_lapse_rate() { expect_stations precipitation lapse 0.002,-9999,-9999,0; }
sibling_precipitation_lapse_rate=precipitation_lapse_rate_p_type
mode_precipitation_lapse_rate_p_type() {
  precipitation_lapse_rate "0.002 -9999 -9999 P-type lapse rate (mm/m), no inversion, precipitation type"
}
check_precipitation_lapse_rate_p_type() { expect_stations precipitation lapse 0.002,-9999,-9999,1; }
sibling_precipitation_lapse_rate_p_type=precipitation_lapse_rate

# The precipitation correction of the station values, on and off, with
# precipitation by inverse distance: a station's value is multiplied by its
# catch factor, 1 + 0.02 u above the threshold temperature of 1 degC, else
# 1 + 0.10 u (every wet day is rain at its station); temperature and wind
# speed u at a station are its own values, as Thiessen and the lapse rate
# give them there.
mode_precipitation_corrected() {
  set_method precipitation 1 "precipitation.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)"
}
check_precipitation_corrected() { expect_stations precipitation idw 2 1.0,1.0,0.02,1.0,0.10; }
sibling_precipitation_corrected=precipitation_uncorrected
mode_precipitation_uncorrected() {
  mode_precipitation_corrected && set_first_value precipitation_correction example.ctl 0
}
check_precipitation_uncorrected() {
  expect_in precipitation.stat 'precipitation interpolated with idw from precipitation.dat' &&
    expect_stations precipitation idw 2
}
sibling_precipitation_uncorrected=precipitation_corrected

# The regional superposition of example-superposition.ctl: precipitation by
# inverse distance and by Thiessen, blended by region into "precipitation",
# which the precipitation correction then corrects as a grid. Every step's
# grids are written: meteo_superposition_check.py recomputes each cell of
# the inputs from the station files and of the blend, the mix of its regions
# (the subbasins: 1 all inverse distance, 2 half of each, 3 all Thiessen,
# blended within the band of 2000 m) times the correction factor of the
# cell's temperature and wind speed.
mode_regional_superposition() {
  local variable
  cp "$examples/example-superposition.ctl" example.ctl &&
    set_line example.ctl '28 end day' '4 end day' &&
    set_line example.ctl 'WriteAsciiGrids = 1' 'WriteAsciiGrids = 0' &&
    set_line example.ctl 'WriteDoubleGrids = 0' 'WriteDoubleGrids = 1' &&
    set_line example.ctl '  outputgrid = precipitation.asc; writecode = 10;' '  outputgrid = precipitation.asc; writecode = 12;' ||
    return 1
  for variable in precipitation_idw precipitation_thiessen temperature wind_speed; do
    every_step "$variable" || return 1
  done
}
check_regional_superposition() {
  local out
  out=$(python3 "$here/modes/meteo_superposition_check.py" "$examples" 2>&1) || mode_fail "superposition: $out"
}
sibling_regional_superposition=precipitation_corrected

# The climate scenario (SzenUse 1) on the four days moved across the end of
# January, every step's grid written: each check compares every cell of every
# step with the same run without the scenario (the reference run), plus or
# times the value of the cell's nearest scenario station on that day (weighted
# between the two months around it by the day) or of the month's grid.
# SzenMeth 1 adds the stations' values, 2 and 4 multiply by them, 3 reads them
# as percent changes; 5 multiplies by the month's grid, 6 adds it.
# expect_table_scenario VARIABLE add|mul ROWS [percent]: expect_scenario
# with the station table of ROWS.
expect_table_scenario() {
  local ref
  ref=$(reference_run "month_end_$1" "month_end_$1") &&
    expect_scenario "$ref" "$1" "$2" table <(scenario_rows "$3") ${4:+"$4"}
}
mode_scenario_offsets_table() { month_end_temperature && table_scenario temperature 1 offsets; }
check_scenario_offsets_table() { expect_table_scenario temperature add offsets; }
sibling_scenario_offsets_table=scenario_offset_grids
mode_scenario_factors_table() { month_end_precipitation && table_scenario precipitation 2 factors; }
check_scenario_factors_table() { expect_table_scenario precipitation mul factors; }
sibling_scenario_factors_table=scenario_percent_table
mode_scenario_percent_table() { month_end_precipitation && table_scenario precipitation 3 percent; }
check_scenario_percent_table() { expect_table_scenario precipitation mul percent percent; }
sibling_scenario_percent_table=scenario_factors_table
mode_scenario_factors_table_method_4() { month_end_precipitation && table_scenario precipitation 4 factors4; }
check_scenario_factors_table_method_4() { expect_table_scenario precipitation mul factors4; }
sibling_scenario_factors_table_method_4=scenario_factors_table
# expect_grid_scenario VARIABLE add|mul KIND: expect_scenario with the monthly
# grids of KIND, written afresh for the check.
expect_grid_scenario() {
  local ref scratch month grids=() status=0
  ref=$(reference_run "month_end_$1" "month_end_$1") && scratch=$(in_scratch scenario_grids "$3") || return 1
  for month in 01 02 03 04 05 06 07 08 09 10 11 12; do grids+=("$scratch/scenario_$3_$month.asc"); done
  expect_scenario "$ref" "$1" "$2" grids "${grids[@]}" || status=1
  rm -rf "$scratch"
  return $status
}
mode_scenario_factor_grids() { month_end_precipitation && grid_scenario precipitation 5 factors; }
check_scenario_factor_grids() { expect_grid_scenario precipitation mul factors; }
sibling_scenario_factor_grids=scenario_factors_table
mode_scenario_offset_grids() { month_end_temperature && grid_scenario temperature 6 offsets; }
check_scenario_offset_grids() { expect_grid_scenario temperature add offsets; }
sibling_scenario_offset_grids=scenario_offsets_table

# A grid "ScalingGrid_precipitation" among the standard grids multiplies every
# cell of the precipitation after the limits: each step's grid is the
# unscaled run's times the cell's factor (0.63 to 1.86).
steps_precipitation() { every_step precipitation; }
mode_precipitation_scaling_grid() {
  every_step precipitation && write_cell_grid scaling_precipitation.asc &&
    add_standard_grid example.ctl "scaling_precipitation.asc ScalingGrid_precipitation fillcode = 0"
}
check_precipitation_scaling_grid() {
  local ref scratch status=0
  ref=$(reference_run steps_precipitation steps_precipitation) &&
    scratch=$(in_scratch write_cell_grid scaling.asc) || return 1
  expect_scenario "$ref" precipitation mul grids "$scratch/scaling.asc" || status=1
  rm -rf "$scratch"
  return $status
}
sibling_precipitation_scaling_grid=scenario_factor_grids

# The radiation correction: 1 and 2 cast shadows, 3 and 4 do not; 2 and 4
# correct the temperature, 1 and 3 do not; any other method is 2. The
# example's terrain casts no shadow: a ridge of 3000 m along its southern row
# shades the cells north of it from the low winter sun. The shadows of every
# step are written (the run mean of the grid Shadow).
radiation_method() {
  set_line example.ctl '2 method of correction (2: slope, aspect and cast shadows; temperature too)' \
    "$1 method of correction" &&
    set_line example.ctl '0 its writecode: not written' '50 its writecode: run mean' &&
    awk 'NR == 16 { for (i = 1; i <= NF; ++i) $i = "3000.0" } { print }' elevation.asc >ridge.asc &&
    mv ridge.asc elevation.asc
}
# expect_shadows YES: shadow.mit has a cell in shadow (YES 1) or none (YES 0).
expect_shadows() {
  expect_file shadow.mit || return 1
  local shaded
  shaded=$(grid_cells shadow.mit | awk '$1 > 0 && $1 <= 1 { ++n } END { print n + 0 }')
  if [ "$1" -eq 1 ]; then
    [ "$shaded" -gt 0 ] || mode_fail "no cell of shadow.mit is ever in shadow"
  else
    [ "$shaded" -eq 0 ] || mode_fail "$shaded cells of shadow.mit in shadow without casting"
  fi
}
# expect_corrected_temperature YES: corr_temperature.mit is written and
# differs from temperature.mit (YES 1), or is not written (YES 0).
expect_corrected_temperature() {
  if [ "$1" -eq 1 ]; then
    expect_file corr_temperature.mit || return 1
    paste <(grid_cells corr_temperature.mit) <(grid_cells temperature.mit) |
      awk '$1 != $2 { ++n } END { exit !(n > 0) }' ||
      mode_fail "corr_temperature.mit equals temperature.mit"
  else
    [ ! -e corr_temperature.mit ] || mode_fail "corr_temperature.mit written without the temperature correction"
  fi
}
# expect_radiation_correction METHOD [every_step]: the run means of the
# factor and of the shadows (and with every_step each step's factor) are
# those that radiation_correction_check.py computes for METHOD from the sun's
# path over the ridge of 3000 m, in the 24 sub-steps of every step (the
# section computes every step).
expect_radiation_correction() {
  local out
  out=$(python3 "$here/modes/radiation_correction_check.py" "$examples" "$1" 3000 24 1 ${2:-} 2>&1) ||
    mode_fail "the radiation correction of method $1: $out"
}
mode_radiation_shadows() { radiation_method 1; }
check_radiation_shadows() { expect_shadows 1 && expect_corrected_temperature 0 && expect_radiation_correction 1; }
sibling_radiation_shadows=radiation_shadows_temperature
# The methods that correct the temperature write every step's grids of the
# temperature, the sunshine, the corrected temperature and the factor (the
# first two run means of the section; the third, the shadows', stays).
radiation_every_step() {
  radiation_method "$1" && every_step temperature && every_step sunshine_duration &&
    awk '/^\[/ { here = ($1 == "[radiation_correction]") } here && n < 2 && $0 == "50 its writecode: run mean" { $0 = "52 its writecode: run mean and every step"; n++ }
      { print } END { exit n != 2 }' example.ctl >example.ctl.new && mv example.ctl.new example.ctl ||
    mode_fail "no two run means in [radiation_correction]"
}
# expect_temperature_correction: in every cell and step the corrected
# temperature is T + ln(f) k s with the factor f above 0.2, else
# T - 1.6094 k s (the steps of these days see the sun): k the scaling factor
# of the section (1.0), T and s the cell's temperature and sunshine, which
# meteo_corrected_temperature_check.py recomputes from the stations as it
# checks them. The factor f is the run's own grid of the step, which the
# checks of these modes recompute from the sun's path
# (expect_radiation_correction ... every_step) before they read it.
expect_temperature_correction() {
  local out
  out=$(python3 "$here/modes/meteo_corrected_temperature_check.py" "$examples" 3000 1.0 2>&1) ||
    mode_fail "corr_temperature: $out"
}
mode_radiation_shadows_temperature() { radiation_every_step 2; }
check_radiation_shadows_temperature() {
  expect_shadows 1 && expect_corrected_temperature 1 && expect_radiation_correction 2 every_step && expect_temperature_correction
}
sibling_radiation_shadows_temperature=radiation_shadows
mode_radiation_exposure() { radiation_method 3; }
check_radiation_exposure() { expect_shadows 0 && expect_corrected_temperature 0 && expect_radiation_correction 3; }
sibling_radiation_exposure=radiation_exposure_temperature
mode_radiation_exposure_temperature() { radiation_every_step 4; }
check_radiation_exposure_temperature() {
  expect_shadows 0 && expect_corrected_temperature 1 && expect_radiation_correction 4 every_step && expect_temperature_correction
}
sibling_radiation_exposure_temperature=radiation_exposure
# Any other method is method 2: the run equals that of method 2 to the byte.
mode_radiation_unknown_method() { radiation_method 7; }
radiation_method_2() { radiation_method 2; }
check_radiation_unknown_method() {
  local ref
  expect_shadows 1 && expect_corrected_temperature 1 && ref=$(reference_run radiation_method_2 radiation_method_2) &&
    same_outputs "$ref" shadow.mit corr_temperature.mit radiation_correction.mit
}
sibling_radiation_unknown_method=radiation_shadows
mode_radiation_off() {
  set_line example.ctl '1 flow control parameter (1: the factors go to evapotranspiration and snow)' \
    '0 flow control parameter'
}
check_radiation_off() {
  [ ! -e radiation_correction.mit ] && [ ! -e corr_temperature.mit ] ||
    mode_fail "the radiation correction wrote its grids while off"
}
sibling_radiation_off=radiation_exposure

# The scenario modes run 30 January to 2 February, across a month end that
# their checks need. Their legs are spared: the output group's run of two
# steps a day, continued on 1 February, stands for a split at a month's end.
for scenario in scenario_offsets_table scenario_factors_table scenario_percent_table \
  scenario_factors_table_method_4 scenario_factor_grids scenario_offset_grids; do
  declare "continue_skip_$scenario=its days cross a month end, which the output group's continued run of two steps a day covers"
done
unset scenario
