#!/usr/bin/env python3
"""Fails when a lambda that captures something, or a conditional operator, is written inside a co_await statement.

GCC 12 destroys such a lambda temporary twice when it is converted (to std::function, say) for the awaited
call: a captured QString or QPointer is released once too often and the heap is corrupted later. The
lambda must be named on a line of its own and handed over by name. It does the same to the object a ?: makes
in such a statement (`x = c ? co_await a() : co_await b()`, `co_await f(c ? s : QString())`): write an if/else.
And to the members of a braced aggregate there (`co_await f({a, b})`, `S s{co_await f(), t}`): name it first.
A coroutine lambda that captures and is called where it is written (`[&]() -> QCoro::Task<void> {...}();`) is
destroyed at the end of that statement, while its body still runs after its first co_await: name it first.
    co_await_lambdas.py <source root>
"""
import pathlib
import re
import sys

LAMBDA = re.compile(r"\[([^\[\]]+)\]\s*(\([^)]*\))?\s*(mutable\s*)?(->[^{;]*)?\{")


def statement(text, start):
    """The co_await statement from start to its ';' (or the end of the enclosing block)."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return text[start:i]
        elif c == ";" and depth == 0:
            return text[start:i]
    return text[start:]


def statement_start(text, end):
    """Where the statement holding the position at end starts (after the last ';', '{' or '}')."""
    return max(text.rfind(c, 0, end) for c in ";{}") + 1


LAMBDA_INTRO = re.compile(r"\[[^\[\]]*\]\s*(\([^()]*\))?\s*(mutable\s*)?(->[^{;]*)?$")
NOT_AN_AGGREGATE = {"else", "do", "try", "const", "override", "noexcept", "mutable", "final"}


def braced_aggregate(stmt):
    """Whether the statement text braces something other than a lambda body or an empty {}."""
    i = 0
    while i < len(stmt):
        if stmt[i] != "{":
            i += 1
            continue
        close, depth = i, 0
        for close in range(i, len(stmt)):
            depth += {"{": 1, "}": -1}.get(stmt[close], 0)
            if depth == 0:
                break
        if LAMBDA_INTRO.search(stmt[:i]) is None and stmt[i + 1 : close].strip():
            return True
        i = close + 1
    return False


def braces_before(code, start):
    """Whether the statement at start is inside a braced initialiser (S s{co_await f()}) rather than a block."""
    if start == 0 or code[start - 1] != "{":
        return False
    before = code[: start - 1].rstrip()
    if LAMBDA_INTRO.search(before):
        return False
    word = re.search(r"(\w+)$", before)
    return before.endswith(("=", "(", ",")) or (word is not None and word.group(1) not in NOT_AN_AGGREGATE)


def strip_literals(text):
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', lambda m: '"' + " " * (len(m.group()) - 2) + '"', text)
    return re.sub(r"'(?:\\.|[^'\\\n])*'", lambda m: "'" + " " * (len(m.group()) - 2) + "'", text)


def strip_comments(text):
    text = re.sub(r"//[^\n]*", lambda m: " " * len(m.group()), text)
    return re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group()), text, flags=re.S)


CORO_LAMBDA = re.compile(r"\[([^\[\]]+)\]\s*\([^()]*\)\s*(mutable\s*)?->\s*QCoro::Task\b[^{;]*\{")


def called_in_place(code, body_open):
    """Whether the lambda body opening at body_open is followed by `()`: a temporary called where it stands."""
    depth = 0
    for i in range(body_open, len(code)):
        depth += {"{": 1, "}": -1}.get(code[i], 0)
        if depth == 0:
            return re.match(r"\s*\(\s*\)", code[i + 1 :]) is not None
    return False


def main(root):
    found = []
    for folder in ("app", "tests", "bench"):
        for path in sorted(pathlib.Path(root, folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            text = strip_comments(path.read_text(encoding="utf-8"))
            code = strip_literals(text)
            for lam in CORO_LAMBDA.finditer(code):
                if called_in_place(code, lam.end() - 1):
                    line = text.count("\n", 0, lam.start()) + 1
                    found.append(f"{path.relative_to(root)}:{line}: coroutine lambda [{lam.group(1)}] called in place")
            for m in re.finditer(r"\bco_await\b", text):
                whole = code[statement_start(code, m.start()) : m.start()] + statement(code, m.start())
                line = text.count("\n", 0, m.start()) + 1
                if "?" in whole:
                    found.append(f"{path.relative_to(root)}:{line}: conditional operator in a co_await statement")
                start = statement_start(code, m.start())
                if braced_aggregate(statement(code, m.start())) or braces_before(code, start):
                    found.append(f"{path.relative_to(root)}:{line}: braced initialiser in a co_await statement")
                for lam in LAMBDA.finditer(statement(text, m.start())):
                    captures = [c.strip() for c in lam.group(1).split(",")]
                    # By reference or this only: the closure has nothing to destroy.
                    if all(c == "this" or c.startswith("&") for c in captures):
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{path.relative_to(root)}:{line}: lambda [{lam.group(1)}] inside a co_await statement")
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
