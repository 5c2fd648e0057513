"""Lines of the random programs that fail, exit and redefine functions
across calls and loops: what a user sees of an error (its message, where and
near, the calls of its stack) must not depend on how the code ran.

Each line defines a chain of functions, c1 calling c2 ... calling cK, each
in a random place (an argument, after an operator, in a paren, in the block
of a control native or a loop, through an object's path, with a
refinement), some of them recursive, and the last one doing one thing: an
error (of arithmetic, of a bad argument, of a path, of a refinement, in an
argument of nested calls), a throw, a break or continue that crosses the
calls, a return, a redefinition of a function that runs, or a recursion
with no end. The line runs the chain bare (the console reports the error),
in try, attempt or catch, or again and again in a loop, and shows what the
callers' locals and words hold after it. The calls each function sees are
read with `k` (a function of the prelude that lists the running calls).
"""

# The prelude's lines for these lines: `k` answers the words of the calls
# running where it is called, the console's own calls left out.
PRELUDE = [
    "kn: 0 k: func [/local c] [c: make block! 40 collect-calls c c: extract c 2 copy/part c (length? c) - kn] "
    "kn: (length? k) - 2",
    "g2: func [a b] [a] cr: func [n /r m] [either r [n + m] [n]]",
    # Results are shown whole, not cut to the width of a terminal.
    "system/console/size: 2000x50",
]

# Errors raised by the innermost function; n is its argument, b a block of its own.
ERRORS = [
    "n / 0", "1 / (n - n)", "add n \"x\"", "to integer! \"x\"", "do make error! \"boom\"", "zz-undefined",
    "b/99/x", "b/2/x/z", "b/99/x: 1", "b/(n / 0)", "co/zz", "co/zz: n", "obj/f/zz n",
    "append/dup copy [] 1 n / 0", "copy/part \"abc\" n / 0", "append/nope [] n", "cr/r n", "cr/r n n / 0",
    "cr/zz n", "f0 f0 n / 0", "f0 add n f0 1 / 0", "g2 n g2 f0 n zz-undefined", "negate first reduce [n / 0]",
    "obj/f f0 obj/f n / 0", "n + (n / 0)", "f0 (f0 n) + f0 \"x\"", "g2 n / 0 f0 n", "[n] + 1",
    "either n > 0 [n / 0] [b/99/x]", "pick n 1", "make object! [a: n / 0]", "foreach x 5 [n]",
    "2147483647 + n + 1", "n * 2147483647 * 2", "-2147483648 - n - 1", "a: n / 0", "co/a: n / 0",
    "reduce [n f0 n / 0]", "compose [(n) (n / 0)]", "rejoin [\"a\" n / 0]", "repeat i 3 [if i > n [i / 0]]",
    "loop 2 [f0 n / 0]", "foreach x [1 0] [n / x]", "sort/compare [2 1] func [x y] [n / 0]",
    "parse [1] [(n / 0)]", "all [n n / 0]", "any [none n / 0]", "switch n [0 [n / 0] 1 [b/9/x] 2 [zz]]",
]
EXITS = [
    "throw n", "throw/name n 'x", "throw/name n 'y", "break", "break/return n", "continue", "return n * 3",
    "exit", "loop 2 [return n]", "foreach x [1 2] [if x = 2 [break/return n]]",
]
OVERFLOWS = ["rec 1", "{up}", "1 + {same}", "do [{same}]", "{placed}"]


class FlowLines:
    def __init__(self, r):
        self.r = r

    # ---- the chain ----

    def call_of(self, i, arg):
        """A call of the chain's function i: through its word or, for an object, its method's path."""
        callee = f"c{i}/m" if self.kinds[i] == "object" else f"c{i}"
        if self.kinds[i] == "refined":
            return f"{callee}/r {arg} 2"
        return f"{callee} {arg}"

    def place(self, call):
        """The call in a random place of an expression."""
        return self.r.choice([
            "{c}", "{c}", "1 + {c}", "({c}) + 1", "add 1 {c}", "f0 {c}", "g2 {c} 0", "g2 0 {c}",
            "if n > -100 [{c}]", "either n < -100 [0] [{c}]", "unless n < -100 [{c}]", "first reduce [{c}]",
            "do [{c}]", "loop 1 [{c}]", "all [true {c}]", "any [{c} 0]", "catch [{c}]", "catch/name [{c}] 'x",
            "try [{c}]", "attempt [{c}]", "switch 1 [1 [{c}]]", "case [n < -100 [0] true [{c}]]",
            "foreach x [1] [{c}]", "repeat i 1 [{c}]", "obj/f {c}", "(f0 {c})", "try/all [{c}]",
        ]).format(c=call)

    def redefinition(self, k):
        """A statement that changes a function of the chain while it may run."""
        r = self.r
        j = r.randint(1, k)
        new = r.choice(["func [n] [n * 100]", "func [n m] [n + m]", "does [7]", "func [n] [1 / 0]", ":f0",
                        "func [n /r m] [n - 1]"])
        fn = f"get in c{j} 'm" if self.kinds[j] == "object" else f":c{j}"
        if r.random() < 0.2:
            # the body itself grown or cut while it may run
            return r.choice([f"append body-of {fn} [+ 0]", f"clear skip body-of {fn} 4"])
        # Nothing else keeps the function replaced: an error it raises reads
        # its unwound frames once the collector may have taken it.
        if self.kinds[j] == "object":
            return r.choice([f"c{j}/m: {new}", f"set in c{j} 'm {new}"])
        if r.random() < 0.15:
            return f"c{j}: 7"
        return r.choice([f"c{j}: {new}", f"set 'c{j} {new}"])

    def innermost(self, k):
        r = self.r
        roll = r.random()
        if roll < 0.45:
            return r.choice(ERRORS)
        if roll < 0.70:
            return r.choice(EXITS)
        if roll < 0.75:
            return r.choice(OVERFLOWS).format(up=self.call_of(k, "n + 1"), same=self.call_of(k, "n"),
                                               placed=self.place(self.call_of(k, "n")))
        if roll < 0.90:
            return self.redefinition(k) + " n"
        return "append/only trail k n"

    def body(self, i, k):
        """The body of the chain's function i."""
        r = self.r
        parts = ["a: n * 2", "b: [1 [x 2]]"]
        if r.random() < 0.3:
            parts.append("append trail n")
        if r.random() < 0.15:
            parts.append(self.redefinition(k))
        if i == k:
            parts.append(self.innermost(k))
            return " ".join(parts)
        # Recursive functions call themselves down to 0, then the next one.
        after = self.place(self.call_of(i + 1, r.choice(["n", "n - 1", "a"])))
        if r.random() < 0.3:
            again = self.call_of(i, "n - 1")
            after = f"either n > 0 [{again}] [{after}]"
        roll = r.random()
        if roll < 0.4:
            parts.append(after)
        elif roll < 0.7:
            parts.append(f"b: {after} reduce [n a b]")
        else:
            parts.append(f"b: try [{after}] reduce [n a b]")
        return " ".join(parts)

    def chain(self, k):
        """The definitions of c1 ... ck."""
        r = self.r
        self.kinds = {i: r.choice(["word", "word", "object", "refined"]) for i in range(1, k + 1)}
        out = []
        for i in range(k, 0, -1):
            kind = self.kinds[i]
            spec = "[n /r m /local a b]" if kind == "refined" else "[n /local a b]"
            fn = f"func {spec} [{self.body(i, k)}]"
            out.append(f"c{i}: make object! [m: {fn}]" if kind == "object" else f"c{i}: {fn}")
        return " ".join(out)

    # ---- the line ----

    def line(self):
        r = self.r
        k = r.randint(1, 4)
        setup = "trail: copy [] co: make object! [a: 1] " + self.chain(k)
        if r.random() < 0.3:
            setup = f"system/state/stack-trace: {r.choice([0, 1, 2, 2])} " + setup
        top = self.call_of(1, str(r.randint(0, 3)))
        return setup + " " + r.choice([
            "{c}",
            "{c}",
            "e: try [{c}] print mold/all e",
            "e: try/keep [{c}] print mold/all e",
            "print mold/all attempt [{c}]",
            "print mold/all catch [{c}]",
            "print mold/all catch/name [{c}] 'x",
            "r: copy [] loop 3 [append/only r try [{c}]] print mold/all reduce [r trail]",
            "r: copy [] repeat i 3 [append/only r {c}] print mold/all reduce [r trail]",
            "r: copy [] foreach i [1 2 3] [append/only r try/all [{c}]] print mold/all r",
            "x: 5 e: try [{c}] print mold/all reduce [x e trail]",
            "w: func [/local x y] [x: 1 y: try [{c}] reduce [x y trail]] print mold/all w",
            "w: func [n /local x] [x: n loop 2 [x: x + 1 {c}] x] print mold/all w 4",
        ]).format(c=top)

    def arguments(self):
        """A line of nested calls and operators with an error in one argument."""
        r = self.r

        def expr(depth):
            roll = r.random()
            if depth > 3 or roll < 0.25:
                return r.choice(["1", "n", "2.5", "\"s\"", "[1 2]"])
            if roll < 0.35:
                return r.choice(ERRORS[:6] + ["b/99/x", "co/zz", "zz-undefined"])
            if roll < 0.55:
                return f"{r.choice(['f0', 'obj/f', 'negate', 'cr'])} {expr(depth + 1)}"
            if roll < 0.70:
                return f"{r.choice(['g2', 'add', 'cr/r'])} {expr(depth + 1)} {expr(depth + 1)}"
            if roll < 0.85:
                return f"{expr(depth + 1)} {r.choice(['+', '*', '-', '<'])} {expr(depth + 1)}"
            return f"({expr(depth + 1)})"

        body = expr(0)
        setup = "n: 3 b: [1 [x 2]] co: make object! [a: 1] "
        return setup + r.choice([
            f"{body}",
            f"e: try [{body}] print mold/all e",
            f"w: func [n /local b] [b: [1] {body}] w 4",
            f"w: func [n] [loop 2 [{body}]] e: try/keep [w 1] print mold/all e",
        ])
