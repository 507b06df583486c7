#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the composition table data/foods.tsv and derives the handbook's food lists from it.

The rule: a food is listed for a nutrient when its usual portion holds at
least 15 % of the lower adult norm the record states (the first figures of
its norm field, before the ';'), the richest portion first, foods of equal
amounts in table order, at most 15 foods. A nutrient whose column the table
leaves empty keeps its list as written.

  scripts/food-lists.py            checks the table, prints each list with its figures,
                                   and fails when data/vit1.txt holds other lists
  scripts/food-lists.py --write    writes the lists into data/vit1.txt instead
                                   (then run scripts/build-vit1.py)
  scripts/food-lists.py --sr28 DIR also checks every SR28 figure and portion
                                   against ABBREV.txt and WEIGHT.txt in DIR
  scripts/food-lists.py --iodine CSV also checks every iodine figure against the
                                   USDA, FDA and ODS-NIH iodine database (Release 4.0)
                                   as a CSV of its per-serving table

The arithmetic is the program's own (store/Composition), step for step, so
both give the same lists; tests/store/tst_bundledstore.cpp recomputes them.
"""

import argparse
import csv
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data")

LEAST_SHARE = 0.15
CAP = 15
LEAST_FOODS = 120
LEADING = ["name", "unit", "portion", "portion_name", "density"]
TRAILING = ["omitted", "source", "portion_source", "note"]
MICROGRAMS = {"г": 1e6, "мг": 1e3, "мкг": 1.0}
NUMBER = re.compile(r"^[0-9]+(\.[0-9]+)?$")
# A norm figure: a number or the first of a range, then its unit.
NORM = re.compile(r"(\d+(?:,\d+)?)(?:–\d+(?:,\d+)?)?\s*(мкг|мг|г)(?![а-я])")

# The columns of the SR28 abbreviated file each nutrient comes from.
SR28_COLUMN = {
    "A": 33, "B1": 21, "B2": 22, "B3": 23, "B5": 24, "B6": 25, "B9": 28, "B12": 31, "C": 20, "D": 41,
    "E": 40, "K1": 43, "Ca": 10, "Fe": 11, "Mg": 12, "Zn": 16, "Se": 19, "K": 14, "P": 13, "Na": 15,
    "Cu": 17, "Mn": 18, "B4": 30,
}


def fail(message):
    sys.exit(f"data/foods.tsv: {message}")


def read_table(path):
    header = None
    foods = []
    names = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if header is None:
                if cells[: len(LEADING)] != LEADING or cells[-len(TRAILING):] != TRAILING:
                    fail(f"line {number}: the header does not name the table's columns")
                header = [tuple(c.split(":")) for c in cells[len(LEADING): -len(TRAILING)]]
                for column in header:
                    if len(column) != 2 or column[1] not in MICROGRAMS:
                        fail(f"line {number}: column {':'.join(column)} has no unit")
                continue
            if len(cells) != len(LEADING) + len(header) + len(TRAILING):
                fail(f"line {number}: {len(cells)} cells")
            food = dict(zip(LEADING, cells))
            food.update(zip(TRAILING, cells[-len(TRAILING):]))
            food["line"] = number
            if food["name"] in names:
                fail(f"line {number}: {food['name']} twice")
            names.add(food["name"])
            if food["unit"] not in ("г", "мл"):
                fail(f"line {number}: unit {food['unit']}")
            if not NUMBER.match(food["portion"]) or float(food["portion"]) <= 0:
                fail(f"line {number}: portion {food['portion']}")
            if (food["unit"] == "мл") != bool(food["density"]):
                fail(f"line {number}: density {food['density']!r} for {food['unit']}")
            if not food["source"] or not food["portion_source"] or not food["portion_name"]:
                fail(f"line {number}: a food needs its portion's name, its source and its portion's source")
            values = {}
            for (key, _), text in zip(header, cells[len(LEADING): -len(TRAILING)]):
                if text and not NUMBER.match(text):
                    fail(f"line {number}: {key} {text!r}")
                values[key] = float(text) if text else None
            for key in food["omitted"].split():
                if key not in values or values[key] is not None:
                    fail(f"line {number}: omitted {key}")
            food["values"] = values
            foods.append(food)
    if header is None:
        fail("no header")
    if len(foods) < LEAST_FOODS:
        fail(f"{len(foods)} foods, fewer than {LEAST_FOODS}")
    return header, foods


def read_records(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    return [lines[i: i + 14] for i in range(0, len(lines), 14)]


def lower_norm(norm_field):
    figures = NORM.findall(norm_field.split(";")[0])
    if not figures:
        return None
    norms = [(float(value.replace(",", ".")), unit) for value, unit in figures]
    return min(norms, key=lambda norm: norm[0] * MICROGRAMS[norm[1]])


def grams(food, amount):
    return amount * float(food["density"]) if food["unit"] == "мл" else amount


def derive(foods, key, unit, norm):
    """The list for nutrient `key` (given in `unit`) and `norm`, a value and its unit."""
    found = []
    for food in foods:
        per100g = food["values"][key]
        if per100g is None:
            continue
        amount = per100g * grams(food, float(food["portion"])) / 100
        share = amount * MICROGRAMS[unit] / MICROGRAMS[norm[1]] / norm[0]
        if share >= LEAST_SHARE:
            found.append((food, amount, share))
    found.sort(key=lambda item: -item[1])
    return found[:CAP], len(found)


def check_sr28(directory, foods):
    rows = {}
    with open(os.path.join(directory, "ABBREV.txt"), encoding="latin-1") as f:
        for line in f:
            cells = line.rstrip("\r\n").split("^")
            rows[cells[0].strip("~")] = [c.strip("~") for c in cells]
    weights = {}
    with open(os.path.join(directory, "WEIGHT.txt"), encoding="latin-1") as f:
        for line in f:
            cells = [c.strip("~") for c in line.rstrip("\r\n").split("^")]
            weights.setdefault(cells[0], []).append(float(cells[4]))
    checked = 0
    for food in foods:
        match = re.match(r"USDA SR28 (\d{5}) (.*)$", food["source"].split("; ")[0])
        if not match:
            continue
        ndb, description = match.groups()
        row = rows.get(ndb)
        if row is None or row[1] != description:
            sys.exit(f"line {food['line']}: SR28 {ndb} is not {description}")
        for key, value in food["values"].items():
            if key in SR28_COLUMN:
                text = row[SR28_COLUMN[key]]
                if key in food["omitted"].split():
                    continue
                if (value is None) != (text == "") or (value is not None and float(text) != value):
                    sys.exit(f"line {food['line']}: {food['name']} {key} {value} but SR28 {ndb} has {text!r}")
                checked += 1
        grams_text = re.search(r"= ([0-9.]+) g", food["portion_source"])
        if not grams_text:
            sys.exit(f"line {food['line']}: the portion's source names no weight")
        weight = float(grams_text.group(1))
        other = re.match(r"SR28 (\d{5})", food["portion_source"])
        measured = other.group(1) if other else ndb
        if not any(abs(weight - w) < 0.01 or abs(weight % w) < 0.01 for w in weights.get(measured, [])) \
                and "3 oz" not in food["portion_source"]:
            sys.exit(f"line {food['line']}: {weight} g is no SR28 weight of {ndb}")
    print(f"{checked} figures agree with SR28")


def check_iodine(path, foods):
    with open(path, encoding="utf-8", newline="") as f:
        rows = {row["Description"]: row for row in csv.DictReader(f)}
    checked = 0
    for food in foods:
        match = re.search(r"йод: USDA, FDA, ODS-NIH Iodine Database 4.0 \(2024\) «([^»]*)»", food["source"])
        if (match is None) != (food["values"]["I"] is None):
            sys.exit(f"line {food['line']}: {food['name']} has an iodine figure without its source, or the reverse")
        if match is None:
            continue
        row = rows[match.group(1)]
        per100g = float(row["Iodine (mcg/serving)"]) * 100 / float(row["Serving Weight (g)"])
        if f"{per100g:.1f}" != f"{food['values']['I']:.1f}":
            sys.exit(f"line {food['line']}: {food['name']} iodine {food['values']['I']}, the database {per100g:.1f}")
        checked += 1
    print(f"{checked} iodine figures agree with the iodine database")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--sr28")
    parser.add_argument("--iodine")
    args = parser.parse_args()
    header, foods = read_table(os.path.join(DATA, "foods.tsv"))
    if args.sr28:
        check_sr28(args.sr28, foods)
    if args.iodine:
        check_iodine(args.iodine, foods)
    records = read_records(os.path.join(DATA, "vit1.txt"))
    if len(header) != len(records):
        fail(f"{len(header)} nutrient columns for {len(records)} records")
    changed = False
    for record, (key, unit) in zip(records, header):
        if all(food["values"][key] is None for food in foods):
            print(f"{record[1]}: no figures in the table, list kept as written")
            continue
        norm = lower_norm(record[5])
        if norm is None:
            fail(f"{record[1]}: no norm in {record[5]!r}")
        listed, passing = derive(foods, key, unit, norm)
        cap = f", {passing} pass, cut to {CAP}" if passing > CAP else ""
        print(f"{record[1]} (norm {norm[0]:g} {norm[1]}{cap}):")
        for food, amount, share in listed:
            print(f"  {food['name']}: {food['portion_name']}, {amount:.4g} {unit}, {share:.0%}")
        text = ";".join(food["name"] for food, _, _ in listed)
        if not text:
            fail(f"{record[1]}: no food passes the rule")
        if record[7] != text:
            changed = True
            record[7] = text
    if changed and not args.write:
        sys.exit("data/vit1.txt holds other food lists than the table gives: run scripts/food-lists.py --write")
    if changed:
        with open(os.path.join(DATA, "vit1.txt"), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for record in records for line in record))
    return 0


if __name__ == "__main__":
    sys.exit(main())
