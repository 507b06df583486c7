// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace store {

// Finds the first entry of a list, in list order, that begins with a prefix
// in any letter case, in O(log n): the entries' order sorted by their
// case-folded text (so the entries with one prefix are one run), and a
// segment tree over that order giving the smallest entry position in a run.
// The entries are folded as they are compared, so the index holds no copy of
// them beyond the list itself (which shares its strings with the caller's).
// It needs no widgets, so a large list's index can be built off the GUI
// thread.
class PrefixIndex {
public:
    explicit PrefixIndex(const QStringList &entries);

    // The first entry that begins with prefix, -1 when none does.
    qsizetype first(QStringView prefix) const;
    // The index over `entries`, which are the entries it was built over (and
    // maybe more after them) with entry `pos` renamed: the entry takes its
    // new place in the order. About as fast as a pass over the entries, not
    // a sort of them. Entries after those the index was built over are not
    // indexed, here as in first().
    void renamed(const QStringList &entries, qsizetype pos);
    // The same for `entries` without the entry `pos`.
    void removed(const QStringList &entries, qsizetype pos);
    // The same for `entries` with entries after the ones it holds added.
    void added(const QStringList &entries) { m_entries = entries; }
    // Lets go of the entries until added, renamed or removed hands them back, so
    // that the caller's list, which the index shares, is changed where it
    // stands rather than copied; first() must not be asked meanwhile.
    void releaseEntries() { m_entries = QStringList(); }
    // How many entries the index holds: the first size() entries.
    qsizetype size() const { return qsizetype(m_tree.size() / 2); }
    // Whether `entry` begins with `prefix` in any letter case, as first()
    // compares them.
    static bool beginsWith(QStringView entry, QStringView prefix);

private:
    // Sorting compares four folded units of a key at a time, kept next to
    // the position, so that most comparisons touch no key at all.
    struct Item {
        quint64 chunk = 0;
        qint32 ended = 0; // the key's length when it ends within the chunk
        qint32 pos = 0;
    };

    // Whether leaf `leaf`'s entry comes before `entry` in key order.
    bool leafBefore(size_t leaf, QStringView entry) const;
    // The inner nodes over the leaves as they stand.
    void buildInnerNodes();
    void sortFrom(std::vector<Item>::iterator begin, std::vector<Item>::iterator end, qsizetype depth) const;

    QStringList m_entries;
    // Leaves [n, 2n): entry positions in key order; inner nodes: the smallest
    // position below them.
    std::vector<qint32> m_tree;
};

} // namespace store
