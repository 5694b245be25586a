#!/usr/bin/env python3
"""Refreshes app/translations/varnolt_en.ts from the form and the sources.

Every text of the window is looked up under the context "MainWindow"
(app/ui_text.h), also from free functions and from tables of texts that are
looked up later; lupdate names such contexts after the enclosing namespace or
cannot see the texts at all. So lupdate reads the form and the sources into a
scratch file, every non-ASCII string literal of app/ and media/ is added, and
all of them land in the one context, keeping the translations already made.
Texts no longer found are kept, marked vanished, as lupdate does.

Usage: scripts/update_translations.py [LUPDATE]
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TS = os.path.join(ROOT, "app", "translations", "varnolt_en.ts")
CONTEXT = "MainWindow"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def lupdate_sources(lupdate):
    with tempfile.TemporaryDirectory() as tmp:
        scratch = os.path.join(tmp, "scratch.ts")
        subprocess.run([lupdate, "-silent", "-locations", "none", "-tr-function-alias",
                        "tr+=uiText", os.path.join(ROOT, "app"), "-ts", scratch], check=True,
                       stderr=subprocess.DEVNULL)
        return [m.findtext("source") for m in ET.parse(scratch).iter("message")]


def literal_texts():
    texts = []
    for folder in ("app", "media"):
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    source = f.read()
                for m in LITERAL.finditer(source):
                    text = m.group(1)
                    if any(ord(c) > 0x7F for c in text):
                        texts.append(bytes(text, "utf-8").decode("unicode_escape").encode(
                            "latin-1").decode("utf-8"))
    return texts


def main():
    lupdate = sys.argv[1] if len(sys.argv) > 1 else "lupdate"
    found = []
    for text in lupdate_sources(lupdate) + literal_texts():
        if text not in found:
            found.append(text)

    old = {}
    if os.path.exists(TS):
        for m in ET.parse(TS).iter("message"):
            old[m.findtext("source")] = m.find("translation")

    ts = ET.Element("TS", version="2.1", language="en_US", sourcelanguage="zh_CN")
    context = ET.SubElement(ts, "context")
    ET.SubElement(context, "name").text = CONTEXT
    for text in found + [t for t in old if t not in found]:
        message = ET.SubElement(context, "message")
        ET.SubElement(message, "source").text = text
        translation = ET.SubElement(message, "translation")
        previous = old.get(text)
        if previous is not None and previous.text:
            translation.text = previous.text
        else:
            translation.set("type", "unfinished")
        if text not in found:
            translation.set("type", "vanished")
    ET.indent(ts, space="    ")
    with open(TS, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        f.write(ET.tostring(ts, encoding="unicode"))
        f.write("\n")


if __name__ == "__main__":
    main()
