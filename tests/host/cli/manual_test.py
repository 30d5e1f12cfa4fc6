"""The manual page against `ondrel-host --help`: every option is in both, and every command,
environment variable and exit status of --help is in its section of the page.

    manual_test.py HOST MANUAL_PAGE (the roff that the build makes of host/ondrel-host.1.scd)
"""

import re

from help_text import Report, run, options_in, read_help

SOURCE = "host/ondrel-host.1.scd"
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT", "FILES",
            "EXIT STATUS"]


def plain(roff):
    """The text of a roff page without font changes and escapes, by section."""
    sections = {}
    name = None
    for line in roff.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
            continue
        if line.startswith(".") or line.startswith("'") or name is None:
            continue
        line = re.sub(r"\\f[BIRP]|\\&|\\%", "", line).replace("\\-", "-").replace("\\e", "\\")
        sections[name].append(line)
    return {name: "\n".join(lines) for name, lines in sections.items()}


def main(host, manual):
    help_text = read_help(host)
    with open(manual, encoding="utf-8") as page:
        sections = plain(page.read())
    report = Report(f"manual page {manual}")

    for name in SECTIONS:
        if name not in sections:
            report.fail(f"the manual page has no {name} section (add it to {SOURCE})")
    in_manual = set()
    for text in sections.values():
        in_manual |= options_in(text)
    in_help = help_text.options()
    for option in sorted(in_help - in_manual):
        report.fail(f"option {option} is in `ondrel-host --help` but not in the manual page: "
                    f"add its entry to {SOURCE}")
    for option in sorted(in_manual - in_help):
        report.fail(f"option {option} is in the manual page ({SOURCE}) but not in "
                    f"`ondrel-host --help`: add it to --help or remove it from the page")

    commands = sections.get("COMMANDS", "")
    for command in help_text.commands():
        if not re.search(r"(?m)^" + re.escape(command) + r"\b", commands):
            report.fail(f"command '{command}' is in `ondrel-host --help` but has no entry in the "
                        f"manual page's COMMANDS section ({SOURCE})")
    environment = sections.get("ENVIRONMENT", "")
    for variable in sorted(help_text.environment()):
        if not re.search(r"\b" + re.escape(variable) + r"\b", environment):
            report.fail(f"environment variable {variable} is in `ondrel-host --help` but not in "
                        f"the manual page's ENVIRONMENT section ({SOURCE})")
    statuses = set(re.findall(r"(?m)^(\d+)$", sections.get("EXIT STATUS", "")))
    for status in sorted(help_text.exit_statuses() - statuses):
        report.fail(f"exit status {status} is in `ondrel-host --help` but not in the manual "
                    f"page's EXIT STATUS section ({SOURCE})")
    for status in sorted(statuses - help_text.exit_statuses()):
        report.fail(f"exit status {status} is in the manual page's EXIT STATUS section "
                    f"({SOURCE}) but not in `ondrel-host --help`")
    report.finish()


if __name__ == "__main__":
    run(main, __doc__)
