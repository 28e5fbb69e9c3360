#!/usr/bin/env python3
"""Makes the manual page fruitring-operator(7) from the operator's guide, in each language:
docs/operator-guide.md gives docs/man/fruitring-operator.7 and docs/operator-guide.LL.md gives
docs/man/LL/fruitring-operator.7, so that the guide and the page never say different things.

  scripts/guide-man.py            write every page
  scripts/guide-man.py --check    write nothing; status 1 when a page is not the one its guide makes

Only the Markdown the guides use is read: headings, paragraphs, lists, tables, code blocks, bold,
italic, code and links."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The one line of the NAME section, for man -k, in each language.
WHATIS = {
    "": "the operator's guide of a fruitring machine",
    "vi": "hướng dẫn vận hành máy fruitring",
}
# The page's own headings, in each language.
HEADINGS = {
    "": ("NAME", "DESCRIPTION", "SEE ALSO"),
    "vi": ("TÊN", "MÔ TẢ", "XEM THÊM"),
}


def escape(text):
    """Plain text as roff: backslashes and hyphens escaped."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def inline(text):
    """A line's Markdown marks as roff fonts; links keep their words."""
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    out = []
    # Code, bold and italic, left to right; what lies between them is escaped plain text.
    for part in re.split(r"(`[^`]+`|\*\*[^*]+\*\*|\*[^*]+\*)", text):
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append("\\fB" + escape(part[1:-1]) + "\\fR")
        elif part.startswith("**") and part.endswith("**") and len(part) > 3:
            out.append("\\fB" + escape(part[2:-2]) + "\\fR")
        elif part.startswith("*") and part.endswith("*") and len(part) > 1:
            out.append("\\fI" + escape(part[1:-1]) + "\\fR")
        else:
            out.append(escape(part))
    return "".join(out)


def line_safe(text):
    """A text line that starts with a dot or a quote would be read as a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def page(markdown, lang):
    lines = markdown.splitlines()
    name, description, see_also = HEADINGS[lang]
    out = [
        '.TH FRUITRING\\-OPERATOR 7 2026 fruitring "fruitring"',
        ".SH " + name,
        "fruitring\\-operator \\- " + escape(WHATIS[lang]),
        ".SH " + description,
    ]
    i = 0
    header = None
    while i < len(lines):
        line = lines[i]
        if line.startswith("# "):  # the title: the NAME section says it
            i += 1
        elif line.startswith("## "):
            out.append(".SH " + escape(line[3:].strip().upper()))
            i += 1
        elif line.startswith("```"):
            out.append(".PP")
            out.append(".nf")
            out.append(".RS 4")
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(line_safe(escape(lines[i])))
                i += 1
            out.append(".RE")
            out.append(".fi")
            i += 1
        elif line.startswith("|"):
            # A table: one tagged paragraph a row, its first cell the tag, the others after it.
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            header, body = rows[0], [r for r in rows[2:]]
            out.append(".PP")
            out.append(line_safe(" \\(em ".join(inline(c) for c in header)))
            for r in body:
                out.append(".TP 4")
                out.append(line_safe(inline(r[0])))
                out.append(line_safe(" \\(em ".join(inline(c) for c in r[1:])))
        elif re.match(r"^(- |\d+\. )", line):
            m = re.match(r"^(- |(\d+)\. )(.*)", line)
            mark = "\\(bu" if m.group(1) == "- " else m.group(2) + "."
            text = [m.group(3)]
            i += 1
            while i < len(lines) and lines[i].startswith("   ") and lines[i].strip():
                text.append(lines[i].strip())
                i += 1
            out.append(".IP " + mark + " 4")
            out.append(line_safe(inline(" ".join(text))))
        elif not line.strip():
            i += 1
        else:
            text = []
            while (
                i < len(lines)
                and lines[i].strip()
                and not re.match(r"^(#|```|\||- |\d+\. )", lines[i])
            ):
                text.append(lines[i].strip())
                i += 1
            out.append(".PP")
            out.append(line_safe(inline(" ".join(text))))
    out.append(".SH " + see_also)
    out.append("\\fBfruitring\\fR(6), \\fBfruitring\\-audit\\fR(1), \\fBfruitring\\-floor\\fR(8)")
    text = "\n".join(out) + "\n"
    if not lang:
        # The English page in ASCII, as groff reads it without a preprocessor: its few other
        # characters (x, the minus sign) as groff's named glyphs.
        text = "".join(c if ord(c) < 128 else "\\[u%04X]" % ord(c) for c in text)
    return text


def targets():
    for guide in sorted((ROOT / "docs").glob("operator-guide*.md")):
        m = re.fullmatch(r"operator-guide(?:\.([a-z]{2}))?\.md", guide.name)
        if not m:
            continue
        lang = m.group(1) or ""
        man = ROOT / "docs" / "man" / lang / "fruitring-operator.7"
        yield guide, man, lang


def main():
    check = "--check" in sys.argv[1:]
    stale = 0
    for guide, man, lang in targets():
        text = page(guide.read_text(encoding="utf-8"), lang)
        if check:
            if not man.exists() or man.read_text(encoding="utf-8") != text:
                print(f"{man.relative_to(ROOT)} is not made from {guide.relative_to(ROOT)}: "
                      "run scripts/guide-man.py", file=sys.stderr)
                stale = 1
        else:
            man.parent.mkdir(parents=True, exist_ok=True)
            man.write_text(text, encoding="utf-8")
            print(f"made {man.relative_to(ROOT)}")
    return stale


if __name__ == "__main__":
    sys.exit(main())
