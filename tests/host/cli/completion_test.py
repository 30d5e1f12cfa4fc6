"""The bash completion of ondrel-host, driven as bash drives it: bash-completion loads the file
from a completions folder (an installed one, or a temporary one for the build tree) and every
case below is completed through the function it registered. Each option of `ondrel-host --help`
must then be offered where its section applies, and the completion must know which of them
take a value.

    completion_test.py HOST COMPLETION_FILE
"""

import os
import subprocess
import tempfile

from help_text import Report, run, read_help

SOURCE = "host/ondrel-host.bash"
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The words bash puts before the cursor, and what the completion must offer there.
GLOBAL = {"--library", "--applet-dir", "--terminal", "--verbose", "-?", "--help", "-v", "--version"}
CASES = [
    ("ondrel-host ", {"notify", "prefs", "session", "serve", "config"}),
    ("ondrel-host --verbose ", {"notify", "prefs", "session", "serve"}),  # config comes first only
    ("ondrel-host serve --", {"--idle-exit"} | {o for o in GLOBAL if o[1] == "-"}),
    ("ondrel-host p", {"prefs"}),
    ("ondrel-host -", GLOBAL),
    ("ondrel-host notify --i", {"--icon"}),
    ("ondrel-host notify --icon a", {"app"}),
    ("ondrel-host notify --icon f", {"fixture"}),
    ("ondrel-host notify -i w", {"warning"}),
    ("ondrel-host notify --icon=e", {"error"}),
    ("ondrel-host notify -i fixture/ic", {"fixture/icon.png"}),
    ("ondrel-host notify --icon=fixture/", {"fixture/icon.png", "fixture/libondrel.so.1",
                                            "fixture/lib-folder"}),
    ("ondrel-host notify --title ", set()),
    ("ondrel-host notify --title --wait --", None),  # checked below: notify and global options
    ("ondrel-host --library lib.so notify --message Hi --l", {"--localize", "--library"}),
    ("ondrel-host prefs ", {"get", "set", "check"}),
    ("ondrel-host prefs get ", {"showNotifications"}),
    ("ondrel-host prefs --global set s", {"showNotifications"}),
    ("ondrel-host prefs set showNotifications ", {"true", "false", "on", "off", "yes", "no"}),
    ("ondrel-host prefs set showNotifications false ", set()),
    ("ondrel-host prefs get --", {"--global", "--encrypted"} | {o for o in GLOBAL if o[1] == "-"}),
    ("ondrel-host session -", GLOBAL),
    ("ondrel-host config ", {"redirect"}),
    ("ondrel-host config redirect ", set()),
    ("ondrel-host unknown ", set()),
    ("ondrel-host --library fixture/li", {"fixture/libondrel.so.1", "fixture/lib-folder"}),
    ("ondrel-host --library=fixture/libo", {"fixture/libondrel.so.1"}),
    ("ondrel-host --applet-dir fixture/", {"fixture/lib-folder"}),
]

# Where an option of each section of --help is offered.
CONTEXTS = {
    "Options": ["ondrel-host -", "ondrel-host notify -", "ondrel-host prefs get -"],
    "Notify options": ["ondrel-host notify -"],
    "Preference options": ["ondrel-host prefs get -"],
}

DRIVER = r"""
source "$1" || exit 3
export XDG_DATA_DIRS="$2" BASH_COMPLETION_USER_DIR=/nonexistent
__load_completion ondrel-host || { echo "bash-completion found no completion for ondrel-host"; exit 3; }
spec=$(complete -p ondrel-host) || exit 3
function=${spec#*-F }
function=${function%% *}
while IFS= read -r line; do
  # Words as bash makes them: split at blanks and around "=" (a word break).
  line=${line%$'\n'}
  spaced=${line//=/ = }
  read -ra COMP_WORDS <<<"$spaced"
  [[ $spaced == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" ondrel-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
  printf '\036\n'
done
"""


def complete(completion, lines, cwd):
    """{line: set of offered words}, through bash-completion's own loader."""
    data = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(completion))))
    if not os.path.abspath(completion).endswith("/bash-completion/completions/ondrel-host"):
        data = os.path.join(cwd, "share")
        os.makedirs(os.path.join(data, "bash-completion", "completions"))
        os.symlink(os.path.abspath(completion),
                   os.path.join(data, "bash-completion", "completions", "ondrel-host"))
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver",
                          BASH_COMPLETION, data],
                         input="".join(line + "\n" for line in lines), capture_output=True,
                         text=True, cwd=cwd, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"FAIL: the completion did not load ({run.returncode}): "
                         f"{run.stdout}{run.stderr}")
    answers = run.stdout.split("\036\n")[:-1]
    if len(answers) != len(lines):
        raise SystemExit(f"FAIL: {len(answers)} answers for {len(lines)} lines: {run.stderr}")
    return {line: {w for w in answer.splitlines() if w} for line, answer in zip(lines, answers)}


def main(host, completion):
    if not os.path.isfile(BASH_COMPLETION):
        raise SystemExit(f"FAIL: {BASH_COMPLETION} is missing (Debian package bash-completion)")
    sections = read_help(host).option_sections()
    report = Report(f"bash completion {completion}")
    for name in sections:
        if name not in CONTEXTS:
            report.fail(f"`ondrel-host --help` has a section '{name}' that this test does not "
                        f"know: add where its options are completed to CONTEXTS in "
                        f"tests/host/cli/{os.path.basename(__file__)}")
    # After an option: its value (nothing to offer for free text) or, after a flag, the next
    # option; commands and options are never offered as a value.
    after = {}
    for name, options in sections.items():
        for option, takes_value in options.items():
            after[f"ondrel-host notify {option} "] = (name, option, takes_value)
    lines = [line for line, _ in CASES] + sorted({c for cs in CONTEXTS.values() for c in cs})
    lines += sorted(after)

    with tempfile.TemporaryDirectory() as cwd:
        os.makedirs(os.path.join(cwd, "fixture", "lib-folder"))
        open(os.path.join(cwd, "fixture", "libondrel.so.1"), "w").close()
        open(os.path.join(cwd, "fixture", "icon.png"), "w").close()
        offered = complete(completion, lines, cwd)

    for line, expected in CASES:
        if expected is not None and offered[line] != expected:
            report.fail(f"'{line}' offers {sorted(offered[line])}, not {sorted(expected)}")
    notify_line = "ondrel-host notify --title --wait --"
    notify_long = {o for n in ("Notify options", "Options") for o in sections.get(n, {})
                   if o.startswith("--")}
    if offered[notify_line] != notify_long:
        report.fail(f"'{notify_line}' offers {sorted(offered[notify_line])}, not the long notify "
                    f"and global options {sorted(notify_long)}")
    for name, options in sections.items():
        for context in CONTEXTS.get(name, []):
            for option in sorted(set(options) - offered[context]):
                report.fail(f"option {option} ({name} of `ondrel-host --help`) is not offered "
                            f"after '{context}': add it to its list in {SOURCE}")
    for line, (name, option, takes_value) in sorted(after.items()):
        words = offered[line]
        if takes_value and any(w.startswith("-") or w in ("notify", "prefs") for w in words):
            report.fail(f"option {option} takes a value, yet '{line}' offers {sorted(words)}: "
                        f"add it to the value options in {SOURCE}")
        if not takes_value and not words:
            report.fail(f"option {option} takes no value, yet '{line}' offers nothing: "
                        f"remove it from the value options in {SOURCE}")
    report.finish()


if __name__ == "__main__":
    run(main, __doc__)
