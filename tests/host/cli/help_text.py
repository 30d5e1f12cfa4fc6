"""What `ondrel-host --help` says, read from its text: the options of each section (and which
take a value), the commands, the environment variables and the exit statuses. The manual page
and the bash completion are checked against it, so that neither can fall behind the program."""

import re
import subprocess
import sys

# An option: a dash and a letter at the start of a word ("-T", "--on-click"), not a hyphen
# inside one ("keep-above").
OPTION = re.compile(r'(?:^|(?<=[\s\[(,"|/]))(--?[A-Za-z][A-Za-z0-9-]*)')
# A section starts with "Name:" at the start of a line; what follows the colon belongs to it.
SECTION = re.compile(r"^([A-Z][A-Za-z ]*):(.*)$")
# One option entry of an option section: "  -T, --title TITLE   what it does" or
# "  -u, --urgency=LEVEL   what it does", or "      --markup   what it does" (no short form).
ENTRY = re.compile(r"^ {1,6}(-\S+(?:,\s*-\S+)*)(\s+[A-Z<\[]\S*)?(?:\s{2,}|$)")


def options_in(text):
    return set(OPTION.findall(text))


class HelpText:
    def __init__(self, text):
        self.text = text
        self.sections = {}
        name = ""
        for line in text.splitlines():
            match = SECTION.match(line)
            if match:
                name = match.group(1)
                self.sections[name] = [match.group(2)] if match.group(2).strip() else []
            elif not line.strip():
                name = ""
            elif name:
                self.sections[name].append(line)

    def option_sections(self):
        """{section name: {option: takes a value}} for "Options" and every "... options"."""
        result = {}
        for name, lines in self.sections.items():
            if name != "Options" and not name.endswith(" options"):
                continue
            entries = {}
            for line in lines:
                match = ENTRY.match(line)
                if not match:
                    continue
                # "TITLE" after the names, or "=LEVEL" joined to one of them.
                value = match.group(2) is not None or "=" in match.group(1)
                for option in re.split(r",\s*", match.group(1)):
                    entries[option.split("=")[0]] = value
            result[name] = entries
        return result

    def options(self):
        return options_in(self.text)

    def commands(self):
        """The commands of the "Commands" section: the leading lower-case words of each entry,
        before its first placeholder, option or the gap to its description ("notify",
        "prefs get", "config redirect")."""
        commands = []
        for line in self.sections.get("Commands", []):
            if not re.match(r"^ {1,4}[a-z]", line):
                continue
            words = []
            for word in re.split(r"\s{2,}", line.strip())[0].split():
                if not re.fullmatch(r"[a-z][a-z-]*", word):
                    break
                words.append(word)
            commands.append(" ".join(words))
        return commands

    def environment(self):
        return set(re.findall(r"\b[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*\b",
                              " ".join(self.sections.get("Environment", []))))

    def exit_statuses(self):
        return set(re.findall(r"\b(\d+)\s+[a-z]", " ".join(self.sections.get("Exit status", []))))


def read_help(host):
    run = subprocess.run([host, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"{host} --help exited with {run.returncode}: {run.stderr}")
    return HelpText(run.stdout)


class Report:
    """Collects every finding, so that one run names all that is missing."""

    def __init__(self, what):
        self.what = what
        self.problems = []

    def fail(self, message):
        self.problems.append(message)

    def finish(self):
        for problem in self.problems:
            print(f"FAIL: {problem}")
        if self.problems:
            raise SystemExit(1)
        print(f"{self.what}: agrees with ondrel-host --help")


def run(main, usage):
    """main(HOST, FILE) from the command line."""
    if len(sys.argv) != 3:
        raise SystemExit(usage)
    main(sys.argv[1], sys.argv[2])
