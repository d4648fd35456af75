# Helpers of the small steps of the interpolation modes (sourced by meteo.sh).

# set_cell FILE ROW COLUMN VALUE: the cell of an ASCII grid at ROW, COLUMN
# (1 the top row, the western column) holds VALUE.
set_cell() { awk -v r="$2" -v c="$3" -v v="$4" 'NR == r + 6 { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"; }
# scale_cell FILE ROW COLUMN FACTOR: that cell's value times FACTOR.
scale_cell() { awk -v r="$2" -v c="$3" -v f="$4" 'NR == r + 6 { $c *= f } { print }' "$1" >"$1.new" && mv "$1.new" "$1"; }
# station_value FILE STATION DAY VALUE: the STATIONth station's value of day
# DAY (of January 2012) in a station data file is VALUE.
station_value() {
  awk -v k="$2" -v d="$3" -v v="$4" 'NR > 5 && $1 == 2012 && $3 + 0 == d { $(k + 4) = v } { print }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}
# scale_station FILE STATION FACTOR: every day's value of the STATIONth station times FACTOR.
scale_station() {
  awk -v k="$2" -v f="$3" 'NR > 5 && $1 ~ /^[0-9]+$/ { $(k + 4) *= f } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# station_header FILE LINE STATION VALUE: the STATIONth station's value on
# header line LINE (2 its altitude, 3 its x, 4 its y) is VALUE.
station_header() {
  awk -v l="$2" -v k="$3" -v v="$4" 'NR == l { $(k + 4) = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# scale_column FILE COLUMN FACTOR [DAY]: a regression text file's COLUMN
# (5 A1 ... 14 TX, 15 TY) times FACTOR, on every day or on DAY alone.
scale_column() {
  awk -v c="$2" -v f="$3" -v d="${4:-0}" 'NR > 1 && (d == 0 || $3 == d) { $c *= f } { print }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}
# gif_pixel FILE ROW COLUMN INDEX: the pixel at ROW, COLUMN (1 the top row)
# of an image of the modes' plain 9-bit coding (a clear code first and after
# every 250 pixels) holds the palette index INDEX.
gif_pixel() {
  python3 - "$@" <<'PY'
import struct, sys
name, row, column, index = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = bytearray(open(name, "rb").read())
width = struct.unpack("<H", data[6:8])[0]
start = 6 + 7 + 768 + 10 + 1  # header, screen, palette, image descriptor, code size
stream, at = bytearray(), start
while data[at]:
    stream += data[at + 1:at + 1 + data[at]]
    at += 1 + data[at]
pixel = (row - 1) * width + column - 1
bit = (1 + pixel + pixel // 250) * 9
value = int.from_bytes(stream, "little")
value = value & ~(511 << bit) | index << bit
stream = bytearray(value.to_bytes(len(stream), "little"))
out = data[:start]
for i in range(0, len(stream), 255):
    out += bytes([len(stream[i:i + 255])]) + stream[i:i + 255]
out += data[at:]
open(name, "wb").write(out)
PY
}
