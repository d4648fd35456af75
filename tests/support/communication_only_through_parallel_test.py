#!/usr/bin/env python3
"""The source check of communication_only_through_parallel.py on folders of its
own: what it finds in code, what it lets pass in comments and literals, and
the calls it allows in one file alone."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("communication_only_through_parallel.py")


class Check(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = self.root / name
        path.write_text(text, encoding="utf-8")
        return path

    def run_check(self, *extra):
        result = subprocess.run([sys.executable, str(CHECK), str(self.root), *extra],
                                capture_output=True, text=True, check=False)
        return result.returncode, result.stdout.splitlines()

    def test_finds_code_and_passes_comments(self):
        # (source, lines the check reports)
        cases = [
            ("int r; MPI_Comm_rank(c, &r);\n", ["1: MPI_Comm_rank"]),
            ("#include <mpi.h>\n", ["1: #include <mpi.h>"]),
            ('#include "mpi.h"\n', ['1: #include "mpi.h"']),
            ("// leaves with MPI_Finalize\nint x;\n", []),
            ("/* MPI_Abort\n   MPI_Bcast */ int y = MPI_SUM;\n", ["2: MPI_SUM"]),
            ("int z = 1'000; // MPI_Barrier\nMPI_Barrier(c);\n", ["2: MPI_Barrier"]),
            ('const char *t = "// not a comment"; MPI_Wait(r);\n', ["1: MPI_Wait"]),
            ("char q = '\"'; MPI_Test(r);\n", ["1: MPI_Test"]),
            ("MPIRank(); MPIGatherGrid(g);\n", []),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                path = self.write("unit.cpp", source)
                code, lines = self.run_check()
                self.assertEqual(lines, [f"{path}:{line}" for line in expected])
                self.assertEqual(code, 1 if expected else 0)

    def test_allowed_calls_only_in_their_file(self):
        main = self.write("main.cpp", "#include <mpi.h>\nMPI_Init(&a, &b);\nMPI_Finalize();\n")
        allow = f"--allow-calls={main}=MPI_Init,MPI_Finalize"
        self.assertEqual(self.run_check(allow), (0, []))
        self.write("main.cpp", "#include <mpi.h>\nMPI_Init(&a, &b);\nMPI_Abort(w, 1);\n")
        self.assertEqual(self.run_check(allow), (1, [f"{main}:3: MPI_Abort"]))
        self.write("main.cpp", "int main() {}\n")
        other = self.write("end.cpp", "void End() { MPI_Finalize(); }\n")
        self.assertEqual(self.run_check(allow), (1, [f"{other}:1: MPI_Finalize"]))

    def test_refuses_an_allowance_without_a_file_or_names(self):
        self.write("main.cpp", "int main() {}\n")
        self.assertEqual(self.run_check(f"--allow-calls={self.root}/gone.cpp=MPI_Init")[0], 2)
        self.assertEqual(self.run_check(f"--allow-calls={self.root}/main.cpp")[0], 2)


if __name__ == "__main__":
    unittest.main()
