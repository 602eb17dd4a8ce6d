#!/usr/bin/env python3
"""scripts/test's count of the test cases each ctest test ran (tests/harness/case_counts.py), on output as
`ctest -V` prints it: the counts and the total, and a failure when a test that counts its cases ran none.

    test_case_counts.py <tests/harness/case_counts.py>"""
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)

RAN = """test 12
    Start 12: test_recibo_os

12: Test command: /b/test_ordens "--tests-of=test_recibo_os.cpp"
12: [==========] Running 3 tests from 1 test suite.
12: [==========] 3 tests from 1 test suite ran. (5 ms total)
12: [  PASSED  ] 3 tests.
 1/6 Test #12: test_recibo_os ...................   Passed    0.20 sec
7: Ran 4 tests in 1.2s
 2/6 Test  #7: setup_script .....................   Passed    1.30 sec
 3/6 Test  #9: co_await_lambdas .................   Passed    0.40 sec
31: ok | 6 passed | 0 failed (80ms)
 4/6 Test #31: google_address_handler ...........   Passed    2.00 sec
8: FAIL: test_a_run (__main__.RunnerExit.test_a_run) [a case]
8: [==========] 0 tests from 0 test suites ran. (0 ms total)
8: Ran 1 test in 0.5s
 5/6 Test  #8: runner_exit ......................***Failed    0.60 sec
40: [==========] 1 test from 1 test suite ran. (1 ms total)
40: [==========] 2 tests from 1 test suite ran. (1 ms total)
 6/6 Test #40: test_secure_store_bus ............   Passed    0.10 sec
"""
NONE = RAN.replace("[==========] 3 tests from 1 test suite ran.", "[==========] 0 tests from 0 test suites ran.")
# A script quoting the program it ran, then running none of its own.
QUOTED = """5: [==========] 3 tests from 1 test suite ran. (2 ms total)
5: Ran 0 tests in 0.001s
5: NO TESTS RAN
 1/1 Test  #5: quoting_script ...................***Failed    0.30 sec
"""

# (case, ctest output, exit status, lines printed)
CASES = [
    ("every test ran cases", RAN, 0,
     ["      3  test_recibo_os", "      4  setup_script", "      -  co_await_lambdas (a check, no cases)",
      "      6  google_address_handler", "      3  test_secure_store_bus",
      "      1  runner_exit", "test cases run: 17, by 5 ctest tests; 1 checks without cases"]),
    ("a test ran no case", NONE, 1, ["      0  test_recibo_os", "ran no test case: test_recibo_os"]),
    ("a script quotes a count and runs none", QUOTED, 1, ["      0  quoting_script",
                                                          "ran no test case: quoting_script"]),
    ("no test ran at all", "No tests were found!!!\n", 1, ["no test ran"]),
]


class CaseCounts(unittest.TestCase):
    def test_counts_and_fails_on_none(self):
        for case, log, status, lines in CASES:
            with self.subTest(case), tempfile.NamedTemporaryFile("w", suffix=".log") as f:
                f.write(log)
                f.flush()
                done = subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                printed = (done.stdout + done.stderr).splitlines()
                for line in lines:
                    self.assertIn(line, printed)


if __name__ == "__main__":
    unittest.main()
