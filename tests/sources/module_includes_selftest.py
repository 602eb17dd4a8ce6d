#!/usr/bin/env python3
"""Plants includes and file names in a small tree and checks what module_includes.py says of each."""
import contextlib
import io
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import module_includes  # noqa: E402

# The tree every case starts from: two modules, each with a core, and app/core.
BASE = {
    "app/core/numero_br.h": "",
    "app/core/leituras.h": "",
    "app/modules/agenda/agenda_page.h": "",
    "app/modules/agenda/core/agenda_regras.h": "namespace AgendaRegras {}",
    "app/modules/agenda/core/leituras.h": "",
    "app/modules/ordens/ordens_page.h": "",
    "app/modules/ordens/core/ordens_regras.h": "namespace OrdensRegras {}",
    "tests/modules/agenda/test_agenda_rules.cpp": "",
}

# (file, its text, what the check must say of it; None when it must say nothing).
CASES = [
    ("app/modules/agenda/a.cpp", '#include "agenda/core/agenda_regras.h"\n#include "core/numero_br.h"', None),
    ("app/modules/agenda/a.cpp", '#include "agenda_page.h"\n#include <QString>', None),
    ("app/modules/agenda/core/a.cpp", '#include "agenda_regras.h"\n#include "core/numero_br.h"', None),
    ("app/modules/agenda/a.cpp", '// #include "ordens/ordens_page.h"\n/* #include "core/agenda_regras.h" */', None),
    ("app/modules/agenda/a.cpp", '#include "ordens/ordens_page.h"', "a.cpp:1: includes module ordens's"),
    ("app/modules/agenda/a.cpp", '\n#include <ordens/core/ordens_regras.h>', "a.cpp:2: includes module ordens's"),
    ("app/modules/agenda/a.cpp", '#include "../ordens/ordens_page.h"', "includes module ordens's"),
    ("app/modules/agenda/core/a.h", '#include "../../ordens/gone.h"', "includes module ordens's"),
    ("tests/modules/agenda/t.cpp", '#include "ordens/ordens_page.h"', None),
    ("tests/modules/agenda/t.cpp", '#include "ordens/core/ordens_regras.h"', "t.cpp:1: includes module ordens's"),
    ("tests/modules/agenda/t.cpp", '#include "../ordens/fixture.h"', "includes module ordens's"),
    ("app/modules/agenda/a.cpp", '#include "core/agenda_regras.h"', 'write "agenda/core/agenda_regras.h"'),
    ("app/modules/agenda/a.cpp", '#  include "core/leituras.h"', 'write "agenda/core/leituras.h"'),
    ("tests/modules/agenda/t.cpp", '#include "core/agenda_regras.h"', 'write "agenda/core/agenda_regras.h"'),
    ("app/modules/agenda/core/compras_regras.h", "", None),
    ("app/modules/agenda/agenda_regras.cpp", "", "a rules file lives in agenda/core/"),
    ("tests/modules/agenda/test_agenda_regras.cpp", "", "named test_*_rules.cpp"),
]


def run(tree):
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in tree.items():
            path = pathlib.Path(tmp, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = module_includes.main(tmp)
        return code, out.getvalue()


def main():
    failures = []
    code, out = run(BASE)
    if code or out:
        failures.append(f"the clean tree is reported:\n{out}")
    for name, text, expected in CASES:
        code, out = run({**BASE, name: text})
        if expected is None and (code or out):
            failures.append(f"{name} {text!r}: reported\n{out}")
        elif expected is not None and (not code or expected not in out or len(out.splitlines()) != 1):
            failures.append(f"{name} {text!r}: expected one finding with {expected!r}, got\n{out}")
    # The main rules file: missing beside a second subject's, or with another namespace.
    for changed, expected in [
        ({"app/modules/ordens/core/ordens_regras.h": None, "app/modules/ordens/core/os_regras.h": ""},
         "os_regras.h:1: the module's rules file is ordens/core/ordens_regras.h"),
        ({"app/modules/ordens/core/ordens_regras.h": "namespace Ordens {}"}, "the rules' namespace is OrdensRegras"),
    ]:
        tree = {k: v for k, v in {**BASE, **changed}.items() if v is not None}
        code, out = run(tree)
        if not code or expected not in out or len(out.splitlines()) != 1:
            failures.append(f"{changed}: expected {expected!r}, got\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
