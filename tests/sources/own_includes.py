#!/usr/bin/env python3
"""Fails when a file of app/ names a namespace or class of ours (`DataBr::deIso`) whose header it does not
include, itself or through the headers it includes.

The sanitized tree compiles each library in batches of files, where an include of a neighbour in the batch
hides the missing one; `scripts/build` compiles the files one by one and stops on it.
    own_includes.py <source root>
    own_includes.py --selftest
"""
import os
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
# A namespace opened, or a class, struct or enum defined (a forward declaration ends in ";").
DECLARED = re.compile(r"^[ \t]*(?:namespace|(?:enum[ \t]+)?(?:class|struct))[ \t]+(\w+)\b[^;{(]*\{", re.M)
USED = re.compile(r"(?<![\w:.>])(\w+)::")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group()), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def strip_strings(text):
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def resolve(root, source, name):
    for base in (source.parent, root / "app", root / "app" / "modules"):
        c = base / name
        if c.exists():
            return pathlib.Path(os.path.normpath(c))
    return None


def check(root):
    root = pathlib.Path(root)
    files = sorted(p for p in (root / "app").rglob("*") if p.suffix in (".h", ".cpp"))
    code = {p: strip_comments(p.read_text(encoding="utf-8")) for p in files}
    includes = {p: [r for r in (resolve(root, p, n) for n in INCLUDE.findall(t)) if r in code]
                for p, t in code.items()}
    texts = {p: strip_strings(t) for p, t in code.items()}
    declared_in = {}
    for p, t in texts.items():
        if p.suffix == ".h":
            for name in DECLARED.findall(t):
                declared_in.setdefault(name, set()).add(p)

    def reach(start):
        seen, todo = {start}, [start]
        while todo:
            for n in includes[todo.pop()]:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    found = []
    for p, t in texts.items():
        if p.suffix != ".cpp":
            continue
        own = set(DECLARED.findall(t))
        reached = reach(p)
        for line_no, line in enumerate(t.splitlines(), 1):
            for name in USED.findall(line):
                headers = declared_in.get(name)
                if not headers or name in own or headers & reached:
                    continue
                hint = " or ".join(sorted(str(h.relative_to(root / "app")) for h in headers))
                found.append(f"{p.relative_to(root)}:{line_no}: {name}:: without including {hint}")
                own.add(name)  # once per file
    return found


def selftest():
    with tempfile.TemporaryDirectory() as d:
        app = pathlib.Path(d) / "app"
        (app / "core").mkdir(parents=True)
        (app / "m" / "core").mkdir(parents=True)
        (app / "core" / "data_br.h").write_text("#pragma once\nnamespace DataBr {\nint deIso();\n}\n")
        (app / "core" / "ponte.h").write_text('#pragma once\n#include "core/data_br.h"\n')
        (app / "core" / "fwd.h").write_text("#pragma once\nclass Adiante;\n")
        (app / "m" / "core" / "regras.h").write_text("#pragma once\nclass Regras {\npublic:\n  static int x();\n};\n")
        cases = {
            "direto.cpp": ('#include "core/data_br.h"\nint a = DataBr::deIso();\n', False),
            "por_ponte.cpp": ('#include "core/ponte.h"\nint a = DataBr::deIso();\n', False),
            "sem_include.cpp": ("int a = DataBr::deIso();\n", True),
            "so_comentario.cpp": ('// DataBr::deIso()\nconst char* s = "DataBr::x";\n', False),
            "classe.cpp": ('#include "m/core/regras.h"\nint a = Regras::x();\n', False),
            "classe_sem.cpp": ("int a = Regras::x();\n", True),
            "propria.cpp": ("namespace {\nstruct Regras {\n    static int x() { return 1; }\n};\n}\nint a = Regras::x();\n",
                            False),
            "adiante.cpp": ("int Adiante::y = 0;\n", False),
        }
        for name, (text, _) in cases.items():
            (app / "m" / name).write_text(text)
        flagged = {line.split(":")[0].split("/")[-1] for line in check(d)}
        wrong = [n for n, (_, bad) in cases.items() if (n in flagged) != bad]
        for n in wrong:
            print(f"selftest: {n} {'flagged' if n in flagged else 'missed'}")
        return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--selftest"]:
        sys.exit(selftest())
    problems = check(sys.argv[1])
    for line in problems:
        print(line)
    sys.exit(1 if problems else 0)
