#!/usr/bin/env python3
"""Turns a program's --help text into its manual page, so the two never
disagree: the page is made from the text at every build.

    man_page.py NAME SECTION VERSION "SEE ALSO pages" < help.txt > NAME.SECTION

The help text's shape: "Usage: NAME ..." first, then a paragraph saying what
the program is; a line of its own ending in ':' starts a section; a line
indented by two blanks (or starting with a dash) is an item, its term parted from its text by two or
more blanks (deeper-indented lines carry the text on); an "Examples:" section
is kept verbatim; any other paragraph is text.
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    return "\\&" + text if text.startswith((".", "'")) else text


def term(text):
    return escape(text).replace("-", "\\-")


def main():
    name, section, version, see_also = sys.argv[1:5]
    lines = sys.stdin.read().splitlines()
    if not lines or not lines[0].startswith("Usage: "):
        sys.exit("man_page.py: the help text does not begin with 'Usage: '")
    usage = lines[0][len("Usage: "):]
    program, _, arguments = usage.partition(" ")
    rest = lines[1:]
    summary = []
    while rest and rest[0].strip():
        summary.append(rest.pop(0).strip())
    whatis = summary[0].split(": ")[0].rstrip(".") if summary else name

    out = [
        '.TH %s %s "" "%s" "User Commands"' % (name.upper(), section, escape(version)),
        ".SH NAME",
        "%s \\- %s" % (term(name), escape(whatis)),
        ".SH SYNOPSIS",
        ".B %s" % term(program),
        term(arguments),
        ".SH DESCRIPTION",
        escape(" ".join(summary)),
    ]
    verbatim = False
    item_open = False
    paragraph = []

    def flush():
        nonlocal paragraph
        if paragraph:
            out.append(".PP")
            out.append(escape(" ".join(paragraph)))
            paragraph = []

    for line in rest:
        if not line.strip():
            flush()
            if verbatim:
                out.append(".fi")
                verbatim = False
            item_open = False
            continue
        indent = len(line) - len(line.lstrip(" "))
        if indent == 0:
            if line.endswith(":") and not paragraph:
                heading = line[:-1]
                out.append(".SH " + escape(heading.upper()))
                if heading.lower() == "examples":
                    out.append(".nf")
                    verbatim = True
                continue
            paragraph.append(line.strip())
            continue
        flush()
        if verbatim:
            out.append(escape(line.strip()))
            continue
        if indent == 2 or line.lstrip().startswith("-"):
            parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            out.append(".TP")
            out.append("\\fB%s\\fR" % term(parts[0]))
            if len(parts) > 1:
                out.append(escape(parts[1]))
            item_open = True
        elif item_open:
            out.append(escape(line.strip()))
        else:
            out.append(".IP")
            out.append(escape(line.strip()))
    flush()
    if verbatim:
        out.append(".fi")
    pages = [p for p in see_also.split() if p]
    if pages:
        out.append(".SH SEE ALSO")
        out.append(", ".join("\\fB%s\\fR(%s)" % (term(p), section) for p in pages))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
