#!/usr/bin/env python3
"""What a test program answers ctest for each choice of its tests (tests/support_main/tests_of_file.h): a run of
no test case fails, whether the file named holds no test, the filter selects none of its tests or the choice of
the file's tests is broken.

    test_runner_exit.py <test_tests_of_file program>"""
import subprocess
import sys
import unittest

PROGRAM = sys.argv.pop(1)
FILE = "--tests-of=test_tests_of_file.cpp"

# (case, arguments, exit status, what the output says)
CASES = [
    ("the file's tests", [FILE], 0, r"\[==========\] 2 tests from 1 test suite ran"),
    ("the file's tests, narrowed by a filter", [FILE, "--gtest_filter=*BaseName*"], 0,
     r"\[==========\] 1 test from 1 test suite ran"),
    ("every test of the program", [], 0, r"\[==========\] 2 tests from 1 test suite ran"),
    ("a filter selecting none of the file's tests", [FILE, "--gtest_filter=Nenhum.*"], 1,
     r"No test written in test_tests_of_file.cpp passes the filter \"Nenhum.\*\"[\s\S]*No test case ran"),
    ("a filter selecting none of the program's tests", ["--gtest_filter=Nenhum.*"], 1, r"No test case ran"),
    ("a file the program does not hold", ["--tests-of=test_nenhum.cpp"], 1,
     r"No test of this program is written in test_nenhum.cpp"),
]


class RunnerExit(unittest.TestCase):
    def test_a_run_of_no_test_case_fails(self):
        for case, args, status, said in CASES:
            with self.subTest(case):
                done = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=60)
                output = done.stdout + done.stderr
                self.assertEqual(done.returncode, status, output)
                self.assertRegex(output, said)


if __name__ == "__main__":
    unittest.main()
