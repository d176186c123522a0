#!/usr/bin/env python3
"""Every option that a shell command in the README and the pages under docs/ gives one of our programs must
be one that program takes, so that a renamed or removed option fails here instead of the reader.

    check_doc_commands.py ROOT RENDERER [--list]

Reads the shell lines of the fenced code blocks and the inline code of ROOT/README.md, ROOT/docs/*.md and
the packaged README (packaging/linux/README.md). A command is one of ours when its program is dravenhold-render, install.sh or a
script in scripts/. The renderer's options are those its --help names (RENDERER is the built program); a
script's or install.sh's are the options its own text handles. Scripts that hand their extra arguments to
ctest or GoogleTest take any. --list prints each command found with its program.
"""
import re
import shlex
import subprocess
import sys
from pathlib import Path

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
# Their extra arguments go to ctest or to a GoogleTest program (their headers say so).
PASS_THROUGH = {"test", "test-sanitizers", "test-tsan"}


def fenced_commands(path):
    """(line number, command text) of each shell line in the file's fenced blocks, continuations joined."""
    commands, inside, pending, start = [], False, "", 0
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if stripped.startswith("```"):
            inside = not inside
            language = stripped[3:].strip()
            shell = language in ("", "sh", "bash", "shell", "console")
            if inside and not shell:
                inside = "other"
            continue
        if inside is not True:
            if not inside:
                # Inline code outside the blocks: `dravenhold-render --plot x.png out.wav` and the like.
                commands += [(number, span) for span in re.findall(r"`([^`]+)`", line)]
            continue
        if not pending:
            start = number
        pending += line.rstrip("\\") + " " if line.rstrip().endswith("\\") else line
        if not line.rstrip().endswith("\\"):
            commands.append((start, pending.strip().removeprefix("$ ")))
            pending = ""
    return commands


def simple_commands(text):
    """The words of each simple command of a shell line: split at ;, &&, || and |, comments dropped."""
    try:
        lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()")
        lexer.whitespace_split = True
        lexer.commenters = "#"
        words = list(lexer)
    except ValueError:
        return []
    commands, current = [], []
    for word in words:
        if word and set(word) <= set(";&|()"):
            commands.append(current)
            current = []
        else:
            current.append(word)
    commands.append(current)
    return [c for c in commands if c]


def program_of(word):
    name = word.rsplit("/", 1)[-1]
    if name == "dravenhold-render":
        return "dravenhold-render"
    if name == "install.sh":
        return "install.sh"
    if re.fullmatch(r"(\./)?scripts/[\w-]+", word):
        return "scripts/" + name
    return None


# Programs that run the command after them: sudo, env, the JACK and display wrappers, emulators.
WRAPPERS = {"sudo", "env", "time", "exec", "nice", "timeout", "xvfb-run", "pw-jack", "qemu-aarch64", "wine"}


def command_word(words):
    """The index of the program of ours that the simple command runs, past variable settings and wrappers
    (and the wrappers' own options and numbers), or None when it runs something else."""
    wrapped = False
    for index, word in enumerate(words):
        if program_of(word):
            return index
        if re.fullmatch(r"[A-Za-z_]\w*=.*", word):
            continue
        if word in WRAPPERS:
            wrapped = True
            continue
        if wrapped and (word.startswith("-") or word.isdigit()):
            continue
        return None
    return None


def main(argv):
    root, renderer = Path(argv[1]), argv[2]
    listing = "--list" in argv[3:]
    help_text = subprocess.run([renderer, "--help"], capture_output=True, text=True, check=True).stdout
    known = {"dravenhold-render": set(OPTION.findall(help_text))}
    known["install.sh"] = set(OPTION.findall((root / "packaging/linux/install.sh").read_text()))
    for script in (root / "scripts").iterdir():
        known["scripts/" + script.name] = set(OPTION.findall(script.read_text())) | {"-h", "--help"}

    pages = [root / "README.md", root / "packaging/linux/README.md", *sorted((root / "docs").glob("*.md"))]
    failures, checked = [], 0
    for page in pages:
        for number, line in fenced_commands(page):
            for words in simple_commands(line):
                index = command_word(words)
                if index is None:
                    continue
                word, program = words[index], program_of(words[index])
                if program not in known:
                    failures.append(f"{page.relative_to(root)}:{number}: {word}: no such program of ours")
                    continue
                checked += 1
                if listing:
                    print(f"{page.relative_to(root)}:{number}: {program}: {' '.join(words[index + 1:])}")
                if program.removeprefix("scripts/") in PASS_THROUGH:
                    continue
                for option in words[index + 1:]:
                    if not option.startswith("-") or option in ("-", "--"):
                        continue
                    name = option.split("=", 1)[0]
                    if name not in known[program]:
                        failures.append(f"{page.relative_to(root)}:{number}: {program} takes no option {name}")
    for failure in failures:
        print("FAIL: " + failure)
    if checked == 0:
        print("FAIL: no command of ours found in the pages")
        return 1
    print(f"{checked} commands of ours checked in {len(pages)} pages")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
