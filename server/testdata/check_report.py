#!/usr/bin/env python3
"""Reads an accession report of orvaneServer with Python's XML parser and checks
that it is well-formed XHTML holding every section and chart.

check_report.py REPORT FILES UNIDENTIFIED

FILES is the number of files the totals must give, UNIDENTIFIED the number of
entries the list of unidentified files must hold. Prints each problem and
exits 1 when there is one."""

import sys
import xml.etree.ElementTree as ET

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
SECTIONS = ["totals", "sizes", "extensions", "modified", "formats", "mime", "classes",
            "duplicates", "multiple", "unidentified", "signatures"]
CHARTS = ["sizes", "extensions", "modified", "formats", "mime", "classes", "duplicates", "multiple"]


def main(path, files, unidentified):
    problems = []
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print("not well-formed XML: %s" % e)
        return 1
    if root.tag != XHTML + "html":
        problems.append("the root is %s, not XHTML's html" % root.tag)
    sections = {s.get("id"): s for s in root.iter(XHTML + "section")}
    for name in SECTIONS:
        if name not in sections:
            problems.append("no section %s" % name)
        elif sections[name].find(XHTML + "h2") is None:
            problems.append("section %s has no heading" % name)
    charts = {s.get("id"): s for s in root.iter(SVG + "svg")}
    for name in CHARTS:
        chart = charts.get("chart-" + name)
        if chart is None:
            problems.append("no chart for %s" % name)
            continue
        marks = list(chart.iter(SVG + "rect")) + list(chart.iter(SVG + "path")) + list(chart.iter(SVG + "circle"))
        if not marks:
            problems.append("chart %s draws nothing" % name)
    for element in root.iter():
        if element.get("src") or element.get("href"):
            problems.append("%s refers elsewhere: the report must hold everything itself" % element.tag)
    totals = {}
    if "totals" in sections:
        for tr in sections["totals"].iter(XHTML + "tr"):
            cells = ["".join(td.itertext()) for td in tr.findall(XHTML + "td")]
            if len(cells) == 2:
                totals[cells[0]] = cells[1]
    if totals.get("Files") != files:
        problems.append("totals give %r files, expected %s" % (totals.get("Files"), files))
    listed = len(sections["unidentified"].findall(".//" + XHTML + "li")) if "unidentified" in sections else -1
    if listed != int(unidentified):
        problems.append("%d unidentified files listed, expected %s" % (listed, unidentified))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
