#!/usr/bin/env python3
"""Writes a program's man page from its own --help, with help2man.

For a program with commands (CLI11's "Subcommands:"), every command's
--help becomes a subsection of COMMANDS, its options in the page's usual
form; the "Exit codes:" paragraph becomes EXIT STATUS, one code each; a
paragraph that several commands repeat is shown once, in DESCRIPTION or
EXIT STATUS. What help2man makes itself (NAME, SYNOPSIS, DESCRIPTION, the
version and date) comes from the top-level --help. The static parts (FILES,
SEE ALSO, EXAMPLES) are in an include file beside this script.

    man_page.py --program PATH --name TEXT --version V --include FILE --output PAGE
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

EXIT_CODES = "Exit codes:"
# CLI11 writes an entry's description from this column on, and continues it
# there on the next lines.
ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")
CONTINUATION = re.compile(r"^\s{4,}(\S.*)$")
HEADING = re.compile(r"^(Positionals|Options|Subcommands):$")
# "--address TEXT=1": an option, the kind of value it takes, its default.
OPTION = re.compile(r"^(?P<names>-\S+)(?: (?P<kind>[A-Z]+)(?:=(?P<default>\S+))?)?(?P<rest>.*)$")
POSITIONAL = re.compile(r"^(?P<name>\S+)(?: (?P<kind>[A-Z]+))?(?P<required> REQUIRED)?$")


def help_text(program, *words):
    run = subprocess.run([program, *words, "--help"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"man_page: {program} {' '.join(words)} --help failed ({run.returncode})")
    return run.stdout


class Help:
    """One --help text of CLI11: its description, usage, entries by heading,
    and the paragraphs after them."""

    def __init__(self, text):
        self.description = []
        self.usage = ""
        self.sections = {}
        self.paragraphs = []
        lines = text.rstrip("\n").split("\n")
        at = 0
        while at < len(lines) and not lines[at].startswith("Usage: "):
            self.description.append(lines[at])
            at += 1
        if at < len(lines):
            self.usage = lines[at][len("Usage: "):]
            at += 1
        section = None
        paragraph = []
        for line in lines[at:]:
            heading = HEADING.match(line)
            if heading:
                section = self.sections.setdefault(heading.group(1), [])
                continue
            if not line.strip():
                section = None
                if paragraph:
                    self.paragraphs.append(" ".join(paragraph))
                    paragraph = []
                continue
            if section is not None:
                continuation = CONTINUATION.match(line)
                entry = ENTRY.match(line)
                if continuation and section:
                    section[-1][1] = (section[-1][1] + " " + continuation.group(1)).strip()
                elif entry:
                    section.append([entry.group(1).strip(), entry.group(2) or ""])
                continue
            paragraph.append(line.strip())
        if paragraph:
            self.paragraphs.append(" ".join(paragraph))


def text(words):
    """Prose for roff: backslashes kept, no line read as a request."""
    words = words.replace("\\", "\\e")
    return "\\&" + words if words[:1] in (".", "'") else words


def name(words):
    return text(words).replace("-", "\\-")


def option_entry(entry, description):
    option = OPTION.match(entry)
    if option:
        names = ", ".join(f"\\fB{name(n)}\\fR" for n in option.group("names").split(","))
        head = names
        if option.group("kind"):
            head += f" \\fI{option.group('kind')}\\fR"
        if option.group("default"):
            head += f" (default {name(option.group('default'))})"
        head += name(option.group("rest"))
    else:
        positional = POSITIONAL.match(entry)
        head = f"\\fI{name(positional.group('name') if positional else entry)}\\fR"
        if positional and positional.group("required"):
            head += " (required)"
    return [".TP", head, text(description)]


def exit_status(paragraph):
    """One .TP per code of "Exit codes: 0 done, 2 usage error (...), ..."."""
    body = paragraph[len(EXIT_CODES):].strip()
    parts = re.split(r"(?:^|,\s+)(\d+)\s+", body)
    codes = parts[1::2]
    if parts[0] or not codes:
        return [".PP", text(paragraph)]
    out = []
    for code, meaning in zip(codes, parts[2::2]):
        out += [".TP", f".B {code}", text(meaning.rstrip("."))]
    return out


def command_sections(program, top):
    helps = {}
    for entry, _ in top.sections.get("Subcommands", []):
        helps[entry] = Help(help_text(program, entry))
    # A paragraph that another command, or the program itself, also says is
    # no command's own.
    counted = {}
    for paragraphs in [top.paragraphs] + [h.paragraphs for h in helps.values()]:
        for paragraph in set(paragraphs):
            counted[paragraph] = counted.get(paragraph, 0) + 1
    out = []
    for command, sub in helps.items():
        out += [f'.SS "{name(sub.usage)}"', text(" ".join(sub.description).strip())]
        for heading in ("Positionals", "Options"):
            for entry, description in sub.sections.get(heading, []):
                if entry.split(",")[0] != "-h":
                    out += option_entry(entry, description)
        for paragraph in sub.paragraphs:
            if counted[paragraph] == 1:
                out += [".PP", text(paragraph)]
    return out


def include_text(program, top):
    sections = {"=OPTIONS": [], "COMMANDS": [], "EXIT STATUS": [], ">DESCRIPTION": []}
    for entry, description in top.sections.get("Options", []):
        sections["=OPTIONS"] += option_entry(entry, description)
    if "Subcommands" in top.sections:
        sections["COMMANDS"] = command_sections(program, top)
    for paragraph in top.paragraphs:
        if paragraph.startswith(EXIT_CODES):
            sections["EXIT STATUS"] += exit_status(paragraph)
        else:
            sections[">DESCRIPTION"] += [".PP", text(paragraph)]
    return "".join(f"[{s}]\n" + "\n".join(lines) + "\n\n" for s, lines in sections.items() if lines)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--program", required=True)
    arguments.add_argument("--name", required=True)
    arguments.add_argument("--version", required=True)
    arguments.add_argument("--include", required=True)
    arguments.add_argument("--output", required=True)
    options = arguments.parse_args()
    program = os.path.abspath(options.program)
    top = Help(help_text(program))
    command = ["help2man", "--no-info", "--name", options.name,
               "--version-string", options.version, "--include", options.include,
               "--output", options.output]
    with tempfile.TemporaryDirectory() as scratch:
        # A program CLI11 describes is laid out from its parts; any other
        # (zorsim) is left to help2man as it is.
        if top.usage:
            generated = os.path.join(scratch, "generated.h2m")
            with open(generated, "w") as f:
                f.write(include_text(program, top))
            command += ["--include", generated]
        run = subprocess.run(command + [program], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"man_page: help2man failed: {run.stderr.strip()}")


if __name__ == "__main__":
    main()
