# The frame of mode_matrix.sh itself: the plain example as one mode, a run
# that must end with a given status, and a mode whose check cannot fail,
# which the frame must report as failing: they keep the frame honest.
modes=(plain_example unknown_diagnostics_level check_that_cannot_fail)
must_fail_modes=(check_that_cannot_fail)

# The example as it stands; its check is the example's own.
plain_modes+=(plain_example) # the plain example itself
mode_plain_example() { :; }
check_plain_example() { expect_file discharge.stat && expect_in out.txt 'the end'; }
sibling_plain_example=unknown_diagnostics_level

# A program option the run refuses: the run ends with 2 before it reads the
# control file, so it writes no table.
options_unknown_diagnostics_level="-diaglevel:NOSUCH"
status_unknown_diagnostics_level=2
mode_unknown_diagnostics_level() { :; }
check_unknown_diagnostics_level() {
  expect_in out.txt 'unknown diagnostics level "NOSUCH"' && expect_in out.txt 'tavro ends with exit code 2$' &&
    { [ ! -e discharge.stat ] || mode_fail "a refused run wrote discharge.stat"; }
}
sibling_unknown_diagnostics_level=plain_example

# The example with a check that holds whatever was run: the frame's runs of
# the check on the plain example's outputs must catch it.
mode_check_that_cannot_fail() { :; }
check_check_that_cannot_fail() { :; }
sibling_check_that_cannot_fail=plain_example
