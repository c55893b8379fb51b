#!/usr/bin/env python3
"""Writes every example of the headers' comments into one C++ file.

An example is the code under a comment line "// Example:" (or one ending in
"Example:"), each line of it indented by three blanks after "//", up to the
first comment line that is not. Its #include lines go to the top of the
file; the rest lands in a namespace of its own after the header it comes
from, so it must be real code: whole functions, nothing left out.

usage: extract_examples.py OUTPUT INCLUDE_ROOT HEADER...
"""
import pathlib
import sys


def examples(lines):
    i = 0
    while i < len(lines):
        if lines[i].strip().startswith("//") and lines[i].rstrip().endswith("Example:"):
            start = i + 1
            i += 1
            block = []
            while i < len(lines):
                line = lines[i].rstrip()
                if line == "//":
                    block.append("")
                elif line.startswith("//   "):
                    block.append(line[5:])
                else:
                    break
                i += 1
            while block and not block[-1]:
                block.pop()
            yield start + 1, block
        else:
            i += 1


def main():
    output, root, headers = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    includes, bodies = [], []
    for header in sorted(headers):
        path = pathlib.Path(header)
        lines = path.read_text(encoding="utf-8").splitlines()
        found = list(examples(lines))
        if not found:
            continue
        name = path.relative_to(root).as_posix()
        includes.append(f'#include "{name}"')
        for line_no, block in found:
            if not any(block):
                sys.exit(f"{header}:{line_no}: an example without code")
            body = [f'// {name}, line {line_no}',
                    f"namespace example_{len(bodies)} {{"]
            for code in block:
                if code.startswith("#include"):
                    includes.append(code)
                else:
                    body.append(code)
            body.append("}")
            bodies.append("\n".join(body))
    text = ["// Made by tests/examples/extract_examples.py from the headers' examples.",
            "// NOLINTBEGIN"]
    text += dict.fromkeys(includes)  # each once, in order
    text += [""] + bodies + ["// NOLINTEND", ""]
    new = "\n".join(text)
    out = pathlib.Path(output)
    if not out.exists() or out.read_text(encoding="utf-8") != new:
        out.write_text(new, encoding="utf-8")


if __name__ == "__main__":
    main()
