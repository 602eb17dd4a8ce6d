#!/usr/bin/env python3
"""Fails when a module's files are spelled in a way that hides where they come from.

A module (app/modules/<m>, its tests in tests/modules/<m>) stands on app/ and never on another module, so:
- it includes no other module's files, by name ("ordens/x.h") or by a relative path ("../ordens/x.h"); its tests
  may drive another module's screens by name, as the shell joins them (an appointment opening its order), but
  never reach into another module's core;
- it includes its own core as "<m>/core/x.h": "core/x.h" reads as app/core/x.h (which a module includes that
  way), and from a module's folder the compiler takes the module's own core first;
- its main rules file is <m>/core/<m>_regras.h, namespace <M>Regras; a second subject's rules (estoque's
  purchases) keep their subject's name beside it; its tests are test_<m>_{rules,backend,page}.cpp.
    module_includes.py <source root>
"""
import os
import pathlib
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.M)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group()), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def owner(path, root):
    """The module whose folder holds path (in app/modules or tests/modules), or None."""
    rel = pathlib.PurePath(os.path.relpath(path, root)).parts
    if len(rel) > 3 and rel[0] in ("app", "tests") and rel[1] == "modules":
        return rel[2]
    return None


def resolve(root, source, quoted, name):
    """Where the include lands: the including file's folder first (quoted only), then app/, then app/modules."""
    candidates = [source.parent / name] if quoted else []
    candidates += [root / "app" / name, root / "app" / "modules" / name]
    for c in candidates:
        if c.exists():
            return pathlib.Path(os.path.normpath(c))
    # A relative path that leaves the folder still says where it points, even to a file gone since.
    if quoted and ".." in pathlib.PurePath(name).parts:
        return pathlib.Path(os.path.normpath(source.parent / name))
    return None


def check_includes(root, modules, module, source, found):
    text = strip_comments(source.read_text(encoding="utf-8"))
    where = source.relative_to(root)
    in_tests = where.parts[0] == "tests"
    for m in INCLUDE.finditer(text):
        quoted, name = m.group(1) == '"', m.group(2).strip()
        line = text.count("\n", 0, m.start()) + 1
        first = pathlib.PurePath(name).parts[0]
        target = resolve(root, source, quoted, name)
        other = owner(target, root) if target else None
        if first in modules and first != module:
            other = first
        if other and other != module and not (in_tests and quoted and ".." not in name and "/core/" not in name):
            found.append(f'{where}:{line}: includes module {other}\'s "{name}"')
        elif first == "core" and (root / "app" / "modules" / module / name).exists():
            found.append(f'{where}:{line}: "{name}" names {module}\'s own core: write "{module}/{name}"')


def check_rules_files(root, module, found):
    folder = root / "app" / "modules" / module
    rules = sorted(p for p in folder.rglob("*_regras.*") if p.suffix in (".h", ".cpp"))
    main = folder / "core" / f"{module}_regras.h"
    for p in rules:
        if p.parent != folder / "core":
            found.append(f"{p.relative_to(root)}:1: a rules file lives in {module}/core/")
    if any(p.suffix == ".h" for p in rules) and not main.exists():
        names = ", ".join(p.name for p in rules if p.suffix == ".h")
        found.append(f"app/modules/{module}/core/{names}:1: the module's rules file is {module}/core/{module}_regras.h")
    if main.exists():
        namespace = module[0].upper() + module[1:] + "Regras"
        if not re.search(rf"\bnamespace\s+{namespace}\b", main.read_text(encoding="utf-8")):
            found.append(f"{main.relative_to(root)}:1: the rules' namespace is {namespace}")
    tests = root / "tests" / "modules" / module
    if tests.is_dir():
        for p in sorted(tests.glob("test_*_regras.cpp")):
            found.append(f"{p.relative_to(root)}:1: a rules test is named test_*_rules.cpp")


def main(root):
    root = pathlib.Path(root).resolve()
    modules = {p.name for p in (root / "app" / "modules").iterdir() if p.is_dir()}
    found = []
    for module in sorted(modules):
        for base in (root / "app" / "modules" / module, root / "tests" / "modules" / module):
            for source in sorted(base.rglob("*")):
                if source.suffix in (".cpp", ".h"):
                    check_includes(root, modules, module, source, found)
        check_rules_files(root, module, found)
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
