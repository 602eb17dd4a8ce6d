#!/usr/bin/env python3
"""The test cases each ctest test ran, read from the output of `ctest -V` (scripts/test):

    case_counts.py <ctest -V output>

Counts gtest's summary, unittest's "Ran N tests" and the Deno and supabase-js runners' "N passed". Prints a line
per ctest test and the total; exits 1 when one that counts its cases ran none, or when no test ran at all. A test
printing no count (a script checking one thing) is listed as a check."""
import re
import sys

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) ")
LINE = re.compile(r"^(\d+): (.*)$")
KINDS = [
    ("gtest", re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.")),
    ("unittest", re.compile(r"^Ran (\d+) tests? in ")),
    ("runner", re.compile(r"\b(\d+) passed\b")),
]


def counts(lines):
    """{test name: cases run or None} in the order the tests ended."""
    names = {}
    found = {}
    for line in lines:
        result = RESULT.match(line)
        if result:
            names[result.group(1)] = result.group(2)
            continue
        output = LINE.match(line)
        if not output:
            continue
        for kind, pattern in KINDS:
            m = pattern.search(output.group(2))
            if m:
                per_kind = found.setdefault(output.group(1), {})
                if kind == "runner":
                    per_kind[kind] = int(m.group(1))  # the runner's last summary
                else:
                    per_kind[kind] = per_kind.get(kind, 0) + int(m.group(1))
                # The runner that summed up last is the test's own: a script's report may quote a program's.
                per_kind["last"] = kind
                break
    ran = {}
    for number, name in names.items():
        per_kind = found.get(number, {})
        ran[name] = per_kind[per_kind["last"]] if per_kind else None
    return ran


def main(path):
    with open(path, errors="replace") as f:
        ran = counts(f.read().splitlines())
    print("test cases run, by ctest test:")
    for name in sorted(ran):
        n = ran[name]
        print(f"{'-' if n is None else n:>7}  {name}{' (a check, no cases)' if n is None else ''}")
    counted = [n for n in ran.values() if n is not None]
    print(f"test cases run: {sum(counted)}, by {len(counted)} ctest tests; {len(ran) - len(counted)} checks "
          "without cases")
    none = sorted(name for name, n in ran.items() if n == 0)
    if none:
        print("ran no test case: " + " ".join(none), file=sys.stderr)
        return 1
    if not ran:
        print("no test ran", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
