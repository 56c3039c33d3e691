#!/usr/bin/env python3
"""zorctl(1) against zorctl's own --help: a section for every command the
help lists, in it every option and positional that command's help lists,
and every exit code of the help under EXIT STATUS. Catches a help layout
that the page maker no longer reads.

    man_page_test.py ZORCTL PAGE.gz
"""

import gzip
import re
import subprocess
import sys

zorctl, page_file = sys.argv[1], sys.argv[2]
page = gzip.open(page_file, "rt").read()
failures = []


def help_of(*words):
    return subprocess.run([zorctl, *words, "--help"], capture_output=True, text=True,
                          check=True).stdout


def section(text, start):
    """The roff after the line `start`, up to the next heading."""
    at = text.find(start)
    if at < 0:
        return None
    end = re.search(r"^\.S[HS] ", text[at + len(start):], re.M)
    return text[at:at + len(start) + (end.start() if end else len(text))]


def entries(help_text, heading):
    block = re.search(rf"^{heading}:\n((?:  .*\n)*)", help_text, re.M)
    return re.findall(r"^  (\S+)", block.group(1), re.M) if block else []


def roff(word):
    return word.replace("-", "\\-")


top = help_of()
commands = entries(top, "Subcommands")
if not commands:
    failures.append("zorctl --help lists no commands")
for command in commands:
    usage = re.search(r"^Usage: (.*)$", help_of(command), re.M).group(1)
    body = section(page, f'.SS "{roff(usage)}"')
    if body is None:
        failures.append(f"no section for {command} ({usage})")
        continue
    sub = help_of(command)
    for name in entries(sub, "Positionals"):
        if f"\\fI{roff(name)}\\fR" not in body:
            failures.append(f"{command}: positional {name} missing")
    for names in entries(sub, "Options"):
        for name in names.split(","):
            if name not in ("-h", "--help") and f"\\fB{roff(name)}\\fR" not in body:
                failures.append(f"{command}: option {name} missing")

exits = section(page, ".SH \"EXIT STATUS\"") or section(page, ".SH EXIT STATUS") or ""
codes = re.findall(r"(?:Exit codes:|,)\s+(\d+)\s", " ".join(top.split()))
if not codes:
    failures.append("zorctl --help lists no exit codes")
for code in codes:
    if f".B {code}\n" not in exits:
        failures.append(f"exit code {code} missing under EXIT STATUS")

for failure in failures:
    print("FAIL:", failure)
print(f"man page: {len(commands)} commands, {len(codes)} exit codes checked, "
      f"{len(failures)} failed")
sys.exit(1 if failures else 0)
