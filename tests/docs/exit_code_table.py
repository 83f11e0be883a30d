#!/usr/bin/env python3
"""Every exit code a program can end with is in the manual's table.

The programs end through an `int` thrown anywhere and caught at the top, a
call that ends the process with a code (`exit`, `_exit`, `_Exit`,
`quick_exit`, `parallel::abort`, `MPI_Abort`), or the code `main` returns. This script
reads the sources, follows each such code back to where its value is written
(a literal, a named constant, a parameter filled at its call sites, a local or
member variable and the values assigned to it, a function's returns, the
fields of the fault records carried out of parallel loops) and collects every
code. It fails naming each code the table of docs/troubleshooting.md lacks,
each code the table holds twice or holds but no program uses, and each place
whose code it cannot follow: a code it cannot see must not pass unnoticed.

    exit_code_table.py [--source DIR] [--list]

--list prints each code found with the places that throw it and where its
value is written.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

KEYWORDS = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert",
    "throw", "new", "delete", "case", "do", "else", "noexcept", "requires", "typeid", "co_return",
    "static_cast", "const_cast", "reinterpret_cast", "dynamic_cast", "operator",
}

# Thrown objects that are not exit codes: each is caught inside the program
# and turned into a code thrown from its handler, or reaches main's handler
# for anything but an int (the code main ends with there is read like every
# other). Their throw sites are therefore no codes of their own.
NON_CODE_TYPES = {
    "CellFault", "CheckFailed", "BlockValueError", "GifFormatError", "InvalidId", "Error", "ExpressionParser::Error",
    "std::runtime_error", "std::out_of_range", "std::invalid_argument", "std::bad_alloc", "std::logic_error",
}

# A code read from a record (`fault.code`, `failures.notOpenedCode`) is
# followed through the record's type: the code fields of every object of it
# the sources make. The first-error slots that carry a fault out of a
# parallel loop hold their record by a template argument, which the script
# does not read: each such slot is named here with the record or the call
# that gives its code (and the argument that holds it).
CARRIERS = {
    # A soil column's or a land cell's fault, recorded in the loop and
    # rethrown by the thread that called it.
    "fault.First.code": [("CellFault", None, "type")],
    # A first-error slot of ints: the code recorded with Record(row, code).
    "dumpStop.First": [("dumpStop.Record", 1, "call")],
}

# Values that are read from the user, not written in the sources. A run
# returns the action chosen in the Ctrl-C menu or commanded by a coupled
# partner; every step carries that action out before it computes (0 goes on,
# 1 ends the run with the step and leaves 99, 2 ends the program with 98, 3
# flushes and goes on, any other digit is taken as 0), so a run that returns
# ends with 0 or, stopped with saving, 99.
READ_FROM_USER = {
    "pendingAction": {0, 99},
}


# The calls that end a program with a code, with the place of the code among
# their arguments. An `abort()` without one (a fault of the program itself,
# ended by its signal) carries no code and is not followed.
ENDINGS = {"exit": 0, "_exit": 0, "_Exit": 0, "quick_exit": 0, "abort": 0, "MPI_Abort": 1}

# Words before a call that still make it a call (the rest make it a declaration).
STATEMENT_WORDS = {"return", "else", "do", "case"}


def ends_the_program(toks, k):
    """Whether the name at k is a call of the library's or the process layer's
    ending (plain, `::exit`, `std::`, `parallel::`), not a member of that name,
    another class's function or a declaration."""
    before = toks[k - 1]
    if before[0] in (".", "->"):
        return False
    if before[0] == "::":
        qualifier = toks[k - 2]
        return qualifier[0] in ("std", "parallel") or qualifier[1] != "id"
    return before[1] != "id" or before[0] in STATEMENT_WORDS


class Unresolved(Exception):
    pass


def strip_source(text):
    """Blanks comments, string and character literals, keeping every offset."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            d = text.index("(", i)
            delim = text[i + 2:d]
            j = text.index(")" + delim + '"', d) + len(delim) + 2
            for k in range(i + 1, j):
                if out[k] != "\n":
                    out[k] = " "
            out[i] = '"'
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and text[i - 1] not in "uUL":
                # A digit separator (1'000).
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, j):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    stripped = "".join(out)
    # Preprocessor lines (with their continuations) hold no code to follow.
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), stripped,
                  flags=re.M)


TOKEN = re.compile(r"\s*(?:(?P<num>0[xX][0-9a-fA-F']+|\d[\d']*(?:\.\d*)?(?:[eE][+-]?\d+)?[uUlLfF]*)"
                   r"|(?P<id>[A-Za-z_]\w*)|(?P<op>::|->|\.\.\.|<<=|>>=|[-+*/%&|^=!<>]=|&&|\|\||<<|>>|\+\+|--|\S))")


def tokenize(text):
    tokens = []
    pos = 0
    line = 1
    while True:
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            break
        start = m.start(m.lastgroup)
        line += text.count("\n", pos, start)
        tokens.append((m.group(m.lastgroup), m.lastgroup, line))
        line += text.count("\n", start, m.end())
        pos = m.end()
    return tokens


def matching(tokens, i):
    """Index of the bracket closing the one at i."""
    opening = tokens[i][0]
    closing = {"(": ")", "{": "}", "[": "]", "<": ">"}[opening]
    depth = 0
    for j in range(i, len(tokens)):
        t = tokens[j][0]
        if t == opening:
            depth += 1
        elif t == closing:
            depth -= 1
            if depth == 0:
                return j
    raise ValueError("unbalanced " + opening)


def split_top(tokens, sep=","):
    """Splits a token list at separators outside brackets."""
    parts, current, depth = [], [], 0
    for tok in tokens:
        t = tok[0]
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        if t == sep and depth == 0:
            parts.append(current)
            current = []
        else:
            current.append(tok)
    if current or parts:
        parts.append(current)
    return parts


def expression_end(toks, start, last):
    """The index of the token that ends the expression from start: a `;` or
    `,` outside brackets, or the bracket that closes one opened before."""
    depth = 0
    k = start
    while k < last:
        t = toks[k][0]
        if t in "([{":
            depth += 1
        elif t in ")]}":
            if depth == 0:
                return k
            depth -= 1
        elif t in (";", ",") and depth == 0:
            return k
        k += 1
    return k


class Function:
    def __init__(self, unit, name, qualified, params, body, return_type):
        self.unit = unit
        self.name = name
        self.qualified = qualified
        self.params = params  # list of (type text, name, has a default)
        self.body = body  # (first, last) token indexes of the braces
        self.return_type = return_type

    def where(self):
        return f"{self.unit.path}:{self.unit.tokens[self.body[0]][2]} ({self.qualified})"


class Unit:
    def __init__(self, root, path):
        self.path = path
        with open(os.path.join(root, path), encoding="utf-8") as f:
            raw = f.read()
        self.includes = re.findall(r'^\s*#\s*include\s+"([^"]+)"', raw, flags=re.M)
        self.tokens = tokenize(strip_source(raw))
        self.functions = []
        self.constants = {}
        self.find_functions()
        self.find_constants()

    def find_functions(self):
        toks = self.tokens
        n = len(toks)
        i = 0
        while i < n:
            t, kind, _ = toks[i]
            if t == "(" and i > 0:
                prev = toks[i - 1]
                lam = prev[0] == "]"
                named = prev[1] == "id" and prev[0] not in KEYWORDS
                if lam or named:
                    try:
                        close = matching(toks, i)
                    except ValueError:
                        i += 1
                        continue
                    j = close + 1
                    while j < n and toks[j][0] in ("const", "noexcept", "override", "final", "mutable", "volatile",
                                                   "&", "&&"):
                        j += 1
                    if j < n and toks[j][0] == "->":
                        j += 1
                        while j < n and toks[j][0] not in ("{", ";", "="):
                            j += 1
                    if j < n and toks[j][0] == ":" and named:
                        # A constructor's initialiser list.
                        j += 1
                        while j < n:
                            while j < n and (toks[j][1] == "id" or toks[j][0] in ("::", "<", ">", ",")):
                                j += 1
                            if j < n and toks[j][0] in ("(", "{"):
                                after = matching(toks, j) + 1
                                if toks[j][0] == "{" and toks[j - 1][0] in (")", "}"):
                                    break
                                j = after
                                if j < n and toks[j][0] == ",":
                                    j += 1
                                    continue
                                break
                            break
                    if j < n and toks[j][0] == "{":
                        body = (j, matching(toks, j))
                        params = []
                        for part in split_top(toks[i + 1:close]):
                            words = [p for p in part]
                            eq = next((k for k, p in enumerate(words) if p[0] == "="), len(words))
                            decl = words[:eq]
                            while decl and decl[-1][0] == "]":
                                decl = decl[:decl.index(next(p for p in reversed(decl) if p[0] == "["))]
                            names = [p for p in decl if p[1] == "id"]
                            has_default = eq < len(words)
                            if names and len(decl) > 1:
                                params.append((" ".join(p[0] for p in decl[:-1]), names[-1][0], has_default))
                            elif decl:
                                params.append((" ".join(p[0] for p in decl), "", has_default))
                        if lam:
                            name, qualified, rtype = self.lambda_name(i), "lambda", ""
                        else:
                            k = i - 1
                            qual = [toks[k][0]]
                            while k >= 2 and toks[k - 1][0] == "::" and toks[k - 2][1] == "id":
                                qual.insert(0, toks[k - 2][0])
                                k -= 2
                            if k >= 1 and toks[k - 1][0] == "~":
                                qual[-1] = "~" + qual[-1]
                                k -= 1
                            name, qualified = qual[-1], "::".join(qual)
                            rtype = self.return_type_before(k)
                        self.functions.append(Function(self, name, qualified, params, body, rtype))
                        # Bodies nest (lambdas): go on inside.
                        i = j + 1
                        continue
            i += 1

    def lambda_name(self, paren):
        toks = self.tokens
        k = paren - 1
        depth = 0
        while k >= 0:
            if toks[k][0] == "]":
                depth += 1
            elif toks[k][0] == "[":
                depth -= 1
                if depth == 0:
                    break
            k -= 1
        if k >= 2 and toks[k - 1][0] == "=" and toks[k - 2][1] == "id":
            return toks[k - 2][0]
        return ""

    def return_type_before(self, k):
        toks = self.tokens
        words = []
        j = k - 1
        while j >= 0 and toks[j][0] not in (";", "{", "}", ")", ":", "public", "private", "protected") or (
                j >= 0 and toks[j][0] == ":" and toks[j - 1][0] != ")"):
            if toks[j][0] == ":" and toks[j + 1][0] != ":" and toks[j - 1][0] != ":":
                break
            words.insert(0, toks[j][0])
            j -= 1
        return " ".join(w for w in words if w not in ("static", "inline", "virtual", "constexpr", "[", "]",
                                                       "noreturn", "nodiscard", "explicit", "friend"))

    def find_constants(self):
        toks = self.tokens
        for i in range(1, len(toks) - 2):
            if toks[i][1] == "id" and toks[i + 1][0] in ("=", "{") and toks[i - 1][0] in (
                    "int", "long", "short", "unsigned", "auto", "int32_t", "int64_t", "size_t", ","):
                # `constexpr int kName = ...;` at any scope, also in a list.
                j = i - 1
                while j >= 0 and toks[j][0] not in (";", "{", "}", "(", ")"):
                    j -= 1
                words = [w[0] for w in toks[j + 1:i]]
                if "const" not in words and "constexpr" not in words:
                    continue
                expr = toks[i + 2:expression_end(toks, i + 2, len(toks))]
                self.constants.setdefault(toks[i][0], []).append(expr)
            elif toks[i][0] == "enum":
                j = i + 1
                while j < len(toks) and toks[j][0] not in ("{", ";"):
                    j += 1
                if j >= len(toks) or toks[j][0] != "{":
                    continue
                close = matching(toks, j)
                value = -1
                for part in split_top(toks[j + 1:close]):
                    if not part:
                        continue
                    name = part[0][0]
                    if len(part) > 2 and part[1][0] == "=":
                        try:
                            value = literal_value(part[2:])
                        except Unresolved:
                            value = None
                    else:
                        value = None if value is None else value + 1
                    if value is not None:
                        self.constants.setdefault(name, []).append([(str(value), "num", 0)])


def literal_value(expr):
    text = "".join(t[0] for t in expr)
    m = re.fullmatch(r"\(?(-?)(0[xX][0-9a-fA-F']+|\d[\d']*)[uUlL]*\)?", text)
    if not m:
        raise Unresolved(text)
    return int(m.group(1) + m.group(2).replace("'", ""), 0)


class Analysis:
    def __init__(self, root):
        self.root = root
        self.units = {}
        for folder, _, files in os.walk(os.path.join(root, "src")):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.relpath(os.path.join(folder, name), root)
                    self.units[path] = Unit(root, path)
        self.functions = defaultdict(list)
        for unit in self.units.values():
            for fn in unit.functions:
                self.functions[fn.name].append(fn)
        self.codes = defaultdict(set)  # code -> places
        self.failures = []
        self.origins = defaultdict(set)  # code -> where its value is written
        self.memo = {}

    # --- scopes -------------------------------------------------------------

    def memoised(self, key, compute):
        """compute() once per key; a key met again while it is computed (a
        cycle of calls) adds nothing."""
        if key not in self.memo:
            self.memo[key] = set()
            self.memo[key] = compute()
        return self.memo[key]

    def function_at(self, unit, index):
        """The innermost function whose body holds the token."""
        best = None
        for fn in unit.functions:
            if fn.body[0] <= index <= fn.body[1] and (best is None or fn.body[0] > best.body[0]):
                best = fn
        return best

    def visible_units(self, unit):
        seen, todo = [], [unit.path]
        while todo:
            path = todo.pop(0)
            if path in seen or path not in self.units:
                continue
            seen.append(path)
            for inc in self.units[path].includes:
                todo.append(os.path.join("src", inc))
        # A source file sees its own header too.
        header = unit.path[:-4] + ".h" if unit.path.endswith(".cpp") else None
        if header and header in self.units and header not in seen:
            seen.insert(1, header)
        return [self.units[p] for p in seen]

    def constant(self, unit, name, trail):
        for u in self.visible_units(unit):
            if name in u.constants:
                values = set()
                for expr in u.constants[name]:
                    values |= self.resolve(u, expr, None, trail + [f"{name} in {u.path}"])
                return values
        defs = [(u, expr) for u in self.units.values() for expr in u.constants.get(name, [])]
        if not defs:
            return None
        values = set()
        for u, expr in defs:
            values |= self.resolve(u, expr, None, trail + [f"{name} in {u.path}"])
        if len(values) > 1:
            raise Unresolved(f"{name} is defined with several values ({sorted(values)}) and none is in view")
        return values

    # --- expressions --------------------------------------------------------

    def resolve(self, unit, expr, fn, trail):
        expr = list(expr)
        while expr and expr[0][0] == "(" and matching(expr, 0) == len(expr) - 1:
            expr = expr[1:-1]
        if not expr:
            raise Unresolved("an empty expression")
        text = " ".join(t[0] for t in expr)
        if len(trail) > 40:
            raise Unresolved("the code passes through too many places: " + " <- ".join(trail[-5:]))
        # cond ? a : b
        depth = 0
        for k, tok in enumerate(expr):
            if tok[0] in "([{":
                depth += 1
            elif tok[0] in ")]}":
                depth -= 1
            elif tok[0] == "?" and depth == 0:
                d2, colon = 0, None
                for m in range(k + 1, len(expr)):
                    if expr[m][0] in "([{":
                        d2 += 1
                    elif expr[m][0] in ")]}":
                        d2 -= 1
                    elif expr[m][0] == "?" and d2 == 0:
                        d2 += 100
                    elif expr[m][0] == ":" and d2 >= 100:
                        d2 -= 100
                    elif expr[m][0] == ":" and d2 == 0:
                        colon = m
                        break
                return self.resolve(unit, expr[k + 1:colon], fn, trail) | self.resolve(unit, expr[colon + 1:], fn,
                                                                                       trail)
        try:
            value = literal_value(expr)
            self.origins[value].add(trail[-1] if unit is None or fn is None else
                                    f"{unit.path}:{expr[0][2]}")
            return {value}
        except Unresolved:
            pass
        if expr[0][0] in ("static_cast", "int") and len(expr) > 2:
            k = 1 if expr[0][0] == "int" else matching(expr, 1) + 1
            if expr[k][0] == "(" and matching(expr, k) == len(expr) - 1:
                return self.resolve(unit, expr[k + 1:-1], fn, trail)
        # A qualified or plain name.
        if all(t[1] == "id" or t[0] == "::" for t in expr):
            name = expr[-1][0]
            return self.name(unit, name, fn, trail, qualified="".join(t[0] for t in expr))
        # A code field read from a record: the codes its type is made with.
        m = re.fullmatch(r"(\w+)(?:\.|->)(\w+)", "".join(t[0] for t in expr))
        if m and fn is not None:
            tname = self.declared_type(fn, m.group(1))
            if tname and self.struct_definitions(tname):
                return self.type_codes(tname, unit, trail)
        # A first-error slot: its registered record.
        key = self.carrier_key(expr)
        if key:
            return self.carrier(key, unit, trail)
        # A call: the values its function returns.
        if expr[0][1] == "id" and expr[-1][0] == ")":
            k = 0
            while k + 2 < len(expr) and expr[k + 1][0] in ("::", ".", "->"):
                k += 2
            if expr[k + 1][0] == "(" and matching(expr, k + 1) == len(expr) - 1:
                return self.returns(expr[k][0], trail + [text])
        raise Unresolved(f"the expression `{text}`")

    def carrier_key(self, expr):
        key = re.sub(r"\(\)|->", "", "".join(t[0] for t in expr).replace("->", "."))
        return key if key in CARRIERS else None

    def declared_type(self, fn, name):
        """The record type a parameter or local variable of the function is
        declared with (`const Fault& f`, `Fault f{...}`), or None."""
        for ptype, pname, _ in fn.params:
            if pname == name:
                words = [w for w in ptype.split() if re.fullmatch(r"[A-Za-z_]\w*", w) and w not in ("const", "struct")]
                return words[-1] if words else None
        toks = fn.unit.tokens
        for k in range(fn.body[0] + 1, fn.body[1]):
            if toks[k][0] != name or toks[k + 1][0] not in (";", "=", "{", "(", ","):
                continue
            j = k - 1
            while toks[j][0] in ("&", "*", "const"):
                j -= 1
            if toks[j][1] == "id" and toks[j][0] not in KEYWORDS and toks[j - 1][0] not in (".", "->"):
                return toks[j][0]
        return None

    def name(self, unit, name, fn, trail, qualified):
        # A parameter: the arguments at the function's call sites.
        if fn is not None and "::" not in qualified:
            for index, (ptype, pname, _) in enumerate(fn.params):
                if pname == name:
                    return self.arguments(fn, index, trail + [f"parameter {name} of {fn.qualified}"])
            local = self.local_values(fn, name, trail)
            if local is not None:
                return local
            if fn.qualified == "lambda" or fn.name == "":
                outer = self.function_at(fn.unit, fn.body[0] - 1)
                if outer is not None and outer is not fn:
                    return self.name(unit, name, outer, trail, qualified)
        value = self.constant(unit, name, trail)
        if value is not None:
            return value
        if name in READ_FROM_USER:
            return set(READ_FROM_USER[name])
        members = self.member_values(name, trail)
        if members is not None:
            return members
        raise Unresolved(f"the name `{qualified}`")

    def local_values(self, fn, name, trail):
        """The values a local variable of the function is given, or None."""
        unit, toks = fn.unit, fn.unit.tokens
        first, last = fn.body
        declared = False
        values = set()
        sources = []
        for k in range(first + 1, last):
            if toks[k][0] != name or toks[k][1] != "id":
                continue
            prev = toks[k - 1][0]
            nxt = toks[k + 1][0] if k + 1 <= last else ""
            if prev in ("int", "auto", "long") or (prev in ("&",) and toks[k - 2][0] == "int"):
                declared = True
                if prev == "&":
                    raise Unresolved(f"the reference `{name}` in {fn.where()}")
                if toks[k - 2][0] == "(" and toks[k - 3][0] == "catch":
                    # A caught code: one thrown elsewhere, and counted there.
                    sources.append("caught")
                    continue
                if nxt in ("=", "{", "("):
                    end = expression_end(toks, k + 2, last)
                    expr = toks[k + 2:end]
                    if nxt in ("{", "(") and expr and expr[-1][0] in ("}", ")"):
                        expr = expr[:-1]
                    sources.append((expr, k))
            elif nxt == "=" and prev not in (".", "->"):
                end = expression_end(toks, k + 2, last)
                sources.append((toks[k + 2:end], k))
            elif nxt in ("+=", "-=", "|=", "++", "--") or prev in ("++", "--"):
                raise Unresolved(f"`{name}` is changed arithmetically in {fn.where()}")
            elif prev in (",", "(") and nxt in (",", ")"):
                # Handed to a call: by reference it may be set there.
                self.out_argument(fn, k, name, trail, values)
            elif prev == "&" and toks[k - 2][0] in (",", "(", "{", "="):
                self.out_argument(fn, k, name, trail, values, pointer=True)
        if not declared:
            return None
        for source in sources:
            if source == "caught":
                continue
            expr, k = source
            values |= self.resolve(unit, expr, fn, trail + [f"{name} at {unit.path}:{toks[k][2]}"])
        return values

    def call_at(self, toks, k):
        """The function called with the argument at token k: (name, index) or None."""
        depth, j, index = 0, k, 0
        while j > 0:
            t = toks[j][0]
            if t in ")]}":
                depth += 1
            elif t in "([{":
                if depth == 0:
                    break
                depth -= 1
            elif t == "," and depth == 0:
                index += 1
            elif t == ";" and depth == 0:
                return None
            j -= 1
        if toks[j][0] not in ("(", "{") or toks[j - 1][1] != "id":
            return None
        return toks[j - 1][0], index, toks[j][0]

    def out_argument(self, fn, k, name, trail, values, pointer=False):
        call = self.call_at(fn.unit.tokens, k)
        if call is None:
            if pointer:
                raise Unresolved(f"the address of `{name}` is taken in {fn.where()}")
            return
        callee, index, _ = call
        targets = self.functions.get(callee, [])
        if pointer and not any(index < len(t.params) and "*" in t.params[index][0] for t in targets):
            # Its address goes where the sources do not follow it (a scan of
            # a file): the code would be read, not written.
            raise Unresolved(f"the address of `{name}` is handed to {callee} in {fn.where()}")
        for target in targets:
            if index >= len(target.params):
                continue
            ptype, pname, _ = target.params[index]
            by_ref = ("&" in ptype and "const" not in ptype.split()) or (pointer and "*" in ptype)
            if not by_ref or not pname:
                continue
            if not re.search(r"\bint\b", ptype):
                continue
            values |= self.assigned_in(target, pname, trail + [f"{name} set by {target.qualified}"])

    def assigned_in(self, fn, name, trail):
        """The values a function assigns to its reference or pointer parameter."""
        return self.memoised(("assigned", id(fn), name), lambda: self.assigned_values(fn, name, trail))

    def assigned_values(self, fn, name, trail):
        toks = fn.unit.tokens
        values = set()
        first, last = fn.body
        for k in range(first + 1, last):
            if toks[k][0] == name and toks[k + 1][0] == "=" and toks[k - 1][0] not in (".", "->"):
                end = expression_end(toks, k + 2, last)
                values |= self.resolve(fn.unit, toks[k + 2:end], fn, trail)
            elif toks[k][0] == "*" and toks[k + 1][0] == name and toks[k + 2][0] == "=" and toks[k - 1][0] in (
                    ";", "{", "}", ")"):
                end = expression_end(toks, k + 3, last)
                values |= self.resolve(fn.unit, toks[k + 3:end], fn, trail)
            elif toks[k][0] == name and toks[k - 1][0] in (",", "(") and toks[k + 1][0] in (",", ")"):
                self.out_argument(fn, k, name, trail, values)
        return values

    def member_values(self, name, trail):
        """A data member: every value written to it anywhere, or None."""
        return self.memoised(("member", name), lambda: self.member_writes(name, trail))

    def member_writes(self, name, trail):
        found = False
        values = set()
        for unit in self.units.values():
            toks = unit.tokens
            for k in range(1, len(toks) - 2):
                if toks[k][0] != name:
                    continue
                prev, nxt = toks[k - 1][0], toks[k + 1][0]
                fn = self.function_at(unit, k)
                where = trail + [f"{name} at {unit.path}:{toks[k][2]}"]
                if nxt == "=" and prev != "::":
                    found = True
                    end = expression_end(toks, k + 2, len(toks) - 1)
                    values |= self.resolve(unit, toks[k + 2:end], fn, where)
                elif nxt in ("(", "{") and fn is None and prev in (":", ","):
                    # An initialiser list's entry.
                    found = True
                    close = matching(toks, k + 1)
                    values |= self.resolve(unit, toks[k + 2:close], self.function_at(unit, close + 1), where)
                elif nxt in ("+=", "-=", "++", "--"):
                    raise Unresolved(f"`{name}` is changed arithmetically at {unit.path}:{toks[k][2]}")
        return values if found else None

    # --- functions ----------------------------------------------------------

    def takes(self, fn, count):
        """Whether the function can be called with count arguments."""
        if any("..." in p[0] for p in fn.params):
            return True
        required = sum(1 for p in fn.params if not p[2])
        params = [p for p in fn.params if p[0] != "void"]
        return required <= count <= len(params)

    def sees(self, unit, fn):
        """Whether a function's definition or its header is in view of a unit."""
        paths = {fn.unit.path, fn.unit.path[:-4] + ".h" if fn.unit.path.endswith(".cpp") else fn.unit.path}
        return any(u.path in paths for u in self.visible_units(unit))

    def call_sites(self, fname, target=None):
        """Calls of a function by name: (unit, index of the name, index of the
        closing bracket, calling function). With a target, only the calls
        that may reach it among the functions of that name: those that take
        as many arguments, and of those the ones in view where any is."""
        for unit in self.units.values():
            toks = unit.tokens
            for k in range(len(toks) - 1):
                if toks[k][0] != fname or toks[k + 1][0] != "(" or toks[k][1] != "id":
                    continue
                caller = self.function_at(unit, k)
                close = matching(toks, k + 1)
                if caller is None:
                    # A declaration or a definition, not a call.
                    continue
                if any(f.body[0] > close and f.body[0] <= close + 8 and f.name == fname for f in unit.functions):
                    continue
                if target is not None:
                    count = len(split_top(toks[k + 2:close]))
                    candidates = [f for f in self.functions.get(fname, []) if self.takes(f, count)]
                    in_view = [f for f in candidates if self.sees(unit, f)]
                    chosen = in_view or candidates
                    if target not in chosen:
                        continue
                yield unit, k, close, caller

    def arguments(self, fn, index, trail):
        """The values a function's parameter is given at its call sites."""
        return self.memoised(("args", fn.name, index), lambda: self.call_arguments(fn, index, trail))

    def call_arguments(self, fn, index, trail):
        values = set()
        count = 0
        for unit, k, close, caller in self.call_sites(fn.name, fn):
            args = split_top(unit.tokens[k + 2:close])
            if index >= len(args):
                # The parameter's default.
                continue
            count += 1
            values |= self.resolve(unit, args[index], caller,
                                   trail + [f"call of {fn.name} at {unit.path}:{unit.tokens[k][2]}"])
        if count == 0:
            # Only passed on as a pointer (a callback): its callers are unknown.
            raise Unresolved(f"no call of {fn.qualified} gives its parameter {index + 1} ({fn.where()})")
        return values

    def returns(self, fname, trail):
        """The values the functions of a name return."""
        targets = self.functions.get(fname, [])
        if not targets:
            raise Unresolved(f"the function {fname} is not defined in the sources")
        return self.memoised(("returns", fname), lambda: self.returned_values(targets, trail))

    def returned_values(self, targets, trail):
        values = set()
        for fn in targets:
            if not re.search(r"\bint\b", fn.return_type):
                raise Unresolved(f"{fn.qualified} does not return an int ({fn.where()})")
            toks = fn.unit.tokens
            for k in range(fn.body[0], fn.body[1]):
                if toks[k][0] == "return" and self.function_at(fn.unit, k) is fn:
                    end = expression_end(toks, k + 1, fn.body[1])
                    values |= self.resolve(fn.unit, toks[k + 1:end], fn, trail + [f"return of {fn.qualified}"])
        return values

    def carrier(self, key, reader, trail):
        """The codes a registered first-error slot can hold."""
        return self.memoised(("carrier", key, reader.path), lambda: self.carried_codes(key, reader, trail))

    def carried_codes(self, key, reader, trail):
        values = set()
        for name, index, how in CARRIERS[key]:
            if how == "type":
                values |= self.type_codes(name, reader, trail)
                continue
            obj, method = name.split(".")
            for unit in self.units.values():
                toks = unit.tokens
                for k in range(len(toks) - 3):
                    if toks[k][0] == obj and toks[k + 1][0] in (".", "->") and toks[k + 2][0] == method:
                        close = matching(toks, k + 3)
                        args = split_top(toks[k + 4:close])
                        values |= self.resolve(unit, args[index], self.function_at(unit, k),
                                               trail + [f"{name} at {unit.path}:{toks[k][2]}"])
        return values

    def type_codes(self, tname, reader, trail):
        """The code fields of every object of a record type the sources make:
        `T{...}`, `T name{...}`, `T name = {...}`, `name.code = ...` of an
        object declared of the type, a braced list handed to a parameter of
        the type, and the fields' default values. A record defined in several
        files is followed in the files that see each definition."""
        definitions = self.struct_definitions(tname)
        if not definitions:
            raise Unresolved(f"the record {tname} is not defined in the sources")
        # The definition the reading file sees, where it sees one.
        seen = [d for d in definitions if d[0] in self.visible_units(reader)]
        definitions = seen or definitions
        values = set()
        for home, fields in definitions:
            coded = [i for i, (_, fname, _) in enumerate(fields) if "code" in fname.lower()]
            if not coded:
                raise Unresolved(f"the record {tname} of {home.path} has no code field")
            values |= self.record_codes(tname, home, fields, coded, trail)
        return values

    def record_codes(self, tname, home, fields, coded, trail):
        values = set()
        for i in coded:
            if fields[i][2]:
                unit, expr = fields[i][2]
                values |= self.resolve(unit, expr, None, trail + [f"default of {tname}.{fields[i][1]}"])
        coded_names = {fields[i][1] for i in coded}

        def braced(unit, open_index, fn, where):
            close = matching(unit.tokens, open_index)
            args = split_top(unit.tokens[open_index + 1:close])
            found = set()
            for k, arg in enumerate(args):
                if arg and arg[0][0] == "." and len(arg) > 2 and arg[2][0] == "=":
                    index = next((i for i, f in enumerate(fields) if f[1] == arg[1][0]), None)
                    arg = arg[3:]
                else:
                    index = k
                if index in coded and arg:
                    found |= self.resolve(unit, arg, fn, trail + [where])
            return found

        units = [u for u in self.units.values() if home in self.visible_units(u)]
        for unit in units:
            toks = unit.tokens
            for k in range(1, len(toks) - 2):
                if toks[k][0] != tname or toks[k - 1][0] in ("struct", "class"):
                    continue
                fn = self.function_at(unit, k)
                j = k + 1
                if toks[j][0] in ("&", "*"):
                    j += 1
                if toks[j][1] == "id":
                    obj = toks[j][0]
                    j += 1
                    # Fields of the object set one by one.
                    if fn is not None:
                        for m in range(j, fn.body[1]):
                            if (toks[m][0] == obj and toks[m + 1][0] in (".", "->") and toks[m + 2][0] in coded_names
                                    and toks[m + 3][0] == "="):
                                end = expression_end(toks, m + 4, fn.body[1])
                                values |= self.resolve(unit, toks[m + 4:end], fn,
                                                       trail + [f"{obj}.{toks[m + 2][0]} at {unit.path}:{toks[m][2]}"])
                if toks[j][0] == "=":
                    j += 1
                if toks[j][0] != "{":
                    continue
                values |= braced(unit, j, fn, f"{tname} at {unit.path}:{toks[k][2]}")
        # Braced lists handed to a parameter of the type.
        for fname, fns in self.functions.items():
            for fn in fns:
                if fn.unit not in units:
                    continue
                for index, (ptype, pname, _) in enumerate(fn.params):
                    if not re.search(rf"\b{tname}\b", ptype):
                        continue
                    for unit, k, close, caller in self.call_sites(fname, fn):
                        args = split_top(unit.tokens[k + 2:close])
                        if index >= len(args) or not args[index]:
                            continue
                        arg = args[index]
                        if arg[0][0] == "{":
                            start = k + 2 + sum(len(a) + 1 for a in args[:index])
                            values |= braced(unit, start, caller, f"{fname} at {unit.path}:{unit.tokens[k][2]}")
                        elif not (len(arg) == 1 and arg[0][1] == "id"):
                            raise Unresolved(f"the {tname} handed to {fname} at {unit.path}:{unit.tokens[k][2]}")
        return values

    def struct_definitions(self, tname):
        """(unit, fields) of each definition of a record; a field is (type, name, default)."""
        found = []
        for unit in self.units.values():
            toks = unit.tokens
            for k in range(len(toks) - 2):
                if toks[k][0] in ("struct", "class") and toks[k + 1][0] == tname and toks[k + 2][0] == "{":
                    close = matching(toks, k + 2)
                    fields = []
                    for start, end in unit_statements(toks, k + 3, close):
                        decl = toks[start:end]
                        if not decl or any(t[0] == "(" for t in decl):
                            continue
                        eq = next((i for i, t in enumerate(decl) if t[0] in ("=", "{")), len(decl))
                        ids = [t[0] for t in decl[:eq] if t[1] == "id"]
                        default = None
                        if eq < len(decl):
                            expr = decl[eq + 1:]
                            if decl[eq][0] == "{" and expr and expr[-1][0] == "}":
                                expr = expr[:-1]
                            if expr:
                                default = (unit, expr)
                        if len(ids) >= 2:
                            fields.append((" ".join(ids[:-1]), ids[-1], default))
                    found.append((unit, fields))
        return found

    # --- the places a program ends ------------------------------------------

    def collect(self):
        for unit in self.units.values():
            toks = unit.tokens
            for k, tok in enumerate(toks):
                t = tok[0]
                expr = None
                if t == "throw" and toks[k + 1][0] != ";":
                    end = expression_end(toks, k + 1, len(toks) - 1)
                    expr = toks[k + 1:end]
                    head = "".join(x[0] for x in expr[:3])
                    if any(head.startswith(nt) and (len(head) == len(nt) or not head[len(nt)].isalnum())
                           for nt in NON_CODE_TYPES) or head.startswith("std::"):
                        continue
                elif t in ENDINGS and toks[k + 1][0] == "(" and ends_the_program(toks, k):
                    close = matching(toks, k + 1)
                    if close == k + 2:
                        continue
                    fn = self.function_at(unit, k)
                    if fn is not None and fn.body[0] == close + 1:
                        continue
                    arguments = split_top(toks[k + 2:close])
                    if len(arguments) <= ENDINGS[t]:
                        self.failures.append(f"{unit.path}:{tok[2]}: `{t}` without its code")
                        continue
                    expr = arguments[ENDINGS[t]]
                elif t == "return":
                    fn = self.function_at(unit, k)
                    if fn is None or fn.name not in ("main", "ProgramMain", "TopmodelProgramMain"):
                        continue
                    end = expression_end(toks, k + 1, len(toks) - 1)
                    expr = toks[k + 1:end]
                if expr is None:
                    continue
                place = f"{unit.path}:{tok[2]}"
                fn = self.function_at(unit, k)
                try:
                    for code in self.resolve(unit, expr, fn, [place]):
                        self.codes[code].add(place)
                except Unresolved as e:
                    self.failures.append(f"{place}: cannot follow the code of `{t} {' '.join(x[0] for x in expr)}`: {e}")


def unit_statements(toks, first, last):
    start = first
    depth = 0
    for k in range(first, last):
        t = toks[k][0]
        if t in "({":
            depth += 1
        elif t in ")}":
            depth -= 1
        elif t == ";" and depth == 0:
            yield start, k
            start = k + 1


def table_codes(page):
    """The codes of the exit-code table: the first cell of each of its rows."""
    codes = defaultdict(int)
    in_table = False
    with open(page, encoding="utf-8") as f:
        for line in f:
            if re.match(r"^\|\s*code\s*\|", line, flags=re.I):
                in_table = True
                continue
            if in_table:
                if not line.startswith("|"):
                    in_table = False
                    continue
                cell = line.split("|")[1].strip()
                if re.fullmatch(r"-+:?|:?-+:?", cell):
                    continue
                m = re.fullmatch(r"(\d+)", cell.strip("*` "))
                if not m:
                    raise SystemExit(f"{page}: a row of the exit-code table without a code: {line.strip()}")
                codes[int(m.group(1))] += 1
    return codes


def problems_of(analysis, page):
    """What is wrong between the codes found and the table of the page."""
    problems = list(analysis.failures)
    if not os.path.exists(page):
        problems.append(f"{page} does not exist")
        documented = {}
    else:
        documented = table_codes(page)
    for code in sorted(analysis.codes):
        if code not in documented:
            problems.append(f"exit code {code} is not in the table of {page} (thrown at "
                            f"{', '.join(sorted(analysis.codes[code])[:4])})")
    for code, count in sorted(documented.items()):
        if count > 1:
            problems.append(f"exit code {code} is in the table {count} times")
        if code not in analysis.codes:
            problems.append(f"exit code {code} is in the table, but no program ends with it")
    if not analysis.codes:
        problems.append("no exit code found in the sources")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--page", default=None)
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    page = args.page or os.path.join(args.source, "docs", "troubleshooting.md")

    analysis = Analysis(args.source)
    analysis.collect()
    if args.list:
        for code in sorted(analysis.codes):
            print(code, "thrown at", " ".join(sorted(analysis.codes[code])))
            print("   written at", " ".join(sorted(analysis.origins[code])))
    problems = problems_of(analysis, page)
    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print(f"{len(analysis.codes)} exit codes, each in the table once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
