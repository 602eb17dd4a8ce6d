#!/usr/bin/env python3
"""Writes docs/map.md: one row per menu entry, from the code as it stands.

  tools/docs/mapa.py            writes docs/map.md
  tools/docs/mapa.py --check    exits 1 when docs/map.md is not what the code gives

For each entry of the module catalogue (app/core/modulos.cpp): its title, its constant in app/core/modulos.h,
the page class its module registers and that class's file, and the database functions its code calls (a
function's name written as a string in the page's file or in the files of its folder that it includes, one
level of includes deep, with the schema file that defines it).
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "../.."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def constants():
    return {int(v): k for k, v in re.findall(r"inline constexpr int (k\w+) = (\d+);", read("app/core/modulos.h"))}


def catalogue():
    rows = re.findall(r'\{(\d+), "([^"]+)", "([^"]*)", "[^"]*", \{\{G::', read("app/core/modulos.cpp"))
    return [(int(i), t, k) for i, t, k in rows]


def registrations():
    """constant -> page class, from every module.cpp and the shell's pages."""
    found = {}
    files = [os.path.join("app/modules", m, "module.cpp") for m in sorted(os.listdir(os.path.join(ROOT, "app/modules")))]
    files.append("app/pages/shell_pages.cpp")
    for f in files:
        if not os.path.exists(os.path.join(ROOT, f)):
            continue
        text = read(f)
        for const, body in re.findall(r"registerPage\(modulos::(k\w+),(.*?)\);\n", text, re.S):
            m = re.search(r"new (\w+)\(", body) or re.search(r"qobject_cast<(\w+)\*>", body)
            if m:
                found[const] = (m.group(1), os.path.dirname(f))
    return found


def class_file(cls, folder):
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for n in sorted(names):
            if n.endswith(".h") and re.search(rf"\bclass (\w+ )?{cls}\b[^;]*$", read(os.path.relpath(os.path.join(dirpath, n), ROOT)), re.M):
                return os.path.relpath(os.path.join(dirpath, n), ROOT)[:-2] + ".cpp"
    return None


def functions_in_schema():
    where = {}
    sdir = os.path.join(ROOT, "supabase/schemas")
    for n in sorted(os.listdir(sdir)):
        if n.endswith(".sql"):
            for name in re.findall(r"^CREATE (?:OR REPLACE )?FUNCTION public\.(\w+)\(", read(f"supabase/schemas/{n}"), re.M):
                where.setdefault(name, n)
    return where


def own_files(cls, page, folder):
    """The files of the page's folder that define the class's methods, and what they include from it."""
    todo = [page, page[:-4] + ".h"]
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for n in sorted(names):
            rel = os.path.relpath(os.path.join(dirpath, n), ROOT)
            if n.endswith(".cpp") and re.search(rf"\b{cls}::", read(rel)):
                todo.append(rel)
    seen = []
    while todo:
        f = todo.pop()
        if f in seen or not os.path.exists(os.path.join(ROOT, f)):
            continue
        seen.append(f)
        base = os.path.dirname(f)
        for inc in re.findall(r'#include "([^"]+)"', read(f)):
            for cand in (os.path.join(base, inc), os.path.join(folder, inc), os.path.join("app/modules", inc)):
                cand = os.path.normpath(cand)
                if cand.startswith(folder + "/") and os.path.exists(os.path.join(ROOT, cand)):
                    todo.append(cand)
                    if cand.endswith(".h"):
                        todo.append(cand[:-2] + ".cpp")
                    break
    return seen


def build():
    consts = constants()
    regs = registrations()
    schema = functions_in_schema()
    out = ["# Map of the screens", "",
           "One row per menu entry: where its page lives and which database functions its code calls. "
           "Written by `tools/docs/mapa.py` from the code; `docs_map_current` (ctest) fails when it is stale.", "",
           "| menu entry | constant | folder | page | functions it calls (schema file) |",
           "|---|---|---|---|---|"]
    for index, title, _key in sorted(catalogue(), key=lambda r: r[0]):
        const = consts.get(index, "?")
        cls, folder = regs.get(const, ("", ""))
        page = class_file(cls, folder) if cls else None
        calls = []
        if page:
            text = "\n".join(read(f) for f in own_files(cls, page, folder))
            for name in sorted(schema):
                if re.search(rf'"{name}"', text):
                    calls.append(f"`{name}` ({schema[name]})")
        out.append(f"| {title} | `modulos::{const}` | `{folder}` | "
                   f"{f'`{page}` (`{cls}`)' if page else '—'} | {', '.join(calls) if calls else '—'} |")
    return "\n".join(out) + "\n"


def main():
    text = build()
    path = os.path.join(ROOT, "docs/map.md")
    if "--check" in sys.argv:
        current = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        if current != text:
            print("docs/map.md is stale: run tools/docs/mapa.py")
            return 1
        print("docs/map.md is current")
        return 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
