#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the reader's queries of tests/store/reader-queries.txt through Xapian
over the bundled handbook, for comparison with the program's own search
(tst_searchquality): recall in the first five, mean reciprocal rank and the
share of queries with no result, measured as that test measures them.

Xapian 1.4 (python3-xapian), the Russian Snowball stemmer, BM25; every field
indexed, the name and the symptoms weighted up as the program weights them.
Run from the source folder with the system Python:  /usr/bin/python3 scripts/compare-xapian.py
It is not part of the test run."""
import sys

import xapian

SHOWN = 5
# The program's weights by field tag: name, symptoms, effect, foods,
# factors, synergy, norm.
WEIGHTS = {"a": 3, "j": 2, "s": 1, "f": 1, "k": 1, "h": 1, "d": 1}


def records(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    found = {}
    i = 0
    while i + 1 < len(lines):
        tag = lines[i]
        if len(tag) > 1 and tag[0] in WEIGHTS and tag[1:].isdigit():
            found.setdefault(int(tag[1:]), {})[tag[0]] = lines[i + 1]
            i += 2
        else:
            i += 1
    return [found[n] for n in sorted(found)]


def queries(path):
    judged = []
    for line in open(path, encoding="utf-8"):
        text = line.split("#", 1)[0].strip()
        if not text:
            continue
        query, answers = text.split("|")
        judged.append((query.strip(), [a.strip() for a in answers.split(",")]))
    return judged


def main():
    handbook = records("data/vit1.txt")
    judged = queries("tests/store/reader-queries.txt")
    names = [r["a"].split(" (")[0] for r in handbook]
    db = xapian.WritableDatabase("", xapian.DB_BACKEND_INMEMORY)
    stemmer = xapian.Stem("russian")
    indexer = xapian.TermGenerator()
    indexer.set_stemmer(stemmer)
    indexer.set_stemming_strategy(xapian.TermGenerator.STEM_SOME)
    for number, record in enumerate(handbook, 1):
        doc = xapian.Document()
        indexer.set_document(doc)
        for tag, text in record.items():
            indexer.index_text(text, WEIGHTS[tag])
        doc.set_data(str(number))
        db.add_document(doc)

    print("| system | recall@5 | MRR | no result |")
    print("|---|---|---|---|")
    for label, operator in (("Xapian, all words (AND)", xapian.Query.OP_AND),
                            ("Xapian, any word (OR) + BM25", xapian.Query.OP_OR)):
        parser = xapian.QueryParser()
        parser.set_stemmer(stemmer)
        parser.set_stemming_strategy(xapian.QueryParser.STEM_SOME)
        parser.set_database(db)
        parser.set_default_op(operator)
        enquire = xapian.Enquire(db)
        enquire.set_weighting_scheme(xapian.BM25Weight())
        recall = rank = empty = 0.0
        for query, answers in judged:
            # As typed into the window: the last word may be a beginning.
            flags = xapian.QueryParser.FLAG_DEFAULT | xapian.QueryParser.FLAG_PARTIAL
            enquire.set_query(parser.parse_query(query, flags))
            hits = [names[int(m.document.get_data()) - 1] for m in enquire.get_mset(0, len(handbook))]
            recall += sum(1 for h in hits[:SHOWN] if h in answers) / min(len(answers), SHOWN)
            first = next((i + 1 for i, h in enumerate(hits) if h in answers), 0)
            rank += 1.0 / first if first else 0.0
            empty += 0 if hits else 1
        n = len(judged)
        print(f"| {label} | {recall / n:.2f} | {rank / n:.2f} | {100 * empty / n:.0f} % |")
    print(f"\n{len(judged)} queries over {len(handbook)} records")
    return 0


if __name__ == "__main__":
    sys.exit(main())
