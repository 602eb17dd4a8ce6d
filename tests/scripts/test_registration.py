#!/usr/bin/env python3
"""The configure's check that every test file is run (tests/harness/test_registration.cmake), on a small tree of
test folders written the ways the real ones are: a tree registered in full configures; each way of leaving a file
out stops the configure, naming the file.

    test_registration.py <cmake> <tests/harness/test_registration.cmake>"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE = sys.argv.pop(1)
MODULE = sys.argv.pop(1)

TREE = {
    "CMakeLists.txt": f"""cmake_minimum_required(VERSION 3.25)
project(arvore CXX)
enable_testing()
add_subdirectory(tests)
""",
    "tests/CMakeLists.txt": f"""include({MODULE})
set(VANTIRO_TEST_BATCH 2)
add_test(NAME fixture_start COMMAND ${{CMAKE_CURRENT_SOURCE_DIR}}/harness/fixture.sh)
vantiro_test_helpers(harness/stand_in.py)
add_subdirectory(ordens)
add_subdirectory(tenancy)
add_subdirectory(platform)
# Not configured here, as the application's folders without it: never looked at.
# add_subdirectory(skipped)
vantiro_check_test_files(${{CMAKE_CURRENT_SOURCE_DIR}})
""",
    "tests/harness/fixture.sh": "",
    "tests/harness/stand_in.py": "",
    "tests/ordens/CMakeLists.txt": """add_library(ordens_support STATIC ordens_support.cpp)
vantiro_test_program(test_ordens test_ordens_rules.cpp test_recibo_os.cpp test_ordens_look_a.cpp
                     test_ordens_look_b.cpp)
target_link_libraries(test_ordens PRIVATE ordens_support)
vantiro_file_test(test_ordens_rules test_ordens)
vantiro_file_test(test_ordens_rules test_ordens AS test_ordens_rules_outro_fuso ENVIRONMENT TZ=Asia/Tokyo)
vantiro_file_test(test_recibo_os test_ordens)
vantiro_file_test(test_ordens_look_a test_ordens AS test_ordens_look FILES test_ordens_look_b)
add_test(NAME ordens_script COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/test_ordens_script.py)
""",
    "tests/ordens/ordens_support.cpp": "",
    "tests/ordens/test_ordens_rules.cpp": "",
    "tests/ordens/test_recibo_os.cpp": "",
    "tests/ordens/test_ordens_look_a.cpp": "",
    "tests/ordens/test_ordens_look_b.cpp": "",
    "tests/ordens/test_ordens_script.py": "",
    "tests/tenancy/CMakeLists.txt": """set(files test_tenancy_rest test_tenancy_matrix)
list(TRANSFORM files APPEND .cpp OUTPUT_VARIABLE sources)
vantiro_test_program(test_tenancy ${sources})
foreach(t ${files})
    vantiro_file_test(${t} test_tenancy BACKEND)
endforeach()
""",
    "tests/tenancy/test_tenancy_rest.cpp": "",
    "tests/tenancy/test_tenancy_matrix.cpp": "",
    "tests/platform/CMakeLists.txt": """foreach(t test_preferences test_clock)
    add_executable(${t} ${t}.cpp)
    add_test(NAME ${t} COMMAND ${t})
endforeach()
add_executable(platform_harness platform_harness.cpp)
""",
    "tests/platform/test_preferences.cpp": "",
    "tests/platform/test_clock.cpp": "",
    "tests/platform/platform_harness.cpp": "",
    "tests/skipped/CMakeLists.txt": "",
    "tests/skipped/test_skipped.cpp": "",
}


def replaced(path, old, new):
    assert old in TREE[path], (path, old)
    return {path: TREE[path].replace(old, new)}


# (case, files changed or added, None when removed, the fault the configure names or None when it passes)
CASES = [
    ("registered in full", {}, None),
    ("one more file, registered as usual",
     {**replaced("tests/ordens/CMakeLists.txt", "test_ordens_look_b.cpp)",
                 "test_ordens_look_b.cpp test_ordens_novo.cpp)\nvantiro_file_test(test_ordens_novo test_ordens)"),
      "tests/ordens/test_ordens_novo.cpp": ""}, None),
    ("a file's registration removed",
     replaced("tests/ordens/CMakeLists.txt", "vantiro_file_test(test_recibo_os test_ordens)\n", ""),
     "tests/ordens/test_recibo_os.cpp: built into test_ordens, but no ctest test runs it: register it in "
     "tests/ordens/CMakeLists.txt with vantiro_file_test(test_recibo_os test_ordens)"),
    ("a file of a test of several files left out",
     replaced("tests/ordens/CMakeLists.txt", " FILES test_ordens_look_b", ""),
     "tests/ordens/test_ordens_look_b.cpp: built into test_ordens, but no ctest test runs it"),
    ("a new file in no program", {"tests/ordens/test_ordens_novo.cpp": ""},
     "tests/ordens/test_ordens_novo.cpp: neither built nor run"),
    ("a registration in a loop dropped", replaced("tests/tenancy/CMakeLists.txt", "foreach(t ${files})",
                                                  "list(POP_BACK files)\nforeach(t ${files})"),
     "tests/tenancy/test_tenancy_matrix.cpp: built into test_tenancy, but no ctest test runs it"),
    ("a program of its own never run",
     replaced("tests/platform/CMakeLists.txt", "    add_test(NAME ${t} COMMAND ${t})\n", ""),
     "tests/platform/test_preferences.cpp: built into test_preferences, but no ctest test runs it: register it in "
     "tests/platform/CMakeLists.txt with add_test(NAME test_preferences COMMAND test_preferences)"),
    ("a script's test commented out",
     replaced("tests/ordens/CMakeLists.txt", "add_test(NAME ordens_script", "# add_test(NAME ordens_script"),
     "tests/ordens/test_ordens_script.py: no test runs it and nothing builds it"),
    ("a helper script no longer named",
     replaced("tests/CMakeLists.txt", "vantiro_test_helpers(harness/stand_in.py)\n", ""),
     "tests/harness/stand_in.py: no test runs it and nothing builds it"),
    ("a registration of a file the program lacks",
     replaced("tests/ordens/CMakeLists.txt", "vantiro_file_test(test_recibo_os test_ordens)",
              "vantiro_file_test(test_recibo_os test_ordens)\nvantiro_file_test(test_recibos test_ordens)"),
     "test_recibos.cpp is not one of test_ordens's files"),
]


class RegistrationCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.source = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def configure(self, changes):
        shutil.rmtree(self.source, ignore_errors=True)
        for path, text in {**TREE, **changes}.items():
            full = os.path.join(self.source, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        # The build folder is kept from case to case: the compiler is looked at once.
        return subprocess.run([CMAKE, "-S", self.source, "-B", self.build], capture_output=True, text=True,
                              timeout=120)

    def test_a_file_left_out_stops_the_configure(self):
        for case, changes, fault in CASES:
            with self.subTest(case):
                done = self.configure(changes)
                output = done.stdout + done.stderr
                if fault is None:
                    self.assertEqual(done.returncode, 0, output)
                    self.assertNotIn("left out", output)
                else:
                    self.assertNotEqual(done.returncode, 0, output)
                    self.assertIn(fault, " ".join(output.split()))
                    self.assertNotIn("test_skipped.cpp", output)


if __name__ == "__main__":
    unittest.main()
