#!/usr/bin/env python3
"""Makes the pseudo-language's catalogue source from a template:
    scripts/pseudo-po.py TEMPLATE.pot OUTPUT.po
then msgfmt --check compiles it (the tessivo_pseudo_catalogue CMake function
does both at build time).

The pseudo-language's code is "qps", from ISO 639's range kept for local use
(Windows names its own pseudo-locale so): no user asks for it by chance, and the
language choice takes it like any other code (LANGUAGE=qps). Each translation is
its English text with every letter accented and the words wrapped in "[" "]":
"Download speed: %s Mbps." becomes "[Ðöŵñļöáð šþééð: %s Ṁƀþš].". A text still
plain English on the screen was never marked or never looked up; a cut "["
or "]" shows a label too narrow for longer words. Placeholders (%s, %1$d, %.2f,
%%, {} and {0}), addresses and leading or trailing spaces, line breaks and
punctuation stay as they are, so the text is used as the English one is.
"""
import re
import sys

PLAIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
ACCENTED = "áƀçðéƒĝĥíĵķļɱñöþǫŕšţüṽŵẋýžÁƁÇÐÉƑĜĤÍĴĶĻṀÑÖÞǪŔŠŢÜṼŴẊÝŽ"
ACCENT = str.maketrans(PLAIN, ACCENTED)
# What a program fills in or reads: kept letter for letter.
KEPT = re.compile(
    r"%(?:\d+\$)?[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|L|q|j|z|Z|t)?[diouxXeEfFgGaAcspnm%]"
    r"|\{[^{}]*\}"
    r"|[a-z]+://\S+"
)
EDGES = re.compile(r"^(\s*)(.*?)([\s.,:;!?…]*)$", re.S)


def pseudo(text):
    lead, core, tail = EDGES.match(text).groups()
    if not core:
        return text
    out, at = [], 0
    for m in KEPT.finditer(core):
        out.append(core[at:m.start()].translate(ACCENT))
        out.append(m.group())
        at = m.end()
    out.append(core[at:].translate(ACCENT))
    return lead + "[" + "".join(out) + "]" + tail


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v", "\\": "\\", '"': '"'}


def unquote(s):
    """The text of a .po string ("..." with C escapes)."""
    body, out, i = s[1:-1], [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n in ESCAPES:
            out.append(ESCAPES[n])
            i += 2
        elif n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(), 16)))
            i += 2 + len(m.group())
        else:
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(), 8)))
            i += 1 + len(m.group())
    return "".join(out)


def quote(text):
    s = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\r", "\\r")
    lines = s.split("\n")
    parts = [line + "\\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
    if len(parts) <= 1:
        return '"' + (parts[0] if parts else "") + '"'
    return '""\n' + "\n".join('"' + p + '"' for p in parts)


def entries(lines):
    """The template's entries: (comments, {keyword: text}), in order."""
    comments, fields, key = [], {}, None
    for line in lines + [""]:
        line = line.rstrip("\n")
        if line.startswith('"') and key:
            fields[key] += unquote(line)
            continue
        if not line.strip():
            if fields:
                yield comments, fields
            comments, fields, key = [], {}, None
        elif line.startswith("#"):
            comments.append(line)
        else:
            key, _, rest = line.partition(" ")
            fields[key] = unquote(rest.strip())


HEADER = (
    "Project-Id-Version: Tessivo\n"
    "PO-Revision-Date: 2000-01-01 00:00+0000\n"
    "Last-Translator: scripts/pseudo-po.py\n"
    "Language-Team: none\n"
    "Language: qps\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "Plural-Forms: nplurals=2; plural=(n != 1);\n"
)


def main(template, output):
    with open(template, encoding="utf-8") as f:
        lines = f.readlines()
    out = []
    for comments, fields in entries(lines):
        if fields.get("msgid") == "" and "msgctxt" not in fields:
            out.append("msgid \"\"\nmsgstr " + quote(HEADER) + "\n")
            continue
        # Flags stay (c-format has msgfmt check the placeholders), but for fuzzy.
        kept = []
        for c in comments:
            if c.startswith("#,"):
                flags = [f.strip() for f in c[2:].split(",") if f.strip() and f.strip() != "fuzzy"]
                if flags:
                    kept.append("#, " + ", ".join(flags))
            else:
                kept.append(c)
        entry = kept[:]
        if "msgctxt" in fields:
            entry.append("msgctxt " + quote(fields["msgctxt"]))
        entry.append("msgid " + quote(fields["msgid"]))
        if "msgid_plural" in fields:
            entry.append("msgid_plural " + quote(fields["msgid_plural"]))
            entry.append("msgstr[0] " + quote(pseudo(fields["msgid"])))
            entry.append("msgstr[1] " + quote(pseudo(fields["msgid_plural"])))
        else:
            entry.append("msgstr " + quote(pseudo(fields["msgid"])))
        out.append("\n".join(entry) + "\n")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: pseudo-po.py TEMPLATE.pot OUTPUT.po")
    main(sys.argv[1], sys.argv[2])
