#!/usr/bin/env bash
# Runs one case of the real tavro binary in a fresh directory and checks its
# exit status, console and files. Usage: program_cases.sh CASE TAVRO MPIEXEC XMLLINT
# A program case is how the program behaves as a program: a wrong input that
# ends the run with its message and exit code or draws its WARNING, the
# console and the command line, files that cannot be read or written or lie
# elsewhere, signals, process counts and state files that do not fit. A new
# case is a branch of the `case` below and its name in tests/app/CMakeLists.txt.
# An option of the control file that changes what the model computes or writes
# is a mode instead (tests/app/mode_matrix.sh): the mode matrix runs it under
# one and three processes and continued from its state, and its check must
# tell it from the plain example.
set -u
case_name=$1 tavro=$2 mpiexec=$3 xmllint=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro_program_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAILED ($case_name): $*"; echo "--- console:"; cat out.txt err.txt 2>/dev/null; exit 1; }
run() { # run NP ARGS...: sets status
  local np=$1; shift
  "$mpiexec" -n "$np" "$tavro" "$@" >out.txt 2>err.txt </dev/null
  status=$?
}
run_with_input() { # run_with_input NP TEXT ARGS...: the text is standard input
  local np=$1 text=$2; shift 2
  printf '%s' "$text" | "$mpiexec" -n "$np" "$tavro" "$@" >out.txt 2>err.txt
  status=$?
}
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples" && pwd)
# Copies the example catchment into the run directory example/run, as the
# example's script does. Optional: a section to drop from the control file.
# Every process reads the same speed from MpiSpeedFactor.dat, so the cases skip the
# speed benchmark of the decomposition (the plain example runs keep it).
copy_example_inputs() { cp "$examples"/*.asc "$examples"/*.dat "$1" && echo 1.0 >"$1/MpiSpeedFactor.dat"; }
# Ends the run of the control file $1 after four days: for cases that check the
# frame (files, processes, errors) rather than a month of the physics.
four_days() {
  grep -q -x '28 end day' "$1" || fail "no end day to change in $1"
  sed -i 's/^28 end day$/4 end day/' "$1"
}
prepare_example() {
  mkdir -p example/run && copy_example_inputs example/run/
  if [ $# -gt 0 ]; then
    awk -v drop="$1" '/^\[/ { skip = ($1 == drop) } !skip' "$examples/example.ctl" >example/run/example.ctl
  else
    cp "$examples/example.ctl" example/run/
  fi
  cd example/run || exit 1
}
# Runs the inputs of the current run directory under one process of one
# thread (in a copy, ../np1) and under three processes (here).
run_np1_then_np3() {
  mkdir ../np1 && cp -- * ../np1/ && cd ../np1 || exit 1
  OMP_NUM_THREADS=1 run 1 example.ctl
  expect_status 0
  cd ../run || exit 1
  run 3 example.ctl
  expect_status 0
}
# Every output file here equals its twin in ../np1: the map of owning
# processes, the logs, the state files of the other processes and the
# per-process unit grids aside.
expect_same_files_as_np1() {
  local skip='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12]|.*_HydrologicResponseUnits_[0-9]{3})$'
  local np1_files np3_files f
  np1_files=$(cd ../np1 && ls | grep -v -E "$skip")
  np3_files=$(ls | grep -v -E "$skip")
  [ "$np1_files" = "$np3_files" ] || fail "different files: [$np1_files] vs [$np3_files]"
  for f in $np1_files; do cmp -s "../np1/$f" "$f" || fail "$f differs between 1 and 3 processes"; done
}
# Puts one radioactive tracer into the control file $1 in place of the
# tracers of "[substance_transport]", wherever that section stands, and its
# concentration in the water input as a standard grid unless the file has one.
with_one_tracer() {
  awk -v line="$tracer_line" -v input="$tracer_input_line" -v has_input="$(grep -c concflux_tracer_1_input "$1")" '
    /^\[/ { section = $1 }
    section == "[substance_transport]" && done && !/^\[/ && NF > 0 { next }
    section == "[substance_transport]" && !done && !/^\[/ && NF > 0 {
      print "1 number of tracers"; print line; done = 1; next
    }
    section == "[standard_grids]" && !grids && has_input == 0 && !/^\[/ && NF > 0 {
      print ($1 + 1) " number of standard grids"; print input; grids = 1; next
    }
    { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
tracer_input_line="tracer_input.asc concflux_tracer_1_input readcode = 0 defaultValue = 0.5 fillcode = 0"
tracer_line="Cesium radioactive half_time = 11012 d non_evaporating min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 statcode = 2001 gridcode = 0 path = ./ statext = sta gridext = asc"
# The flow control parameter of the section $1 (its first value) in the
# control file $3 becomes $2.
set_flow_control() {
  awk -v section="$1" -v value="$2" '/^\[/ { here = ($1 == section); first = here; print; next }
    first && NF > 0 { first = 0; sub(/^-?[0-9]+/, value) } { print }' "$3" >"$3.new" && mv "$3.new" "$3"
}
# Switches the module of the section $1 off in the control file $2.
switch_off() { set_flow_control "$1" 0 "$2"; }
# The example's chloride in the control file $1 made radioactive, with a
# half-life of one day: it starts in soil and aquifer, so its decay reaches
# every module that carries it.
make_radioactive() {
  sed -i 's/^Chloride non_radioactive half_time = 0 d /Chloride radioactive half_time = 1 d /' "$1"
  grep -q '^Chloride radioactive half_time = 1 d .* soilini = 2 gwini = 5 ' "$1" ||
    fail "the example's tracer is not radioactive from a start in soil and aquifer"
}
# Reservoir 1 of the example as a lake (example_lake.sh) in the control
# file $1, starting from its volume.
source "$(dirname "${BASH_SOURCE[0]}")/example_lake.sh"
source "$(dirname "${BASH_SOURCE[0]}")/state_legs.sh"
source "$(dirname "${BASH_SOURCE[0]}")/weather_stamps.sh"
with_lake() { example_with_lake "$1" 1 0 || fail "the lake is not in $1"; }
# The example from 1 to 18 January in one run (in ../long) and split after
# 16 January through the state file (here, first_state.txt the first leg's
# state), under the processes of the case's name: every table of 17 and 18
# January and the final state are the same. The state grids are binary
# doubles, so nothing is rounded. Only the soil water and the routing carry
# state: the modules whose own state plays no part here are off. Optional:
# a sed expression that changes the example first.
split_after_day_16() {
  np=${case_name##*_np}
  prepare_example
  [ $# -eq 0 ] || sed -i "$1" example.ctl
  sed -i 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0/WriteDoubleGrids = 1/' example.ctl
  sed -i 's/^28 end day$/18 end day/' example.ctl
  awk '/^\[/ { section = $1; first = 1; print; next }
       section ~ /^\[(snow_model|interception_model|SiltingUpModel|heat_transfer|SurfaceRoutingModel|groundwater_flow|special_output)\]$/ &&
         first && NF > 0 { sub(/^1 /, "0 "); first = 0 }
       section == "[unsatzon_model]" && state { sub(/^[0-9]+ its writecode/, "3 its writecode"); state = 0 }
       section == "[unsatzon_model]" && $1 ~ /^(geodetic_heads|hydraulic_heads|theta)\.stack$|^(groundwater_distance|groundwater_level|theta_in_groundwater_level|baseflow)\.asc$/ { state = 1 }
       { print }' example.ctl >example.new && mv example.new example.ctl
  [ "$(grep -c '^3 its writecode' example.ctl)" -ge 7 ] || fail "the soil water's state grids are not written"
  sed 's/^18 end day$/16 end day/' example.ctl >first.ctl
  sed -e 's/^1 starting day$/17 starting day/' \
    -e 's/^0 readgrids (0: the initial state is computed from ini_gw_level)/1 readgrids/' example.ctl >second.ctl
  grep -q '^1 readgrids$' second.ctl && grep -q '^17 starting day' second.ctl || fail "no continued run"
  run "$np" example.ctl
  expect_status 0
  mkdir ../long && mv -- * ../long/
  copy_example_inputs . && cp ../long/first.ctl ../long/second.ctl .
  run "$np" first.ctl
  expect_status 0
  cp soil_state.txt_0 first_state.txt
  run "$np" second.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  tables=$(cd ../long && ls ./*.stat ./*.sta)
  [ "$(echo "$tables" | wc -l)" -ge 20 ] || fail "the long run wrote few tables"
  for table in $tables; do
    grep -P '^2012\t ?1\t1[78]\t' "../long/$table" >long.rows
    grep -P '^2012\t ?1\t1[78]\t' "$table" >split.rows
    [ "$(wc -l <long.rows)" -ge 2 ] || fail "$table lacks rows of 17 and 18 January"
    cmp -s long.rows split.rows || { diff long.rows split.rows | head -4; fail "$table differs"; }
  done
  for f in $(cd ../long && ls soil_state.txt_* theta.stack groundwater_distance.asc); do
    cmp -s "../long/$f" "$f" || fail "$f differs between the long and the split run"
  done
}
# From the control file $1 (a copy of the example), the control files of a
# run of four days from day $2 of January (long.ctl) and of the same run in
# two legs of two days (first.ctl, second.ctl). Every state grid that a module
# reads back to continue is written at the end, as binary doubles that round
# nothing; the second leg reads them and the state file.
split_controls() {
  local control=$1 first=$2 why
  grep -q -x '28 end day' "$control" || fail "no model time in $control"
  why=$(state_legs "$control" "$first") || fail "$why"
  [ "$(grep -c -E '^1 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)' second.ctl)" -ge 6 ] ||
    fail "the read switches of $control are not there"
}
# Runs long.ctl in the directory long and the legs in the directory split
# (copies of the run directory) under $1 processes (the second leg under $2
# when given), and compares every output
# of the second leg's days with the long run: the rows of the tables, the
# grids of those days, the grids and state files at the end. Sums and means
# over a run and the work per cell cover a run each and are not compared.
expect_split_equals_long() {
  local np=$1 np2=${2:-$1} days f rows
  days=$(sed -n 's/^\([0-9]*\) starting day$/\1/p' second.ctl)
  days="$days|$((days + 1))"
  mkdir ../long ../split && cp -- * ../long/ && cp -- * ../split/
  cd ../long || exit 1
  run "$np" long.ctl
  expect_status 0
  cd ../split || exit 1
  run "$np" first.ctl
  expect_status 0
  run "$np2" second.ctl
  expect_status 0
  # These legs continue every state: no word that they would not.
  grep -q -E "WARNING: the (run continues from the modules' state|state in )" out.txt &&
    fail "a leg of state_legs.sh warns that it does not continue its state"
  expect_no_fatal Tavro_Diag_0.xml
  cd ../long || exit 1
  rows=0
  for f in $(ls | grep -v -E '^(out\.txt|err\.txt|.*\.ctl.*|modell_0\.log|Tavro_Diag_0\.xml|MPIRegions_0|work_per_cell\.asc|.*\.(sum|mit|min|max))$'); do
    [ -f "../split/$f" ] || fail "-n $np: the legs wrote no $f"
    if grep -q -P '^2012\t' "$f"; then
      grep -P "^2012\t ?1\t ?($days)\t" "$f" >../long.rows
      grep -P "^2012\t ?1\t ?($days)\t" "../split/$f" >../split.rows
      rows=$((rows + $(wc -l <../long.rows)))
      cmp -s ../long.rows ../split.rows ||
        fail "-n $np: $f differs after the split: $(diff ../long.rows ../split.rows | head -3)"
    else
      cmp -s "$f" "../split/$f" || fail "-n $np: $f differs after the split"
    fi
  done
  [ "$rows" -gt 0 ] || fail "-n $np: no table rows of the second leg's days"
}
# The active modules among those that carry tracers: name and the first five
# characters of the name (in the names of the tracer files).
active_tracer_modules() {
  awk '/^\[/ { section = substr($1, 2, length($1) - 2); first = 1; next }
       first && NF > 0 { first = 0; if ($1 != 0) print section }' "$1" |
    grep -x -E 'irrigation|snow_model|interception_model|SiltingUpModel|groundwater_flow|unsatzon_model|SurfaceRoutingModel'
}
# The inputs of the current run directory under 1 and 3 processes, without a
# FATAL entry and with the same output files.
expect_same_output_np1_np3() {
  run_np1_then_np3
  expect_no_fatal ../np1/Tavro_Diag_0.xml
  expect_no_fatal Tavro_Diag_0.xml
  expect_same_files_as_np1
}
expect_no_fatal() { grep -q 'level="0"' "$1" && fail "$1 holds a FATAL entry"; return 0; }
expect_dialogue_once() {
  [ "$(grep -c "choose one of the above options" out.txt)" -eq 1 ] || fail "dialogue not shown once"
  [ "$(grep -c "Cntr-C pressed! please wait" out.txt)" -eq 1 ] || fail "Ctrl-C notice not shown once"
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
# Tables of the example that every run writes a row a day to, the special
# output among them.
daily_tables="discharge.stat temperature.stat precipitation.stat terrain_height.stat snow_storage.stat surface_total_runoff.stat irrigation_surface_water.stat points.txt"
# expect_first_days N REFERENCE_DIR: every daily table holds N rows, and as
# far as the reference run reaches, they are the rows of its first N days.
expect_first_days() {
  local table rows
  for table in $daily_tables; do
    [ -f "$table" ] || fail "no $table"
    rows=$(grep -c '^2012' "$table")
    [ "$rows" -eq "$1" ] || fail "$table does not hold the rows of the first $1 days: $rows rows"
    cmp -s <(grep '^2012' "$table" | head -n "$(grep -c '^2012' "$2/$table")") \
      <(grep '^2012' "$2/$table" | head -n "$1") ||
      fail "$table does not hold the rows of the first $1 days of the reference"
  done
}
# run_full_example: the whole example (its 28 days, one process) once in
# $work/full, unchanged: the rows that a case's shortened, failed or
# interrupted runs must repeat for the days they reach.
run_full_example() {
  mkdir -p "$work/full" && (cd "$work/full" && copy_example_inputs . && cp "$examples/example.ctl" . &&
    "$mpiexec" -n 1 "$tavro" example.ctl >out.txt 2>err.txt </dev/null) ||
    fail "the reference run failed"
}
# A run that a case waits for and that shows nothing for this many seconds
# waits for something it should not (a FIFO's reader it never names): far
# beyond what the busiest machine takes, and within the test's time limit,
# so that the case fails with the text it waited for instead of timing out.
silent_run_limit=200
# give_up_on_the_run TEXT: ends the job started by start_until and fails.
give_up_on_the_run() {
  local proxy
  for proxy in $(pgrep -P "$launcher"); do
    kill -s KILL $(pgrep -P "$proxy") 2>/dev/null
  done
  kill -s KILL "$launcher" 2>/dev/null
  fail "nothing after $silent_run_limit s: the run never showed $1"
}
# start_until NP TEXT [ARGS...]: starts the run of example.ctl (or of the
# arguments given) in the background and
# returns once the console shows TEXT (however long a busy machine takes,
# up to silent_run_limit; a run that ends first fails the case); sets
# launcher (mpiexec's process) and ranks (the job's processes, the
# launcher's proxy's children, by process id).
start_until() {
  local np=$1 text=$2 started=$SECONDS
  shift 2
  [ $# -gt 0 ] || set -- example.ctl
  "$mpiexec" -n "$np" "$tavro" "$@" >out.txt 2>err.txt </dev/null &
  launcher=$!
  until grep -q -F "$text" out.txt 2>/dev/null; do
    if ! kill -0 "$launcher" 2>/dev/null; then
      grep -q -F "$text" out.txt && break
      fail "the run ended before the console showed: $text"
    fi
    [ $((SECONDS - started)) -le "$silent_run_limit" ] || give_up_on_the_run "$text"
    sleep 0.02
  done
  ranks=$(for proxy in $(pgrep -P "$launcher"); do pgrep -P "$proxy"; done | sort -n)
  [ "$(wc -w <<<"$ranks")" -eq "$np" ] || fail "not $np processes: $ranks"
}
# The processes of the job started by start_until other than rank 0 (by
# the rank the launcher gives each process in its environment).
other_ranks() {
  local pid
  for pid in $ranks; do
    tr '\0' '\n' <"/proc/$pid/environ" | grep -q -x 'PMI_RANK=0' || echo "$pid"
  done
}
# signal_processes TERM|INT|TERM@other|INT@other: the signal to every
# process of the job, or (@other) to every process but rank 0.
signal_processes() {
  local targets=$ranks
  case $1 in *@other)
    targets=$(other_ranks)
    [ "$(wc -w <<<"$targets")" -eq $(($(wc -w <<<"$ranks") - 1)) ] || fail "rank 0 not found among $ranks"
    ;;
  esac
  kill -s "${1%@other}" $targets
}
# await_rank0_polling WHAT: returns once rank 0 of the job started by
# start_until waits in poll(2) (its main thread shows it), as only a wait
# for a FIFO's reader to take rows does; fails naming WHAT when the run
# ends first.
await_rank0_polling() {
  local pid rank0= started=$SECONDS
  for pid in $ranks; do
    tr '\0' '\n' <"/proc/$pid/environ" | grep -q -x 'PMI_RANK=0' && rank0=$pid
  done
  [ -n "$rank0" ] || fail "no rank 0 among $ranks"
  until grep -q '^poll_schedule_timeout' "/proc/$rank0/wchan" 2>/dev/null; do
    kill -0 "$launcher" 2>/dev/null || fail "the run ended before $1"
    [ $((SECONDS - started)) -le "$silent_run_limit" ] || give_up_on_the_run "$1"
    sleep 0.05
  done
}
# read_pipe_until_the_end [TERM|INT]: the pipe temperature.stat, which holds
# a run's set-up until it is read, is read until the run started by
# start_until ends; sets status. With a signal, the processes (stopped while
# they waited for the reader) are sent it once the reader has come, and
# continued: SIGTERM to every process, Ctrl-C to the last one only.
read_pipe_until_the_end() {
  local reader
  exec 3<>temperature.stat
  cat <&3 >/dev/null &
  reader=$!
  case ${1:-} in
  TERM) kill -s TERM $ranks ;;
  INT) kill -s INT "$(tail -n 1 <<<"$ranks")" ;;
  esac
  [ -z "${1:-}" ] || kill -s CONT $ranks
  wait "$launcher"
  status=$?
  kill "$reader"
  exec 3<&-
}
# stop_during_setup TERM|INT NP [ARGS...]: runs the example of the current
# directory (ARGS before its control file) and sends the signal while the
# processes are still setting up: SIGTERM to every process (as a batch
# system's end of job), Ctrl-C to the last one only (no console: it counts
# as 1). Rank 0 writes the header of temperature.stat during the set-up into
# a pipe that nobody reads until the signal has been sent, so the signal
# always finds the set-up unfinished. Sets status and ranks. The line every
# process prints on the console whatever the diagnostics level says that the
# processes have started. Either signal would end the wait for a reader of
# the pipe itself: the processes are stopped (SIGSTOP) while rank 0 waits,
# the reader comes, and only then are they sent the signal and continued.
stop_during_setup() {
  local signal=$1 np=$2
  shift 2
  mkfifo temperature.stat || fail "no pipe"
  start_until "$np" "OpenMP threads total for MPI process 0" "$@" example.ctl
  # The diagnostics file names the wait at every level.
  await_text Tavro_Diag_0.xml "temperature.stat is a FIFO that no program reads"
  stop_processes $ranks
  # Now the set-up may go on: the pipe is read until the run ends, the
  # signal sent once the reader has come.
  read_pipe_until_the_end "$signal"
}
# await_text FILE TEXT: returns once FILE holds TEXT (however long a busy
# machine takes, up to silent_run_limit); the run started by start_until
# must not end first.
await_text() {
  local started=$SECONDS
  until grep -q -F -- "$2" "$1" 2>/dev/null; do
    if ! kill -0 "$launcher" 2>/dev/null; then
      grep -q -F -- "$2" "$1" && break
      fail "the run ended before $1 held: $2"
    fi
    [ $((SECONDS - started)) -le "$silent_run_limit" ] || give_up_on_the_run "$2 in $1"
    sleep 0.02
  done
}
# stop_processes PID...: sends SIGSTOP and returns once every process is
# stopped (however long a busy machine takes).
stop_processes() {
  local pid
  kill -s STOP "$@"
  for pid in "$@"; do
    until [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = T ]; do
      kill -0 "$pid" 2>/dev/null || fail "process $pid ended instead of stopping"
      sleep 0.02
    done
  done
}
# January's weather of the current directory repeated over the year 2012
# (the first 28 rows unchanged, the dates running on to 31 December), and
# the model time of the control file $1 with it: a run that is to be stopped
# early cannot end first, however fast the machine.
a_year_of_weather() {
  local file
  for file in *.dat; do
    grep -q '^2012 01 28 00 ' "$file" || continue
    awk 'BEGIN { split("31 29 31 30 31 30 31 31 30 31 30 31", days) }
         !/^2012 01 [0-9][0-9] 00 / { print; next }
         { rest[++n] = substr($0, 14) }
         END { month = 1; day = 1
               for (k = 0; k < 366; ++k) {
                 printf "2012 %02d %02d 00%s\n", month, day, rest[k % n + 1]
                 if (++day > days[month]) { day = 1; ++month }
               } }' "$file" >"$file.year" && mv "$file.year" "$file" || fail "no year of $file"
  done
  grep -q -x '1 end month' "$1" || fail "no end month to change in $1"
  sed -i 's/^28 end day$/31 end day/; s/^1 end month$/12 end month/' "$1"
}
# expect_stop_entries TERM|INT D.M.YYYY: a run stopped by SIGTERM, or by
# Ctrl-C without a console to answer (standard input at its end), says so
# with the date of the step it stops after, when it decides and as its last
# word, and never that it reached its end.
expect_stop_entries() {
  local decision cause after="the step of $2 0. h"
  if [ "$1" = TERM ]; then
    decision="SIGTERM received: the run stops after $after, writing every grid, table and state file"
    cause=SIGTERM
  else
    decision="Ctrl-C, no answer (the input has ended), taken as choice 1: the run stops after $after, writing every grid, table and state file"
    cause="Ctrl-C, choice 1"
  fi
  grep -q -F "level=\"2\" description= \"$decision\"/>" Tavro_Diag_0.xml || fail "no WARNING: $decision"
  grep -q -F "level=\"2\" description= \"the run was stopped ($cause) after $after\"/>" Tavro_Diag_0.xml ||
    fail "no last WARNING that the run was stopped ($cause) after $after"
  grep -q -F "$decision" out.txt || fail "console lacks: $decision"
  grep -q "reached end of simulation" out.txt Tavro_Diag_0.xml && fail "a stopped run says it reached the end"
  return 0
}
# The example in a fresh directory $work/$1 (the working directory afterwards).
fresh_example() {
  rm -rf "${work:?}/$1" && mkdir -p "$work/$1" && cd "$work/$1" && copy_example_inputs . &&
    cp "$examples/example.ctl" . || fail "no example in $1"
}
expect_console() { grep -q -F -- "$1" out.txt || fail "console lacks: $1"; }
expect_wellformed() { "$xmllint" --noout "$1" || fail "$1 is not well-formed XML"; }
# A whole diagnostics file whose FATAL entries hold the text.
expect_fatal_logged() {
  expect_wellformed Tavro_Diag_0.xml
  grep 'level="0"' Tavro_Diag_0.xml | grep -q -F -- "$1" || fail "Tavro_Diag_0.xml has no FATAL entry: $1"
}

case $case_name in
no_arguments)
  run 1
  expect_status 2
  # The usage is a FATAL entry of two lines: both begin with the word.
  grep -q -x -F "(mpi-rank  0) FATAL: usage: tavro <1st control file> [<2nd control file> ... [<nth control file>]] [-diagfile:<diagnostics file>] [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>] [-dumpmode [-closeAfterDump|-repairAfterDump]]" out.txt ||
    fail "the usage's first line"
  grep -q -x -F "FATAL:        tavro --help | --version" out.txt || fail "the usage's second line"
  expect_console "-closeAfterDump: Tavro stops the program execution immediately"
  [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 2" ] || fail "last line: $(tail -n 1 out.txt)"
  expect_console "Exception 2 caught at top level!"
  expect_console "Program aborted with exit code 2"
  expect_console "here is instance 1 of 1"
  expect_wellformed Tavro_Diag_0.xml
  grep -q 'level="0" description= "Exception 2 caught at top level!"/>' Tavro_Diag_0.xml ||
    fail "XML lacks the top-level FATAL line"
  ;;
only_dumpmode)
  run 1 -dumpmode
  expect_status 0
  expect_console "exitcode 0"
  expect_console "the end."
  grep -q "control file" out.txt && fail "an application was created"
  expect_wellformed Tavro_Diag_0.xml
  ;;
dumpmode_prefix_is_control_file)
  run 1 -dumpmodex
  [ "$status" -ne 0 ] || fail "a missing control file reported success"
  expect_console "-dumpmodex"
  expect_wellformed Tavro_Diag_0.xml
  ;;
last_diagfile_wins)
  run 1 -diagfile:a.xml -diagfile:b.xml -dumpmode
  expect_status 0
  [ -f b_0.xml ] || fail "b_0.xml missing"
  [ -e a_0.xml ] && fail "a_0.xml written"
  [ -e Tavro_Diag_0.xml ] && fail "default file written"
  expect_wellformed b_0.xml
  ;;
diaglevel_warning)
  run 1 -diaglevel:warning -dumpmode
  expect_status 0
  expect_wellformed Tavro_Diag_0.xml
  grep -q 'level="4"' Tavro_Diag_0.xml && fail "level 4 entries passed a WARNING threshold"
  grep -q -e "exitcode 0" -e "Tavro-Brenk" out.txt && fail "entries below WARNING passed a WARNING threshold on the console"
  run 1 -diaglevel:debug -dumpmode
  grep -q 'level="4" description= "Tavro-Brenk (MPI) "' Tavro_Diag_0.xml || fail "debug is not level 4"
  expect_console "exitcode 0"
  ;;
exit_code_every_level_np1 | exit_code_every_level_np3)
  # The diagnostics file records the job's exit code as its entry "exitcode
  # N" (INFO) at every -diaglevel:, once, and stays well-formed: after a
  # success, a FATAL error (a missing zone grid), SIGTERM and Ctrl-C (no
  # console: choice 1), under one and three processes. A batch script whose
  # launcher lost the status reads it there or on the console's last line.
  np=${case_name##*_np}
  for level in FATAL ERROR WARNING INFO DEBUG; do
    for outcome in success:0 fatal:21 TERM:143 INT:99; do
      name=${outcome%:*} code=${outcome#*:}
      fresh_example "$name$level$np"
      sed -i 's/^28 end day$/1 end day/' example.ctl
      case $name in
      success) run "$np" "-diaglevel:$level" example.ctl ;;
      fatal) rm zone.asc && run "$np" "-diaglevel:$level" example.ctl ;;
      *) stop_during_setup "$name" "$np" "-diaglevel:$level" ;;
      esac
      case_name="exit_code_every_level_np$np $name -diaglevel:$level"
      expect_status "$code"
      expect_wellformed Tavro_Diag_0.xml
      [ "$(grep -c 'description= "exitcode ' Tavro_Diag_0.xml)" -eq 1 ] &&
        grep -q -F "<line level=\"3\" description= \"exitcode $code\"/>" Tavro_Diag_0.xml ||
        fail "the diagnostics file does not record exitcode $code once"
      if [ "$code" -ne 0 ]; then
        [ "$(tail -n 1 out.txt)" = "tavro ends with exit code $code" ] || fail "last line: $(tail -n 1 out.txt)"
      fi
      case $level in
      INFO | DEBUG) expect_console "exitcode $code" ;;
      *) grep -q "exitcode" out.txt && fail "an INFO entry on the console at $level" ;;
      esac
    done
  done
  ;;
help_and_version)
  # --help and --version answer on standard output and end with 0 under one
  # and three processes, without a diagnostics file or any other file.
  for np in 1 3; do
    for request in --help --version "--help example.ctl" "-diagfile:d.xml --version"; do
      # shellcheck disable=SC2086 # the request's words are arguments of their own
      run "$np" $request
      expect_status 0
      case $request in
      *--help*)
        expect_console "usage: tavro <1st control file> [<2nd control file> ... [<nth control file>]] [-diagfile:<diagnostics file>] [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>] [-dumpmode [-closeAfterDump|-repairAfterDump]]"
        expect_console "-closeAfterDump: Tavro stops the program execution immediately (useful to prevent the hard disk from being filled up with dumpfiles)" ;;
      *) grep -q -x -E 'tavro \(Tavro-Brenk, MPI\) version Brenk [0-9.]+ Date: [0-9-]+  compiled .+' out.txt ||
           fail "no version line for $request" ;;
      esac
      [ "$(ls)" = "$(printf 'err.txt\nout.txt')" ] || fail "$request under $np wrote files: $(ls)"
      [ -s err.txt ] && fail "$request under $np wrote to standard error"
    done
  done
  ;;
diaglevel_unknown)
  # A level that -diaglevel: does not know is refused with the command
  # line's code before a control file is read; the console's last line names
  # the code.
  prepare_example
  for value in verbose "" 3; do
    run 1 "-diaglevel:$value" example.ctl
    expect_status 2
    expect_console "FATAL: unknown diagnostics level \"$value\" in -diaglevel:$value; the levels are FATAL, ERROR, WARNING, INFO and DEBUG"
    expect_fatal_logged "unknown diagnostics level &quot;$value&quot; in -diaglevel:$value"
    grep -q "compiling symbols" out.txt && fail "the control file was read despite -diaglevel:$value"
    [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 2" ] || fail "last line: $(tail -n 1 out.txt)"
  done
  ;;
console_level_words)
  # Every console line of a WARNING or FATAL entry begins with its level word;
  # -diaglevel: filters the console as the file: at WARNING the progress lines
  # go, the WARNING stays; at FATAL the WARNING goes too.
  prepare_example
  four_days example.ctl
  sed -i 's/^WriteAsciiGrids = 1$/WriteAsciiGrid = 1/' example.ctl
  grep -q '^WriteAsciiGrid = 1$' example.ctl || fail "no key to misspell"
  warning='[output_interval]: the key WriteAsciiGrid in the line "WriteAsciiGrid = 1" is not known'
  run 1 example.ctl
  expect_status 0
  grep -q -F "(mpi-rank  0) WARNING: $warning" out.txt || fail "the WARNING does not begin with its word"
  expect_console "initializing module routing_model"
  run 1 -diaglevel:WARNING example.ctl
  expect_status 0
  grep -q -F "WARNING: $warning" out.txt || fail "the WARNING is filtered at WARNING"
  grep -q -e "initializing module" -e "exitcode 0" out.txt && fail "level 4 entries on the console at WARNING"
  grep -q 'level="4"' Tavro_Diag_0.xml && fail "level 4 entries in the file at WARNING"
  run 1 -diaglevel:fatal example.ctl
  expect_status 0
  grep -q -F "$warning" out.txt && fail "the WARNING passed a FATAL threshold on the console"
  ;;
diagnostics_file_unopenable)
  # Neither the named diagnostics file nor the default can be opened: the
  # job ends with 320, which the shell sees as 64; the console's last line
  # says both.
  mkdir Tavro_Diag.xml
  run 1 -diagfile:no_such_dir/d.xml -dumpmode
  expect_status 64
  grep -q -x "tavro ends with exit code 320 (the shell sees 64)" out.txt || fail "no line with the code 320"
  expect_console "Error opening diagnostics output file Tavro_Diag.xml"
  ;;
processes_outnumber_rows)
  # A catchment of two rows: three processes draw a WARNING that names the
  # two processes the rows can use; two processes draw none. Both runs end 0
  # with the same results.
  prepare_example
  four_days example.ctl
  awk 'NR <= 6 { print; next } ++row <= 2 { print; next } { gsub(/[-0-9]+/, "-9999"); print }' \
    zone.asc >zone.new && mv zone.new zone.asc
  [ "$(grep -c -v -x -E '(-9999 ?)+|[a-z_]+ .*' zone.asc)" -eq 2 ] || fail "not two rows of cells"
  warning="MPI-Regions: 3 processes share the 2 rows of the raster that hold valid cells: on average a process owns less than a row and exchanges more cells with its neighbours than it computes, so the run is slower than with fewer processes; the rows can use at most 2 processes"
  mkdir ../np2 && cp -- * ../np2/
  run 3 example.ctl
  expect_status 0
  grep -q -F "(mpi-rank  0) WARNING: $warning" out.txt || fail "no WARNING under 3 processes"
  grep 'level="2"' Tavro_Diag_0.xml | grep -q -F "$warning" || fail "the file lacks the WARNING"
  cd ../np2 || exit 1
  run 2 example.ctl
  expect_status 0
  grep -q "MPI-Regions: .* processes share" out.txt Tavro_Diag_0.xml && fail "a WARNING under 2 processes"
  ;;
missing_control_file)
  run 1 no_such_file.ctl
  [ "$status" -ne 0 ] || fail "a missing control file reported success"
  expect_console "Program aborted with exit code"
  expect_wellformed Tavro_Diag_0.xml
  ;;
three_ranks_one_log)
  run 3 -dumpmode
  expect_status 0
  [ -f Tavro_Diag_0.xml ] || fail "rank 0 wrote no XML file"
  ls Tavro_Diag_[12].xml >/dev/null 2>&1 && fail "another rank wrote an XML file"
  [ "$(grep -c "exitcode 0" out.txt)" -eq 1 ] || fail "the log was written by more than one rank"
  expect_console "here is instance 2 of 3"
  expect_console "here is instance 3 of 3"
  expect_console "OpenMP threads total for MPI process 2"
  expect_wellformed Tavro_Diag_0.xml
  ;;
console_lines_np1 | console_lines_np3)
  # What the console shows a user, with the speed benchmark: the last line
  # ended, the benchmark's time as one readable line, and no memory report
  # (it goes to the diagnostics file, for every process, at the default level).
  np=${case_name#console_lines_np}
  prepare_example
  rm MpiSpeedFactor.dat
  four_days example.ctl
  run "$np" example.ctl
  expect_status 0
  [ "$(tail -c 1 out.txt | od -An -c | tr -d ' ')" = '\n' ] || fail "the console's last line has no line end"
  grep -q -E '^\(mpi-rank  0\) MPI wtime: [0-9.e+-]+ for instance: 0$' out.txt ||
    fail "no whole line 'MPI wtime: <seconds> for instance: 0'"
  grep -q 'resident memory' out.txt err.txt && fail "memory lines on the console"
  for ((r = 0; r < np; r++)); do
    grep -q -E "level=\"4\" description= \"resident memory of the set-up on process $r: -?[0-9]+ KiB\"" \
      Tavro_Diag_0.xml || fail "the diagnostics file lacks the memory of process $r"
  done
  ;;
georeferenced_grids)
  # The example's results writer puts a .prj beside an ESRI ASCII grid and a
  # GDAL virtual raster beside a binary double grid of the model: GDAL reads
  # both in place, in the data's coordinate system, with the model's values.
  command -v gdalinfo >/dev/null || fail "gdalinfo not found (scripts/install-deps.sh installs gdal-bin)"
  results_py="$examples/upper-moselle/results.py"
  prepare_example
  four_days example.ctl
  run 1 example.ctl
  expect_status 0
  # The groundwater heads, written at the end of the run.
  mkdir ../ascii && cp gw_heads.asc ../ascii/
  sed -i 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0/WriteDoubleGrids = 1/' example.ctl
  run 1 example.ctl
  expect_status 0
  mkdir ../binary && cp gw_heads.asc ../binary/
  cd .. || exit 1
  # The made-up example has no coordinate system: the script says so and
  # stamps none on its grids; the data's (the upper Moselle's EPSG:3035, as
  # prepare.py writes it) is given with --prj.
  python3 "$results_py" --georeference ascii/gw_heads.asc >out.txt 2>err.txt ||
    fail "results.py --georeference failed"
  grep -q -F "results.py: WARNING: no coordinate system for ascii/gw_heads.asc" err.txt ||
    fail "results.py does not say that the example's grid has no coordinate system"
  [ -e ascii/gw_heads.prj ] && fail "a .prj written without a coordinate system"
  python3 -c "import sys; sys.path.insert(0, '${results_py%/*}'); import prepare; print(prepare.DATA_WKT)" \
    >data.prj || fail "no .prj of the data"
  python3 "$results_py" --georeference --prj data.prj ascii/gw_heads.asc binary/gw_heads.asc \
    >out.txt 2>err.txt || fail "results.py --georeference failed"
  [ -s ascii/gw_heads.prj ] || fail "no .prj beside the ASCII grid"
  [ -s binary/gw_heads.asc.vrt ] || fail "no .vrt beside the binary grid"
  for grid in ascii/gw_heads.asc binary/gw_heads.asc.vrt; do
    gdalinfo "$grid" >info.txt 2>&1 || { cat info.txt; fail "gdalinfo cannot open $grid"; }
    grep -q 'Lambert_Azimuthal_Equal_Area\|Lambert Azimuthal Equal Area' info.txt &&
      grep -q 'ETRS' info.txt || { cat info.txt; fail "$grid: no ETRS89 / LAEA coordinate system"; }
    # The grid's own geometry: its origin and cell size from its header.
    python3 - "${grid%.vrt}" info.txt <<'PY' || fail "$grid: geometry or values differ"
import re, struct, subprocess, sys
path, info = sys.argv[1], open(sys.argv[2]).read()
data = open(path, "rb").read()
if data[:4] == b"ncol":
    lines = data.decode().split("\n")
    head = {l.split()[0].lower(): float(l.split()[1]) for l in lines[:6]}
    ncols, nrows = int(head["ncols"]), int(head["nrows"])
    xll, yll, size, nodata = head["xllcorner"], head["yllcorner"], head["cellsize"], head["nodata_value"]
    cells = [float(v) for l in lines[6:] for v in l.split()]
    source = path
else:
    h = struct.unpack("<12d", data[:96])
    ncols, nrows, xll, yll, size, nodata = int(h[0]), int(h[1]), h[2], h[3], h[4], h[5]
    cells = list(struct.unpack("<%dd" % (ncols * nrows), data[96:]))
    source = path + ".vrt"
assert "Size is %d, %d" % (ncols, nrows) in info, info
origin = re.search(r"Origin = \(([-\d.e+]+),([-\d.e+]+)\)", info)
assert origin and abs(float(origin.group(1)) - xll) < 1e-6 and \
    abs(float(origin.group(2)) - (yll + nrows * size)) < 1e-6, (origin and origin.groups(), xll, yll)
# Every cell with data against GDAL's value at its pixel (0-based column, row).
checked = 0
for k, v in enumerate(cells):
    if v == nodata or v == 0.0:
        continue
    col, row = k % ncols, k // ncols
    out = subprocess.run(["gdallocationinfo", "-valonly", source, str(col), str(row)],
                         capture_output=True, text=True, check=True).stdout.strip()
    # GDAL reads an ASCII grid of decimals as 4-byte floats; the binary cells exactly.
    assert abs(float(out) - v) <= (1e-6 if source == path else 1e-15) * abs(v), \
        (source, col, row, out, v)
    checked += 1
    if checked == 5:
        break
assert checked == 5, (source, "too few cells with data", checked)
print("%s: %d cells as the model wrote them" % (source, checked))
PY
  done
  ;;
example_np1 | example_np3)
  prepare_example
  rm MpiSpeedFactor.dat # run as a user does, with the speed benchmark
  run "${case_name#example_np}" example.ctl
  expect_status 0
  expect_console "o.k."
  expect_console "the end."
  expect_console "exitcode 0"
  [ "$(grep -c "routing_model .*time of meteo data" out.txt)" -eq 28 ] || fail "not 28 daily steps"
  expect_console "routing_model 28.1.2012 0. h"
  # The code grids are renumbered to the records of their tables.
  expect_console "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 30 to 2"
  expect_console "9 replaced by 2 ..."
  expect_console "ranking zones from zone.asc for unsatzon_model"
  # The soil water's initial state: equilibrium above a water table in layer 6.
  grep -q -F "soil water content (for control point r=5 c=3) at model-start: 563.135906 mm" \
    modell_0.log || fail "modell_0.log lacks the control cell's soil water"
  grep -q -F "mean soil water content for all cells at model-start: 0.513279 m^3/m^2" \
    modell_0.log || fail "modell_0.log lacks the mean soil water"
  # What the example's README and docs/example.md quote from this run: their
  # figures are the run's.
  python3 "$examples/../tests/app/example_readme_figures.py" "$examples/README.md" . \
    "$examples/../docs/example.md" ||
    fail "examples/README.md or docs/example.md quotes other figures than the run gives"
  grep -q -P '^YY\tMM\tDD\tHH\ttheta\[5\]\[3\]\[1\]\t\[2\]\t' soil_theta.txt ||
    fail "soil_theta.txt has no header"
  expect_console "number inbetween areas (routings)    : 2"
  expect_console "number of inflows              (ZL)  : 1"
  expect_console "reading routing description 2"
  grep -q "waterlevel-discharge-table for the channel of inflow 1 to the outlet of subbasin 3" \
    wq_tabZL.001 || fail "no table of the inflow channel"
  # The routed discharge of every subbasin in m3/s, one row a day, then the
  # four goodness-of-fit blocks of the outlet against its (made-up) observations.
  [ "$(sed -n 2p discharge.stat)" = "routed discharge [ m3 per sec ] _submodel:routing_model" ] ||
    fail "discharge.stat lacks its title"
  [ "$(grep -c -P '^2012\t 1\t[ 0-9]{2}\t 0\t[0-9.]+\t[0-9.]+\t[0-9.]+$' discharge.stat)" -eq 28 ] ||
    fail "discharge.stat lacks the 28 daily rows"
  for block in "LIN. R-SQUARE" "LOG. R-SQUARE" "COEFF.VAR.LIN" "COEFF.VAR.LOG"; do
    grep -q -P "^$block\t0\t-9999\.0000\t-9999\.0000\t-?[0-9]+\.[0-9]{4}$" discharge.stat ||
      fail "discharge.stat lacks the lag-0 row of $block for the outlet"
  done
  [ "$(head -1 soil_state.txt_0)" = "[routing_model]" ] || fail "the state file does not start with the routing"
  # Every day closes with the land-use parameters of that day.
  [ "$(grep -c "actual parameters .*\. h" out.txt)" -eq 28 ] || fail "not 28 day closes"
  expect_console "actual parameters 28.1.2012 0. h"
  # The air pressure, splined on its mesh of 3 x 3 points (method 8): the
  # linearised standard atmosphere 1013.25 - 0.12 z hPa on every cell.
  paste <(tail -n +7 air_pressure.mit | tr -s ' \t' '\n' | grep -v '^$') \
        <(tail -n +7 elevation.asc | tr -s ' \t' '\n' | grep -v '^$') |
    awk '$1 != -9999 { d = $1 - (1013.25 - 0.12 * $2); if (d < -0.005 || d > 0.005) bad = 1; ++n }
         END { exit bad || n != 114 }' ||
    fail "air_pressure.mit is not 1013.25 - 0.12 z on every cell"
  expect_wellformed Tavro_Diag_0.xml
  expect_no_fatal Tavro_Diag_0.xml
  grep -q "is not known and is ignored" Tavro_Diag_0.xml && fail "the example sets an unknown key"
  ;;
example_binary_same_output_np1_np3)
  # With binary double grids every grid and stack file, written by rank 0 or
  # by all processes together through MPI-IO, is the same file under 1 and 3
  # processes: also the cells without owner at the start of every strip.
  prepare_example
  four_days example.ctl
  sed -i 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0/WriteDoubleGrids = 1/' example.ctl
  grep -q '^WriteDoubleGrids = 1' example.ctl || fail "the control file has no double-grid switch"
  run_np1_then_np3
  # Binary stacks (no "stack" keyword at their start) among the files compared.
  stacks=0
  for f in ../np1/thet_2012*.000 ../np1/soil_temperature*.stack*; do
    [ -f "$f" ] && [ "$(head -c 5 "$f" | tr -d '\000')" != stack ] && stacks=$((stacks + 1))
  done
  [ "$stacks" -ge 5 ] || fail "the example wrote $stacks binary stacks"
  expect_same_files_as_np1
  ;;
example_same_output_np1_np3)
  # The strongest end-to-end check: output files do not depend on the number
  # of processes (the map of owning processes aside) nor on the number of
  # threads (one thread against two).
  prepare_example
  OMP_NUM_THREADS=1 run 1 example.ctl
  expect_status 0
  mkdir ../np1 && mv -- * ../np1/
  cp "$examples/example.ctl" . && copy_example_inputs .
  run 3 example.ctl
  expect_status 0
  for expected in terrain.asc terrain_height.stat soil_depth.min soil_depth.max soil_depth.mit \
    landuse_records.asc soil_records.asc points.txt wq_table.001 wq_table.002 wq_tabZL.001 discharge.stat \
    'zone.$csx' 'zone.$csy' 'zone.$rca' 'zone.$cx' 'zone.$cy' 'elevation.$sl' 'elevation.$ex' \
    'regions.$w1' 'regions.$r2' 'regions.$w2' \
    temperature.mit temperature.stat precipitation.sum precipitation.stat air_humidity.mit \
    air_humidity.stat global_radiation.mit global_radiation.stat sunshine_duration.mit \
    sunshine_duration.stat wind_speed.mit wind_speed.stat air_pressure.mit air_pressure.stat \
    radiation_correction.mit corr_temperature.mit leaf_area_index1.asc leaf_area_index1.mit \
    root_depth1.asc root_depth1.mit snow_storage.stat p_snow.stat p_rain.stat snow_outflow.stat \
    snow_melt.stat snow_days.stat albedo.stat snow_solid.asc snow_liquid.asc snow_total.asc \
    snow_outflow.sum snow_days.sum siltingup_disposition.mit rain_pause.asc kinetic_energy.asc \
    time_since_tillage.asc direct_runoff_siltingup.sum direct_runoff_siltingup.stat \
    gw_heads.asc gw_heads_old.asc gw_flow_x.asc gw_flow_y.asc gw_balance.asc baseflow.asc \
    gw_control_point.txt soil_temperature.txt thaw_depth.stat reservoir_1.txt abstraction_7.txt \
    irrigation_groundwater.stat irrigation_surface_water.stat \
    surface_direct_runoff.stat surface_interflow.stat surface_baseflow.stat \
    surface_total_runoff.stat surface_storage.stat velocity.stack fluxes.stack; do
    [ -f "../np1/$expected" ] || fail "the example wrote no $expected"
  done
  # Surface routing: the velocity stack of every day is among the files compared below.
  [ "$(ls ../np1/velo_2012*.000 2>/dev/null | wc -l)" -eq 28 ] ||
    fail "the example wrote no velocity stack a day"
  # The soil temperatures and thaw depths are among the files compared below.
  [ "$(ls ../np1/soil_temperature*.stack* ../np1/thaw_depth_2012*.000 2>/dev/null | wc -l)" -ge 29 ] ||
    fail "the example wrote no temperature stack or not a thaw-depth grid a day"
  # Irrigation from surface water on the meadows of subbasin 3 on 10, 17 and
  # 24 January only, none from groundwater; the reservoir gives its part on
  # the same days.
  awk -F'\t' '/^2012/ { day = $3 + 0; on = day == 10 || day == 17 || day == 24
      if ($5 != 0 || $6 != 0 || ($7 > 0) != on) bad = 1; n += on }
      END { exit bad || n != 3 }' ../np1/irrigation_surface_water.stat ||
    fail "irrigation_surface_water.stat is not subbasin 3 on the three days alone"
  awk -F'\t' '/^2012/ && ($5 != 0 || $6 != 0 || $7 != 0) { bad = 1 } END { exit bad }' \
    ../np1/irrigation_groundwater.stat || fail "irrigation_groundwater.stat is not all 0"
  awk -F'\t' '/^2012/ { day = $3 + 0; on = day == 10 || day == 17 || day == 24
      if (($14 > 0) != on) bad = 1 } END { exit bad }' ../np1/reservoir_1.txt ||
    fail "the reservoir's Irrig column is not positive on the irrigation days alone"
  # Record numbers, no land-use or soil codes, in the renumbered grids.
  grep -q -P '(^|\t)(100|200|5|9)(\t|$)' ../np1/landuse_records.asc ../np1/soil_records.asc &&
    fail "a renumbered grid holds a code of its table"
  # The time-stamped log and the state files of the other processes aside.
  skip='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12])$'
  [ "$(grep model-start ../np1/modell_0.log)" = "$(grep model-start modell_0.log)" ] ||
    fail "the start-of-run soil water differs between 1 and 3 processes"
  np1_files=$(cd ../np1 && ls | grep -v -E "$skip")
  np3_files=$(ls | grep -v -E "$skip")
  [ "$np1_files" = "$np3_files" ] || fail "different files: [$np1_files] vs [$np3_files]"
  for f in $np1_files; do cmp -s "../np1/$f" "$f" || fail "$f differs between 1 and 3 processes"; done
  grep -q -P '^2012\t 1\t28\t 0\t' terrain_height.stat || fail "no statistics row for the last day"
  # The soil-water step writes the theta stack and its runoff and step-count grids every day;
  # with water input the loam needs two internal steps, the sandy loam eight.
  for grid in thet direct_runoff interflow baseflow number_of_substeps; do
    [ "$(ls "${grid}"_2012*.000 | wc -l)" -eq 28 ] || fail "$grid is not written every step"
  done
  [ "$(tail -n +7 number_of_substeps_20120110.000 | tr -s ' \t' '\n' | grep -v -e '^$' -e -9999 |
    sort -u | tr '\n' ' ')" = "2 8 " ] || fail "the internal steps of 10 January are not 2 and 8"
  # One row a day: the terrain height at the two points inside, -9999 in the no-data corner.
  [ "$(grep -c -P '^2012\t1\t\d+\t0\t690\t355\t-9999\t' points.txt)" -eq 28 ] ||
    fail "points.txt lacks the 28 daily rows of the terrain height"
  # Snow lies in the upper subbasins by 20 January and melts from then on.
  grep -q -P '^2012\t 1\t20\t 0\t[1-9][0-9]\.' snow_storage.stat || fail "no snow on 20 January"
  [ "$(grep -c -P '^2012\t 1\t' snow_storage.stat)" -eq 28 ] || fail "snow_storage.stat lacks days"
  # Every interpolated variable has a statistics row for each of the 28 days.
  for variable in temperature precipitation air_humidity global_radiation sunshine_duration \
    wind_speed air_pressure; do
    [ "$(grep -c -P '^2012\t 1\t' "$variable.stat")" -eq 28 ] || fail "$variable.stat lacks days"
  done
  # Silting-up: the field (multilayer record 2) was harrowed on 10 January, 18 days before
  # the last step; the forest over grass has no tillage days.
  paste <(tail -n +7 landuse_records.asc | tr -s ' \t' '\n' | grep -v '^$') \
        <(tail -n +7 time_since_tillage.asc | tr -s ' \t' '\n' | grep -v '^$') |
    awk '($1 == 2 && $2 != 18) || ($1 == 1 && $2 != 0) { bad = 1 } END { exit bad }' ||
    fail "time_since_tillage.asc does not hold 18 days on the field and 0 elsewhere"
  [ "$(grep -c -P '^2012\t 1\t' direct_runoff_siltingup.stat)" -eq 28 ] ||
    fail "direct_runoff_siltingup.stat lacks days"
  # Surface routing hands the routing its total runoff: direct runoff that reached the river
  # cells of the last row, interflow and baseflow, every day and subbasin (to the tables'
  # rounding); the direct runoff of the thaw at the end of January reaches the rivers, and
  # subbasin 2, which has no river cell, passes its surface water to its neighbours.
  for table in surface_direct_runoff surface_interflow surface_baseflow surface_total_runoff \
    surface_storage; do
    [ "$(grep -c -P '^2012\t 1\t' "$table.stat")" -eq 28 ] || fail "$table.stat lacks days"
  done
  paste <(grep -P '^2012\t' surface_direct_runoff.stat) <(grep -P '^2012\t' surface_interflow.stat) \
        <(grep -P '^2012\t' surface_baseflow.stat) <(grep -P '^2012\t' surface_total_runoff.stat) |
    awk -F'\t' '{ for (k = 5; k <= 7; ++k) { d = $k + $(k + 8) + $(k + 16) - $(k + 24)
                     if (d < -2e-5 || d > 2e-5) bad = 1 }
                   if ($5 > 0.1 && $7 > 0.1) wet = 1; if ($6 != 0) bad = 1 }
         END { exit bad || !wet }' ||
    fail "surface_total_runoff.stat is not direct runoff + interflow + baseflow, or no direct runoff"
  # The gentle south-east slopes of the catchment get more of the low January sun than flat
  # ground: every correction factor of the run lies a little above 1.
  awk 'NR > 6 { for (i = 1; i <= NF; ++i) if ($i != -9999 && ($i <= 1 || $i > 1.5)) bad = 1 }
       END { exit bad }' radiation_correction.mit || fail "a correction factor outside (1, 1.5]"
  ;;
example_failed_run_keeps_tables)
  # A run that fails during its steps writes every table up to its last
  # whole step before it ends: a day missing from every station file (and
  # the observed discharge), or from the first variable's file alone, is
  # found where it is missing; a full disk while a grid of day 15 or the
  # end-of-run grid of day 28 is written stops with the system's reason. The
  # rows of the step that failed are left out of every table alike. A file
  # of the set-up that cannot be written names the system's reason too (no
  # step, so no rows: "-").
  run_full_example
  variants=(
    "every_file_lacks_10_january|52|error in station data file temperature.dat: the row of 11.1.2012 0. h follows the row of 9.1.2012 0. h, further apart than the time step of 24 h the run takes from the data|9"
    "temperature_lacks_10_january|52|error in station data file temperature.dat: the row of 11.1.2012 0. h follows the row of 9.1.2012 0. h|9"
    "disk_full_on_day_15|18|write error direct_runoff_20120115.000 ! (18): No space left on device|14"
    "disk_full_at_the_last_grid|18|write error terrain.asc ! (18): No space left on device|27"
    "copy_is_a_directory|28|error opening example.ctl_0.\$\$\$: Is a directory|-"
    "table_on_a_full_disk|16|cannot close discharge.stat: No space left on device|-")
  for variant in "${variants[@]}"; do
    IFS='|' read -r name code entry days <<<"$variant"
    for np in 1 3; do
      fresh_example "$name$np"
      case $name in
      every_file_lacks_10_january) sed -i -e '/^2012 01 10 /d' -e '/^2012 1 10 0 /d' ./*.dat ;;
      temperature_lacks_10_january) sed -i '/^2012 01 10 /d' temperature.dat ;;
      disk_full_on_day_15) ln -s /dev/full direct_runoff_20120115.000 ;;
      disk_full_at_the_last_grid) ln -s /dev/full terrain.asc ;;
      copy_is_a_directory) mkdir 'example.ctl_0.$$$' 'example.ctl_1.$$$' 'example.ctl_2.$$$' ;;
      table_on_a_full_disk) ln -s /dev/full discharge.stat ;;
      esac
      run "$np" example.ctl
      case_name="example_failed_run_keeps_tables $name np$np"
      expect_status "$code"
      expect_fatal_logged "$entry"
      expect_console "Program aborted with exit code $code"
      [ "$days" = - ] && continue
      grep -q -F "the run failed: writing the tables up to its last whole step ($days steps)" \
        Tavro_Diag_0.xml || fail "no entry on the tables of the $days whole steps"
      expect_first_days "$days" "$work/full"
    done
  done
  ;;
example_full_disk_logs_and_routing_files)
  # A full disk under the process log, the routing's tables (the water
  # level-discharge tables, the reservoir's and the abstraction's) or the
  # diagnostics file itself ends the run with the write error's code, the
  # file and the system's reason, never with "the end." and empty files. The
  # diagnostics file cannot take its own entry: that goes to the console,
  # after every table of the run's four days is written. The process log's
  # failure ends the job only after the run: every file a run of four days
  # writes is there, the tables with their four days. So does the work per
  # cell's, which cannot be closed (27), after the state file and the tables
  # finished at the release (discharge.stat's goodness of fit): every file
  # but the work grid holds the bytes of the run that succeeded.
  fresh_example four_days_reference
  four_days example.ctl
  run 1 example.ctl
  expect_status 0
  per_process='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|soil_state\.txt_[12]|soil_state\.txt_SurfaceRouting[12])$'
  four_day_files=$(ls | grep -v -E "$per_process")
  variants=(
    "modell_0.log|modell_0.log"
    "wq_table.001|wq_table.001"
    "wq_table.002|wq_table.002"
    "wq_tabZL.001|wq_tabZL.001"
    "reservoir_1.txt|reservoir_1.txt"
    "abstraction_7.txt|abstraction_7.txt"
    "Tavro_Diag_0.xml|console"
    "work_per_cell.asc|work_per_cell.asc")
  for variant in "${variants[@]}"; do
    IFS='|' read -r file entry_in <<<"$variant"
    for np in 1 3; do
      fresh_example "$file$np"
      four_days example.ctl
      ln -s /dev/full "$file"
      run "$np" example.ctl
      case_name="example_full_disk_logs_and_routing_files $file np$np"
      code=18 entry="write error $file ! (18): No space left on device"
      [ "$file" = work_per_cell.asc ] && code=27 entry="error closing $file: No space left on device"
      expect_status "$code"
      if [ "$entry_in" = console ]; then
        grep -q -F -x "(mpi-rank  0) FATAL: $entry" out.txt || fail "console lacks: $entry"
      else
        expect_fatal_logged "$entry"
      fi
      if [ "$entry_in" = console ] || [ "$file" = modell_0.log ]; then
        for table in $daily_tables; do
          [ "$(grep -c '^2012' "$table")" -eq 4 ] || fail "$table lacks the run's four days"
        done
      fi
      if [ "$file" = modell_0.log ] || [ "$file" = work_per_cell.asc ]; then
        [ "$(ls | grep -v -E "$per_process")" = "$four_day_files" ] ||
          fail "not every file of the four days is written: $(diff <(echo "$four_day_files") <(ls | grep -v -E "$per_process") | head -5)"
        grep -q -F 'reached end of simulation' Tavro_Diag_0.xml || fail "the run did not reach its end"
      fi
      if [ "$file" = work_per_cell.asc ]; then
        grep -q -x '\[unsatzon_model\]' soil_state.txt_0 || fail "the state file lacks the soil water"
        for f in $four_day_files; do
          case $f in modell_0.log | work_per_cell.asc) continue ;; esac
          cmp -s "$f" "../four_days_reference/$f" || fail "$f differs from the run that succeeded"
        done
      fi
      expect_console "Program aborted with exit code $code"
      grep -q -F "the end." out.txt && fail "the console ends the run as a success"
    done
  done
  ;;
example_interrupted_run_keeps_outputs)
  # SIGTERM, or Ctrl-C in a job without a console (standard input at its
  # end), reaching one process only: every process stops after the step,
  # writes every grid, table and state file, and the job ends with 143 or 99.
  # The signal follows the grid of 3 January; the run has a year of weather,
  # so it cannot end before the signal, and however many days pass until
  # the signal lands, their rows are checked. One Ctrl-C is enough, also
  # one that reaches the process while it writes a file.
  run_full_example
  for signal_status in TERM:143 INT:99; do
    signal=${signal_status%:*} code=${signal_status#*:}
    for np in 1 3; do
      fresh_example "$signal$np"
      a_year_of_weather example.ctl
      start_until "$np" "here is instance 1 of $np"
      until [ -e direct_runoff_20120103.000 ]; do
        kill -0 "$launcher" 2>/dev/null || fail "the run ended before 3 January"
        sleep 0.02
      done
      kill -s "$signal" "$(tail -n 1 <<<"$ranks")"
      wait "$launcher"
      status=$?
      case_name="example_interrupted_run_keeps_outputs $signal np$np"
      expect_status "$code"
      expect_wellformed Tavro_Diag_0.xml
      expect_no_fatal Tavro_Diag_0.xml
      expect_console "the end."
      days=$(grep -c '^2012' discharge.stat)
      [ "$days" -ge 3 ] && [ "$days" -lt 366 ] || fail "$days days computed"
      expect_first_days "$days" "$work/full"
      [ "$(head -1 soil_state.txt_0)" = "[routing_model]" ] || fail "no state file"
      grep -q -x '\[unsatzon_model\]' soil_state.txt_0 || fail "the state file lacks the soil water"
      [ -f terrain.asc ] || fail "the end-of-run grid was not written"
      if [ "$signal" = TERM ]; then
        expect_console "SIGTERM received! the run stops after this step"
      else
        expect_dialogue_once
      fi
      # The entries name the step the run stopped after: the last row of the tables.
      expect_stop_entries "$signal" "$(date -u -d "2012-01-01 + $((days - 1)) days" '+%-d.%-m.%Y')"
    done
  done
  ;;
example_signal_during_setup)
  # SIGTERM (reaching every process, as a batch system's end of job does) or
  # Ctrl-C (reaching the last process only; no console: counts as 1) while
  # the processes are still setting up: recorded,
  # agreed on by every process at the first step, once all are set up, and
  # the run stops in order after that step: its WARNING or the dialogue, the
  # diagnostics file closed, 143 or 99, no process left.
  for signal_status in TERM:143 INT:99; do
    signal=${signal_status%:*} code=${signal_status#*:}
    for np in 1 3; do
      fresh_example "setup_$signal$np"
      stop_during_setup "$signal" "$np"
      case_name="example_signal_during_setup $signal np$np"
      expect_status "$code"
      expect_wellformed Tavro_Diag_0.xml
      expect_no_fatal Tavro_Diag_0.xml
      expect_console "the end."
      [ "$signal" = TERM ] || expect_dialogue_once
      expect_stop_entries "$signal" 1.1.2012
      [ "$(grep -c '^2012' discharge.stat)" -eq 1 ] || fail "not the first step alone"
      for rank in $ranks; do
        kill -0 "$rank" 2>/dev/null && fail "process $rank is left"
      done
    done
  done
  ;;
example_fifo_without_reader)
  # An output on a FIFO that no program reads: the run names the file it
  # waits for in the diagnostics file and on the console, and goes on once a
  # reader comes (the table that passes through the FIFO holds the bytes of
  # a plain run's); SIGTERM, to every process as a batch system sends it, or
  # one Ctrl-C, to every process as a terminal sends it, ends the wait with
  # 143 or 130 and a whole diagnostics file: in the set-up
  # (temperature.stat) at once, at the end of the run (the state file)
  # after every other output of the run is written. The diagnostics file
  # itself (-diagfile:) waits alike before any run, named on the console: a
  # reader receives the whole file, and a signal ends the job with its FATAL
  # text on the console. The reader is a plain `cat`, which ends at the
  # first end of file it meets: it receives every row all the same. Under
  # three processes the signal also goes to the other processes alone
  # (TERM@other in the set-up, INT@other at the end), which rank 0, waiting,
  # learns of all the same.
  # Under one and three processes; the state file is rank 0's.
  for np in 1 3; do
    fresh_example "plain$np"
    sed -i 's/^28 end day$/2 end day/' example.ctl
    run "$np" example.ctl
    expect_status 0
    variants="temperature.stat:read temperature.stat:TERM temperature.stat:INT soil_state.txt_0:TERM soil_state.txt_0:INT diag_0.xml:read diag_0.xml:TERM diag_0.xml:INT"
    [ "$np" -eq 1 ] || variants="$variants temperature.stat:TERM@other soil_state.txt_0:INT@other"
    for variant in $variants; do
      file=${variant%:*} action=${variant#*:}
      fresh_example "$action$np$file"
      case_name="example_fifo_without_reader $file $action np$np"
      sed -i 's/^28 end day$/2 end day/' example.ctl
      mkfifo "$file" || fail "no pipe"
      arguments=(example.ctl)
      [ "$file" = diag_0.xml ] && arguments=(-diagfile:diag.xml example.ctl)
      start_until "$np" "$file is a FIFO that no program reads: the run waits until one opens it for reading (SIGTERM or Ctrl-C ends the run)" "${arguments[@]}"
      if [ "$file" != diag_0.xml ]; then
        grep 'level="3"' Tavro_Diag_0.xml | grep -q -F "$file is a FIFO that no program reads" ||
          fail "the diagnostics file does not name the FIFO the run waits for"
      fi
      if [ "$action" = read ]; then
        cat <"$file" >read.txt &
        reader=$!
        wait "$launcher"
        status=$?
        wait "$reader"
        expect_status 0
        if [ "$file" = diag_0.xml ]; then
          expect_wellformed read.txt
          grep -q -F '<line level="3" description= "exitcode 0"/>' read.txt ||
            fail "the reader of the diagnostics file did not receive it whole"
        else
          expect_no_fatal Tavro_Diag_0.xml
          cmp -s read.txt "../plain$np/$file" || fail "the table read through the FIFO differs from the plain run's"
        fi
        continue
      fi
      signal_processes "$action"
      wait "$launcher"
      status=$?
      code=143 entry="SIGTERM received while waiting for a reader of the FIFO $file"
      [ "${action%@other}" = INT ] && code=130 entry="Ctrl-C pressed while waiting for a reader of the FIFO $file"
      expect_status "$code"
      if [ "$file" = diag_0.xml ]; then
        grep -q -x -F "(mpi-rank  0) FATAL: $entry" out.txt || fail "console lacks: $entry"
      else
        expect_fatal_logged "$entry"
      fi
      [ "$(tail -n 1 out.txt)" = "tavro ends with exit code $code" ] || fail "last line: $(tail -n 1 out.txt)"
      if [ "$file" = soil_state.txt_0 ]; then
        for table in $daily_tables; do
          cmp -s "$table" "../plain$np/$table" || fail "$table differs from the plain run's"
        done
        for f in terrain.asc work_per_cell.asc; do
          cmp -s "$f" "../plain$np/$f" || fail "$f differs from the plain run's"
        done
      fi
    done
  done
  ;;
example_fifo_grid_refused)
  # A grid or stack named by a FIFO, which cannot take one (each process
  # writes its cells at their places in the file): refused before anything
  # waits for a reader (no program reads the FIFO here; a run that waits
  # instead is ended after two minutes and fails the case), with a FATAL
  # entry naming the file and why. A name the check before the first step
  # knows (a grid written at the end, a stack's last state) ends the run
  # there with 17; a date-stamped file, which only its day names, when it is
  # due with 26, the tables holding the day before. The work per cell, which
  # the set-up reads too, is refused alike, never opened to read.
  # ASCII and binary, under one and three processes.
  why="a grid or stack file is written in parts at their places in the file, which a FIFO cannot take; name a regular file, or /dev/null to drop it"
  variants=(
    "terrain.asc|ascii|17|the output of grid terrain_height would be written to @PWD@/terrain.asc, a FIFO: $why"
    "theta.stack|binary|17|the output of stack theta would be written to @PWD@/theta.stack, a FIFO: $why"
    "work_per_cell.asc|ascii|17|the work per cell would be written to @PWD@/work_per_cell.asc, a FIFO: $why"
    "direct_runoff_20120102.000|ascii|26|error creating direct_runoff_20120102.000 for writing in text mode. (a FIFO: $why)"
    "direct_runoff_20120102.000|binary|26|error creating direct_runoff_20120102.000 for writing in binary mode. (a FIFO: $why)"
    "thet_20120102.000|ascii|26|error opening thet_20120102.000 (a FIFO: $why)"
    "thet_20120102.000|binary|26|error opening thet_20120102.000 (a FIFO: $why)")
  for variant in "${variants[@]}"; do
    IFS='|' read -r file format code entry <<<"$variant"
    for np in 1 3; do
      fresh_example "$file$format$np"
      case_name="example_fifo_grid_refused $file $format np$np"
      sed -i 's/^28 end day$/2 end day/' example.ctl
      [ "$format" = ascii ] ||
        sed -i 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0/WriteDoubleGrids = 1/' example.ctl
      mkfifo "$file" || fail "no pipe"
      timeout -k 10 120 "$mpiexec" -n "$np" "$tavro" example.ctl >out.txt 2>err.txt </dev/null
      status=$?
      # timeout's own statuses: the run still waited after two minutes.
      case $status in 124 | 137) fail "the run waits on the FIFO $file" ;; esac
      expect_status "$code"
      expect_fatal_logged "${entry//@PWD@/$PWD}"
      [ -p "$file" ] || fail "$file is no FIFO any more"
      days=0
      [ "$code" -eq 26 ] && days=1
      [ "$(grep -c '^2012' discharge.stat)" -eq "$days" ] || fail "discharge.stat does not hold $days days"
    done
  done
  ;;
example_fifo_reader_goes_away)
  # A program that reads an output FIFO and goes away while the run still
  # writes to it (`head -c 300` on the diagnostics file of -diagfile:): the
  # next write is a write error, not a signal that ends every process without
  # a word. The run goes on, writes every output, and ends with 18 and the
  # write error on the console (the file cannot take it). The run waits for
  # a reader of temperature.stat until head has gone, so that the
  # diagnostics file is written to after that. Under one and three processes.
  for np in 1 3; do
    fresh_example "plain$np"
    sed -i 's/^28 end day$/2 end day/' example.ctl
    run "$np" example.ctl
    expect_status 0
    fresh_example "gone$np"
    case_name="example_fifo_reader_goes_away np$np"
    sed -i 's/^28 end day$/2 end day/' example.ctl
    mkfifo diag_0.xml temperature.stat || fail "no pipe"
    start_until "$np" "diag_0.xml is a FIFO that no program reads" -diagfile:diag.xml example.ctl
    head -c 300 diag_0.xml >head.txt
    await_text out.txt "temperature.stat is a FIFO that no program reads"
    read_pipe_until_the_end
    expect_status 18
    grep -q -x -F "(mpi-rank  0) FATAL: write error diag_0.xml ! (18): Broken pipe" out.txt ||
      fail "console lacks the write error of diag_0.xml"
    [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 18" ] || fail "last line: $(tail -n 1 out.txt)"
    [ "$(wc -c <head.txt)" -eq 300 ] || fail "the reader did not receive the file's start"
    for table in $daily_tables; do
      [ "$table" = temperature.stat ] && continue
      cmp -s "$table" "../plain$np/$table" || fail "$table differs from the plain run's"
    done
    cmp -s terrain.asc "../plain$np/terrain.asc" || fail "terrain.asc differs from the plain run's"
  done
  ;;
example_fifo_rows_reach_reader)
  # Tables on FIFOs read by plain programs. Every table of the example whose
  # rows are appended after its header (statistics tables, the special
  # output, the discharge table) reaches a `cat` whole, byte for byte the
  # plain run's, with status 0. A reader that goes away (`head -c 300`) ends
  # the run with 18 naming the FIFO, whether it goes while the run writes or
  # while the run's end waits for it to take the rest. A reader that holds
  # the FIFO but reads nothing (its pipe set to one page, so that the table's rows fill it and
  # the run's write waits) leaves the run waiting until SIGTERM or a Ctrl-C,
  # to every process (one process) or to the others than rank 0 alone (three),
  # ends it with 143 or 130 and the FATAL entry that names the FIFO. Under
  # one and three processes, over four days (the goodness of fit that the
  # discharge table ends with is more than a page alone).
  tables="temperature.stat discharge.stat precipitation.stat points.txt"
  # fifo_case DIR LABEL: a fresh four-day example in DIR, its discharge
  # table a FIFO that no one reads yet.
  fifo_case() {
    fresh_example "$1"
    four_days example.ctl
    case_name="example_fifo_rows_reach_reader $2"
    mkfifo discharge.stat || fail "no pipe"
  }
  for np in 1 3; do
    fresh_example "plain$np"
    four_days example.ctl
    run "$np" example.ctl
    expect_status 0
    fresh_example "cat$np"
    four_days example.ctl
    case_name="example_fifo_rows_reach_reader cat np$np"
    readers=
    for table in $tables; do
      mkfifo "$table" || fail "no pipe"
      cat <"$table" >"$table.read" &
      readers="$readers $!"
    done
    run "$np" example.ctl
    wait $readers
    expect_status 0
    expect_no_fatal Tavro_Diag_0.xml
    for table in $tables; do
      cmp -s "$table.read" "../plain$np/$table" ||
        fail "$table read through a FIFO: $(wc -c <"$table.read") of $(wc -c <"../plain$np/$table") bytes"
    done
    fifo_case "head$np" "head np$np"
    head -c 300 <discharge.stat >head.txt &
    reader=$!
    run "$np" example.ctl
    wait "$reader"
    expect_status 18
    expect_fatal_logged "write error discharge.stat ! (18): Broken pipe"
    [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 18" ] || fail "last line: $(tail -n 1 out.txt)"
    cmp -s head.txt <(head -c 300 "../plain$np/discharge.stat") || fail "the reader did not receive the table's start"
    # Readers that take nothing until the run has written every row and its
    # end waits for them to take the rows left in the pipe (rank 0's main
    # thread in poll(2): the table fits the pipe, no write waits): one that
    # then reads to the end receives the whole table and the run ends 0 (one
    # process); one that takes the table's start and goes ends it with 18,
    # as above, every process waiting for rank 0 meanwhile (both).
    lates="all 300"
    [ "$np" -eq 1 ] || lates=300
    for late in $lates; do
      fifo_case "late$late$np" "late reader of $late np$np"
      python3 -c '
import os, sys, time
fd = os.open("discharge.stat", os.O_RDONLY)
while not os.path.exists("go"):
    time.sleep(0.02)
want = None if sys.argv[1] == "all" else int(sys.argv[1])
taken = b""
while want is None or len(taken) < want:
    chunk = os.read(fd, 65536 if want is None else want - len(taken))
    if not chunk:
        break
    taken += chunk
open("late.txt", "wb").write(taken)' "$late" &
      reader=$!
      start_until "$np" "OpenMP threads total for MPI process 0"
      await_rank0_polling "its end waited for the reader"
      touch go
      wait "$launcher"
      status=$?
      wait "$reader" || fail "the reader failed"
      if [ "$late" = all ]; then
        expect_status 0
        expect_no_fatal Tavro_Diag_0.xml
        cmp -s late.txt "../plain$np/discharge.stat" ||
          fail "the late reader received $(wc -c <late.txt) of $(wc -c <"../plain$np/discharge.stat") bytes"
      else
        expect_status 18
        expect_fatal_logged "write error discharge.stat ! (18): Broken pipe"
        cmp -s late.txt <(head -c "$late" "../plain$np/discharge.stat") || fail "the reader did not receive the table's start"
      fi
    done
    actions="TERM INT"
    [ "$np" -eq 1 ] || actions="TERM@other INT@other"
    for action in $actions; do
      fifo_case "$action$np" "$action np$np"
      # The reader makes the pipe one page, less than the table, and reads
      # nothing: the run's write waits in poll(2) for room (rank 0's main
      # thread shows it), which no other wait of the run uses.
      python3 -c '
import fcntl, os, time
fd = os.open("discharge.stat", os.O_RDONLY)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ: one page
time.sleep(3600)' &
      reader=$!
      start_until "$np" "OpenMP threads total for MPI process 0"
      await_rank0_polling "its write waited for the reader"
      signal_processes "$action"
      wait "$launcher"
      status=$?
      kill "$reader"
      wait "$reader" 2>/dev/null
      code=143 entry="SIGTERM received while waiting for a reader of the FIFO discharge.stat"
      [ "${action%@other}" = INT ] && code=130 entry="Ctrl-C pressed while waiting for a reader of the FIFO discharge.stat"
      expect_status "$code"
      expect_fatal_logged "$entry"
      [ "$(tail -n 1 out.txt)" = "tavro ends with exit code $code" ] || fail "last line: $(tail -n 1 out.txt)"
    done
  done
  ;;
example_unreadable_inputs)
  # An input that cannot be opened names the system's reason after the file:
  # a station file (missing, or a link to itself), a grid (after its five
  # retries) and the zone grid; a grid of other measures labels each pair of
  # values and marks the one that does not fit; a diagnostics file that cannot
  # be created says why, and so does the default name when it fails too. The
  # whole FATAL entries are checked, under one and three processes; the
  # console lines of the diagnostics file, which rank 0 alone opens, under one
  # (the other processes' first lines may run into them under three).
  variants=(
    "station_file_missing|49|;error opening temperature.dat: No such file or directory (looked for in @PWD@; a relative name is taken from the working directory @PWD@)"
    "station_file_loop|49|;error opening temperature.dat: Too many levels of symbolic links"
    "grid_missing|21|still error opening landuse.asc: No such file or directory - no retry. (looked for in @PWD@; a relative name is taken from the working directory @PWD@)"
    "zone_grid_missing|21|error opening zone.asc: No such file or directory (looked for in @PWD@; a relative name is taken from the working directory @PWD@)"
    "grid_of_other_cells|24|landuse.asc has not the specified grid measures (in defaults)!;zone.asc landuse.asc;ncols: expected 12, found 12;nrows: expected 10, found 10;xllcorner: expected 500000, found 500000;yllcorner: expected 5200000, found 5200000;cellsize: expected 1000, found 250 (does not fit);nodata_value: expected -9999, found -9999"
    "diagnostics_folder_missing|0|-"
    "no_diagnostics_file|320|-")
  for variant in "${variants[@]}"; do
    IFS='|' read -r name code entry <<<"$variant"
    for np in 1 3; do
      [ "$entry" = - ] && [ "$np" = 3 ] && continue # a diagnostics file variant
      fresh_example "$name$np"
      case_name="example_unreadable_inputs $name np$np"
      arguments=(example.ctl)
      case $name in
      station_file_missing) rm temperature.dat ;;
      station_file_loop) rm temperature.dat && ln -s temperature.dat temperature.dat ;;
      grid_missing) rm landuse.asc ;;
      zone_grid_missing) rm zone.asc ;;
      grid_of_other_cells) sed -i 's/^cellsize 1000$/cellsize 250/' landuse.asc ;;
      diagnostics_folder_missing) arguments=(-diagfile:nodir/diag.xml -dumpmode) ;;
      no_diagnostics_file) mkdir Tavro_Diag.xml && arguments=(-diagfile:nodir/diag.xml -dumpmode) ;;
      esac
      run "$np" "${arguments[@]}"
      expect_status $((code % 256))
      case $name in
      diagnostics_folder_missing | no_diagnostics_file)
        grep -q -x -F ' error opening diagnostics output file nodir/diag_0.xml: No such file or directory' out.txt ||
          fail "no whole line naming the reason nodir/diag_0.xml cannot be created"
        if [ "$name" = no_diagnostics_file ]; then
          grep -q -x -F '(mpi-rank  0) Error opening diagnostics output file Tavro_Diag.xml: Is a directory' out.txt ||
            fail "no whole line naming the reason Tavro_Diag.xml cannot be created"
        else
          expect_wellformed Tavro_Diag.xml
        fi
        continue
        ;;
      esac
      expect_wellformed Tavro_Diag_0.xml
      # @PWD@: the run directory, the working directory relative names are taken from.
      expected=${entry//@PWD@/$(pwd -P)}
      grep -q -F "level=\"0\" description= \"$expected\"/>" Tavro_Diag_0.xml ||
        fail "Tavro_Diag_0.xml has no FATAL entry that is exactly: $expected"
      expect_console "Program aborted with exit code $code"
      if [ "$name" = grid_missing ]; then
        for left in 5 4 3 2 1; do
          grep -q -F "level=\"0\" description= \"error opening landuse.asc: No such file or directory. Will try again in 200 ms... (retriesleft = $left)\"/>" Tavro_Diag_0.xml ||
            fail "no retry entry $left naming the reason"
        done
      fi
    done
  done
  ;;
example_nodata_bounds_refused | example_station_dates_refused | example_input_files_refused | example_codes_out_of_range)
  # Inputs a new user gets wrong that once ran on to a wrong answer or ended
  # with a misleading message: each ends with its code and a FATAL entry that
  # names the cause, under one and three processes. @PWD@ stands for the run
  # directory (the working directory, with its physical path). A nodata value
  # that is no positive bound (once every value a gap, or beyond an int);
  # station rows repeated, going back or swapped (named in the file that
  # holds them); grid headers with keys not understood or placed from the
  # centre of a cell where their corner does not fit, a conductivity no
  # formula can take, and relative names looked for in another folder.
  case $case_name in
  example_nodata_bounds_refused)
    variants=(
      "temperature_nodata_minus_9999|17|error in control file, section [temperature]: the nodata value -9999 is no positive bound of at most 1e+15; station values below minus the bound or above it mark a gap"
      "precipitation_nodata_minus_1|17|error in control file, section [precipitation]: the nodata value -1 is no positive bound"
      "precipitation_nodata_0|17|error in control file, section [precipitation]: the nodata value 0 is no positive bound"
      "temperature_nodata_below_int|17|error in control file, section [temperature]: the nodata value -2147483649 is no positive bound"
      "temperature_nodata_1e300|17|error in control file, section [temperature]: the nodata value 1e+300 is no positive bound")
    ;;
  example_station_dates_refused)
    variants=(
      "every_file_repeats_2_january|52|error in station data file temperature.dat: the row of 2.1.2012 0. h (line 8) follows the row of 2.1.2012 0. h (line 7), the same date again: the dates of a station file must grow from row to row"
      "every_file_goes_back_to_2011|52|error in station data file temperature.dat: the row of 31.12.2011 0. h (line 7) follows the row of 1.1.2012 0. h (line 6), an earlier date"
      "temperature_repeats_3_january|52|error in station data file temperature.dat: the row of 3.1.2012 0. h (line 9) follows the row of 3.1.2012 0. h (line 8), the same date again"
      "temperature_first_rows_swapped|52|error in station data file temperature.dat: the row of 1.1.2012 0. h (line 7) follows the row of 2.1.2012 0. h (line 6), an earlier date"
      "temperature_rows_after_the_start_swapped|52|error in station data file temperature.dat: the row of 2.1.2012 0. h (line 8) follows the row of 3.1.2012 0. h (line 7), an earlier date"
      # Rows swapped at the end of a shorter run name their file too, the
      # run's last row among them (the file's own order, under one process).
      "temperature_rows_2_3_swapped_in_3_days|52|error in station data file temperature.dat: the row of 2.1.2012 0. h (line 8) follows the row of 3.1.2012 0. h (line 7), an earlier date"
      "temperature_rows_2_3_swapped_in_4_days|52|error in station data file temperature.dat: the row of 2.1.2012 0. h (line 8) follows the row of 3.1.2012 0. h (line 7), an earlier date"
      "temperature_rows_3_4_swapped_in_3_days|52|error in station data file temperature.dat: the row of 3.1.2012 0. h (line 9) follows the row of 4.1.2012 0. h (line 8), an earlier date")
    ;;
  example_input_files_refused)
    variants=(
      "zone_grid_keys_in_capitals|22|could not recognise file format (ascii, double or double) for zone.asc: its first word &quot;NCOLS&quot; is not understood: an ASCII grid begins with the key &quot;ncols&quot; in small letters"
      "landuse_keys_in_capitals|22|could not recognise file format (neither ascii, nor single, double, or GIF) for landuse.asc: its first word &quot;NCOLS&quot; is not understood"
      "landuse_corner_given_as_centre|24|landuse.asc has not the specified grid measures (in"
      "water_conductivity_negative|17|error in control file, dTModLamWat (must be above 0, found -1); [heat_transfer]"
      "run_from_another_folder|21|error opening zone.asc: No such file or directory (looked for in @PWD@; a relative name is taken from the working directory @PWD@)"
      "grid_not_in_initial_state_directory|21|error opening state/zone.asc: No such file or directory (looked for in @PWD@/state, InitialStateDirectory &quot;state/&quot; put before the name; a relative name is taken from the working directory @PWD@)")
    ;;
  example_codes_out_of_range)
    # Codes that no Part defines, refused by key and value: writecodes and a
    # tracer's codes not written in digits (positional and keyed), a negative
    # count. (Codes the Parts give a meaning run with a WARNING:
    # example_input_mistakes_warned.)
    code_entry="is no whole number written in digits (a code is read digit by digit: write 1000, not 1e3)"
    variants=(
      "writecode_1e3|17|error in control file, Writegrid of rain-grid for snow_model: the code &quot;1e3&quot; $code_entry"
      "writecode_1.5|17|error in control file, grid write code for result grid in temperature: the code &quot;1.5&quot; $code_entry"
      "writecode_0x3|17|(writecode = 0x3 is no whole number written in digits)"
      "tracer_statcode_2e3|56|error reading statcode for tracer 1: the code &quot;2e3&quot; $code_entry"
      "variable_grid_count_minus_1|17|number of variable grids in [variable_grids] is -1: give 0 or the number of the variable grids that follow")
    ;;
  esac
  group=$case_name
  for variant in "${variants[@]}"; do
    IFS='|' read -r name code entry <<<"$variant"
    for np in 1 3; do
      [[ $name = *_in_?_days && $np = 3 ]] && continue
      fresh_example "$name$np"
      case_name="$group $name np$np"
      control=example.ctl
      in_section() { sed -i "/^\[$1\]/,/^\[/ s/$2/$3/" example.ctl; }
      case $name in
      temperature_nodata_minus_9999) in_section temperature '^9999 nodata value$' '-9999 nodata value' ;;
      precipitation_nodata_minus_1) in_section precipitation '^9999 nodata value$' '-1 nodata value' ;;
      precipitation_nodata_0) in_section precipitation '^9999 nodata value$' '0 nodata value' ;;
      temperature_nodata_below_int) in_section temperature '^9999 nodata value$' '-2147483649 nodata value' ;;
      temperature_nodata_1e300) in_section temperature '^9999 nodata value$' '1e300 nodata value' ;;
      every_file_repeats_2_january) sed -i '/^2012 01 02 /p' ./*.dat ;;
      every_file_goes_back_to_2011) sed -i 's/^2012 01 02 /2011 12 31 /' ./*.dat ;;
      temperature_repeats_3_january) sed -i '/^2012 01 03 /p' temperature.dat ;;
      temperature_first_rows_swapped) sed -i '6{h;d};7{G}' temperature.dat ;;
      temperature_rows_after_the_start_swapped) sed -i '7{h;d};8{G}' temperature.dat ;;
      temperature_rows_?_?_swapped_in_?_days)
        days=${name##*_in_} && days=${days%_days} && first=$((${name:17:1} + 5))
        sed -i "$first{h;d};$((first + 1)){G}" temperature.dat && sed -i "s/^28 end day\$/$days end day/" example.ctl ;;
      zone_grid_keys_in_capitals) sed -i 's/^ncols/NCOLS/' zone.asc ;;
      landuse_keys_in_capitals) sed -i 's/^ncols/NCOLS/' landuse.asc ;;
      landuse_corner_given_as_centre) sed -i 's/^xllcorner 500000$/xllcenter 500000/' landuse.asc ;;
      water_conductivity_negative) sed -i 's/^0.5562 dTModLamWat/-1 dTModLamWat/' example.ctl ;;
      run_from_another_folder) mkdir ../"elsewhere$np" && cd ../"elsewhere$np" && control="../$name$np/example.ctl" ;;
      grid_not_in_initial_state_directory)
        mkdir state && sed -i 's|^WriteDoubleGrids = 0$|&\nInitialStateDirectory = state/|' example.ctl ;;
      writecode_1e3) in_section snow_model '^0 its writecode$' '1e3 its writecode' ;;
      writecode_1.5) in_section temperature '^50 grid write code: run mean$' '1.5 grid write code' ;;
      writecode_0x3) sed -i 's/^\(elevation.asc terrain_height fillcode = 0 writecode = \)3 /\10x3 /' example.ctl ;;
      tracer_statcode_2e3) sed -i '/^Chloride non_radioactive/ s/ statcode = 2001 / statcode = 2e3 /' example.ctl ;;
      variable_grid_count_minus_1) sed -i 's/^0 number of variable grids$/-1 number of variable grids/' example.ctl ;;
      esac
      [ "$name" = run_from_another_folder ] || cmp -s example.ctl "$examples/example.ctl" ||
        [ "$(cat ./*.dat ./*.asc | md5sum)" != "$(cat "$examples"/*.dat "$examples"/*.asc | md5sum)" ] ||
        fail "nothing changed for $name"
      run "$np" "$control"
      expect_status "$code"
      expect_fatal_logged "${entry//@PWD@/$(pwd -P)}"
      expect_console "Program aborted with exit code $code"
    done
  done
  ;;
example_input_mistakes_warned | example_weather_ends_early)
  # Inputs that run to the end but would give a wrong answer without a word:
  # each draws its WARNING once, under one and three processes, and the run's
  # results stay those the Parts define. A nodata value beyond the range of an
  # int is a bound like any other, and tabs, a byte-order mark or a grid
  # placed from the centre of its lower-left cell change nothing: those runs
  # equal the plain one (four days, or the run to the end
  # of the weather). Codes the Parts give a meaning of their own run as they
  # define them, several in one run where each leaves its own mark.
  run_full_example
  group=$case_name
  variants=(
    "weather_ends_before_the_end_date|the run ended with the data after the step of 28.1.2012 0. h, before its end date 15.2.2012 0. h")
  [ "$group" = example_input_mistakes_warned ] && variants=(
    "gap_written_as_value|temperature.dat, station 2: the value -9999 of 3.1.2012 0. h lies outside the result limits of [temperature] (-60 to 60), as do 1 more values of this station (2 in all); the limits do not replace the value at the station: it enters the interpolation as it is, and the limits apply to the value of each cell after it (a cell below -60 becomes -60, a cell above 60 becomes 60); a gap is marked by a value below minus the nodata value (-9999), e.g. -10000"
    "station_in_degrees|station 1 of temperature.dat lies at x 7.35, y 47.61, more than 521000 from the raster (x 500000 to 512000, y 5200000 to 5210000), far beyond any station that could serve it: give the station coordinates in the coordinate system and unit of the raster"
    "nodata_beyond_int|-"
    "landuse_cell_centre|the grid landuse.asc was placed from the centre of its lower-left cell (&quot;xllcenter&quot; 500500, &quot;yllcorner&quot; 5200000): its corner, the centre less half the cellsize 1000, is xllcorner 500000, yllcorner 5200000"
    "zone_cell_centre|the grid zone.asc was placed from the centre of its lower-left cell (&quot;xllcenter&quot; 500500, &quot;yllcenter&quot; 5200500): its corner, the centre less half the cellsize 1000, is xllcorner 500000, yllcorner 5200000"
    "tracer_line_with_tabs|-"
    "control_file_with_byte_order_mark|-"
    "values_of_no_effect|section [temperature]: SzenUse 2 is not 1, so the run uses no climate scenario for temperature and reads no scenario lines, as with 0; give 1 to apply the scenario|section [precipitation]: SzenUse -1 is not 1, so the run uses no climate scenario for precipitation|[standard_grids]: standard grid 2 (soil_depth): periodicity = 1 M 0 is never reached, since the period and the step are counted from 1: the grid keeps the values read at the start and is never read again; give a period and a step of at least 1 to re-read it|statistics code 99001 of terrain_height.stat: its thousands give the mode 99 beyond the modes 1 to 6; the table is written as with the code 3001 (mode 3: no column of a zone, the values summed over the steps of a row)|statistics code 2000 of air_humidity.stat: its last three digits give an interval of 0 steps, which never ends, so the table holds its header and no row; give the steps of a row (2001 writes one every step)|statistics code -2001 of wind_speed.stat: a code up to 1000 switches the table off, so no file is written; give 2001 for the table a code without its sign names"
    "scenario_of_no_method|section [temperature]: SzenMeth 7 names no scenario method of its own (1 adds the values of the rows, 2 and 4 multiply by them, 3 by percent, 5 multiplies by monthly grids, 6 adds them); the scenario rows follow and every value is multiplied by the values of the rows, as with SzenMeth 2|statistics code 7001 of temperature.stat: its thousands give the mode 7 beyond the modes 1 to 6")
  for variant in "${variants[@]}"; do
    # The name, then each WARNING the run draws once ("-": none).
    IFS='|' read -r -a fields <<<"$variant"
    name=${fields[0]} && warnings=("${fields[@]:1}") && unlike=
    for np in 1 3; do
      fresh_example "$name$np"
      case_name="$group $name np$np"
      case $name in
      gap_written_as_value)
        sed -i -e 's/^\(2012 01 0[34] 00  [-0-9.]*\)  [-0-9.]*$/\1  -9999/' temperature.dat
        [ "$(grep -c -- '  -9999$' temperature.dat)" -eq 2 ] || fail "no gaps written as -9999" ;;
      station_in_degrees) sed -i -e '3s/  503500.0 /  7.35 /' -e '4s/  5207500.0 /  47.61 /' temperature.dat ;;
      weather_ends_before_the_end_date)
        sed -i -e 's/^28 end day$/15 end day/' -e 's/^1 end month$/2 end month/' example.ctl ;;
      nodata_beyond_int) sed -i '/^\[temperature\]/,/^\[/ s/^9999 nodata value$/2147483648 nodata value/' example.ctl ;;
      tracer_line_with_tabs) sed -i '/^Chloride non_radioactive/ s/ /\t/g' example.ctl ;;
      landuse_cell_centre) sed -i 's/^xllcorner 500000$/xllcenter 500500/' landuse.asc ;;
      zone_cell_centre) sed -i -e 's/^xllcorner 500000$/xllcenter 500500/' -e 's/^yllcorner 5200000$/yllcenter 5200500/' zone.asc ;;
      control_file_with_byte_order_mark) sed -i '1s/^/\xEF\xBB\xBF/' example.ctl ;;
      values_of_no_effect)
        # Values the Parts give a meaning that changes no result: a scenario
        # switch other than 1, a periodicity never reached, the control
        # cell's series dropped into /dev/null (two at once), a mode beyond
        # the six, an interval of 0 and a code below -1000.
        sed -i -e '/^\[temperature\]/,/^\[/ s/^0 SzenUse$/2 SzenUse/' \
          -e '/^\[precipitation\]/,/^\[/ s/^0 SzenUse$/-1 SzenUse/' \
          -e 's/^\(soil_depth.asc soil_depth .*\)$/\1 periodicity = 1 M 0/' \
          -e 's/^\(elevation.asc terrain_height .* statcode = \)2001$/\199001/' \
          -e 's/^air_humidity.stat 2001 /air_humidity.stat 2000 /' \
          -e 's/^wind_speed.stat 2001 /wind_speed.stat -2001 /' \
          -e 's|^soil_q_bottom.txt control point|/dev/null control point|' \
          -e 's|^soil_etr.txt control point|/dev/null control point|' example.ctl ;;
      scenario_of_no_method)
        # One scenario row that doubles every month's temperature, in a table
        # of a mode beyond the six.
        sed -i -e "/^\[temperature\]/,/^\[/ s/^0 SzenUse$/1 SzenUse\n7 SzenMeth\n1 SzenNum\n0 0$(printf ' 2%.0s' {1..12})/" \
          -e 's/^temperature.stat 2001 /temperature.stat 7001 /' example.ctl ;;
      esac
      cmp -s example.ctl "$examples/example.ctl" && cmp -s temperature.dat "$examples/temperature.dat" &&
        cmp -s landuse.asc "$examples/landuse.asc" && cmp -s zone.asc "$examples/zone.asc" &&
        fail "nothing changed for $name"
      [ "$name" = weather_ends_before_the_end_date ] || four_days example.ctl
      run "$np" example.ctl
      expect_status 0
      expect_no_fatal Tavro_Diag_0.xml
      expect_wellformed Tavro_Diag_0.xml
      for warning in "${warnings[@]}"; do
        [ "$warning" = - ] || [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F -- "$warning")" -eq 1 ] ||
          fail "not one WARNING: $warning"
      done
      case $name in
      weather_ends_before_the_end_date)
        grep -q 'level="2".*the input data end after the step of 28.1.2012 0. h, before the end date 15.2.2012 0. h of \[model_time\]' Tavro_Diag_0.xml ||
          fail "no WARNING when the data ended"
        grep -q -F 'reached end of simulation sucessfully' Tavro_Diag_0.xml && fail "the run claims to have reached its end"
        cmp -s discharge.stat "$work/full/discharge.stat" || fail "discharge.stat differs from the run to 28 January" ;;
      gap_written_as_value)
        # The Parts' reading holds: the value -9999 is replaced by the lower replacement.
        awk -F '\t' '$1 == 2012 && $2 == 1 && $3 == 3 { found = 1; if ($NF + 0 > -20) bad = 1 }
          END { exit !(found && !bad) }' temperature.stat || fail "3 January is not the replaced cold" ;;
      scenario_of_no_method)
        # Every cell doubled (the limits at -60 and 60 stay clear), in the
        # table of the areal mean alone: twice the plain run's areal mean, to
        # its three decimals.
        [ "$(head -n 1 temperature.stat)" = "$(printf 'YY\tMM\tDD\tHH\ttot_average')" ] ||
          fail "temperature.stat has other columns"
        paste <(grep '^2012' temperature.stat) <(grep '^2012' "$work/full/temperature.stat" | head -n 4) |
          awk -F '\t' '{ d = $5 - 2 * $NF; if (NF < 10 || d < -0.0015 || d > 0.0015) bad = 1; rows++ }
            END { exit !(rows == 4 && !bad) }' || fail "temperature.stat is not twice the plain run's areal mean" ;;
      values_of_no_effect)
        # The areal mean alone, summed over one step: the plain table's last
        # column; a header without rows; no file at all; no series file.
        [ "$(head -n 1 terrain_height.stat)" = "$(printf 'YY\tMM\tDD\tHH\ttot_average')" ] ||
          fail "terrain_height.stat has other columns"
        cmp -s <(grep '^2012' terrain_height.stat) <(grep '^2012' "$work/full/terrain_height.stat" | head -n 4 |
          awk -F '\t' -v OFS='\t' '{ print $1, $2, $3, $4, $NF }') ||
          fail "terrain_height.stat is not the areal mean of the plain run"
        cmp -s air_humidity.stat <(head -n 3 "$work/full/air_humidity.stat") ||
          fail "air_humidity.stat is not the plain run's header alone"
        [ -e wind_speed.stat ] && fail "wind_speed.stat was written"
        [ -e soil_q_bottom.txt ] || [ -e soil_etr.txt ] && fail "a series dropped into /dev/null was written"
        [ -s soil_theta.txt ] || fail "soil_theta.txt, still named, was not written"
        unlike="terrain_height.stat air_humidity.stat" ;;&
      values_of_no_effect | nodata_beyond_int | tracer_line_with_tabs | control_file_with_byte_order_mark | \
        landuse_cell_centre | zone_cell_centre)
        for f in *.stat; do
          [[ " ${unlike:-} " == *" $f "* ]] && continue
          cmp -s <(grep '^2012' "$f") <(grep '^2012' "$work/full/$f" | head -n 4) ||
            fail "$f differs from the plain run's first four days"
        done ;;
      esac
    done
  done
  ;;
example_coupling_wait_terminated)
  # A coupled run (one process: the coupling runs on one only) whose partner
  # never hands over its first grid: SIGTERM ends the wait with 143 and names
  # the file it waited for.
  fresh_example coupling
  cat "$examples/coupling.section" >>example.ctl
  start_until 1 "end of initialization reached"
  kill -s TERM "$ranks"
  wait "$launcher"
  status=$?
  expect_status 143
  expect_fatal_logged "SIGTERM received while waiting for external synchronisation file partner.sem"
  ;;
example_misspelt_keys)
  # A key that no reader knows keeps the default, as it always did, but a
  # WARNING names the section, the line and the nearest known key.
  prepare_example
  four_days example.ctl
  sed -i -e 's/^WriteAsciiGrids = 1$/WriteAsciiGrid = 1/' \
    -e 's/^\(elevation.asc terrain_height fillcode = 0\) writecode = 3 /\1 writcode = 3 /' example.ctl
  grep -q '^WriteAsciiGrid = 1$' example.ctl && grep -q ' writcode = 3 ' example.ctl ||
    fail "no key to misspell"
  run 1 example.ctl
  expect_status 0
  expect_wellformed Tavro_Diag_0.xml
  grep 'level="2"' Tavro_Diag_0.xml | grep -q -F '[output_interval]: the key WriteAsciiGrid in the line &quot;WriteAsciiGrid = 1&quot; is not known and is ignored (nearest known key: WriteAsciiGrids)' ||
    fail "no WARNING on WriteAsciiGrid"
  grep 'level="2"' Tavro_Diag_0.xml | grep -q -F '[standard_grids]: the key writcode in the line &quot;elevation.asc terrain_height fillcode = 0 writcode = 3 outname = terrain.asc statfile = terrain_height.stat statcode = 2001&quot; is not known and is ignored (nearest known key: writecode)' ||
    fail "no WARNING on writcode"
  [ -e terrain.asc ] && fail "the misspelt writecode wrote the grid"
  ;;
example_bad_silting_formula)
  # A formula that cannot be parsed, met by every thread of every process in its first cells:
  # one FATAL entry with the parser's message, the job ends with 403 (147 to the shell).
  prepare_example
  sed -i 's/^  X = 12.2 \* K^0.52/  X = 12.2 * K^^0.52/' example.ctl
  grep -q 'K^^0.52' example.ctl || fail "no formula to break"
  SECONDS=0
  OMP_NUM_THREADS=4 run 3 example.ctl
  expect_status $((403 % 256))
  [ "$SECONDS" -le 120 ] || fail "the job took $SECONDS s to end"
  expect_console "Program aborted with exit code 403"
  expect_wellformed Tavro_Diag_0.xml
  [ "$(grep -c 'Parser message' Tavro_Diag_0.xml)" -eq 1 ] || fail "not one entry with the parser message"
  grep -q -F 'level="0" description= ";--error--;in instance SiltingUpModel;expression X=12.2*K^^0.52*(100*L)^(-0.64) could not be parsed correctly. Parser message: Error: Unknown operator ^^ (col 9)' \
    Tavro_Diag_0.xml || fail "the FATAL entry lacks the formula or the parser's message"
  ;;
example_without_special_output)
  prepare_example "[special_output]"
  four_days example.ctl
  run 3 example.ctl
  expect_status 0
  expect_console "no section [special_output]: special output is off"
  expect_console "the end."
  expect_wellformed Tavro_Diag_0.xml
  expect_no_fatal Tavro_Diag_0.xml
  ;;
example_missing_module_section)
  prepare_example "[snow_model]"
  # Every rank meets the error by itself: the job ends in order, with every
  # entry on the console and in the file, under one and three processes.
  for np in 1 3; do
    run $np example.ctl
    expect_status 17
    expect_console "error in control file, [snow_model]; (EOF)not found!"
    expect_console "exceptions in ModellApplication::init() caught!"
    expect_console "Program aborted with exit code 17"
    expect_wellformed Tavro_Diag_0.xml
    grep -q 'description= "error in control file, \[snow_model\]; (EOF)not found!"' Tavro_Diag_0.xml ||
      fail "XML lacks the control-file error"
  done
  ;;
example_contract_listed)
  # At DEBUG level (the default) the diagnostics file lists every grid that
  # modules share with its producer and its readers, the reads of neighbours'
  # values marked; above DEBUG it lists none.
  prepare_example
  four_days example.ctl
  run 1 example.ctl
  expect_status 0
  for line in \
    "data contract: potential_evaporation (mm, per cell) produced by evapotranspiration, read by unsatzon_model" \
    "data contract: groundwater_recharge (mm, per cell) produced by unsatzon_model, read by groundwater_flow" \
    "data contract: concstor_tracer (-, per layer) produced by groundwater_flow, read by groundwater_flow (with neighbours)" \
    "data contract: throughfall (mm, per cell) produced by interception_model, read by SiltingUpModel, unsatzon_model" \
    "data contract: snowcover_outflow (mm, per cell) produced by snow_model, read by interception_model" \
    "data contract: potential_InterceptionEvap (mm, per cell) produced by evapotranspiration, read by interception_model" \
    "data contract: ThawDepthTMod (m, per cell) produced by unsatzon_model, read by groundwater_flow (with neighbours)"; do
    grep 'level="4"' Tavro_Diag_0.xml | grep -q -F -- "$line" || fail "Tavro_Diag_0.xml does not list: $line"
  done
  # A grid a module registers names that module, never the set-up.
  for grid in throughfall snowcover_outflow potential_InterceptionEvap ThawDepthTMod \
    frozenSoilInGroundwater ETR2ETP irrigation_amounts concflux_tracer_1_snow_model; do
    grep -q -F "data contract: $grid (" Tavro_Diag_0.xml || fail "Tavro_Diag_0.xml does not list $grid"
    grep -F "data contract: $grid (" Tavro_Diag_0.xml | grep -q "produced by the set-up" &&
      fail "Tavro_Diag_0.xml names the set-up as the producer of $grid"
  done
  run 1 -diaglevel:INFO example.ctl
  expect_status 0
  grep -q "data contract:" Tavro_Diag_0.xml && fail "the listing passed an INFO threshold"
  ;;
example_unproduced_read)
  # Without the evapotranspiration nothing produces the potential
  # transpiration that the interception reads: the set-up ends with the code
  # of a missing grid and names the grid and its reader.
  prepare_example
  four_days example.ctl
  switch_off "[evapotranspiration]" example.ctl
  run 1 example.ctl
  expect_status 33
  expect_fatal_logged "pot_transpiration0 not found in memory"
  expect_fatal_logged "These data are needed within interception_model"
  ;;
example_evapotranspiration_as_standard_grids_np1_np3)
  # With the evapotranspiration off, its grids read as standard grids (as the
  # message of a missing one advises) serve the interception and the soil
  # water: the transpiration of every land-use layer as its numbered grids.
  # The run ends as usual, with the same files under 1 and 3 processes.
  prepare_example
  four_days example.ctl
  switch_off "[evapotranspiration]" example.ctl
  grids="pot_transpiration0:1.2 pot_transpiration1:1 pot_transpiration2:0.2 real_transpiration0:0.9 real_transpiration1:0.75 real_transpiration2:0.15 potential_InterceptionEvap0:0.4 potential_InterceptionEvap1:0.3 potential_InterceptionEvap2:0.1 potential_evaporation:0.5 real_evaporation:0.3 SurfaceEvaporationResistance:200"
  lines=""
  for grid in $grids; do
    name=${grid%:*} value=${grid#*:}
    awk -v v="$value" 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c) if ($c != -9999) $c = v; print }' \
      zone.asc >"$name.asc"
    lines="$lines\n$name.asc $name fillcode = 0"
  done
  sed -i -e "s/^22 number of standard grids$/34 number of standard grids/" \
    -e "s/^chloride_input.asc .*/&$lines/" example.ctl
  [ "$(grep -c -e '^pot_transpiration[012].asc ' -e '^SurfaceEvaporationResistance.asc ' example.ctl)" -eq 4 ] ||
    fail "the grids are not standard grids"
  run_np1_then_np3
  expect_no_fatal Tavro_Diag_0.xml
  expect_same_files_as_np1
  [ "$(grep -c '^2012' discharge.stat)" -eq 4 ] || fail "not a discharge row a day"
  ;;
example_station_file_ends_early)
  # The temperature's file ends on 10 January, the other variables go on: every
  # process stops with the date mismatch's code, and the FATAL entry names the
  # file that ended instead of a variable whose date merely disagrees.
  prepare_example
  head -n 14 temperature.dat >cut.dat && mv cut.dat temperature.dat
  run 3 example.ctl
  expect_status 52
  expect_wellformed Tavro_Diag_0.xml
  grep 'level="0"' Tavro_Diag_0.xml | grep -q -F \
    'the data of temperature end with the row of 9.1.2012 0. h in temperature.dat, while other input files go on' ||
    fail "the FATAL entry does not name temperature.dat and its last row"
  grep -q -F "the end." out.txt && fail "the run reported its end"
  ;;
example_first_row_without_values)
  # The first rows of precipitation (method 11) and of the air humidity
  # (method 1) hold no valid value. Precipitation passes the missing marker
  # through its lower limit 0: the first step rains 0 mm, not the fill of the
  # grid's construction. The humidity would keep the previous grid, but there
  # is none yet: every process stops with 1050 (26 at the shell), naming the
  # file and the date.
  prepare_example
  sed -i 's/^2012 01 01 00 .*/2012 01 01 00  -99999  -99999/' precipitation.dat
  run 1 example.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  awk -F '\t' '$1 == 2012 && $2 == 1 && $3 == 1 { found = 1; for (i = 5; i <= NF; ++i) if ($i + 0 != 0) bad = 1 }
       END { exit !(found && !bad) }' precipitation.stat ||
    fail "precipitation.stat does not show 0 mm on 1 January: $(grep -m1 '^2012' precipitation.stat)"
  sed -i 's/^2012 01 01 00 .*/2012 01 01 00  -99999  -99999/' air_humidity.dat
  run 3 example.ctl
  expect_status $((1050 % 256))
  expect_wellformed Tavro_Diag_0.xml
  grep 'level="0"' Tavro_Diag_0.xml | grep -q -F \
    'no valid station value for air_humidity in the first row used, of 1.1.2012 0. h in air_humidity.dat: there is no previous grid to keep' ||
    fail "the FATAL entry does not name air_humidity.dat and 1.1.2012"
  grep -q -F "Exception 1050 caught at top level!" out.txt || fail "the console lacks code 1050"
  ;;
example_coupling_semaphore_unwritable)
  # The coupled example whose own semaphore file lies in a directory that does
  # not exist: the partner would wait for it without limit, so the run stops
  # after the first step's exchange with 1036 (12 at the shell) and names the
  # file. The partner's first grid and semaphore are there from the start.
  prepare_example
  sed 's|^tavro.sem own semaphore file|no_such_directory/tavro.sem own semaphore file|' \
    "$examples/coupling.section" >>example.ctl
  grep -q '^no_such_directory/tavro.sem' example.ctl || fail "the semaphore line was not replaced"
  {
    head -6 zone.asc
    awk -v n="$(awk 'tolower($1) == "ncols" { print $2 }' zone.asc)" \
      -v m="$(awk 'tolower($1) == "nrows" { print $2 }' zone.asc)" 'BEGIN {
      for (r = 1; r <= m; r++) { line = 1; for (c = 2; c <= n; c++) line = line " 1"; print line } }'
  } >partner_depth.asc
  echo "step 1" >partner.sem
  timeout 240 "$mpiexec" -n 1 "$tavro" example.ctl >out.txt 2>err.txt </dev/null
  status=$?
  expect_status $((1036 % 256))
  expect_wellformed Tavro_Diag_0.xml
  grep 'level="0"' Tavro_Diag_0.xml | grep -q -F 'error writing the semaphore file no_such_directory/tavro.sem' ||
    fail "the FATAL entry does not name the semaphore file"
  grep -q -F "Exception 1036 caught at top level!" out.txt || fail "the console lacks code 1036"
  [ ! -e partner.sem ] || fail "the partner's semaphore was not taken"
  [ -e tavro_height.asc ] || fail "the step's exchange grid was not written before the semaphore"
  ;;
example_one_tracer)
  # A copy of the example with one radioactive tracer: every active module
  # that carries tracers writes the header of its concentration statistics,
  # the same under 1 and 3 processes. Each run has a directory of its own.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    with_one_tracer example.ctl
    modules=$(active_tracer_modules example.ctl)
    [ -n "$modules" ] || fail "no active module carries tracers"
    run "$np" example.ctl
    expect_status 0
    expect_console "reading parameters for tracer 1 ..."
    expect_console "done."
    expect_console "the end."
    expect_wellformed Tavro_Diag_0.xml
    expect_no_fatal Tavro_Diag_0.xml
    for module in $modules; do
      file="ces${module:0:5}.sta"
      title="tracer concentration for tracer 1 (ces) _submodel:$module"
      if [ "$module" = groundwater_flow ]; then
        # The groundwater module keeps one table per aquifer layer.
        file="ces${module:0:4}1.sta"
        title="tracer concentration for tracer 1 in layer 1 (ces) _submodel:$module"
      fi
      [ -f "$file" ] || fail "-n $np: no statistics $file of $module"
      [ "$(sed -n 2p "$file")" = "$title" ] ||
        fail "-n $np: $file lacks its title"
      head -1 "$file" | grep -q -P '^YY\tMM\tDD\tHH\t.*\ttot_average$' || fail "-n $np: $file lacks its columns"
      if [ "$np" = 3 ]; then
        cmp -s "$work/np1/example/run/$file" "$file" || fail "$file differs between 1 and 3 processes"
      fi
    done
  done
  ;;
example_radioactive_tracer_np1_np3)
  # The example's tracer made radioactive (half-life one day), in soil and
  # aquifer from the start: its decay in the aquifer reaches the cells whose
  # upstream neighbour another process owns, and the groundwater's daily
  # progress lines sum the solver's measures over all processes. Files and
  # progress lines are the same under 1 and 3 processes.
  prepare_example
  four_days example.ctl
  make_radioactive example.ctl
  expect_same_output_np1_np3
  [ -f chl1grou.asc ] || fail "no tracer grid of the aquifer"
  progress() { grep -o 'GWlevel .*' "$1"; }
  [ "$(progress ../np1/out.txt | wc -l)" -ge 4 ] || fail "fewer than four groundwater progress lines"
  [ "$(progress ../np1/out.txt)" = "$(progress out.txt)" ] ||
    fail "the groundwater progress lines differ between 1 and 3 processes"
  ;;
example_layout_promise)
  # The same files for any layout over the example's 28 days, in the modes
  # whose files once depended on the number of processes: the radioactive
  # tracer with a lake, the spin-up units, and the glacier variant with a
  # wholly glacierised cell across its yearly update (20 January), each with
  # the radioactive tracer. One process of one thread against three of two.
  for variant in lake spin_up glacier; do
    mkdir -p "$work/$variant" && cd "$work/$variant" || exit 1
    prepare_example
    make_radioactive example.ctl
    case $variant in
    lake) with_lake example.ctl ;;
    spin_up) cat "$examples/spin-up.section" >>example.ctl ;;
    glacier)
      bash "$examples/glacier-variant.sh" example.ctl
      for f in glacier_fraction.asc glacier_codes.asc; do # row 5, column 3
        awk 'NR == 11 { $3 = 1 } { print }' "$f" >"$f.new" && mv "$f.new" "$f"
      done
      ;;
    esac
    expect_same_output_np1_np3
    echo "$variant: $(ls | wc -l) files, the same under 1 and 3 processes"
  done
  ;;
example_split_irrigation_day_np1_np3)
  # The example with its tracer made radioactive, surface routing, irrigation
  # and a lake, from 15 to 18 January in one run under one process, against
  # two legs split on the irrigation day of 17 January: the first under one
  # process, the second continued from its state files under three.
  prepare_example
  make_radioactive example.ctl
  with_lake example.ctl
  split_controls example.ctl 15
  expect_split_equals_long 1 3
  awk -F'\t' '$1 == 2012 && $3 == 17 && $7 > 0 { on = 1 } END { exit !on }' irrigation_surface_water.stat ||
    fail "no irrigation from surface water on 17 January"
  ;;
example_glacier_whole_cell_np1_np3)
  # The glacier variant with a wholly glacierised cell that the yearly update
  # (moved to 2 January) leaves partly glacierised: from then on the aquifer
  # conducts there, and under 3 processes its northern neighbour reads that
  # glacier as a cell of another process. The same files under 1 and 3
  # processes.
  prepare_example
  bash "$examples/glacier-variant.sh" example.ctl
  four_days example.ctl
  sed -i 's/^20 1 GMBEvalDay GMBEvalMonth/2 1 GMBEvalDay GMBEvalMonth/' example.ctl
  grep -q '^2 1 GMBEvalDay' example.ctl || fail "no evaluation day to move"
  for f in glacier_fraction.asc glacier_codes.asc; do # row 5, column 3
    awk 'NR == 11 { $3 = 1 } { print }' "$f" >"$f.new" && mv "$f.new" "$f"
  done
  expect_same_output_np1_np3
  grep -q "yearly update of the dynamic glaciers on 2.1.2012" Tavro_Diag_0.xml ||
    fail "no yearly update on 2 January"
  awk 'NR == 11 { exit !($3 > 0 && $3 < 1) }' glacier_fraction_end.asc ||
    fail "the update did not leave row 5, column 3 partly glacierised"
  ;;
example_split_on_irrigation_day_np1 | example_split_on_irrigation_day_np3)
  # The split of split_after_day_16: 17 January, the first day of the
  # continued run, irrigates subbasin 3 from the river and the reservoir as
  # the long run does.
  split_after_day_16
  # Subbasin 3 is irrigated on 17 January in both runs alike.
  awk -F'\t' '/^2012\t 1\t17\t/ { n++; if (!($7 > 0)) bad = 1 } END { exit bad || n != 1 }' \
    irrigation_surface_water.stat || fail "no surface-water irrigation on 17 January"
  grep -q '^irrigation_limits ' first_state.txt || fail "the state file holds no irrigation limits"
  # A state file without the limits (as written before they were kept) is
  # still read: the first continued day irrigates no surface water then.
  awk '/^irrigation_limits / { skip = 1 } skip && /^$/ { skip = 0 } !skip' first_state.txt >soil_state.txt_0
  grep -q irrigation_limits soil_state.txt_0 && fail "the limits are still in the state file"
  run "$np" second.ctl
  expect_status 0
  grep 'level="2"' Tavro_Diag_0.xml | grep -q -F 'holds no irrigation limits' ||
    fail "no WARNING for the state file without irrigation limits"
  awk -F'\t' '/^2012\t 1\t17\t/ { n++; if ($7 != 0) bad = 1 } END { exit bad || n != 1 }' \
    irrigation_surface_water.stat || fail "surface water irrigated without limits"
  # A limit follows the river's flow without a bound: one below 0 is read
  # back (a negative inflow writes one, example_split_negative_inflow); one
  # that is not a number is refused.
  awk '/^irrigation_limits / { block = 1 } block && /\(maxirrigFromReservoirs\[0\]/ { $1 = "-1e6"; block = 0 } { print }' \
    first_state.txt >soil_state.txt_0
  grep -q -- '^-1e6 .*(maxirrigFromReservoirs\[0\]' soil_state.txt_0 || fail "no negative limit in the state file"
  run "$np" second.ctl
  expect_status 0
  # (the continued run wrote its own state over the changed one)
  awk '/^irrigation_limits / { block = 1 } block && /\(maxirrigFromReservoirs\[0\]/ { $1 = "nan"; block = 0 } { print }' \
    first_state.txt >soil_state.txt_0
  grep -q -- '^nan .*(maxirrigFromReservoirs\[0\]' soil_state.txt_0 || fail "no nan limit in the state file"
  run "$np" second.ctl
  expect_status 71
  expect_fatal_logged "error reading maxirrigFromReservoirs[0][1] in file soil_state.txt_0"
  ;;
example_output_names_np1 | example_output_names_np3)
  # An output named as another output of the run, as the control file or as
  # the diagnostics file ends the run as a control-file error (17) naming
  # both and the file, before anything is written over it, under one and
  # three processes; an output over a grid the run reads runs on with a
  # WARNING naming the file and both uses.
  np=${case_name##*_np}
  prepare_example
  four_days example.ctl
  cp example.ctl plain.ctl
  # The plain example names no file twice and writes no grid it reads.
  run "$np" example.ctl
  expect_status 0
  grep -q -F "which the run reads as" Tavro_Diag_0.xml && fail "a WARNING on the plain example"
  # The control file called through a symbolic link runs as under its own
  # name (the inputs are still the example's: the last variant below writes
  # over the zone grid), and an output over the file it links to is refused.
  cp discharge.stat plain_discharge.stat && ln -s example.ctl called.ctl || fail "cannot make the link"
  run "$np" called.ctl
  expect_status 0
  cmp -s discharge.stat plain_discharge.stat || fail "the run through a link differs from the plain run"
  sed 's/outname = terrain.asc/outname = example.ctl/' plain.ctl >example.ctl
  run "$np" called.ctl
  expect_status 17
  expect_fatal_logged "the output of grid terrain_height ($PWD/example.ctl) would overwrite the control file $PWD/called.ctl: give the output another name"
  cp plain.ctl example.ctl
  # Other names of the run's files: links and a linked folder.
  ln -s landuse_records.asc linked_records.asc && ln landuse_records.asc hard_records.asc &&
    ln -s Tavro_Diag_0.xml diag_link.xml && ln -s . here &&
    ln -s 'example.ctl_0.$$$' copy_link.asc || fail "cannot make the links"
  # name|sed expression|status|text of the FATAL entry (status 17) or the WARNING (status 0)
  for variant in \
    "grid_as_grid_dotted|s/outname = soil_records.asc/outname = .\/x\/..\/.\/landuse_records.asc/|17|the output of grid landuse and the output of grid soil_types write one file, @PWD@/landuse_records.asc: give one of them another name" \
    "grid_as_grid_symbolic_link|s/outname = soil_records.asc/outname = linked_records.asc/|17|the output of grid landuse (@PWD@/landuse_records.asc) and the output of grid soil_types (@PWD@/linked_records.asc) write one file: give one of them another name" \
    "grid_as_grid_hard_link|s/outname = soil_records.asc/outname = hard_records.asc/|17|the output of grid landuse (@PWD@/landuse_records.asc) and the output of grid soil_types (@PWD@/hard_records.asc) write one file: give one of them another name" \
    "grid_as_grid_linked_folder|s/outname = soil_records.asc/outname = here\/landuse_records.asc/|17|the output of grid landuse (@PWD@/landuse_records.asc) and the output of grid soil_types (@PWD@/here/landuse_records.asc) write one file: give one of them another name" \
    "grid_as_diagnostics_link|s/outname = terrain.asc/outname = diag_link.xml/|17|the output of grid terrain_height (@PWD@/diag_link.xml) would overwrite the diagnostics file @PWD@/Tavro_Diag_0.xml: give the output another name" \
    "grid_as_point_series|s/outname = terrain.asc/outname = soil_other_data.txt/|17|the output of grid terrain_height and the series of the other data of the soil control cell write one file, @PWD@/soil_other_data.txt: give one of them another name" \
    "grid_as_special_output|s/outname = terrain.asc/outname = points.txt/|17|the output of grid terrain_height and the special output of file block " \
    "grid_as_state_file|s/outname = terrain.asc/outname = soil_state.txt_0/|17|the output of grid terrain_height and the state file write one file, @PWD@/soil_state.txt_0: give one of them another name" \
    "grid_as_station_file|s/outname = terrain.asc/outname = temperature.dat/|17|the output of grid terrain_height would overwrite the station file of temperature @PWD@/temperature.dat: give the output another name" \
    "grid_as_grid|s/outname = soil_records.asc/outname = landuse_records.asc/|17|the output of grid landuse and the output of grid soil_types write one file, @PWD@/landuse_records.asc: give one of them another name" \
    "table_as_table|s/statfile = terrain_height.stat/statfile = discharge.stat/|17|the statistics table terrain_height_submodel:(default) and the statistics table " \
    "table_as_table_file|s/statfile = terrain_height.stat/statfile = discharge.stat/|17| write one file, @PWD@/discharge.stat: give one of them another name" \
    "grid_as_control_file|s/outname = terrain.asc/outname = example.ctl/|17|the output of grid terrain_height would overwrite the control file @PWD@/example.ctl: give the output another name" \
    "table_as_control_file|s/^temperature.stat 2001/example.ctl 2001/|17|the statistics table example.ctl would overwrite the control file @PWD@/example.ctl: give the output another name" \
    "grid_as_diagnostics_file|s/outname = terrain.asc/outname = Tavro_Diag_0.xml/|17|the output of grid terrain_height would overwrite the diagnostics file @PWD@/Tavro_Diag_0.xml: give the output another name" \
    "table_as_report_log|s/^precipitation.stat 2001/modell_0.log 2001/|17|the statistics table modell_0.log would overwrite the report log @PWD@/modell_0.log: give the output another name" \
    "grid_as_reservoir_table|s/outname = terrain.asc/outname = reservoir_1.txt/|17|the output of grid terrain_height and the table of reservoir 1 write one file, @PWD@/reservoir_1.txt: give one of them another name" \
    "reservoir_table_as_abstraction_table|s/(file = reservoir_1.txt /(file = abstraction_7.txt /|17|the table of abstraction 7 and the table of reservoir 1 write one file, @PWD@/abstraction_7.txt: give one of them another name" \
    "grid_as_channel_table|s/outname = terrain.asc/outname = wq_table.001/|17|the output of grid terrain_height and the water level-discharge table of channel 1 of subbasin " \
    "grid_as_observed_discharge|s/outname = terrain.asc/outname = observed.dat/|17|the output of grid terrain_height would overwrite the observed discharge file of routing_model @PWD@/observed.dat: give the output another name" \
    "grid_as_control_file_copy|s/outname = terrain.asc/outname = copy_link.asc/|17|the output of grid terrain_height (@PWD@/copy_link.asc) would overwrite the substituted copy of the control file @PWD@/example.ctl_0.\$\$\$: give the output another name" \
    "grid_as_process_map|s/outname = terrain.asc/outname = MPIRegions_0/|17|the output of grid terrain_height and the map of the processes write one file, @PWD@/MPIRegions_0: give one of them another name" \
    "grid_as_work_per_cell|s/outname = terrain.asc/outname = work_per_cell.asc/|17|the output of grid terrain_height and the work per cell write one file, @PWD@/work_per_cell.asc: give one of them another name" \
    "grid_as_input|s/outname = terrain.asc/outname = zone.asc/|0|the output of grid terrain_height overwrites @PWD@/zone.asc, which the run reads as input grid zonegrid_soilmodel; a later run reads the output there, not the input"; do
    IFS='|' read -r name expression expected text <<<"$variant"
    case_name="example_output_names_np$np $name"
    text=${text//@PWD@/$PWD}
    sed "$expression" plain.ctl >example.ctl
    cmp -s plain.ctl example.ctl && fail "the expression changed nothing"
    cp example.ctl before.ctl
    run "$np" example.ctl
    expect_status "$expected"
    cmp -s before.ctl example.ctl || fail "the control file was written over"
    if [ "$expected" -eq 17 ]; then
      expect_fatal_logged "$text"
    else
      expect_no_fatal Tavro_Diag_0.xml
      grep 'level="2"' Tavro_Diag_0.xml | grep -q -F -- "$text" || fail "no WARNING: $text"
    fi
  done
  ;;
example_state_grid_without_state_np1 | example_state_grid_without_state_np3)
  # A continued run whose state grid or stack holds no state for a valid
  # cell (the grid's no-data value, as another catchment's state on the same
  # raster holds there) is refused, naming the file and the cell, under one
  # and three processes; the untouched state continues: the soil's, the
  # groundwater's heads and tracer, the silting-up's and the surface
  # storage among the standard grids. (A value that is not
  # a number is refused by the grid reader already; the snow and interception
  # stores take the nearest value into a cell without one, as their grids
  # are read with their holes filled.)
  np=${case_name##*_np}
  prepare_example
  split_controls example.ctl 1
  run "$np" first.ctl
  expect_status 0
  # file|levels per cell (0 for a grid)|value|row|column|the state it holds
  variants=("baseflow.asc|0|-9999|2|5|soil" "soil_temperature.stack|10|-9999|9|3|soil"
    "theta.stack|10|-9999|5|12|soil" "groundwater_distance.asc|0|-9999|10|3|soil"
    "gw_heads.asc|0|-9999|7|2|groundwater" "gw_heads_old.asc|0|-9999|1|3|groundwater"
    "chl1grou.asc|0|-9999|10|11|groundwater tracer"
    "rain_pause.asc|0|-9999|4|9|silting-up" "kinetic_energy.asc|0|-9999|8|6|silting-up"
    "time_since_tillage.asc|0|-9999|3|1|silting-up"
    "siltingup_disposition.asc|0|-9999|6|12|silting-up"
    "surface_storage.asc|0|-9999|9|7|surface storage")
  mkdir kept && for variant in "${variants[@]}"; do cp "${variant%%|*}" kept/ || fail "no state grid ${variant%%|*}"; done
  run "$np" second.ctl
  expect_status 0
  for variant in "${variants[@]}"; do
    IFS='|' read -r file levels value row column state <<<"$variant"
    cp kept/* .
    python3 - "$file" "$levels" "$value" "$row" "$column" <<'PY' || fail "cannot change $file"
import struct, sys
name, levels, value, row, column = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = bytearray(open(name, "rb").read())
ncols = int(struct.unpack_from("<d", data, 0)[0])
per_cell = levels + 1
at = 96 + ((row - 1) * ncols + column - 1) * per_cell * 8 + (per_cell - 1) * 8
struct.pack_into("<d", data, at, value)
open(name, "wb").write(data)
PY
    case_name="example_state_grid_without_state_np$np $file $value"
    run "$np" second.ctl
    expect_status 22
    expect_fatal_logged "$file: the cell at row $row, column $column holds no $state state of this catchment (the no-data value or a value that is not finite); continue from the state of the same set-up"
  done
  ;;
example_irrigation_on_demand_state_np1 | example_irrigation_on_demand_state_np3)
  # Irrigation by suction keeps the amount of its last step and the values
  # its trigger read beside the state file; a continued run without that
  # file starts every irrigation anew from the deficit and says so, one whose
  # file holds no amount for a valid cell, an amount or a water content no
  # cell can hold, or another number of levels, is refused naming the file.
  np=${case_name##*_np}
  prepare_example
  awk '/^\[/ { skip = ($1 == "[irrigation_table]") } skip && !done { print "[irrigation_table]\n1 by suction\n5 meadows_by_the_river 3 1 0.0001 0.00001"; done = 1 } !skip' \
    example.ctl >suction.ctl && mv suction.ctl example.ctl
  grep -q '^5 meadows_by_the_river 3 1 0.0001' example.ctl || fail "no irrigation by suction"
  split_controls example.ctl 1
  run "$np" first.ctl
  expect_status 0
  state=soil_state.txt_IrrigationAmounts
  [ -f "$state" ] || fail "the first leg wrote no $state"
  cp "$state" kept_state
  rm "$state"
  run "$np" second.ctl
  expect_status 0
  grep 'level="2"' Tavro_Diag_0.xml | grep -q -F "error opening storage content file $state. This means that the actual model run starts every irrigation on demand from the deficit" ||
    fail "no WARNING for the missing $state"
  # A no-data amount in row 9, column 6 (a catchment cell), then a stack of
  # another number of levels.
  cp kept_state "$state"
  python3 - "$state" <<'PY' || fail "cannot change $state"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
ncols = int(struct.unpack_from("<d", data, 0)[0])
struct.pack_into("<d", data, 96 + ((9 - 1) * ncols + 6 - 1) * 3 * 8, -9999.0)
open(sys.argv[1], "wb").write(data)
PY
  run "$np" second.ctl
  expect_status 22
  expect_fatal_logged "$state: the cell at row 9, column 6 holds no irrigation amount of this catchment"
  # What no cell irrigated on demand can hold, at level 0 (the amount) or 1
  # (the root zone's water content) of row 9, column 6; a cell without
  # irrigation (row 2, column 3) is not looked at.
  amount="level 0 (the irrigation amount of the last step in mm, at most a root zone of 10 m filled), outside 0 to 10000"
  content="level 1 (the water content of the root zone), outside 0 to 1"
  # A value just beyond its bound is named with the digits that put it there.
  for variant in "9 6 0 -5|-5 at $amount" "9 6 0 -1e6|-1e+06 at $amount" "9 6 0 1e300|1e+300 at $amount" \
    "9 6 0 10000.001|10000.001 at $amount" "9 6 1 2|2 at $content" "9 6 1 -0.5|-0.5 at $content" \
    "2 3 0 -5|-"; do
    IFS='|' read -r place entry <<<"$variant"
    cp kept_state "$state"
    # shellcheck disable=SC2086 # the place is four words
    python3 - "$state" $place <<'PY' || fail "cannot change $state"
import struct, sys
name, row, column, level, value = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
data = bytearray(open(name, "rb").read())
ncols = int(struct.unpack_from("<d", data, 0)[0])
struct.pack_into("<d", data, 96 + ((row - 1) * ncols + column - 1) * 3 * 8 + level * 8, value)
open(name, "wb").write(data)
PY
    run "$np" second.ctl
    if [ "$entry" = - ]; then
      expect_status 0
    else
      expect_status 22
      expect_fatal_logged "error reading $state: the cell at row 9, column 6 holds $entry; continue from the state of the same set-up"
    fi
  done
  cp theta.stack "$state" || fail "no theta.stack"
  run "$np" second.ctl
  expect_status 22
  expect_fatal_logged "error reading $state: 11 levels, irrigation carries 3 in this stack"
  ;;
example_split_negative_inflow_np1 | example_split_negative_inflow_np3)
  # A constant inflow of -3 m3/s into subbasin 3 (no sign is prescribed):
  # the river's flow, and with it the limit of irrigation water and the
  # outflows of the inflow's channel, go below 0 and are written so; the
  # continued run reads them back and ends as the long run.
  split_after_day_16 's/^ZL 1 Q= constant 0.5 /ZL 1 Q= constant -3 /'
  grep -q '^ZL 1 Q= constant -3 ' second.ctl || fail "no negative inflow"
  awk '/^irrigation_limits / { block = 1 } block && /\(maxirrig\[0\]/ { for (i = 1; i < NF; i++) if ($i + 0 < 0) found = 1; block = 0 }
       END { exit !found }' first_state.txt || fail "the first leg wrote no limit below 0"
  grep -q -- '^-[0-9.e+-]*  *(wqtab\[local tributary 1\]\.Qaus' first_state.txt ||
    fail "the first leg wrote no outflow below 0"
  # What no run writes into the state file is refused (71) before the second
  # leg's first step, naming the place: an interflow storage's outflow below
  # 0, and the inflow channel's outflow given as the no-data marker or within
  # 1 of it, as no finite number or with a decimal comma, which would read as
  # the number before it (its outflow below 0, as the first leg wrote it, was
  # read above). Under one process: the processes play no part in this
  # reading (tests/routing/routing_state_test.cpp has the other values).
  if [ "$np" = 1 ]; then
    qaus="error reading wqtab[local tributary 1].Qaus[subchannel 1][1] in file soil_state.txt_0 (position 8)"
    for variant in "(QIi[0][1])|-9999|error in storage file content reading QIi[0][1] (outflow of the interflow storage, never below 0 nor 2^67 (about 1.4757e20) or more)" \
      "Qaus|-9999|$qaus: found -9999, the no-data marker, which no run writes as an outflow" \
      "Qaus|-9998.999|$qaus: found -9998.999, within 1 of the no-data marker -9999, which no run writes as an outflow" \
      "Qaus|nan|$qaus: found &quot;nan&quot;, which is not one finite number" \
      "Qaus|1,5|$qaus: found &quot;1,5&quot;, which is not one finite number (a state file writes its numbers with a decimal point, each followed by a blank or a label)"; do
      IFS='|' read -r label value entry <<<"$variant"
      case_name="example_split_negative_inflow_np1 $label $value"
      awk -v label="$label" -v value="$value" '
        !done && index($0, label) && (label != "Qaus" || $1 < 0) { $1 = value; done = 1 } { print }' \
        first_state.txt >soil_state.txt_0
      cmp -s first_state.txt soil_state.txt_0 && fail "no $label changed"
      run 1 second.ctl
      expect_status 71
      expect_fatal_logged "$entry"
    done
  fi
  ;;
example_irrigation_tracer_grid_np1_np3)
  # The tracer's concentration in the water reaching every cell, the rain's
  # mixed with the irrigation water's, is written every day by the tracer's
  # gridcode: on 10 January the meadows of subbasin 3 are irrigated from the
  # river, and their water differs from the rain's. The files are the same
  # under 1 and 3 processes.
  prepare_example
  sed -i 's/^28 end day$/10 end day/' example.ctl
  sed -i '/^Chloride /s/gridcode = 3/gridcode = 2/' example.ctl
  grep -q '^Chloride .*gridcode = 2 ' example.ctl || fail "no gridcode to change"
  run_np1_then_np3
  files=$(cd ../np1 && ls chlirrig_2012*)
  [ "$(echo "$files" | wc -l)" -eq 10 ] || fail "not a tracer grid of irrigation a day: $files"
  [ "$(ls chlirrig_2012*)" = "$files" ] || fail "other tracer grids under 3 processes"
  for f in $files; do cmp -s "../np1/$f" "$f" || fail "$f differs between 1 and 3 processes"; done
  # The rain carries 4 units (0 where none falls); the irrigated meadows
  # (rows 7 to 9, columns 5 to 8) carry the mix with the river's water.
  tail -n +7 chlirrig_20120110.* | tr -s ' \t' '\n' | grep -v '^$' |
    awk '{ r = int((NR - 1) / 12) + 1; c = (NR - 1) % 12 + 1
           meadow = r >= 7 && r <= 9 && c >= 5 && c <= 8
           if (meadow && ($1 == 4 || $1 <= 0)) bad = 1
           if (!meadow && $1 != -9999 && $1 != 0 && $1 != 4) bad = 1 }
         END { exit bad || NR != 120 }' || fail "the irrigated cells do not carry the mixed water"
  ;;
example_glacier)
  # The glacier variant of the example: melt and runoff of a dynamic glacier
  # and one yearly update (20 January), identical under 1 process of one
  # thread and 3 processes of two threads.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    bash "$examples/glacier-variant.sh" example.ctl
    if [ "$np" = 1 ]; then OMP_NUM_THREADS=1 run 1 example.ctl; else run 3 example.ctl; fi
    expect_status 0
    expect_no_fatal Tavro_Diag_0.xml
    grep -q "yearly update of the dynamic glaciers on 20.1.2012" Tavro_Diag_0.xml ||
      fail "-n $np: no yearly update on 20 January"
    [ "$(grep -c "yearly update of the dynamic glaciers" Tavro_Diag_0.xml)" -eq 1 ] ||
      fail "-n $np: not one yearly update"
    for f in glacier_runoff.stat glacier_ice_melt.stat glacier_firn_melt.stat firn.stk \
      glacier_mass_balance.asc glacier_fraction_end.asc glacier_codes_end.asc; do
      [ -f "$f" ] || fail "-n $np: the glacier variant wrote no $f"
    done
    # Runoff from subbasin 1 (the glacier's) only.
    awk -F'\t' 'NR > 3 && $5 > 0 { found = 1 } NR > 3 && ($6 != 0 || $7 != 0) { bad = 1 }
      END { exit !(found && !bad) }' glacier_runoff.stat ||
      fail "-n $np: glacier runoff is not in subbasin 1 alone"
  done
  skip='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12])$'
  np1_files=$(cd "$work/np1/example/run" && ls | grep -v -E "$skip")
  np3_files=$(ls | grep -v -E "$skip")
  [ "$np1_files" = "$np3_files" ] || fail "different files: [$np1_files] vs [$np3_files]"
  for f in $np1_files; do
    cmp -s "$work/np1/example/run/$f" "$f" || fail "$f differs between 1 and 3 processes"
  done
  ;;
example_spin_up)
  # A copy of the example in spin-up mode: the period twice, response units
  # from the terrain height in classes of 100 m. The unit grid is the same
  # under 1 and 3 processes, and so is the grid of the units' masters.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    cat "$examples/spin-up.section" >>example.ctl
    run "$np" example.ctl
    expect_status 0
    expect_console "SpinUp reached end of defined time range for run #1, resetting inputs and starting again now (repetition 2 of 2)"
    [ "$(grep -c "routing_model .*time of meteo data" out.txt)" -eq 56 ] || fail "-n $np: not twice 28 daily steps"
    expect_no_fatal Tavro_Diag_0.xml
    for ((rank = 0; rank < np; rank++)); do
      for grid in All_HydrologicResponseUnits Master_HydrologicResponseUnits; do
        [ -f "$(printf '%s_%03d' "$grid" "$rank")" ] || fail "-n $np: no $grid of rank $rank"
      done
    done
    [ -f Master_HydrologicResponseUnits ] || fail "-n $np: no gathered master grid"
    # One unit per class of the terrain height: the pairs of unit and class
    # of every valid cell form a one-to-one map.
    pairs=$(paste <(tail -n +7 elevation.asc | tr -s ' \t' '\n' | grep -v '^$') \
                  <(tail -n +7 All_HydrologicResponseUnits | tr -s ' \t' '\n' | grep -v '^$') |
            awk '$2 != -9999 { print $2, int($1 / 100) }' | sort -u)
    [ -n "$pairs" ] || fail "-n $np: no units"
    [ "$(echo "$pairs" | cut -d' ' -f1 | sort -u | wc -l)" -eq "$(echo "$pairs" | wc -l)" ] ||
      fail "-n $np: a unit holds two classes"
    [ "$(echo "$pairs" | cut -d' ' -f2 | sort -u | wc -l)" -eq "$(echo "$pairs" | wc -l)" ] ||
      fail "-n $np: a class forms two units"
    if [ "$np" = 3 ]; then
      for grid in All_HydrologicResponseUnits Master_HydrologicResponseUnits; do
        cmp -s "$work/np1/example/run/$grid" "$grid" || fail "$grid differs between 1 and 3 processes"
      done
    fi
  done
  # The temperature pre-spin-up walks "temperature" (the first variable) and
  # needs the soil heat model, here switched off in the copy.
  sed -i 's/^0 doTemperaturePreSpinUp/1 doTemperaturePreSpinUp/' example.ctl
  grep -q '^1 doTemperaturePreSpinUp' example.ctl || fail "no pre-spin-up switch to set"
  sed -i 's/^1 heat transfer model on/0 heat transfer model off/' example.ctl
  grep -q '^0 heat transfer model off' example.ctl || fail "no heat model switch to set"
  run 1 example.ctl
  expect_status $((1040 % 256))
  expect_console "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!"
  # 1040 reaches the shell as 16: the FATAL entry of the log tells it.
  grep -q -F 'level="0" description= "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!' \
    Tavro_Diag_0.xml || fail "the log lacks the FATAL entry of the pre-spin-up without heat"
  expect_console "Exception in Modellapplication::run() caught!"
  ;;
example_spin_up_same_output_np1_np3)
  # Spin-up units that reach across the strips of several processes: each
  # unit is computed once, in its first cell of the raster, whichever
  # process owns it, so every output is the same under 1 and 3 processes
  # (the per-process unit files aside).
  prepare_example
  cat "$examples/spin-up.section" >>example.ctl
  four_days example.ctl
  expect_same_output_np1_np3
  [ -f Master_HydrologicResponseUnits ] || fail "no gathered master grid"
  ;;
example_coupling)
  # A copy of the example coupled to the partner script: in every step the
  # partner's grid becomes soil_depth (its value is the step number), and
  # tavro answers with the terrain height ("Sum" of one step) and the mean
  # terrain height per subbasin.
  prepare_example
  cat "$examples/coupling.section" >>example.ctl
  "$mpiexec" -n 1 "$tavro" example.ctl >out.txt 2>err.txt </dev/null &
  tavro_pid=$!
  timeout 240 bash "$(dirname "${BASH_SOURCE[0]}")/coupling_partner.sh" 28 zone.asc >partner.txt 2>&1
  partner_status=$?
  wait "$tavro_pid"
  status=$?
  expect_status 0
  [ "$partner_status" -eq 0 ] || fail "partner failed: $(cat partner.txt)"
  [ "$(grep -c "waiting for external synchronisation file partner.sem...found it! " out.txt)" -eq 28 ] ||
    fail "not 28 waits for the partner"
  expect_no_fatal Tavro_Diag_0.xml
  for gone in partner.sem partner_depth.asc tavro.sem Tavro_Brenk_temporary_semaphore.file; do
    [ ! -e "$gone" ] || fail "$gone is left"
  done
  # soil_depth held the partner's step numbers 1..28: its run minimum,
  # maximum and mean in every valid cell.
  for check in "soil_depth.min 1" "soil_depth.max 28" "soil_depth.mit 14.5"; do
    set -- $check
    tail -n +7 "$1" | tr -s ' \t' '\n' | grep -v '^$' | awk -v v="$2" '$1 != -9999 && $1 != v { bad = 1 } END { exit bad }' ||
      fail "$1 is not $2 in every valid cell"
  done
  cmp -s <(tail -n +7 tavro_height.asc | tr -s ' \t' '\n') <(tail -n +7 terrain.asc | tr -s ' \t' '\n') ||
    fail "tavro_height.asc is not the terrain height"
  [ "$(head -1 received_28.txt)" = "terrain_height_submodel:(default); 3 zones" ] ||
    fail "the statistics file lacks its header: $(head -1 received_28.txt)"
  # One line per subbasin, with the mean of the last row of terrain_height.stat.
  paste <(tail -n +2 received_28.txt) <(tail -1 terrain_height.stat | cut -f5-7 | tr '\t' '\n') |
    awk 'BEGIN { n = 0 } { n++; d = $2 - $3; if ($1 != n || d > 0.01 || d < -0.01) bad = 1 } END { exit bad || n != 3 }' ||
    fail "the statistics file does not hold the three subbasins' means"
  ;;
ctrl_c_answer_0 | ctrl_c_answer_3 | ctrl_c_answer_x)
  run_with_input 2 "${case_name#ctrl_c_answer_}
"
  expect_status 0
  expect_dialogue_once
  expect_console "rank 0: run returned 0 after 3 steps"
  expect_console "rank 1: run returned 0 after 3 steps"
  ;;
ctrl_c_answer_eof)
  # No console to answer (standard input at its end): stop after the step.
  run 2
  expect_status 99
  expect_dialogue_once
  expect_console "rank 0: run returned 99 after 1 steps"
  expect_console "rank 1: run returned 99 after 1 steps"
  ;;
ctrl_c_answer_1)
  run_with_input 2 "1
"
  expect_status 99
  expect_dialogue_once
  expect_console "rank 0: run returned 99 after 1 steps"
  expect_console "rank 1: run returned 99 after 1 steps"
  ;;
ctrl_c_answer_2)
  run_with_input 2 "2
"
  expect_status 98
  expect_dialogue_once
  expect_console "program manually killed by pressing Ctrl-C and selecting 2!"
  grep -q "run returned" out.txt && fail "the run went on after choice 2"
  expect_wellformed Tavro_Diag_0.xml
  grep -q -F '<line level="3" description= "exitcode 98"/>' Tavro_Diag_0.xml ||
    fail "the diagnostics file does not record the exit code 98"
  ;;
zone_nodata_same_output)
  # Zone grids whose nodata value is 0 or 1000 divide and run like the
  # example under 1, 2 and 3 processes. Their grid files differ from the
  # example's only in the nodata value; the statistics of the nodata-0 grid
  # are the example's, those of the nodata-1000 grid name the codes 1001 to
  # 1003 (and count every height, all below 1000, as a hole).
  source "$(dirname "${BASH_SOURCE[0]}")/example_variants.sh"
  # The time-stamped log and the state files of the processes other than 0 aside.
  skip='^(MPIRegions_0|MpiSpeedFactor\.dat|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12])$'
  outputs() { (cd "$1" && ls | grep -v -E "$skip"); }
  for name in example zone_nodata_zero zone_nodata_thousand; do
    for np in 1 2 3; do
      make_variant "$name" "$work/$name$np" || fail "no input $name"
      four_days "$work/$name$np/run/example.ctl"
      (cd "$work/$name$np/run" && "$mpiexec" -n "$np" "$tavro" example.ctl >out.txt 2>err.txt </dev/null)
      status=$?
      cd "$work/$name$np/run" || exit 1
      expect_status 0
      expect_wellformed Tavro_Diag_0.xml
      expect_no_fatal Tavro_Diag_0.xml
      [ "$(outputs .)" = "$(outputs "$work/example1/run")" ] || fail "$name np$np: other files"
      for f in $(outputs .); do
        cmp -s "$f" "$work/${name}1/run/$f" || fail "$name: $f differs between 1 and $np processes"
      done
    done
  done
  cd "$work" || exit 1
  for name_nodata in zone_nodata_zero:0 zone_nodata_thousand:1000; do
    name=${name_nodata%:*} nodata=${name_nodata#*:}
    for f in terrain.asc soil_depth.min soil_depth.max soil_depth.mit; do
      awk -v nodata="$nodata" 'BEGIN { FS = OFS = "\t" }
        { for (i = 1; i <= NF; ++i) if ($i == "-9999") $i = nodata; print }' \
        "example1/run/$f" >expected.txt
      cmp -s expected.txt "${name}1/run/$f" || fail "$name: $f differs from the example's"
    done
  done
  cmp -s example1/run/terrain_height.stat zone_nodata_zero1/run/terrain_height.stat ||
    fail "zone_nodata_zero: terrain_height.stat differs from the example's"
  grep -q -P '^YY\tMM\tDD\tHH\t"1001"\t"1002"\t"1003"\ttot_average$' \
    zone_nodata_thousand1/run/terrain_height.stat || fail "the statistics lack the codes 1001 to 1003"
  ;;
example_work_grid_second_run)
  # A run leaves the work per cell beside its control file, the same grid
  # under 1 and 3 processes; the next run cuts its strips by that work
  # instead of cell counts and gives byte-identical results, only the
  # decomposition differs. A work grid of another raster is ignored with a
  # WARNING, and the strips are cut by cell counts again.
  prepare_example
  four_days example.ctl
  skip='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12])$'
  OMP_NUM_THREADS=1 run 1 example.ctl
  expect_status 0
  [ -f work_per_cell.asc ] || fail "no work_per_cell.asc beside the control file"
  expect_console "the work per cell of this run is written to work_per_cell.asc"
  cmp -s <(head -6 work_per_cell.asc) <(head -6 MPIRegions_0) || fail "the work grid has another header"
  # Work in every valid cell, nodata in every other (the map of owners has them all).
  paste <(tail -n +7 MPIRegions_0 | tr -s ' \t' '\n' | grep -v '^$') \
        <(tail -n +7 work_per_cell.asc | tr -s ' \t' '\n' | grep -v '^$') |
    awk '($1 == -9999) != ($2 == -9999) || ($2 != -9999 && $2 <= 0) { bad = 1 } END { exit bad || NR != 120 }' ||
    fail "work_per_cell.asc does not hold work in the valid cells alone"
  # The soil's work differs between its cells.
  [ "$(tail -n +7 work_per_cell.asc | tr -s ' \t' '\n' | grep -v -e '^$' -e -9999 | sort -u | wc -l)" -gt 2 ] ||
    fail "the work per cell does not differ between cells"
  mkdir ../np1 && mv -- * ../np1/
  cp ../np1/example.ctl . && copy_example_inputs .
  run 3 example.ctl
  expect_status 0
  grep -q "the strips are cut by the work" out.txt && fail "a run without a work grid cut by work"
  cmp -s ../np1/work_per_cell.asc work_per_cell.asc || fail "the work grid differs between 1 and 3 processes"
  mkdir ../counts && mv -- * ../counts/
  # The second run finds the grid beside its control file.
  cp ../counts/example.ctl ../counts/work_per_cell.asc . && copy_example_inputs .
  run 3 example.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  expect_console "MPI-Regions: the strips are cut by the work per cell in work_per_cell.asc"
  [ "$(grep -c "MPI work: " out.txt)" -eq 3 ] || fail "no work logged for each process"
  cmp -s ../counts/MPIRegions_0 MPIRegions_0 && fail "the cut by work left the strips as they were"
  counts_files=$(cd ../counts && ls | grep -v -E "$skip")
  work_files=$(ls | grep -v -E "$skip")
  [ "$counts_files" = "$work_files" ] || fail "different files: [$counts_files] vs [$work_files]"
  for f in $counts_files; do cmp -s "../counts/$f" "$f" || fail "$f differs after the cut by work"; done
  # A grid of another raster: a WARNING, and the strips of cell counts.
  mkdir ../work && mv -- * ../work/
  cp ../counts/example.ctl . && copy_example_inputs .
  sed 's/^ncols.*/ncols\t13/' ../counts/work_per_cell.asc >work_per_cell.asc
  run 3 example.ctl
  expect_status 0
  grep 'level="2"' Tavro_Diag_0.xml | grep -F "the work per cell in work_per_cell.asc is not used: its header differs" |
    grep -q -F "ncols 13 instead of 12; the strips are cut by cell counts" ||
    fail "no WARNING naming the work grid of another raster"
  cmp -s ../counts/MPIRegions_0 MPIRegions_0 || fail "a work grid of another raster changed the strips"
  ;;
fatal_end_rank1_alone)
  # Rank 1 fails while ranks 0 and 2 wait in a collective: the job still ends
  # with its code, within a few seconds.
  SECONDS=0
  run 3 1:17
  expect_status 17
  [ "$SECONDS" -le 20 ] || fail "the job took $SECONDS s to end"
  grep -q -F "(mpi-rank  1) FATAL: probe failure of mpi-rank 1" err.txt || fail "rank 1's entry is missing"
  grep -q -F "(mpi-rank  1) FATAL: Program aborted with exit code 17" err.txt ||
    fail "rank 1's abort entry is missing"
  # Rank 0 did not fail: the failing rank names the code last.
  grep -q -x -F "(mpi-rank  1) tavro ends with exit code 17" err.txt || fail "rank 1 does not name the code"
  ;;
fatal_end_rank0_alone)
  # Rank 0 fails alone: it closes its log before the job is aborted.
  run 3 0:21
  expect_status 21
  expect_wellformed Tavro_Diag_0.xml
  grep -q 'level="0" description= "Program aborted with exit code 21"' Tavro_Diag_0.xml ||
    fail "XML lacks the abort entry"
  [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 21" ] || fail "last line: $(tail -n 1 out.txt)"
  ;;
fatal_end_ranks12_disagree)
  # Ranks 1 and 2 fail with different codes: the lowest failing rank's wins.
  run 3 1:22 2:23
  expect_status 22
  ;;
fatal_end_all_disagree)
  # Every rank fails, each with its own code: the job ends in order with
  # rank 0's code, and every entry reaches the console and the file.
  run 3 0:17 1:22 2:23
  expect_status 17
  expect_console "probe failure of mpi-rank 0"
  expect_console "Program aborted with exit code 17"
  grep -q -F "(mpi-rank  2) FATAL: Program aborted with exit code 23" err.txt ||
    fail "rank 2's abort entry is missing"
  [ "$(tail -n 1 out.txt)" = "tavro ends with exit code 17" ] || fail "last line: $(tail -n 1 out.txt)"
  grep -q "tavro ends with" err.txt && fail "a rank other than 0 names the code of an ordered end"
  expect_wellformed Tavro_Diag_0.xml
  grep -q 'level="0" description= "Program aborted with exit code 17"' Tavro_Diag_0.xml ||
    fail "XML lacks the abort entry"
  ;;
example_state_missing_on_rank1 | example_state_missing_on_rank0)
  # A two-day run leaves the soil water's state grids and the state files of
  # the three processes; the next run reads them, but the file of one process
  # is gone. Every process reads the runoff in transit from the file of rank
  # 0: without the file of rank 1 the run goes on; without that of rank 0
  # every process ends with its code, and rank 0's file names the file.
  prepare_example
  sed -i 's/^28 end day/2 end day/' example.ctl
  awk '/^\[/ { soil = ($1 == "[unsatzon_model]" || $1 == "[heat_transfer]") }
       soil && state { sub(/^[0-9]+ its writecode/, "3 its writecode"); state = 0 }
       soil && $1 ~ /^(geodetic_heads|hydraulic_heads|theta|soil_temperature)\.stack$|^(groundwater_distance|groundwater_level|theta_in_groundwater_level|baseflow)\.asc$/ { state = 1 }
       { print }' example.ctl >example.new && mv example.new example.ctl
  run 3 example.ctl
  expect_status 0
  sed -i 's/^0 readgrids (0: the initial state is computed from ini_gw_level)/1 readgrids/' example.ctl
  grep -q '^1 readgrids$' example.ctl || fail "no readgrids line to set"
  gone=${case_name#example_state_missing_on_rank}
  rm "soil_state.txt_$gone" || fail "the first run wrote no state file of rank $gone"
  run 3 example.ctl
  if [ "$gone" = 1 ]; then
    expect_status 0
    expect_no_fatal Tavro_Diag_0.xml
    [ -f soil_state.txt_1 ] || fail "rank 1 wrote no state file at the end"
  else
    expect_status 64
    for rank in 1 2; do
      grep -q -F "(mpi-rank  $rank) FATAL: error opening storage content file soil_state.txt_0" err.txt ||
        fail "rank $rank did not meet the missing file"
    done
    expect_fatal_logged "error opening storage content file soil_state.txt_0"
  fi
  ;;
example_state_more_processes)
  # A run continued from its state under more processes than wrote it: one
  # then three, and three then four. Each process writes a state file of its
  # own, and the next run reads them under its own division of the raster.
  # Four days in one run against two days and two more from the state: the
  # date-stamped grids and the table rows of the last two days and every
  # state file at the end equal those of the long run under the second leg's
  # processes, byte for byte. The stores are written as binary doubles at the
  # end of a run, so that nothing is rounded. The tracer is left out: a
  # continued run reads surface routing's tracer store (chlSurfa.asc), which a
  # run does not write while the silting-up module holds that store.
  state_written_at_end() {
    four_days "$1"
    sed -i -e 's/^WriteAsciiGrids = 1/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0/WriteDoubleGrids = 1/' \
      -e 's/^surface_storage\.asc SurfStorSiltingUp readcode = 0 defaultValue = 0 fillcode = 0$/& writecode = 3/' \
      -e 's/^1 number of tracers$/0 number of tracers/' -e '/^0 number of tracers$/{n;d}' "$1"
    # The units digit 3 of a writecode: the grid at the end of the run.
    awk 'prev ~ /^(hydraulic_heads|geodetic_heads)\.stack |^(groundwater_distance|groundwater_level|theta_in_groundwater_level|interception_storage|snow_days|snow_age|siltingup_disposition)\.asc / {
           $1 = int($1 / 10) * 10 + 3; ++changed }
         { print; prev = $0 }
         END { exit changed != 9 }' "$1" >"$1.new" || fail "not nine state grids to write in $1"
    mv "$1.new" "$1"
    grep -q 'writecode = 3$' "$1" && grep -q '^0 number of tracers$' "$1" || fail "$1 was not changed"
  }
  state_read() {
    sed -i -e 's/^\(surface_storage\.asc SurfStorSiltingUp readcode =\) 0/\1 1/' \
      -e 's/^0 \(readgrids \|readgrid: \|readgrid parameter\|read the state grids\|grid read parameter\)/1 \1/' "$1"
    [ "$(grep -c -E '^1 (readgrids |readgrid: |readgrid parameter|read the state grids|grid read parameter)' "$1")" -eq 6 ] &&
      grep -q 'SurfStorSiltingUp readcode = 1' "$1" || fail "not every module reads its state in $1"
  }
  days='^2012\t ?1\t ?[34]\t'
  for legs in "1 3" "3 4"; do
    set -- $legs
    for run_dir in long split; do
      mkdir -p "$work/$1_$2/$run_dir" && cd "$work/$1_$2/$run_dir" || exit 1
      copy_example_inputs . && cp "$examples/example.ctl" . && state_written_at_end example.ctl
    done
    cd ../long || exit 1
    OMP_NUM_THREADS=1 run "$2" example.ctl
    expect_status 0
    cd ../split || exit 1
    sed -i 's/^4 end day$/2 end day/' example.ctl
    OMP_NUM_THREADS=1 run "$1" example.ctl
    expect_status 0
    if [ "$1" = 1 ] && ls soil_state.txt_[1-9]* >/dev/null 2>&1; then
      fail "a run of one process left the state files of others"
    fi
    sed -i 's/^1 starting day$/3 starting day/; s/^2 end day$/4 end day/' example.ctl
    state_read example.ctl
    OMP_NUM_THREADS=1 run "$2" example.ctl
    expect_status 0
    expect_no_fatal Tavro_Diag_0.xml
    grids=$(ls -- *_2012010[34]*)
    [ "$(echo "$grids" | wc -l)" -ge 14 ] || fail "-n $1, -n $2: the second leg wrote few grids: $grids"
    for f in $grids; do
      cmp -s "$f" "../long/$f" || fail "-n $1, -n $2: $f differs from the long run"
    done
    tables=$(ls -- *.stat *.sta *.txt | grep -v -x -E 'out\.txt|err\.txt')
    [ "$(echo "$tables" | wc -l)" -ge 40 ] || fail "-n $1, -n $2: the second leg wrote few tables"
    for f in $tables; do
      [ "$(grep -c -P "$days" "$f")" -eq 2 ] || fail "-n $1, -n $2: $f lacks the rows of the second leg"
      cmp -s <(grep -P "$days" "$f") <(grep -P "$days" "../long/$f") ||
        fail "-n $1, -n $2: the rows of $f differ from the long run"
    done
    # The state at the end: every process's state file and every store.
    for f in $(seq -f 'soil_state.txt_%g' 0 $(($2 - 1))) soil_state.txt_SurfaceRouting{Velocity,Weights,Fluxes} \
      theta.stack hydraulic_heads.stack geodetic_heads.stack soil_temperature.stack groundwater_distance.asc \
      groundwater_level.asc theta_in_groundwater_level.asc baseflow.asc snow_solid.asc snow_liquid.asc \
      snow_total.asc snow_age.asc snow_days.asc interception_storage_Layer_1.asc \
      interception_storage_Layer_2.asc surface_storage.asc gw_heads.asc rain_pause.asc kinetic_energy.asc \
      time_since_tillage.asc siltingup_disposition.asc; do
      [ -f "../long/$f" ] || fail "-n $1, -n $2: the long run wrote no $f"
      cmp -s "$f" "../long/$f" || fail "-n $1, -n $2: $f at the end differs from the long run"
    done
  done
  ;;
example_control_point_soil_rank2 | example_control_point_groundwater_rank2)
  # The control cell lies in row 2, among the cells of rank 2, and its file
  # cannot be created there: every process ends with 62, and rank 0's file
  # holds the FATAL entry of rank 2.
  prepare_example
  if [ "$case_name" = example_control_point_soil_rank2 ]; then
    sed -i -e 's|^5 3 control point|2 3 control point|' \
      -e 's|^soil_theta.txt control point|missing_directory/soil_theta.txt control point|' example.ctl
    grep -q '^missing_directory/soil_theta.txt' example.ctl || fail "no control-point file to change"
    reason="error opening file for soil theta (single point)"
  else
    sed -i -e 's|^5 6 control row and column|2 6 control row and column|' \
      -e 's|^gw_control_point.txt name|missing_directory/gw_control_point.txt name|' example.ctl
    grep -q '^missing_directory/gw_control_point.txt' example.ctl || fail "no control-point file to change"
    reason="error opening file for gw-fluxes (single point)"
  fi
  grep -q '^2 [36] control' example.ctl || fail "no control cell to move"
  run 3 example.ctl
  expect_status 62
  grep -q -F "(mpi-rank  2) FATAL: $reason" err.txt || fail "rank 2 did not meet the file"
  expect_fatal_logged "$reason"
  expect_console "Program aborted with exit code 62"
  ;;
example_control_copy_unwritable)
  # Every process writes its own copy of the control file beside it. One
  # whose name a folder takes cannot be written: the processes agree on it
  # in the set-up, so the job ends in order with 28 (no abort), and rank 0's
  # whole file names the copy, the reason and, from another process, its
  # rank. Rank 0's copy under one process, rank 2's alone and rank 0's alone
  # under three.
  for variant in "1 0" "3 2" "3 0"; do
    read -r np rank <<<"$variant"
    fresh_example "copy_np${np}_rank$rank"
    case_name="example_control_copy_unwritable np$np rank $rank"
    copy="example.ctl_$rank.\$\$\$"
    mkdir "$copy" || fail "cannot make the folder $copy"
    run "$np" example.ctl
    expect_status 28
    marker=""
    [ "$rank" = 0 ] || marker=" (MPI rank $rank)"
    expect_fatal_logged "error opening $copy: Is a directory$marker\"/>"
    grep -q -F 'level="0" description= "Exception 28 caught at top level!"/>' Tavro_Diag_0.xml ||
      fail "rank 0's file does not end with the code"
    grep -q -F "(mpi-rank  $rank) FATAL: error opening $copy: Is a directory" out.txt err.txt ||
      fail "rank $rank did not meet the folder"
    expect_console "tavro ends with exit code 28"
    grep -q MPI_Abort err.txt && fail "the job was aborted"
  done
  ;;
example_split_surface_tracers)
  # Surface routing beside the silting-up module, with the example's tracer,
  # continued on 3 January: 100 mm of rain on 2 January leave water on the
  # surface at the split. What surface routing reads back at the start of the
  # second leg (its tracer grid among its state) the first leg wrote at its
  # end, and the legs equal one long run. The aquifer is off here.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    switch_off "[groundwater_flow]" example.ctl
    sed -i 's/^2012 01 02 00 .*/2012 01 02 00  100.00  100.00/' precipitation.dat
    split_controls example.ctl 1
    expect_split_equals_long "$np"
    awk -F'\t' '$1 == 2012 && $3 == 2 && $NF > 0 { wet = 1 } END { exit !wet }' ../long/surface_storage.stat ||
      fail "-n $np: no water on the surface at the split"
  done
  ;;
example_split_groundwater_tracer)
  # The example's tracer in the soil and the aquifer below it, continued on
  # 3 January: the aquifer's concentrations go on from the grid the first leg
  # wrote, and the legs equal one long run. Surface routing is off here.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    switch_off "[SurfaceRoutingModel]" example.ctl
    split_controls example.ctl 1
    expect_split_equals_long "$np"
  done
  ;;
example_continuation_warnings)
  # A second leg that would not continue the first as one long run says so:
  # a grid that holds state started from its default value, a start on
  # another date than the step after the state's, a date line that cannot be
  # read (named, and the run goes on unchecked). The same leg with every
  # state read and on the next date, and one from an older state file that
  # records no date, draw neither. The reverse: the second leg set to start
  # afresh (every read switch 0) but still reading the surface storage the
  # first leg left at its end names that grid; the first leg, fresh from the
  # example's grids, and the continued legs draw no such WARNING. Every leg
  # runs in the first leg's folder: the legs on the next date that read state
  # grids (readgrids 1, 2 reading the groundwater distance alone, 3 the grids
  # without the soil's section) go on with the first leg's files; the others,
  # and the legs of readgrids 2 and 3 run once more (re-runs), cannot tell
  # them from an earlier run's, and count them. Steps that close their days name no land-use
  # parameters kept from the start.
  fresh_example first
  split_controls example.ctl 1
  run 1 first.ctl
  expect_status 0
  fresh_warning="WARNING: the run starts the soil water afresh (readgrids 0 in [unsatzon_model]), but reads the grid SurfStorSiltingUp, which holds state, from surface_storage.asc (readcode 1 in [standard_grids]), the file into which its line writes the grid at the end of a run (writecode 3)"
  grep -q "WARNING: the run starts the soil water afresh" out.txt && fail "a fresh-run WARNING on the first leg"
  grep -q "WARNING: Soil table code" out.txt && fail "a soil table WARNING on the example"
  grep -q -x '2 1 2012 0 1440 (day, month, year and hour of the last step, the step.s length in minutes)' soil_state.txt_0 ||
    fail "the state file does not record the date of its last step"
  date_warning='WARNING: the state in soil_state.txt_0 is that after the step of 2.1.2012 0. h, which the step of 3.1.2012 0. h continues, but this run starts on 5.1.2012 0. h ([model_time])'
  grid_warning="WARNING: the run continues from the modules' state (readgrids 1 in [unsatzon_model]), but the grid SurfStorSiltingUp, which holds state, starts from its default value 0 (readcode 0 in [standard_grids])"
  rounded="WARNING: the run continues from state read back from files that hold its values rounded (to fewer than the 17 significant digits a double needs): "
  rounded_first="surface_storage.asc (ESRI ASCII), "
  earlier="files named as this run's dated outputs but dated outside its period"
  start_parameters="WARNING: the run continues from the modules' state (readgrids 1 in [unsatzon_model]) in steps of which none closes a day"
  not_read="which the module does not read as reading its state"
  for leg in same_date later_date surface_storage_default old_state_file fresh_again distance_read without_tracers switches_three switches_three_later; do
    cd "$work/first" && mkdir "../$leg" && cp -- * "../$leg/" && cd "../$leg" || exit 1
    case_name="example_continuation_warnings $leg"
    case $leg in
    later_date) sed -i -e 's/^3 starting day$/5 starting day/' -e 's/^4 end day$/6 end day/' second.ctl ;;
    distance_read) why=$(soil_readgrids second.ctl 2) || fail "$why" ;;
    without_tracers) why=$(soil_readgrids second.ctl 3) || fail "$why" ;;
    switches_three | switches_three_later)
      # One value for every read switch, as a script with one key for all
      # of them sets it: the soil reads its grids, the others start afresh.
      sed -i -E 's/^1 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)/3 \1\2/' second.ctl
      [ "$(grep -c -E '^3 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)' second.ctl)" -eq 6 ] ||
        fail "not six read switches of second.ctl set to 3"
      [ $leg = switches_three_later ] && sed -i -e 's/^3 starting day$/5 starting day/' -e 's/^4 end day$/6 end day/' second.ctl ;;
    surface_storage_default)
      sed -i 's/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 1 /\1 readcode = 0 /' second.ctl
      sed -i '/^\[state_date\]$/ { n; s/^2 1 2012 0 1440 /2 1 2012 x 1440 / }' soil_state.txt_0 ;;
    old_state_file)
      sed -i -e 's/^3 starting day$/5 starting day/' -e 's/^4 end day$/6 end day/' second.ctl
      awk '/^\[state_date\]$/ { skip = 1; next } skip && /^$/ { skip = 0; next } !skip' soil_state.txt_0 >old && mv old soil_state.txt_0
      grep -q state_date soil_state.txt_0 && fail "the date is still in the state file" ;;
    fresh_again)
      sed -i -E 's/^1 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)/0 \1\2/' second.ctl
      grep -q -E '^1 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)' second.ctl &&
        fail "a read switch of second.ctl is still on"
      grep -q '^surface_storage.asc SurfStorSiltingUp readcode = 1 .*writecode = 3$' second.ctl ||
        fail "second.ctl does not read and write the surface storage" ;;
    esac
    run 1 second.ctl
    expect_status 0
    if [ $leg = later_date ]; then expect_console "$date_warning"; else
      grep -q "WARNING: the state in " out.txt && fail "a date WARNING"; fi
    if [ $leg = fresh_again ]; then
      expect_console "$fresh_warning"
      [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "${fresh_warning#WARNING: }")" -eq 1 ] ||
        fail "not one fresh-run WARNING"
    else
      grep -q "WARNING: the run starts the soil water afresh" out.txt && fail "a fresh-run WARNING"
    fi
    if [ $leg = surface_storage_default ]; then
      expect_console "$grid_warning"
      expect_console "WARNING: the line of [state_date] in soil_state.txt_0 (\"2 1 2012 x 1440 (day, month, year and hour of the last step, the step's length in minutes)\") holds no date: the run cannot tell whether it starts on the step that follows the state"
    else
      grep -q "WARNING: the run continues from the modules' state" out.txt && fail "a state grid WARNING"
      grep -q "WARNING: the line of \[state_date\]" out.txt && fail "a date line WARNING"
    fi
    grep -q "$rounded" out.txt && fail "a WARNING of state read rounded from binary doubles"
    grep -q "$start_parameters" out.txt && fail "a WARNING of parameters kept from the start"
    if [ $leg = switches_three ]; then
      # Each module that takes 3 as 0 is named, once, with what starts afresh.
      three="WARNING: the run continues an earlier run from its state grids (readgrids 3 in [unsatzon_model], starting on the step after the state's), but the read switch of"
      for named in "[snow_model] (readgrid) is 3, $not_read: it takes it as 0, so its snow stores, snow days and snow age start at 0" \
        "[interception_model] (readgrid parameter) is 3, $not_read: it takes it as 0, so its interception stores start empty" \
        "[SiltingUpModel] (read the state grids) is 3, $not_read: it takes it as 0, so its disposition, rain pause, energy and tillage grids start at 0" \
        "[SurfaceRoutingModel] (readgrids) is 3, $not_read" \
        "[groundwater_flow] (grid read parameter) is 3, $not_read: it takes it as 0, so its heads start from the soil water's groundwater table"; do
        expect_console "$three $named"
      done
      [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "$not_read")" -eq 5 ] || fail "not one read switch WARNING a module"
    else
      # A switch of 3 on another date continues nothing, and 0 and 1 are meant.
      grep -q "$not_read" out.txt && fail "a read switch WARNING"
    fi
    case $leg in
    same_date) grep -q "$earlier" out.txt && fail "the first leg's files taken for an earlier run's" ;;
    switches_three) ;;
    distance_read | without_tracers)
      grep -q "$earlier" out.txt && fail "the first leg's files taken for an earlier run's"
      case_name="example_continuation_warnings $leg re-run"
      run 1 second.ctl
      expect_status 0 ;&
    *)
      expect_console "WARNING: the output folder ./ already holds "
      expect_console "left by an earlier run: " ;;
    esac
  done
  # A first leg that writes its state grids as ESRI ASCII: the second leg
  # reads them back rounded, and one WARNING names them and the setting.
  fresh_example ascii
  case_name="example_continuation_warnings ascii"
  split_controls example.ctl 1
  sed -i -e 's/^WriteAsciiGrids = 0$/WriteAsciiGrids = 1/' -e 's/^WriteDoubleGrids = 1$/WriteDoubleGrids = 0/' first.ctl second.ctl
  grep -q -x 'WriteAsciiGrids = 1' second.ctl || fail "the legs do not write ESRI ASCII"
  run 1 first.ctl
  expect_status 0
  run 1 second.ctl
  expect_status 0
  expect_console "$rounded$rounded_first"
  expect_console ". The run will differ from one long run. Let the earlier run write its state grids as binary doubles (WriteDoubleGrids = 1 and WriteAsciiGrids = 0 in [output_interval]) and continue from those"
  [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "${rounded#WARNING: }")" -eq 1 ] ||
    fail "not one WARNING of rounded state"
  # The same ESRI ASCII grids as the start of a fresh run (the soil and the
  # surface routing start anew, readgrids 0): the snow and the groundwater
  # heads start from grids as a user makes them, and nothing is continued.
  case_name="example_continuation_warnings ascii fresh"
  sed -e 's/^1 readgrids$/0 readgrids/' -e 's/^1 readgrid parameter$/0 readgrid parameter/'     -e 's/^1 read the state grids$/0 read the state grids/'     -e 's/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 1 /\1 readcode = 0 /' second.ctl >fresh.ctl
  grep -q '^1 readgrid: 1 reads' fresh.ctl && grep -q -x '1 grid read parameter' fresh.ctl ||
    fail "the fresh run does not read the snow and the heads"
  run 1 fresh.ctl
  expect_status 0
  grep -q "WARNING: the run continues" out.txt && fail "a fresh run told that it continues"
  # Data stamped at the end of their step (hour 24, no hours from the stamp
  # to the step's end): the state after 2 January 24 h, the end of that day,
  # is continued by 3 January 24 h (the unit tests of the date); a start a
  # day later is named.
  fresh_example end_stamped
  for f in *.dat; do sed -i -E 's/^(2012 [0-9]{2} [0-9]{2}) 00 /\1 24 /' "$f"; done
  split_controls example.ctl 1
  sed -i -e 's/^0 starting hour$/24 starting hour/' -e 's/^0 end hour$/24 end hour/' \
    -e 's/^1440 minutes from the time stamp/0 minutes from the time stamp/' first.ctl second.ctl
  case_name="example_continuation_warnings end_stamped"
  run 1 first.ctl
  expect_status 0
  grep -q -x '2 1 2012 24 1440 (day, month, year and hour of the last step, the step.s length in minutes)' soil_state.txt_0 ||
    fail "the state file does not record the last step at hour 24"
  case_name="example_continuation_warnings end_stamped day_later"
  sed -i -e 's/^3 starting day$/4 starting day/' -e 's/^4 end day$/5 end day/' second.ctl
  run 1 second.ctl
  expect_status 0
  expect_console 'WARNING: the state in soil_state.txt_0 is that after the step of 3.1.2012 0. h, which the step of 4.1.2012 0. h continues, but this run starts on 4.1.2012 24. h ([model_time])'
  grep -q "$start_parameters" out.txt && fail "a WARNING of parameters kept from the start for steps that close their days"
  # Steps of six hours continued at 0 h without the albedo the first leg
  # left: the albedo and the day's sunshine memory, which a long run keeps
  # from step to step and this leg cannot, are named.
  fresh_example six_hours
  case_name="example_continuation_warnings six_hours"
  restamp_weather "2012-01-01 00" 6
  sed -i -e 's/^1440 time interval in minutes/360 time interval in minutes/' \
    -e 's/^1440 minutes from the time stamp/360 minutes from the time stamp/' example.ctl
  split_controls example.ctl 1
  grep -q '^albedo.asc albedo readcode = 1 .* writecode = 3$' second.ctl || fail "the legs of six hours do not carry the albedo"
  sed -i 's/^\(albedo.asc albedo\) readcode = 1 /\1 readcode = 0 /' second.ctl
  run 1 first.ctl
  expect_status 0
  run 1 second.ctl
  expect_status 0
  expect_console "WARNING: the run continues from the modules' state (readgrids 1 in [unsatzon_model]) on a step that does not close its day, but the grid albedo, which the snow module keeps from step to step, is not read from a file"
  expect_console "WARNING: the run continues from the modules' state (readgrids 1 in [unsatzon_model]) with evapotranspiration steps of 360 minutes: the memory of the day's sunshine (SSDTemp) that the night steps read is held in no state and starts at 0.5 with no day begun. The run's first step falls at night, so its night steps before its first daytime step read 0.5"
  grep -q "WARNING: the state in " out.txt && fail "a date WARNING for the step after the state's"
  grep -q "$start_parameters" out.txt && fail "a WARNING of parameters kept from the start for steps that close their days"
  # Daily steps stamped 0 h with no minutes to the step's end close no day,
  # in one long run either: each run keeps the land-use parameters of its own
  # start date, so the second leg, which keeps those of 3 January where one
  # long run keeps those of 1 January, names that, and draws no albedo
  # WARNING. Its radiation correction, computed every third step, last
  # computed on the first leg's first day, falls on the second leg's second
  # day in the first leg gone on: named. A third leg after the second (which
  # computed on its own first day) is told the step on which the second leg,
  # gone on, computes: the run of the first leg's state over the second and
  # third legs' days computes there and not the day before. A state whose
  # section holds no count, or no usable one, is named with its line.
  fresh_example no_day_close
  case_name="example_continuation_warnings no_day_close"
  sed -i -e 's/^1440 minutes from the time stamp/0 minutes from the time stamp/' \
    -e 's/^1 number of time steps from one correction to the next$/3 number of time steps from one correction to the next/' example.ctl
  split_controls example.ctl 1
  grep -q '^3 number of time steps from one correction' second.ctl || fail "the legs do not compute every third step"
  run 1 first.ctl
  expect_status 0
  grep -A1 -x '\[radiation_correction\]' soil_state.txt_0 | grep -q -x '2 (steps since the correction was last computed; it is computed every 3 steps)' ||
    fail "the state file does not hold the steps since the last computation"
  mkdir ../after_first && cp -- * ../after_first/
  run 1 second.ctl
  expect_status 0
  correction="WARNING: the run continues from the modules' state (readgrids 1 in [unsatzon_model]) and computes the radiation correction every 3 steps ([radiation_correction]), but "
  gone_on="the earlier run ended 1 step after its last computation: this run computes it on its first step, where the earlier run, gone on as one long run, computes it on this run's step 2"
  expect_console "$correction$gone_on"
  expect_console "$start_parameters (the first stamped 0 h, 0 minutes from the time stamp to the step's end in [output_interval]: on no step do the hour and the hours to the step's end make 24), so its land-use parameters (root depth, leaf area index, albedo, resistances, ...) are never updated and stay those of its start, 3.1.2012 0. h, where one long run keeps those of its own, earlier start"
  grep -q "on a step that does not close its day" out.txt && fail "an albedo WARNING for daily steps"
  grep -q "WARNING: the state in " out.txt && fail "a date WARNING for the step after the state's"
  case_name="example_continuation_warnings no_day_close third leg"
  sed -e 's/^3 starting day$/5 starting day/' -e 's/^4 end day$/6 end day/' second.ctl >third.ctl
  run 1 third.ctl
  expect_status 0
  expect_console "$correction$gone_on"
  # The same second leg reading the state grids without the soil's section
  # (readgrids 3) or the groundwater distance alone (2) continues the first
  # leg too, and is told both; on a later date it continues nothing.
  for readgrids in 2 3 3_later; do
    case_name="example_continuation_warnings no_day_close readgrids $readgrids"
    mkdir "$work/readgrids_$readgrids" && cp -- "$work/after_first"/* "$work/readgrids_$readgrids/" &&
      cd "$work/readgrids_$readgrids" || exit 1
    why=$(soil_readgrids second.ctl "${readgrids%_later}") || fail "$why"
    [ "$readgrids" = 3_later ] && sed -i -e 's/^3 starting day$/5 starting day/' -e 's/^4 end day$/6 end day/' second.ctl
    run 1 second.ctl
    expect_status 0
    continued="WARNING: the run continues an earlier run from its state grids (readgrids ${readgrids%_later} in [unsatzon_model], starting on the step after the state's)"
    if [ "$readgrids" = 3_later ]; then
      grep -q "in steps of which none closes a day\|computes the radiation correction every" out.txt &&
        fail "a WARNING of a continued run on a later date"
    else
      expect_console "$continued and computes the radiation correction every 3 steps ([radiation_correction]), but $gone_on"
      expect_console "$continued in steps of which none closes a day (the first stamped 0 h"
    fi
  done
  case_name="example_continuation_warnings no_day_close gone on"
  mkdir "$work/gone_on" && cp -- "$work/after_first"/* "$work/gone_on/" && cd "$work/gone_on" || exit 1
  sed -e 's/^4 end day$/6 end day/' second.ctl >gone_on.ctl
  run 1 gone_on.ctl
  expect_status 0
  computed=$(grep -o 'description= "radiation_correction [0-9.]* 0\. h' Tavro_Diag_0.xml | sed -e 's/.*correction //' -e 's/ 0\. h$//' | paste -s -d ' ')
  [ "$computed" = "3.1.2012 6.1.2012" ] || fail "the second leg gone on computes the correction on $computed, not on 3 and 6 January"
  for count in none 0 empty; do
    case_name="example_continuation_warnings no_day_close count $count"
    mkdir "$work/count_$count" && cp -- "$work/after_first"/* "$work/count_$count/" &&
      cd "$work/count_$count" || exit 1
    case $count in
    none) awk '/^\[radiation_correction\]$/ { skip = 1; next } skip && /^$/ { skip = 0; next } !skip' soil_state.txt_0 >state && mv state soil_state.txt_0
      named="soil_state.txt_0 holds no section [radiation_correction] with the steps since the earlier run's last computation (a state file of a run that computed it every step, or written before the count was kept)" ;;
    empty) sed -i '/^\[radiation_correction\]$/ { n; s/.*// }' soil_state.txt_0
      named="the section [radiation_correction] of soil_state.txt_0 holds no usable count of the steps since the earlier run's last computation: its line reads \"\", where a whole number from 1 on stands" ;;
    *) sed -i "/^\[radiation_correction\]$/ { n; s/^2 /$count / }" soil_state.txt_0
      named="the section [radiation_correction] of soil_state.txt_0 holds no usable count of the steps since the earlier run's last computation: its line reads \"$count (steps since the correction was last computed; it is computed every 3 steps)\", where a whole number from 1 on stands" ;;
    esac
    run 1 second.ctl
    expect_status 0
    expect_console "$correction$named: this run computes the correction on its first step and cannot tell whether the earlier run, gone on as one long run, computes it there too"
  done
  ;;
example_split_lake)
  # Reservoir 1 as a lake on cells of two processes (under three), continued
  # on 3 January: the second leg's lake starts from the ponding grid of the
  # first leg's end, which holds the water as the lake left it on its cells,
  # and the legs equal one long run. Surface routing and the aquifer are off.
  # The radiation correction is computed every second day: the split falls
  # where one long run computes, and draws no WARNING.
  for np in 1 3; do
    mkdir -p "$work/np$np" && cd "$work/np$np" || exit 1
    prepare_example
    switch_off "[SurfaceRoutingModel]" example.ctl
    switch_off "[groundwater_flow]" example.ctl
    with_lake example.ctl
    sed -i 's/^1 number of time steps from one correction to the next$/2 number of time steps from one correction to the next/' example.ctl
    grep -q '^2 number of time steps from one correction' example.ctl || fail "the correction is computed every step"
    split_controls example.ctl 1
    expect_split_equals_long "$np"
    grep -q -F "lakeCellsPerMPIRank[0] " ../long/Tavro_Diag_0.xml || fail "-n $np: no lake"
    grep -A1 -x '\[radiation_correction\]' ../long/soil_state.txt_0 | grep -q -x '2 (steps since the correction was last computed; it is computed every 2 steps)' ||
      fail "-n $np: the state holds no steps since the last computation"
    # Its volume at the end of the first leg.
    awk -F'\t' '$1 == 2012 && $3 == 2 && $7 > 0 { water = 1 } END { exit !water }' ../long/reservoir_1.txt ||
      fail "-n $np: the lake holds no water at the split"
  done
  ;;
example_state_unwritable | example_state_unwritable_np3)
  # The state file of the routing, the soil water and the snow lies in a
  # directory that does not exist: the run ends with the write error (18),
  # but only after every module has finished its run. Every table, the
  # routing's goodness of fit among them, equals that of a run whose state
  # can be written; the soil water reports its end of the run and surface
  # routing writes its section into its own file.
  np=1
  [ "$case_name" = example_state_unwritable_np3 ] && np=3
  prepare_example
  run "$np" example.ctl
  expect_status 0
  mkdir ../written && mv -- * ../written/
  cp "$examples/example.ctl" . && copy_example_inputs .
  # The soil water's line names the file; surface routing keeps its own.
  sed -i '0,/^soil_state.txt state file/s||missing_directory/soil_state.txt state file|' example.ctl
  [ "$(grep -c '^missing_directory/soil_state.txt' example.ctl)" -eq 1 ] ||
    fail "not one state file line changed"
  run "$np" example.ctl
  expect_status 18
  expect_wellformed Tavro_Diag_0.xml
  grep -q 'level="0" description= "write error missing_directory/soil_state.txt_0 ! (1)' \
    Tavro_Diag_0.xml || fail "no FATAL entry naming the state file"
  [ "$(grep -c -P '^2012\t 1\t' discharge.stat)" -eq 28 ] || fail "discharge.stat lacks rows of the run"
  cmp -s ../written/discharge.stat discharge.stat || fail "discharge.stat is not complete"
  grep -q 'at model-end' modell_0.log || fail "the soil water did not report the end of the run"
  grep -q -x '\[SurfaceRoutingModel\]' soil_state.txt_0 || fail "surface routing wrote no section"
  skip='^(MPIRegions_0|MpiSpeedFactor\.dat|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[0-9])$'
  written_files=$(cd ../written && ls | grep -v -E "$skip")
  [ "$written_files" = "$(ls | grep -v -E "$skip")" ] || fail "not the files of a run whose state is written"
  for f in $written_files; do
    cmp -s "../written/$f" "$f" || fail "$f differs from a run whose state is written"
  done
  ;;
example_default_threads)
  # Without OMP_NUM_THREADS each of the three processes takes a third of the
  # machine's cores that other work leaves free (at least one thread), and the
  # log says so first, with the cores it counted busy. Without OMP_WAIT_POLICY
  # each process starts once more with its idle threads sleeping: the OpenMP
  # runtime, which reads the setting as it is loaded, shows a spin count of 0
  # on the second start. A WARNING of a crowded node exactly when the three
  # processes of at least one thread each exceed the cores the test is given.
  prepare_example
  four_days example.ctl
  given=${OMP_NUM_THREADS-}
  unset OMP_NUM_THREADS OMP_WAIT_POLICY GOMP_SPINCOUNT # before nproc, which also reads the first
  cores=$(nproc)
  OMP_DISPLAY_ENV=verbose run 3 example.ctl
  export OMP_NUM_THREADS=$given
  expect_status 0
  layout=$(grep -o -E "3 processes x [0-9]+ threads? per node \(threads: the node's $cores cores(, less [0-9]+ busy with other work,)? shared among its processes\)" out.txt) ||
    fail "no layout of $cores cores on the console"
  busy=$(echo "$layout" | sed -n 's/.*less \([0-9]*\) busy.*/\1/p')
  threads=$(((cores - ${busy:-0}) / 3))
  [ "$threads" -ge 1 ] || threads=1
  plural=threads
  [ "$threads" -eq 1 ] && plural=thread
  [[ "$layout" == "3 processes x $threads $plural per node"* ]] || fail "not $threads threads: $layout"
  expect_console "There are $threads OpenMP threads total for MPI process 0"
  expect_console "$layout; idle threads sleep (OMP_WAIT_POLICY=passive by default)"
  grep -q "3 processes x $threads $plural per node (.*); idle threads sleep" Tavro_Diag_0.xml ||
    fail "the log lacks the layout and the waiting"
  [ "$(grep -c "GOMP_SPINCOUNT = '0'" err.txt)" -eq 3 ] || fail "not every process waits passively"
  crowded="WARNING: a node runs 3 processes x 1 thread = 3 OpenMP threads on $cores core"
  [ "$cores" -eq 1 ] || crowded+=s
  if [ "$cores" -lt 3 ]; then
    expect_console "$crowded"
  else
    grep -q "WARNING: a node runs" out.txt && fail "a WARNING of a crowded node on $cores cores"
  fi
  # The user's setting stays as given, and the runtime keeps its spin count.
  OMP_WAIT_POLICY=active OMP_DISPLAY_ENV=verbose run 1 example.ctl
  expect_status 0
  expect_console "idle threads wait as OMP_WAIT_POLICY=active says"
  grep -q "GOMP_SPINCOUNT = '0'" err.txt && fail "the spin count of OMP_WAIT_POLICY=active changed"
  grep -q "OMP_WAIT_POLICY = 'ACTIVE'" err.txt || fail "the runtime does not wait actively"
  ;;
example_start_up)
  # The start of every process. Without OMP_WAIT_POLICY each of three
  # processes starts once more with its idle threads sleeping, by the path it
  # was started by: it keeps its name, so ps, pgrep and top find it (the
  # set-up waits on a pipe while the names are read). Started by the dynamic
  # loader by hand, or under valgrind, the kernel did not start the program's
  # own file: it runs without a new start, its threads waiting as the runtime
  # does by default. A SIGTERM that comes while the first start hands over to
  # the new one is held blocked, as that start leaves it: the new start's
  # handlers record it, and the run stops in order after its first step.
  prepare_example
  sed -i 's/^28 end day$/2 end day/' example.ctl
  unset OMP_WAIT_POLICY GOMP_SPINCOUNT
  name=$(basename "$tavro" | cut -c 1-15)
  mkfifo temperature.stat || fail "no pipe"
  start_until 3 "OpenMP threads total for MPI process 0"
  for rank in $ranks; do
    [ "$(cat "/proc/$rank/comm")" = "$name" ] || fail "process $rank is named $(cat "/proc/$rank/comm")"
  done
  read_pipe_until_the_end
  rm temperature.stat
  expect_status 0
  expect_console "idle threads sleep (OMP_WAIT_POLICY=passive by default)"
  default_waiting="idle threads spin for a while before they sleep (the OpenMP default)"
  loader=$(readelf -l "$tavro" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
  [ -x "$loader" ] || fail "no dynamic loader named in $tavro: $loader"
  # One thread: threads that spin by default would only cost time here.
  OMP_NUM_THREADS=1 "$mpiexec" -n 1 "$loader" "$tavro" example.ctl >out.txt 2>err.txt </dev/null
  status=$?
  case_name="example_start_up by the dynamic loader"
  expect_status 0
  expect_console "$default_waiting"
  expect_console "the end."
  # A run that fails at once in its set-up (no control file): valgrind's
  # own messages aside, the run's. A build with AddressSanitizer cannot run
  # under valgrind at all.
  if ! readelf -d "$tavro" | grep -q 'NEEDED.*libasan'; then
    command -v valgrind >/dev/null || fail "no valgrind"
    "$mpiexec" -n 1 valgrind -q "$tavro" >out.txt 2>err.txt </dev/null
    status=$?
    case_name="example_start_up under valgrind"
    expect_status 2
    expect_console "$default_waiting"
    expect_console "FATAL: usage: tavro <1st control file>"
    expect_wellformed Tavro_Diag_0.xml
    grep -q "You cannot run" err.txt && fail "valgrind refused the run"
  fi
  # Pending and blocked as the first start leaves it, with the settings it
  # hands over.
  case_name="example_start_up SIGTERM across the new start"
  "$mpiexec" -n 3 env OMP_WAIT_POLICY=passive "TAVRO_PASSIVE_BY_DEFAULT=SIGTERM held" python3 -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
os.kill(os.getpid(), signal.SIGTERM)
os.execv(sys.argv[1], sys.argv[1:])' "$tavro" example.ctl >out.txt 2>err.txt </dev/null
  status=$?
  expect_status 143
  expect_wellformed Tavro_Diag_0.xml
  expect_no_fatal Tavro_Diag_0.xml
  expect_console "the end."
  expect_console "idle threads sleep (OMP_WAIT_POLICY=passive by default)"
  [ "$(grep -c "SIGTERM received! the run stops after this step" out.txt)" -eq 3 ] ||
    fail "not every process recorded the SIGTERM"
  expect_stop_entries TERM 1.1.2012
  [ "$(grep -c '^2012' discharge.stat)" -eq 1 ] || fail "not the first step alone"
  ;;
example_crowded_node)
  # On two cores (the first two this test may use; the processes inherit the
  # mask): one process of three threads, and three processes of one thread,
  # exceed them, and one WARNING names both figures and what to set. One
  # process of two threads fits: none, also when OMP_PROC_BIND binds its first
  # thread to one core before main (the process still has both, also as it
  # starts again with its idle threads sleeping), and a
  # process without OMP_NUM_THREADS whose runtime binds to OMP_PLACES=cores
  # counts both too. Processes started with different settings (1x1+2x2):
  # the counts as they are. A setting the runtime ignores (0) draws a WARNING
  # that names it, and the process takes its share; one of more threads than
  # a process can run (100000) ends the run with 2 before the first parallel
  # region.
  prepare_example
  sed -i 's/^28 end day$/1 end day/' example.ctl
  pair=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
  [[ "$pair" == *,* ]] || fail "fewer than two cores to run on: $pair"
  crowded="threads that wait for a core make every step many times slower"
  shared="each process's share of the cores that other work leaves free"
  for layout in 1x3 3x1 1x2 bound1x2 placed1 1x1+2x2 1x0 1x100000; do
    bind=() unset_more=() threads=${layout#*x}
    case $layout in
    bound1x2) bind=(OMP_PROC_BIND=true) unset_more=(-u OMP_WAIT_POLICY) threads=2 ;;
    placed1) bind=(OMP_PLACES=cores) threads= ;;
    esac
    if [ "$layout" = 1x1+2x2 ]; then
      taskset -c "$pair" "$mpiexec" -n 1 -env OMP_NUM_THREADS 1 "$tavro" example.ctl : \
        -n 2 -env OMP_NUM_THREADS 2 "$tavro" example.ctl >out.txt 2>err.txt </dev/null
    else
      env -u OMP_NUM_THREADS "${unset_more[@]}" ${threads:+OMP_NUM_THREADS=$threads} "${bind[@]}" \
        taskset -c "$pair" \
        "$mpiexec" -n "$(echo "$layout" | sed 's/^[a-z]*\([0-9]*\).*/\1/')" "$tavro" example.ctl \
        >out.txt 2>err.txt </dev/null
    fi
    status=$?
    case_name="example_crowded_node $layout"
    warnings=0
    case $layout in
    1x3)
      warnings=1
      expect_console "WARNING: a node runs 1 process x 3 threads = 3 OpenMP threads on 2 cores (the cores the processes' affinity gives them): $crowded; set OMP_NUM_THREADS=2 (2 cores / 1 process), or leave it unset for $shared"
      ;;
    3x1)
      warnings=1
      expect_console "WARNING: a node runs 3 processes x 1 thread = 3 OpenMP threads on 2 cores (the cores the processes' affinity gives them): $crowded; start at most 2 processes on the node, with OMP_NUM_THREADS=1"
      ;;
    1x2 | bound1x2) expect_console "1 process x 2 threads per node (threads from OMP_NUM_THREADS)" ;;
    placed1 | 1x0)
      grep -q -E " 1 process x [12] threads? per node \(threads: the node's 2 cores" out.txt ||
        fail "not the share of two cores"
      ;;&
    1x1+2x2)
      warnings=1
      expect_console "3 processes with 1 to 2 threads (5 in all) per node (threads from OMP_NUM_THREADS)"
      expect_console "WARNING: a node runs 3 processes with 5 OpenMP threads in all on 2 cores (the cores the processes' affinity gives them): $crowded; start at most 2 processes on the node, with OMP_NUM_THREADS=1"
      ;;
    1x0)
      expect_console "WARNING: OMP_NUM_THREADS=0 is not a number of threads (whole numbers of at least 1 and below 2^63, separated by commas): the OpenMP runtime ignores it, and the process takes its share of the node's cores as without the variable; set a number of threads, or unset the variable"
      [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "OMP_NUM_THREADS=0 is not a number")" -eq 1 ] ||
        fail "not one WARNING of the setting in the log"
      ;;
    1x100000)
      expect_status 2
      expect_console "FATAL: OMP_NUM_THREADS=100000 asks for more threads than a process can run: at most 128 (64 per core on the 2 cores the process may run on), and each thread beyond its core makes every step slower; set at most OMP_NUM_THREADS=2, or leave it unset for $shared"
      expect_fatal_logged "OMP_NUM_THREADS=100000 asks for more threads than a process can run: at most 128 (64 per core on the 2 cores the process may run on)"
      grep -q "This is OpenMP thread" out.txt && fail "a parallel region ran"
      grep -q " per node (" out.txt && fail "the refused layout is logged"
      continue
      ;;
    esac
    expect_status 0
    [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "$crowded")" -eq "$warnings" ] ||
      fail "not the WARNINGs the log should hold"
  done
  ;;
example_state_grids_ascii_full_digits)
  # A second leg that reads the first leg's state grids rewritten as ESRI
  # ASCII as GDAL writes them (20 significant digits: every value whole)
  # equals the second leg that reads them as binary doubles, table for
  # table, and is not told that it will differ from one long run, only that
  # it may where a grid holds nothing but values of few digits (zeros), which
  # tell no writer's digits.
  fresh_example first
  split_controls example.ctl 1
  run 1 first.ctl
  expect_status 0
  for leg in binary ascii; do
    cd "$work/first" && mkdir "../$leg" && cp -- * "../$leg/" && cd "../$leg" || exit 1
    case_name="example_state_grids_ascii_full_digits $leg"
    if [ $leg = ascii ]; then
      python3 - "$(dirname "${BASH_SOURCE[0]}")/modes" <<'PY' || fail "no state grid rewritten as ESRI ASCII"
import os, sys
sys.path.insert(0, sys.argv[1])
from grid_files import read_doubles
rewritten = 0
for name in sorted(os.listdir(".")):
    values = read_doubles(name) if os.path.isfile(name) else None
    # Grids only (a stack holds several values a cell and stays binary).
    if values is None or len(values) != 12 + int(values[0]) * int(values[1]):
        continue
    ncols, nrows = int(values[0]), int(values[1])
    head = ["ncols %d" % ncols, "nrows %d" % nrows, "xllcorner %.20g" % values[2],
            "yllcorner %.20g" % values[3], "cellsize %.20g" % values[4],
            "NODATA_value %.20g" % values[5]]
    rows = [" ".join("%.20g" % v for v in values[12 + r * ncols:12 + (r + 1) * ncols])
            for r in range(nrows)]
    with open(name, "w") as f:
        f.write("\n".join(head + rows) + "\n")
    rewritten += 1
sys.exit(0 if rewritten else 1)
PY
      grep -q -x 'ncols 12' surface_storage.asc || fail "surface_storage.asc is no ESRI ASCII grid"
    fi
    run 1 second.ctl
    expect_status 0
  done
  grep -q "reads its state back from groundwater_distance.asc" Tavro_Diag_0.xml ||
    fail "the groundwater distance is not read back"
  grep -q "groundwater_distance.asc (ESRI ASCII)\|will differ from one long run" out.txt &&
    fail "a grid of 20 digits taken for one that rounds"
  expect_console "which the rounding may have left unchanged: the run may differ from one long run"
  for f in *.stat; do cmp -s "$f" "../binary/$f" || fail "$f differs from the leg that read binary doubles"; done
  ;;
example_rerun_into_one_folder)
  # The example's 28 days, then 14 in the same folder: the dated grids and
  # stacks of 15 to 28 January stay, and the second run's set-up counts them
  # in one WARNING. The first run, into a fresh folder, draws none.
  prepare_example
  run 1 example.ctl
  expect_status 0
  grep -q "named as this run's dated outputs" out.txt && fail "a WARNING in a fresh folder"
  stale=$(ls | grep -c -E '_201201(1[5-9]|2[0-8])\.[0-9]{3}$')
  [ "$stale" -gt 0 ] || fail "no dated files of 15 to 28 January"
  sed -i 's/^28 end day$/14 end day/' example.ctl
  run 1 example.ctl
  expect_status 0
  [ "$(ls | grep -c -E '_201201(1[5-9]|2[0-8])\.[0-9]{3}$')" -eq "$stale" ] || fail "the earlier files changed"
  expect_console "WARNING: the output folder ./ already holds $stale files named as this run's dated outputs but dated outside its period (1.1.2012 0. h to 14.1.2012 0. h), left by an earlier run: "
  [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "dated outputs but dated outside its period")" -eq 1 ] ||
    fail "not one WARNING in the log"
  ;;
example_wind_as_grid)
  # Wind speed as a standard grid instead of an interpolated variable: the
  # station values cannot be corrected, so the grid is, after the
  # interpolation, and the log says so.
  prepare_example
  sed -i -e '/^\[meteo_data_count\]$/ { n; s/^7$/6/ }' -e '/^wind_speed$/d' \
    -e 's/^\([0-9]*\) number of standard grids$/\1 number of standard grids\nwind.asc wind_speed readcode = 0 defaultValue = 4 fillcode = 0/' \
    example.ctl
  awk '!done && / number of standard grids$/ { $1 = $1 + 1; done = 1 } { print }' example.ctl >example.new
  mv example.new example.ctl
  run 1 example.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  grep -q -F 'level="3" description= "precipitation correction: temperature, wind speed or precipitation exists only as a grid' \
    Tavro_Diag_0.xml || fail "no INFO entry on the correction of the grid"
  [ "$(grep -c -P '^2012\t 1\t' precipitation.stat)" -eq 28 ] || fail "precipitation.stat lacks days"
  ;;
example_river_exchange_surface_routing)
  # River cells that may take river water (both directions of the exchange, a
  # bed leakage, a river bed 0.3 m deep above the initial table) with surface
  # routing on: the river record that the routing refreshes from surface
  # routing's runoff reaches the cells. Cells linked to subbasin 1, the
  # tributary of a channel, take water once the river carries some; cells
  # linked to the outlet, subbasin 3, which no channel has as tributary, find
  # a river record without flow and take none.
  prepare_example
  grep -q -x '1 flow control parameter' <(sed -n '/^\[SurfaceRoutingModel\]$/,/^$/p' example.ctl) ||
    fail "surface routing is not on in the example"
  sed -i -e 's/^0 surface water interaction (0: none)$/2 surface water interaction/' \
    -e 's/^river_links.asc river_links fillcode = 0$/&\nkolmation.asc kolmation readcode = 0 defaultValue = 1e-3 fillcode = 0/' \
    -e '/^river_infiltration.asc GWIN grid or stack file$/ { n; s/^0 its writecode.*/2 its writecode/ }' example.ctl
  awk '!done && / number of standard grids$/ { $1 = $1 + 1; done = 1 } { print }' example.ctl >example.new
  mv example.new example.ctl
  sed -i '$ s/1\.5/0.3/g' river_depth.asc
  run 1 example.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  [ "$(ls river_infiltration_2012*.000 | wc -l)" -eq 28 ] || fail "not 28 river infiltration grids"
  # The river cells lie in the last row: columns 2 to 4 linked to subbasin 1,
  # 5 to 11 to subbasin 3. Sums over the run, in mm.
  sums=$(for f in river_infiltration_2012*.000; do tail -n 1 "$f"; done |
    awk '{ for (c = 2; c <= 11; ++c) s[c] += $c } END { t1 = s[2] + s[3] + s[4]; t3 = 0
      for (c = 5; c <= 11; ++c) t3 += s[c]; print t1, t3 }')
  awk -v s="$sums" 'BEGIN { split(s, t, " "); exit !(t[1] > 0) }' ||
    fail "no river cell of subbasin 1 took river water: $sums"
  awk -v s="$sums" 'BEGIN { split(s, t, " "); exit !(t[2] == 0) }' ||
    fail "river cells linked to the outlet took water from a record without flow: $sums"
  ;;
example_superposition)
  # The regional superposition of example-superposition.ctl: precipitation by
  # inverse distance and by Thiessen blended by region, registered as
  # "precipitation" and corrected on the grid. Its grids and tables are the
  # same under one process of one thread and three processes of two.
  mkdir -p example/run && copy_example_inputs example/run/
  cp "$examples/example-superposition.ctl" example/run/
  cd example/run || exit 1
  OMP_NUM_THREADS=1 run 1 example-superposition.ctl
  expect_status 0
  expect_no_fatal Tavro_Diag_0.xml
  mkdir ../np1 && mv -- * ../np1/
  cp "$examples/example-superposition.ctl" . && copy_example_inputs .
  run 3 example-superposition.ctl
  expect_status 0
  for f in precipitation.sum precipitation.stat precipitation_idw.sum precipitation_idw.stat \
    precipitation_thiessen.sum precipitation_thiessen.stat 'zone.$w1' 'zone.$r2' 'zone.$w2' \
    'zone.$r3' 'zone.$w3' snow_storage.stat p_rain.stat; do
    [ -f "$f" ] || fail "the run wrote no $f"
    cmp -s "../np1/$f" "$f" || fail "$f differs between 1 and 3 processes"
  done
  # The entity's table: its header and a row of four decimals for each day.
  grep -q -F "precipitation_submodel:RegionalSuperposition" precipitation.stat ||
    fail "precipitation.stat lacks the entity's header"
  [ "$(grep -c -P '^2012\t 1\t[ \d]\d\t 0\t\d+\.\d{4}\t' precipitation.stat)" -eq 28 ] ||
    fail "precipitation.stat lacks the 28 daily rows of four decimals"
  ;;
example_routing_flow_control_np1_np3)
  # The flow control parameter of the routing, the surface routing and the
  # soil water: 0 is off, any other value is on (the routing's 2 substitutes
  # observed discharges). A negative value and one above 2 work as 1 does,
  # under one process and under three (where rank 0 routes and the others
  # take part in its exchanges): every file, the state at the end too, is the
  # one the example's 1 writes under one process. A -1 once crashed the
  # routing's set-up, ended the surface routing's first step on a false
  # cause and left the soil water's state unwritten.
  prepare_example
  four_days example.ctl
  for section in routing_model SurfaceRoutingModel; do
    grep -A1 -x "\\[$section\\]" example.ctl | grep -q -x '1 flow control parameter' ||
      fail "the example's $section is not on with 1"
  done
  mkdir ../np1 && cp -- * ../np1/ && cd ../np1 || exit 1
  run 1 example.ctl
  expect_status 0
  for on in "routing_model -1 1" "routing_model -1 3" "routing_model 7 3" \
    "SurfaceRoutingModel -1 1" "SurfaceRoutingModel -1 3" "unsatzon_model -1 1"; do
    read -r section value np <<<"$on"
    case_name="example_routing_flow_control_np1_np3 [$section] $value -n $np"
    mkdir "../${section}_${value}_$np" && cp -- ../run/* "../${section}_${value}_$np/" &&
      cd "../${section}_${value}_$np" || exit 1
    set_flow_control "[$section]" "$value" example.ctl
    grep -A1 -x "\\[$section\\]" example.ctl | grep -q -x -- "$value flow control parameter" ||
      fail "the flow control parameter of [$section] is not $value"
    run "$np" example.ctl
    expect_status 0
    expect_no_fatal Tavro_Diag_0.xml
    expect_same_files_as_np1
  done
  # The three at -1 in two legs through the state, the second under three
  # processes: each module writes its state and reads it back, and the legs
  # equal one long run.
  case_name="example_routing_flow_control_np1_np3 legs at -1"
  mkdir ../legs && cd ../legs && copy_example_inputs . && cp "$examples/example.ctl" . || exit 1
  for section in routing_model SurfaceRoutingModel unsatzon_model; do
    set_flow_control "[$section]" -1 example.ctl
  done
  [ "$(grep -c -x -- '-1 flow control parameter' example.ctl)" -eq 3 ] ||
    fail "the routing, the surface routing and the soil water are not at -1"
  split_controls example.ctl 1
  awk '/^\[/ { section = $1 } section == "[SurfaceRoutingModel]" && $0 == "1 readgrids" { on = 1 }
    END { exit !on }' second.ctl || fail "the second leg does not read the surface routing's state"
  expect_split_equals_long 1 3
  ;;
docs_claims)
  # What README.md and docs/outputs.md say of the files, against a run of four
  # days under three processes and the results script: the daily thet_*,
  # soil_* and velo_* are stacks, a statistics table begins with its header
  # and then its title line (the meteorological ones with an empty module,
  # total_runoff.stat with its own words), two processes share a row of
  # MPIRegions_0, -diagfile:DIR/diag.xml writes DIR/diag_0.xml, and the
  # virtual raster beside a binary sum grid keeps the grid's whole name.
  top=$(cd "$examples/.." && pwd)
  joined() { tr -s ' \n' '  ' <"$top/$1"; }
  says() { joined "$1" | grep -q -F -- "$2" || fail "$1 does not say: $2"; }
  prepare_example
  four_days example.ctl
  run 3 example.ctl
  expect_status 0
  # Beside it: the example's 28 days (../full), and four days of a control file
  # in ../ctl run from ../misspelt, whose key WriteAsciiGrid draws a WARNING.
  mkdir ../full ../ctl ../misspelt && copy_example_inputs ../full && copy_example_inputs ../misspelt &&
    cp "$examples/example.ctl" ../full/ && cp example.ctl ../ctl/ || fail "no copies of the example"
  sed -i 's/^WriteAsciiGrids = 1$/WriteAsciiGrid = 1/' ../ctl/example.ctl
  (cd ../full && run 1 example.ctl && expect_status 0) || exit 1
  (cd ../misspelt && run 1 ../ctl/example.ctl && expect_status 0) || exit 1
  for f in thet_20120101.000 soil_20120101.000 velo_20120101.000; do
    [ "$(head -c 11 "$f")" = stack_ncols ] || fail "$f is no stack"
    grep -F "\`$f\`" "$top/README.md" | grep -q '^| stacks of every day |' ||
      fail "README.md does not list $f among the stacks"
  done
  grep '^| grids of every day |' "$top/README.md" | grep -q -E '`(thet|soil|velo)_' &&
    fail "README.md lists a stack among the grids"
  [ "$(head -1 direct_runoff.stat | cut -f1-4)" = "$(printf 'YY\tMM\tDD\tHH')" ] ||
    fail "direct_runoff.stat does not begin with its header"
  [ "$(sed -n 2p direct_runoff.stat)" = "direct discharge [mm per Zone] (QD)_submodel:unsatzon_model" ] ||
    fail "the second line of direct_runoff.stat is not its title"
  says docs/outputs.md 'first a header `YY MM DD HH` and one column per zone'
  says docs/outputs.md 'then the title line `<quantity>_submodel:<module>`, a line of the zones'"'"' area fractions'
  sed -n 2p temperature.stat | grep -q '^temperature interpolated with .*_submodel:$' ||
    fail "temperature.stat's title has a module or another text"
  says docs/outputs.md 'the meteorological tables name the variable, the interpolation method and the files, and the module after `_submodel:` is empty'
  says README.md 'the meteorological tables (`temperature.stat`, ...) their variable, interpolation method and files with an empty module'
  title=$(sed -n 2p total_runoff.stat)
  [ "$title" = "total runoff [mm per zone] (sum of QB, QI und QD)_submodel:unsatzon_model" ] ||
    fail "total_runoff.stat's title: $title"
  says docs/outputs.md "\`total_runoff.stat\` reads \"${title%_submodel:*}\""
  # Rows of the map of owning processes with cells of two processes.
  shared=$(awk 'NR > 6 { n = 0; delete seen; for (i = 1; i <= NF; ++i) if ($i != -9999 && !seen[$i]++) ++n; if (n > 1) ++rows } END { print rows + 0 }' MPIRegions_0)
  [ "$shared" -gt 0 ] || fail "no row of MPIRegions_0 is shared by two processes"
  says README.md 'so a part can begin and end inside a row and two processes share that row (`MPIRegions_0` shows it)'
  joined README.md | grep -q -F 'strips of whole rows' && fail "README.md still speaks of strips of whole rows"
  # The diagnostics file of -diagfile:DIR/diag.xml.
  mkdir DIR
  run 1 -diagfile:DIR/diag.xml -dumpmode
  expect_status 0
  [ -f DIR/diag_0.xml ] && [ ! -e DIR/diag.xml ] || fail "-diagfile:DIR/diag.xml did not write DIR/diag_0.xml alone"
  expect_wellformed DIR/diag_0.xml
  says README.md '`-diagfile:DIR/diag.xml` writes `DIR/diag_0.xml`'
  says docs/outputs.md 'with `-diagfile:DIR/diag.xml` the name without its last ending followed by `_0.xml`, `DIR/diag_0.xml`'
  # A folder alone names a file without a stem. A diagnostics file that
  # cannot be opened gives way to Tavro_Diag.xml in the working folder and
  # the run goes on (example_unreadable_inputs, diagnostics_folder_missing);
  # the job ends with 320 only when that fails too
  # (diagnostics_file_unopenable).
  mkdir logs
  run 1 -diagfile:logs/ -dumpmode
  expect_status 0
  [ "$(ls logs)" = _0.xml ] || fail "-diagfile:logs/ did not write logs/_0.xml alone"
  expect_wellformed logs/_0.xml
  says README.md '(`-diagfile:logs/` writes `logs/_0.xml`)'
  says docs/running.md '`-diagfile:logs/` names a file with no stem, `logs/_0.xml`'
  says README.md 'the console names it and the log goes to `Tavro_Diag.xml` in the working folder instead'
  says README.md '| 320 | neither the diagnostics file nor `Tavro_Diag.xml` in the working folder can be opened'
  says docs/running.md 'is replaced by `Tavro_Diag.xml` in the working folder, without the rank in its name'
  # The diagnostics file gives the level as an attribute, without the level word.
  grep -q -F 'level="2" description= "[output_interval]: the key WriteAsciiGrid' ../misspelt/Tavro_Diag_0.xml ||
    fail "the WARNING of the misspelt key is not a level=2 entry without level word"
  grep -q -F 'description= "WARNING:' ../misspelt/Tavro_Diag_0.xml && fail "a description begins with WARNING:"
  says docs/outputs.md 'The diagnostics file gives the level as the number of its `level` attribute (0 FATAL, 1 ERROR, 2 WARNING, 3 INFO, 4 DEBUG) and its description carries no level word'
  # Started from another folder, the control-file copies and work_per_cell.asc
  # go beside the control file, the diagnostics file and the tables into the
  # working directory.
  says docs/control-file.md 'the control-file copies (`example.ctl_0.$$$`, ...) and `work_per_cell.asc` go beside the control file (into `../run/` for `tavro ../run/example.ctl`)'
  [ -f ../ctl/example.ctl_0.'$$$' ] && [ -f ../ctl/work_per_cell.asc ] ||
    fail "the copy or work_per_cell.asc is not beside the control file"
  [ -e ../misspelt/example.ctl_0.'$$$' ] || [ -e ../misspelt/work_per_cell.asc ] &&
    fail "a copy or work_per_cell.asc in the working directory"
  [ -f ../misspelt/discharge.stat ] || fail "discharge.stat is not in the working directory"
  # The snow days of the example's areal mean over its 28 days.
  days=$(awk -F '\t' '$1 == 2012 && $NF + 0 > 0 { printf "%d ", $3 }' ../full/snow_storage.stat)
  [ "$days" = "3 4 5 11 12 13 14 15 16 17 18 19 20 21 22 23 24 27 28 " ] ||
    fail "the areal mean has snow on other days: $days"
  most=$(awk -F '\t' '$1 == 2012 && $NF + 0 > max { max = $NF + 0; day = $3 + 0 } END { print day }' ../full/snow_storage.stat)
  [ "$most" = 19 ] || fail "the most snow lies on $most January"
  says docs/example.md 'the areal mean holds snow on 3 to 5, 11 to 24 and 27 to 28 January, most on 19 January, and the pack melts from 20 January'
  # The virtual raster beside a binary double grid named as a sum grid.
  python3 - <<'PY' || fail "no binary grid written"
import struct
lines = open("gw_heads.asc").read().split("\n")
head = [float(l.split()[1]) for l in lines[:6]]
cells = [float(v) for l in lines[6:] for v in l.split()]
with open("precipitation.sum", "wb") as f:
    f.write(struct.pack("<12d", *(head + [0.0] * 6)) + struct.pack("<%dd" % len(cells), *cells))
PY
  python3 "$examples/upper-moselle/results.py" --georeference precipitation.sum >geo.txt 2>&1 ||
    { cat geo.txt; fail "results.py --georeference failed"; }
  [ -f precipitation.sum.vrt ] && [ ! -e precipitation.vrt ] || fail "not precipitation.sum.vrt written"
  says README.md '(`precipitation.sum.vrt` beside `precipitation.sum`)'
  says docs/outputs.md '(`etr_9000.sum.vrt` beside `etr_9000.sum`)'
  says examples/upper-moselle/README.md '(`etr_9000.sum.vrt` beside `etr_9000.sum`)'
  grep -r -l -F '`NAME.vrt`' "$top/README.md" "$top/docs" "$top/examples" && fail "a page names NAME.vrt"
  ;;
example_model_time_refused)
  # A model time that ends before it starts, or names a day or month the
  # calendar does not have, ends the run before any step with the control
  # file's code, naming both dates.
  prepare_example
  cp example.ctl plain.ctl
  while IFS='|' read -r edits message; do
    sed "$edits" plain.ctl >example.ctl
    cmp -s plain.ctl example.ctl && fail "no model time changed by: $edits"
    rm -f Tavro_Diag_0.xml ./*.stat
    run 1 example.ctl
    expect_status 17
    expect_console "error in control file, [model_time]: $message"
    expect_fatal_logged "error in control file, [model_time]: $message"
    ls ./*.stat >/dev/null 2>&1 && fail "tables written for a refused model time: $edits"
  done <<'CASES'
s/^2012 end year$/2011 end year/|the end 28.1.2011 0h lies before the start 1.1.2012 0h
s/^1 starting day$/31 starting day/; s/^1 starting month$/2 starting month/; s/^1 end month$/3 end month/|the start date does not exist (month 2 of 2012 has 29 days); start 31.2.2012 0h, end 28.3.2012 0h
s/^1 end month$/13 end month/|the end date does not exist (there is no month 13); start 1.1.2012 0h, end 28.13.2012 0h
CASES
  ;;
example_output_directory_np1_np3)
  # DefaultOutputDirectory naming an existing folder without the separator:
  # the files go into the folder, under one and three processes, and are the
  # files a run without the key writes beside the control file. A value that
  # does not name a folder stays a prefix of the names.
  prepare_example
  four_days example.ctl
  mkdir ../plain && cp -- * ../plain/ && (cd ../plain && run 1 example.ctl && expect_status 0) || exit 1
  sed -i 's/^WriteDoubleGrids = 0$/WriteDoubleGrids = 0\nDefaultOutputDirectory = outdir/' example.ctl
  grep -q -x 'DefaultOutputDirectory = outdir' example.ctl || fail "no output directory set"
  mkdir ../np1 outdir && cp -- *.* MpiSpeedFactor.dat ../np1/ && mkdir ../np1/outdir || exit 1
  (cd ../np1 && OMP_NUM_THREADS=1 run 1 example.ctl && expect_status 0) || exit 1
  run 3 example.ctl
  expect_status 0
  for dir in ../np1 .; do
    ls "$dir" | grep -q '^outdir.' && fail "$dir: files glued to the folder's name: $(ls "$dir" | grep '^outdir.' | head -3)"
    grep -q -F "[output_interval]: DefaultOutputDirectory = outdir names a folder: the files go into outdir/" \
      "$dir/Tavro_Diag_0.xml" || fail "$dir: no entry on the folder"
  done
  expect_no_fatal Tavro_Diag_0.xml
  # Every file in the folder is one the plain run wrote, with the same bytes
  # (the processes' map aside under three).
  written=$(cd ../np1/outdir && ls)
  [ "$(wc -w <<<"$written")" -ge 40 ] || fail "too few files in outdir: $written"
  for f in $written; do
    cmp -s "../plain/$f" "../np1/outdir/$f" || fail "outdir/$f (1 process) differs from the plain run's"
    [ "$f" = MPIRegions_0 ] || cmp -s "../plain/$f" "outdir/$f" || fail "outdir/$f (3 processes) differs from the plain run's"
  done
  # A prefix: the names begin with it, beside the control file, also the
  # tracer's table whose path "./" then names the folder "run1_.", which does
  # not exist: the message names that file on the line of its words.
  rm -rf outdir ./*.stat && sed -i 's/^DefaultOutputDirectory = outdir$/DefaultOutputDirectory = run1_/' example.ctl
  run 1 example.ctl
  expect_status 15
  [ -f run1_temperature.stat ] || fail "no run1_temperature.stat from the prefix run1_"
  expect_console "error opening run1_./chlirrig.sta: No such file or directory"
  expect_fatal_logged "error opening run1_./chlirrig.sta: No such file or directory"
  ;;
example_number_runs_into_letters)
  # Numbers that run straight into letters or a comma keep their reading
  # (2B is 2, 3,0 is 3), and a WARNING names the section, the line and the
  # value taken.
  prepare_example
  sed -i 's/^28 end day$/2B end day/; s/^3\.0 C0: degree-day factor/3,0 C0: degree-day factor/' example.ctl
  grep -q -x '2B end day' example.ctl && grep -q '^3,0 C0' example.ctl || fail "no values to change"
  run 1 example.ctl
  expect_status 0
  expect_wellformed Tavro_Diag_0.xml
  for warning in '[model_time]: in the line &quot;2B end day&quot; the number 2 runs straight into &quot;B&quot;; the value taken is 2' \
    '[snow_model]: in the line &quot;3,0 C0: degree-day factor (mm per deg C and day)&quot; the number 3 runs straight into &quot;,0&quot;; the value taken is 3 (decimals take a point)'; do
    [ "$(grep 'level="2"' Tavro_Diag_0.xml | grep -c -F "$warning")" -eq 1 ] || fail "not one WARNING: $warning"
  done
  expect_console '[model_time]: in the line "2B end day" the number 2 runs straight into "B"; the value taken is 2'
  [ "$(grep -c 'runs straight into' Tavro_Diag_0.xml)" -eq 2 ] || fail "other values warned about"
  [ "$(grep -c '^2012' discharge.stat)" -eq 2 ] || fail "2B is not read as a run of two days"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASSED ($case_name)"
