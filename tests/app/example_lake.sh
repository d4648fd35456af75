# Reservoir 1 of the example as a lake on four cells of subbasin 3, rows 7
# and 8 (the strips of two processes under three), columns 6 and 7: their
# terrain is lowered to one bottom, 1 m deep ponds hold the lake (which the
# aquifer below exchanges with), the other cells pond nothing.
#   example_with_lake CONTROL METHOD READGRIDS
# in the run directory: the lake's initialization method and its readgrids
# (0: the lake starts from its volume in the routing description). Fails
# (status 1, a message on standard error) when the control file CONTROL is
# not the example's.
example_with_lake() {
  local control=$1 method=$2 readgrids=$3
  local lake='(r == 7 || r == 8) && (c == 6 || c == 7)'
  awk "NR <= 6 { print; next } { r = NR - 6; for (c = 1; c <= NF; ++c) if ($lake) \$c = 500.0; print }" \
    elevation.asc >elevation.new && mv elevation.new elevation.asc
  awk "NR <= 6 { print; next } { r = NR - 6; for (c = 1; c <= NF; ++c) \$c = $lake ? 1 : -9999; print }" \
    zone.asc >lake_codes.asc
  awk "NR <= 6 { print; next } { r = NR - 6; for (c = 1; c <= NF; ++c) if (\$c != -9999) \$c = $lake ? 1 : 0; print }" \
    zone.asc >max_ponding.asc
  sed -i -e 's/^22 number of standard grids$/24 number of standard grids/' \
    -e 's/^chloride_input.asc .*/&\nlake_codes.asc lake_codes fillcode = 0\nmax_ponding.asc max_ponding_storage fillcode = 0/' \
    -e 's/^0 pond_use (0: no ponding)/1 pond_use/' -e 's/^0 pond flag (0: no ponds)$/1 pond flag/' \
    -e 's/V0 = 5000000/V0 = 2000000/' "$control"
  [ "$(grep -c -e '^lake_codes.asc' -e '^1 pond_use' -e '^1 pond flag' -e 'V0 = 2000000' "$control")" -eq 4 ] ||
    { echo "the lake is not in $control" >&2; return 1; }
  printf '\n[lake_model]\n1 flow control parameter\n%s initialization method\n0.08 albedo of open water\n0.001 z0 of open water\n%s readgrids\n' \
    "$method" "$readgrids" >>"$control"
}
