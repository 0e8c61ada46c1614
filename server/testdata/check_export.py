#!/usr/bin/env python3
"""Reads an export of orvaneServer back with Python's csv and json modules and
checks every value against the records as GetRecord answered them.

check_export.py RECORDS.jsonl EXPORT.csv EXPORT.jsonl

RECORDS.jsonl holds one object per record: {"id": N, "record": <GetRecordResponse
in protobuf's JSON form>}. The records' own metadata is read here afresh, so
the export is checked against the contract, not against the server's reading
of it. Prints each difference and exits 1 when there is one."""

import csv
import json
import sys

OWN = {"orvane", "orvane_windows", "sondrel", "pronom"}
TYPES = {
    "RECORD_TYPE_FILE": "file",
    "RECORD_TYPE_DIRECTORY": "directory",
    "RECORD_TYPE_VIRTUAL_FILE": "virtual_file",
    "RECORD_TYPE_VIRTUAL_DIRECTORY": "virtual_directory",
    "RECORD_TYPE_ARCHIVE": "archive",
    "RECORD_TYPE_VIRTUAL_ARCHIVE": "virtual_archive",
}
ID_FIELDS = [("puid", "id"), ("format", "format"), ("version", "version"),
             ("mime", "mime"), ("basis", "basis"), ("warning", "warning")]


def field(node):
    f = node.get("field", {})
    return f.get("namespace", ""), f.get("name", ""), f.get("value", "")


def children(node):
    return node.get("children", [])


def first_value(nodes, ns, name):
    for node in nodes:
        n, m, v = field(node)
        if n == ns and m == name:
            return v
        found = first_value(children(node), ns, name)
        if found is not None:
            return found
    return None


def descriptive(nodes, out):
    for node in nodes:
        if "field" not in node:
            descriptive(children(node), out)
            continue
        ns, name, value = field(node)
        if ns in OWN:
            continue
        out.append((ns, name, value))
        descriptive(children(node), out)
    return out


def expected(record):
    meta = record.get("metadata", [])
    checksums = {}
    identifications = []
    uuids = []
    for node in meta:
        ns, name, value = field(node)
        if ns != "orvane":
            continue
        if name == "checksum":
            kids = {field(k)[1]: field(k)[2] for k in children(node)}
            checksums.setdefault(kids.get("algorithm", ""), kids.get("hash", ""))
        elif name == "format_identification":
            identifications = []
            for group in children(node):
                if field(group)[:2] != ("sondrel", "identifications"):
                    continue
                for one in children(group):
                    values = {}
                    for v in children(one):
                        values.setdefault(field(v)[1], field(v)[2])
                    identifications.append({k: values.get(f, "") for k, f in ID_FIELDS})
        elif name.startswith("uuid"):
            uuids.append({"version": name[4:], "value": value})
    return {
        "path": record.get("path", ""),
        "record_type": TYPES.get(record.get("typ"), "unspecified"),
        "size": int(record.get("size", "0")),
        "modified": first_value(meta, "orvane_windows", "LastWriteTime") or "",
        "checksums": checksums,
        "identifications": identifications,
        "uuids": uuids,
        "fields": [{"namespace": n, "name": m, "value": v} for n, m, v in descriptive(meta, [])],
    }


def label(ns, name):
    return name if ns == "" else ns + "." + name


def main(records_path, csv_path, jsonl_path):
    problems = []
    records = {}
    with open(records_path, encoding="utf-8") as f:
        for line in f:
            entry = json.loads(line)
            records[entry["id"]] = expected(entry["record"])

    with open(jsonl_path, encoding="utf-8") as f:
        exported = [json.loads(line) for line in f]
    if sorted(e["id"] for e in exported) != sorted(records):
        problems.append("jsonl: records %s, expected %s" % (sorted(e["id"] for e in exported), sorted(records)))
    for e in exported:
        want = records.get(e["id"])
        if want is None:
            continue
        for key, value in want.items():
            if e.get(key) != value:
                problems.append("jsonl record %d %s: %r, expected %r" % (e["id"], key, e.get(key), value))

    by_path = {r["path"]: r for r in records.values()}
    with open(csv_path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    if len(rows) != len(records):
        problems.append("csv: %d rows, expected %d" % (len(rows), len(records)))
    for row in rows:
        if len(row) != len(header):
            problems.append("csv row %r: %d cells, header %d" % (row[0], len(row), len(header)))
            continue
        want = by_path.get(row[0])
        if want is None:
            problems.append("csv row for unknown path %r" % row[0])
            continue
        cells = {}
        for name, cell in zip(header, row):
            cells.setdefault(name, []).append(cell)
        def check(name, got, value):
            if got != value:
                problems.append("csv %r %s: %r, expected %r" % (row[0], name, got, value))
        check("record_type", cells["record_type"], [want["record_type"]])
        check("size", cells["size"], [str(want["size"])])
        check("modified", cells["modified"], [want["modified"]])
        for name, got in cells.items():
            if name.startswith("checksum."):
                check(name, got, [want["checksums"].get(name[len("checksum."):], "")])
            elif name.startswith("identification."):
                _, n, which = name.split(".")
                ids = want["identifications"]
                check(name, got, [ids[int(n) - 1][which] if int(n) <= len(ids) else ""])
            elif name.startswith("uuid."):
                values = [u["value"] for u in want["uuids"] if u["version"] == name[len("uuid."):]]
                check(name, got, values + [""] * (len(got) - len(values)))
            elif name not in ("path", "record_type", "size", "modified"):
                values = [f["value"] for f in want["fields"] if label(f["namespace"], f["name"]) == name]
                check(name, got, values + [""] * (len(got) - len(values)))
        for algorithm in want["checksums"]:
            if "checksum." + algorithm not in cells:
                problems.append("csv %r: no column for its %s checksum" % (row[0], algorithm))
        for f in want["fields"]:
            if label(f["namespace"], f["name"]) not in cells:
                problems.append("csv %r: no column for its field %s" % (row[0], label(f["namespace"], f["name"])))

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
