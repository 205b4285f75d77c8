#!/usr/bin/env python3
"""Every relative link of the manual (README.md and docs/*.md) leads somewhere.

A link to a file needs the file; a link with #anchor needs a heading in the target whose
anchor (as GitHub makes it: lower case, punctuation dropped, blanks as '-', '-1', '-2' for
repeats) is that one. Links to other sites are not followed.

Usage: check_links.py SOURCE_ROOT
Exit status 0 when every link leads somewhere, 1 with one line per broken link otherwise.
"""
import glob
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)\)")


def anchors(path):
    seen = {}
    result = set()
    in_code = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            heading = None if in_code else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if not heading:
                continue
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            result.add(slug if count == 0 else "%s-%d" % (slug, count))
    return result


def prose_lines(path):
    """(number, line) outside fenced and indented code blocks."""
    in_code = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("```"):
                in_code = not in_code
                continue
            if not in_code and not line.startswith("    "):
                yield number, line


def main(argv):
    if len(argv) != 2:
        print("usage: check_links.py SOURCE_ROOT", file=sys.stderr)
        return 2
    root = argv[1]
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    broken = []
    count = 0
    for page in pages:
        for number, line in prose_lines(page):
            # Inline code is not a link.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                count += 1
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = "%s:%d" % (os.path.relpath(page, root), number)
                if not os.path.exists(full):
                    broken.append("%s: %s: no such file %s" % (where, target,
                                                              os.path.relpath(full, root)))
                elif anchor and (not full.endswith(".md") or anchor not in anchors(full)):
                    broken.append("%s: %s: %s has no heading with the anchor #%s" %
                                  (where, target, os.path.relpath(full, root), anchor))
    for line in broken:
        print("FAIL: " + line)
    if broken:
        return 1
    print("manual links: %d relative links in %d pages, all lead somewhere" % (count, len(pages)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
