#!/usr/bin/env python3
"""The manual pages as a reader sees them.

    manual_test.py BUILD PACKAGING_DIR

Renders pelun-cli(1) and pelun(1) (the window's page when the window is
built), in English with man and in Japanese with groff -mja, and checks each
against the program's own --help: every option, every exit status as an
item of its own, every example on a line of its own, the sections a manual
page has, and no warning from groff.
"""
import os
import re
import shutil
import subprocess
import sys

build, packaging = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    failures.append(what)


def run(args, env_extra=None, stdin=None):
    env = dict(os.environ)
    for key, value in (env_extra or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run(args, input=stdin, capture_output=True, env=env, check=False)


SECTIONS = {
    "en": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"],
    "ja": ["名前", "書式", "説明", "オプション", "終了ステータス", "環境変数", "ファイル", "例"],
}


def render(page, lang):
    """The page as plain text 80 columns wide, and what groff warned."""
    source = open(page, "rb").read()
    pre = run(["preconv", "-e", "UTF-8"], stdin=source).stdout
    macros = ["-mja"] if lang == "ja" else []
    warnings = run(["groff", *macros, "-man", "-Tutf8", "-ww", "-z", "-rLL=78n"], stdin=pre).stderr.decode()
    if lang == "en" and shutil.which("man"):
        text = run(["man", "-l", page], {"MANWIDTH": "80", "LANG": "C.UTF-8", "MAN_KEEP_FORMATTING": None}).stdout
    else:
        text = run(["groff", *macros, "-man", "-Tutf8", "-rLL=78n", "-P-cbou"], stdin=pre).stdout
    return text.decode(), warnings


def sections(text):
    """Heading -> its lines, for the headings at the left edge."""
    out, current = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace() and not re.match(r"^\S+\(1\)\s", line) and not line.startswith("pelun 1."):
            current = line.strip()
            out[current] = []
        elif current is not None:
            out[current].append(line)
    return out


def help_of(program):
    exe = os.path.join(build, "bin", program)
    r = run([exe, "--help"], {"LANG": "en_US.UTF-8", "LC_ALL": None, "LC_MESSAGES": None})
    if r.returncode != 0:
        fail(f"{program} --help exits with {r.returncode}")
    return r.stdout.decode()


def options_in_help(help_text):
    names = []
    for line in help_text.splitlines():
        m = re.match(r"^\s{1,4}((?:-[A-Za-z], )?--[a-z][a-z-]*)", line)
        if m:
            names += [n.strip() for n in m.group(1).split(",")]
    return names


def exit_statuses_in_help(help_text):
    lines = help_text.splitlines()
    statuses = []
    for i, line in enumerate(lines):
        if re.search(r"[Ee]xit status", line):
            for item in lines[i + 1:]:
                if not item.strip():
                    break
                statuses += re.findall(r"(?:^|\s{2,})(\d{1,3})\s", item)
            break
    return statuses


def examples_in_help(help_text):
    lines = help_text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() in ("Examples:", "例:"):
            return [l.strip() for l in lines[i + 1:] if l.strip()]
    return []


def check_page(program, lang, page, help_text):
    label = f"{program}(1) {lang}"
    text, warnings = render(page, lang)
    print(f"--- {label}: {len(text.splitlines())} lines rendered")
    if warnings.strip():
        fail(f"{label}: groff warns:\n{warnings}")
    parts = sections(text)
    for heading in SECTIONS[lang]:
        if heading not in parts:
            fail(f"{label}: no section {heading} (has {list(parts)})")
    options_text = parts.get(SECTIONS[lang][3], [])
    exit_text = parts.get(SECTIONS[lang][4], [])
    examples_text = [l.strip() for l in parts.get(SECTIONS[lang][7], []) if l.strip()]
    synopsis = parts.get(SECTIONS[lang][1], [])

    if not any(l.strip().startswith(program + " ") or l.strip() == program for l in synopsis):
        fail(f"{label}: the synopsis does not begin with {program}")
    # Each option opens an item of the options list: a line at the tag's
    # indent that names it.
    tags = [l for l in options_text if re.match(r"^ {7}-", l)]
    for name in options_in_help(help_text):
        if not any(re.search(r"(^|[\s,])" + re.escape(name) + r"($|[\s,=])", t) for t in tags):
            fail(f"{label}: option {name} is not an item of {SECTIONS[lang][3]}")
    # Each exit status is an item of its own: the number alone at the tag's
    # place, its text beside or under it.
    for status in exit_statuses_in_help(help_text):
        if not any(re.match(r"^ {7}" + status + r"(\s{2,}\S|$)", l) for l in exit_text):
            fail(f"{label}: exit status {status} is not an item of {SECTIONS[lang][4]}")
    # Each example on a line of its own.
    for example in examples_in_help(help_text):
        if example not in examples_text:
            fail(f"{label}: the example '{example}' is not a line of its own in {SECTIONS[lang][7]}")
    if not examples_text or not all(l.startswith("pelun") for l in examples_text):
        fail(f"{label}: the examples are not one command per line: {examples_text}")


programs = ["pelun-cli"]
if os.path.exists(os.path.join(build, "bin", "pelun")):
    programs.insert(0, "pelun")
for program in programs:
    help_text = help_of(program)
    if not options_in_help(help_text):
        fail(f"{program} --help lists no option")
    if not exit_statuses_in_help(help_text):
        fail(f"{program} --help lists no exit status")
    check_page(program, "en", os.path.join(packaging, program + ".1"), help_text)
    check_page(program, "ja", os.path.join(packaging, program + ".ja.1"), help_text)

if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("ok: the manual pages")
