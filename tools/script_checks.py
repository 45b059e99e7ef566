"""Checks of the project's own scripts, the analysis preset's tests
(cmake/analysis.cmake), run from the top folder: every shell script and
every Python file that git tracks (outside a git checkout, every file but
build/'s), known by its name's ending or its first line. Each fails on a
finding, and where it finds no script at all.

  script_checks.py shellcheck   shellcheck (.shellcheckrc) over the shell scripts
  script_checks.py pyflakes     Debian's pyflakes over the Python files
  script_checks.py function-lengths  fails each Python function longer than LONGEST lines
"""
import ast
import os
import subprocess
import sys

LONGEST = 60


def tracked():
    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True).stdout.strip()
    if top and os.path.samefile(top, "."):
        listed = subprocess.run(["git", "ls-files", "-z"], capture_output=True, text=True, check=True).stdout
        return [path for path in listed.split("\0") if os.path.isfile(path)]
    paths = []
    for folder, folders, names in os.walk("."):
        folders[:] = [name for name in folders if os.path.join(folder, name) not in ("./build", "./.git")]
        paths += [os.path.relpath(os.path.join(folder, name)) for name in names]
    return sorted(paths)


def kind(path):
    """"shell", "python" or None, by the name's ending or the #! line."""
    for ending, language in ((".sh", "shell"), (".py", "python")):
        if path.endswith(ending):
            return language
    with open(path, "rb") as file:
        words = file.readline(200).decode(errors="replace")[2:].split() if file.read(2) == b"#!" else []
    if words[:1] and os.path.basename(words[0]) == "env":
        words = words[1:]
    interpreter = os.path.basename(words[0]) if words else ""
    return "shell" if interpreter in ("sh", "bash", "dash") else "python" if interpreter.startswith("python") else None


def long_functions(paths):
    """Each function of the Python files longer than LONGEST lines."""
    found = []
    for path in paths:
        with open(path, "rb") as file:
            tree = ast.parse(file.read(), path)
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                length = node.end_lineno - node.lineno + 1
                if length > LONGEST:
                    found.append(f"{path}:{node.lineno}: {node.name} is {length} lines long, more than {LONGEST}")
    return found


def main(check):
    language = "shell" if check == "shellcheck" else "python"
    paths = [path for path in tracked() if kind(path) == language]
    if not paths:
        sys.exit(f"no {language} script found")
    if check == "shellcheck":
        sys.exit(subprocess.run(["shellcheck", *paths]).returncode)
    if check == "pyflakes":
        sys.exit(subprocess.run(["/usr/bin/python3", "-m", "pyflakes", *paths]).returncode)
    found = long_functions(paths)
    print("\n".join(found) or f"{len(paths)} Python files, no function longer than {LONGEST} lines")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    if sys.argv[1:] not in (["shellcheck"], ["pyflakes"], ["function-lengths"]):
        sys.exit(__doc__)
    main(sys.argv[1])
