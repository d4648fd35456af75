#!/usr/bin/env python3
"""The comparisons of the mode matrix (compare_runs.py): what makes two runs
the same under one and three processes, and a continued run the same as the
long one, and what each reports when they are not."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "compare_runs.py")
PER_PROCESS = r"^(Tavro_Diag_0\.xml|modell_0\.log|.*\.ctl_[0-9]+)$"
ONE_LEG_ONLY = r"^(work_per_cell\.asc|.*\.(sum|mit|min|max))$"

TABLE = ("runoff\n[mm]\nYY\tMM\tDD\tHH\t1\n"
         "2012\t 1\t 1\t24\t0.5\n2012\t 1\t 2\t24\t0.6\n"
         "2012\t 1\t 3\t24\t0.7\n2012\t 1\t 4\t24\t0.8\n")


def compare(*args):
    done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    return done.returncode, done.stdout.strip()


class Runs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.one = os.path.join(self.tmp.name, "one")
        self.other = os.path.join(self.tmp.name, "other")
        for folder in (self.one, self.other):
            os.mkdir(folder)
            self.write(folder, "discharge.stat", TABLE)
            self.write(folder, "theta.stack", b"\x00\x01\x02")
            self.write(folder, "example.ctl_1", folder)  # per process: differs
            self.write(folder, "etp.sum", folder)  # one leg only: differs

    def tearDown(self):
        self.tmp.cleanup()

    @staticmethod
    def write(folder, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(folder, name), mode) as f:
            f.write(content)

    def same(self):
        return compare("same", self.one, self.other, PER_PROCESS)

    def continued(self, excluded=None, first_day=None):
        args = ["continued", self.one, self.other, PER_PROCESS, ONE_LEG_ONLY]
        if first_day is not None:
            return compare(*args, excluded or "", first_day)
        return compare(*args, *([excluded] if excluded is not None else []))


class SameUnderBothCounts(Runs):
    def test_equal_runs_pass_whatever_their_per_process_files(self):
        self.write(self.other, "etp.sum", "x")  # not per process: must differ
        self.assertEqual(self.same(), (1, "etp.sum differs between 1 and 3 processes"))
        self.write(self.other, "etp.sum", self.one)
        self.assertEqual(self.same(), (0, ""))

    def test_a_byte_of_a_binary_grid_differs(self):
        self.write(self.other, "etp.sum", self.one)
        self.write(self.other, "theta.stack", b"\x00\x01\x03")
        self.assertEqual(self.same(), (1, "theta.stack differs between 1 and 3 processes"))

    def test_a_file_of_one_count_only(self):
        self.write(self.other, "etp.sum", self.one)
        self.write(self.other, "extra.asc", "1")
        self.assertEqual(self.same(), (1, "different files under 1 and 3 processes: > extra.asc"))
        os.remove(os.path.join(self.other, "discharge.stat"))
        self.assertEqual(self.same()[1],
                         "different files under 1 and 3 processes: < discharge.stat > extra.asc")

    def test_a_folder_is_no_file(self):
        self.write(self.other, "etp.sum", self.one)
        for folder in (self.one, self.other):
            os.mkdir(os.path.join(folder, "out"))
        self.assertEqual(self.same(), (1, "out differs between 1 and 3 processes"))


class ContinuedAsLong(Runs):
    def test_tables_compare_the_second_legs_days_only(self):
        # The second leg's table holds its days (3 and 4) only; its title may differ too.
        self.write(self.other, "discharge.stat", "other title\n" + "".join(TABLE.splitlines(True)[-2:]))
        self.assertEqual(self.continued(), (0, ""))

    def test_a_row_of_the_second_legs_days_differs(self):
        self.write(self.other, "discharge.stat", TABLE.replace("0.8", "0.9"))
        self.assertEqual(self.continued(),
                         (1, "the continued run differs from the long run in: discharge.stat"))

    def test_other_files_compare_whole_and_missing_ones_are_named(self):
        self.write(self.other, "theta.stack", b"\x00\x02\x02")
        self.write(self.one, "gw_heads.asc", "1")
        self.assertEqual(
            self.continued(),
            (1, "the continued run differs from the long run in: gw_heads.asc(missing) theta.stack"))

    def test_excluded_files_are_left_out_and_nothing_else(self):
        self.write(self.other, "theta.stack", b"")
        self.write(self.other, "discharge.stat", TABLE.replace("0.8", "0.9"))
        self.assertEqual(self.continued(r"^theta\.stack$")[1],
                         "the continued run differs from the long run in: discharge.stat")
        self.assertEqual(self.continued(r"^(theta\.stack|discharge\.stat)$")[0], 1)  # no rows left

    def test_no_table_rows_of_the_last_days(self):
        for folder in (self.one, self.other):
            self.write(folder, "discharge.stat", "".join(TABLE.splitlines(True)[:5]))
        self.assertEqual(self.continued(), (1, "the continued runs: no table rows from 2012-01-03 on"))

    def test_the_second_leg_may_begin_on_another_day(self):
        # A leg from 2 January (across a month end alike): its rows from that
        # day on count, those before it do not.
        self.write(self.other, "discharge.stat", TABLE.replace("0.6", "0.9"))
        self.assertEqual(self.continued(first_day="2012-01-02"),
                         (1, "the continued run differs from the long run in: discharge.stat"))
        self.assertEqual(self.continued(first_day="2012-01-03"), (0, ""))
        for folder in (self.one, self.other):
            self.write(folder, "discharge.stat", TABLE.replace("2012\t 1\t 4", "2012\t 2\t 1"))
        self.write(self.other, "discharge.stat", TABLE.replace("2012\t 1\t 4\t24\t0.8", "2012\t 2\t 1\t24\t0.9"))
        self.assertEqual(self.continued(first_day="2012-01-31")[0], 1)
        self.assertEqual(self.continued(first_day="2012-02-02"),
                         (1, "the continued runs: no table rows from 2012-02-02 on"))
        self.assertNotEqual(self.continued(first_day="3 January")[0], 0)

    def test_a_posix_class_is_refused(self):
        code, _ = self.continued(r"^soil_[[:digit:]]+$")
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
