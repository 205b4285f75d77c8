#!/usr/bin/env python3
"""Every settings key the program reads has a row in the settings reference.

The keys come from the source, not from a list kept here, so that a key added to a reader
without documentation fails the check:

- [Setup]: GetPrivateProfileString/GetPrivateProfileInt(SECTION, KEY, ...), with the section
  and key given as string literals or as constants defined in the sources;
- every other section: the calls on a CSectionSettings object whose first argument is a key
  (section.Text("Label", ...), .Int, .Bool, .Choice, .Has, .Problem, ... and any method added
  later), the key lists given to a method in braces (section.CheckKeys({"Broker", ...})), and a
  key handed on to a helper together with the object (ReadConnection(section, "Broker", ...)).

An object's section is known where it is made (CSectionSettings wall(file, "Wall", ...), or a
temporary CSectionSettings(file, MQTT_SECTION, ...).Has("Router")); a reader that takes the
object as a parameter reads the section(s) FILE_SECTIONS gives for its file.

The reference lists a section under a heading "## [Section]" and its keys in the first cell
of table rows, in backticks: "| `Label` | ...". Names match without regard to case, as in the
settings file itself.

The settings template (res/settings-template.ini) carries every section the program reads,
switched on or commented out ("[Wall]" or ";[Wall]"), so that a new section is ready to
uncomment there too.

Usage: check_settings_reference.py SOURCE_ROOT [REFERENCE [TEMPLATE]]
(REFERENCE: docs/settings.md, TEMPLATE: res/settings-template.ini)
Exit status 0 when every key is documented, 1 with one line per missing key otherwise.
"""
import os
import re
import sys

# Readers that take a CSectionSettings as a parameter: the sections they are called for.
FILE_SECTIONS = {
    "display/display_options.cpp": ["Display"],
    "mqtt/mqtt_section.cpp": ["MQTT", "Source"],
    "outputs/tsl_section.cpp": ["TSL"],
    "web/web_section.cpp": ["Web"],
    "wall/wall_section.cpp": ["Wall"],
}

# Folders that are not the program.
SKIP_DIRS = {"tests", "bench", "docs", "packaging", "scripts", "cmake", ".git"}

STRING = r'"((?:[^"\\]|\\.)*)"'
IDENT = r"[A-Za-z_]\w*"
# A key or section argument: a string literal or the name of a string constant.
ARG = r'(?:"(?P<{0}_lit>[^"]*)"|(?P<{0}_id>[A-Z_][A-Z0-9_]*)\b)'


def strip_comments(text):
    """Blanks out // and /* */ comments, keeping line numbers and string literals."""
    out = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    lines = []
    for line in out.split("\n"):
        in_string = False
        escaped = False
        cut = len(line)
        for i, c in enumerate(line):
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = not in_string
            elif not in_string and line.startswith("//", i):
                cut = i
                break
        lines.append(line[:cut])
    return "\n".join(lines)


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if not os.path.isdir(path) or top in SKIP_DIRS or top.startswith("build"):
            continue
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    full = os.path.join(folder, name)
                    yield os.path.relpath(full, root), full


def string_constants(files):
    """NAME -> text for `NAME = "text"` (constexpr, const char*, arrays) and #define NAME "text"."""
    constants = {}
    pattern = re.compile(r'\b(' + IDENT + r')\s*(?:\[\s*\])?\s*=\s*"([^"]*)"\s*;'
                         r'|#\s*define\s+(' + IDENT + r')\s+"([^"]*)"')
    for _, text in files:
        for m in pattern.finditer(text):
            name, value = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
            constants.setdefault(name, value)
    return constants


def resolve(match, group, constants):
    if match.group(group + "_lit") is not None:
        return match.group(group + "_lit")
    return constants.get(match.group(group + "_id"))


def keys_read(root):
    """Yields (section, key, where) for every key the program reads."""
    files = []
    for rel, full in source_files(root):
        with open(full, encoding="utf-8", errors="replace") as f:
            files.append((rel, strip_comments(f.read())))
    constants = string_constants(files)

    profile = re.compile(r"\bGetPrivateProfile(?:String|Int)\s*\(\s*" + ARG.format("sec") +
                         r"\s*,\s*" + ARG.format("key"))
    # A named object or a temporary, made for a section.
    made = re.compile(r"\bCSectionSettings\s*(?P<var>" + IDENT + r")?\s*[({]\s*(?:[^,()]|\([^()]*\))+,\s*" +
                      ARG.format("sec"))
    param = re.compile(r"\bCSectionSettings\s*&\s*(?P<var>" + IDENT + r")")
    call = re.compile(r"\b(?P<var>" + IDENT + r")\s*\.\s*\w+\s*\(\s*" + ARG.format("key"))
    braced = re.compile(r"\b(?P<var>" + IDENT + r")\s*\.\s*\w+\s*\(\s*\{(?P<list>[^}]*)\}")
    method = re.compile(r"\s*\.\s*\w+\s*\(\s*" + ARG.format("key"))
    handed = re.compile(r"\b\w+\s*\(\s*(?P<var>" + IDENT + r")\s*,\s*" + ARG.format("key"))

    found = []
    problems = []
    for rel, text in files:
        if "GetPrivateProfile" not in text and "CSectionSettings" not in text:
            continue
        line_of = lambda pos: text.count("\n", 0, pos) + 1
        for m in profile.finditer(text):
            section, key = resolve(m, "sec", constants), resolve(m, "key", constants)
            if section and key:
                found.append((section, key, "%s:%d" % (rel, line_of(m.start()))))
        if "CSectionSettings" not in text or rel.startswith("platform/section_settings."):
            continue

        # Walk the file in order: which section each object name stands for at each point.
        events = []
        for m in made.finditer(text):
            events.append((m.start(), "made", m))
        for m in param.finditer(text):
            events.append((m.start(), "param", m))
        for m in call.finditer(text):
            events.append((m.start(), "call", m))
        for m in braced.finditer(text):
            events.append((m.start(), "braced", m))
        for m in handed.finditer(text):
            events.append((m.start(), "handed", m))
        events.sort(key=lambda e: e[0])

        sections_of = {}
        for pos, kind, m in events:
            where = "%s:%d" % (rel, line_of(pos))
            if kind == "made":
                section = resolve(m, "sec", constants)
                if section is None:
                    problems.append("%s: cannot tell which section this CSectionSettings reads "
                                    "(its section is not a literal or a string constant)" % where)
                    continue
                if m.group("var"):
                    sections_of[m.group("var")] = [section]
                else:
                    # A temporary: the key of the one call made on it.
                    chained = method.match(text, _end_of_call(text, m.end()))
                    key = resolve(chained, "key", constants) if chained else None
                    if key:
                        found.append((section, key, "%s:%d" % (rel, line_of(chained.end()))))
                continue
            if kind == "param":
                # A declaration in a header reads nothing; a reader's keys need its sections.
                sections_of[m.group("var")] = FILE_SECTIONS.get(rel, where)
                continue
            var = m.group("var")
            sections = sections_of.get(var)
            if isinstance(sections, str):
                problems.append("%s: %s reads a key of a CSectionSettings parameter (%s), but "
                                "%s is not in FILE_SECTIONS of %s: add the sections it reads" %
                                (where, rel, var, rel, os.path.basename(__file__)))
                sections_of[var] = []
                continue
            if sections is None:
                continue
            if kind == "braced":
                keys = re.findall(STRING, m.group("list"))
            else:
                key = resolve(m, "key", constants)
                keys = [key] if key else []
            for key in keys:
                for section in sections:
                    found.append((section, key, where))
    return found, problems


def _end_of_call(text, pos):
    """The position after the parenthesis that closes the call open before pos."""
    depth = 1
    while pos < len(text) and depth:
        depth += {"(": 1, ")": -1, "{": 1, "}": -1}.get(text[pos], 0)
        pos += 1
    return pos


def _place_order(where):
    path, _, line = where.rpartition(":")
    return path, int(line)


def documented_keys(reference):
    """{section (lower case): {key (lower case)}} from "## [Section]" headings and table rows."""
    keys = {}
    section = None
    with open(reference, encoding="utf-8") as f:
        for line in f:
            heading = re.match(r"^##\s+\[(\w+)\]", line)
            if heading:
                section = heading.group(1).lower()
                keys.setdefault(section, set())
            elif re.match(r"^#{1,2}\s", line):
                section = None
            elif section is not None and line.startswith("|"):
                first_cell = line.split("|")[1]
                for key in re.findall(r"`(\w+)`", first_cell):
                    keys[section].add(key.lower())
    return keys


def template_sections(template):
    """Sections (lower case) of the template, switched on or commented out."""
    with open(template, encoding="utf-8") as f:
        return {m.group(1).lower() for m in
                (re.match(r"^\s*;?\s*\[(\w+)\]\s*$", line) for line in f) if m}


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[-2], file=sys.stderr)
        return 2
    root = argv[1]
    reference = argv[2] if len(argv) > 2 else os.path.join(root, "docs", "settings.md")
    template = argv[3] if len(argv) > 3 else os.path.join(root, "res", "settings-template.ini")
    documented = documented_keys(reference)
    found, problems = keys_read(root)
    if not found:
        problems.append("no settings key found in the sources under %s: the checker no longer "
                        "recognises how the readers name their keys" % root)
    missing = {}
    for section, key, where in found:
        if key.lower() in documented.get(section.lower(), set()):
            continue
        missing.setdefault((section, key.lower()), (key, []))[1].append(where)
    for (section, _), (key, wheres) in sorted(missing.items()):
        if section.lower() not in documented:
            hint = "it has no heading \"## [%s]\"" % section
        else:
            hint = "add a row \"| `%s` | ...\" under \"## [%s]\"" % (key, section)
        problems.append("[%s] %s: read at %s, but missing from %s (%s)" %
                        (section, key, ", ".join(sorted(set(wheres), key=_place_order)),
                         os.path.relpath(reference, root), hint))
    if os.path.exists(template):
        in_template = template_sections(template)
        for section in sorted({s for s, _, _ in found}):
            if section.lower() not in in_template:
                problems.append("[%s]: the settings template %s lacks the section (add it, "
                                "commented out, with a line per key)" %
                                (section, os.path.relpath(template, root)))
    for problem in problems:
        print("FAIL: " + problem)
    if problems:
        return 1
    sections = sorted({s for s, _, _ in found})
    print("settings reference: %d keys of %d sections read, all documented (%s)" %
          (len({(s.lower(), k.lower()) for s, k, _ in found}), len(sections),
           ", ".join("[%s]" % s for s in sections)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
