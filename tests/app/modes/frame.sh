# The plain example as one mode, and a mode that must fail: they keep the
# frame of mode_matrix.sh honest.
modes=(plain_example)
mode_plain_example() { :; }
check_plain_example() { expect_file discharge.stat && expect_in out.txt 'the end'; }
