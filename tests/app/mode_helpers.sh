# The helpers that the mode matrix's groups use to turn the example into a
# mode and to check it (sourced by mode_matrix.sh; scripts/mode-trial.sh
# sources them too, to tell the commands of its changes). A failure names
# the mode in $current.
mode_fail() { echo "mode $current: $*" >&2; return 1; }
# set_line FILE OLD NEW: replaces the whole line OLD by NEW; fails when OLD is
# not exactly one line of FILE, so that a changed example cannot silently
# leave a mode as the plain example.
set_line() {
  local file=$1 old=$2 new=$3 n
  n=$(grep -c -x -F -- "$old" "$file")
  [ "$n" -eq 1 ] || { mode_fail "'$old' is $n lines of $file, not one"; return 1; }
  OLD=$old NEW=$new awk '$0 == ENVIRON["OLD"] { print ENVIRON["NEW"]; next } { print }' "$file" >"$file.new" &&
    mv "$file.new" "$file"
}
# set_first_value SECTION FILE VALUE: the first value line of [SECTION]
# (its flow control parameter) begins with VALUE instead of its number.
set_first_value() {
  local section=$1 file=$2 value=$3
  grep -q -x -F "[$section]" "$file" || { mode_fail "no section [$section] in $file"; return 1; }
  awk -v section="[$section]" -v value="$value" '/^\[/ { here = ($1 == section); first = here; print; next }
    first && NF > 0 { first = 0; sub(/^-?[0-9.]+/, value) } { print }' "$file" >"$file.new" && mv "$file.new" "$file"
}
# replace_section SECTION FILE: the body of [SECTION] becomes standard input
# (the section is appended when the file has none).
replace_section() {
  local section=$1 file=$2 body
  body=$(cat)
  BODY=$body awk -v section="[$section]" '/^\[/ { skip = ($1 == section); if (skip) { print; print ENVIRON["BODY"]; done = 1; next } }
    !skip { print } END { if (!done) { print ""; print section; print ENVIRON["BODY"] } }' "$file" >"$file.new" &&
    mv "$file.new" "$file"
}
# expect_in FILE PATTERN: FILE holds a line matching the extended regular expression.
expect_in() { grep -q -E -- "$2" "$1" || mode_fail "no line '$2' in $1"; }
expect_file() { [ -s "$1" ] || mode_fail "no file $1 (or it is empty)"; }
# column_sum TABLE [COLUMN]: the sum of a column of a statistics table over
# its rows (its three title rows left out); the areal mean, the last column,
# unless COLUMN (counted from 1) is given.
column_sum() {
  awk -v c="${2:-0}" 'NR > 3 { s += (c == 0 ? $NF : $c) } END { printf "%.6f\n", s }' "$1"
}
# expect_positive TABLE [COLUMN], expect_zero TABLE [COLUMN]: that column sums
# to more than 0, or to exactly 0.
expect_sum() {
  local test=$1 file=$2 sum
  [ -s "$file" ] || { mode_fail "no file $file"; return 1; }
  sum=$(column_sum "$file" "${3:-0}")
  awk -v s="$sum" "BEGIN { exit !(s $test) }" || mode_fail "$file: column ${3:-last} sums to $sum, not $test"
}
expect_positive() { expect_sum '> 0' "$@"; }
expect_zero() { expect_sum '== 0' "$@"; }
