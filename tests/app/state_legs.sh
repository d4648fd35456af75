# The control files of a run split in two through its state (sourced by
# program_cases.sh and mode_matrix.sh).
#   state_legs CONTROL FIRST
# From CONTROL (the example's control file, or a mode of it) it writes, in the
# current directory: long.ctl, four days from day FIRST that write, at their
# end, every state grid a module reads back, as binary doubles; first.ctl, the
# first two of those days; second.ctl, the last two, with every read switch
# on. Prints the cause and returns 1 when CONTROL has no model time or a read
# switch stays off.
state_legs() {
  local control=$1 first=$2
  [ "$(grep -c -x -E '1 starting day|[0-9]+ end day' "$control")" -eq 2 ] || {
    echo "no model time in $control"
    return 1
  }
  sed -e 's/^WriteAsciiGrids = 1$/WriteAsciiGrids = 0/; s/^WriteDoubleGrids = 0$/WriteDoubleGrids = 1/' \
    -e "s/^1 starting day\$/$first starting day/" -e "s/^[0-9]* end day\$/$((first + 3)) end day/" \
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
  sed "s/^$((first + 3)) end day\$/$((first + 1)) end day/" long.ctl >first.ctl
  sed -e "s/^$first starting day\$/$((first + 2)) starting day/" \
    -e 's/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 0 /\1 readcode = 1 /' \
    -e 's/^0 readgrid: 1 reads/1 readgrid: 1 reads/' \
    -e 's/^0 GlacierReadGrid: 1 reads/1 GlacierReadGrid: 1 reads/' \
    -e 's/^0 readgrid parameter (0: the stores start empty)$/1 readgrid parameter/' \
    -e 's/^0 read the state grids (0: they start from 0)$/1 read the state grids/' \
    -e 's/^0 readgrids (0: the initial state is computed from ini_gw_level)$/1 readgrids/' \
    -e 's/^0 readgrids (0: start from the computed flow-time zones)$/1 readgrids/' \
    -e "s/^0 grid read parameter (0: heads from the soil-water module's groundwater table)\$/1 grid read parameter/" \
    -e 's/^0 readgrids$/1 readgrids/' long.ctl >second.ctl
  if grep -q -E '^0 (readgrids?|readgrid parameter|read the state grids|grid read parameter|GlacierReadGrid)( |:|$)' second.ctl; then
    echo "not every read switch of $control set"
    return 1
  fi
}
