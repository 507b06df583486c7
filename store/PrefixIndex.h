#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <vector>

namespace store {

// Finds the first entry of a list, in list order, that begins with a prefix
// in any letter case, in O(log n): the case-folded entries in one buffer,
// their order sorted (so the entries with one prefix are one run), and a
// segment tree over that order giving the smallest entry position in a run.
// It needs no widgets, so a large list's index can be built off the GUI
// thread.
class PrefixIndex {
public:
    explicit PrefixIndex(const QStringList &entries);

    // The first entry that begins with prefix, -1 when none does.
    qsizetype first(QStringView prefix) const;

private:
    struct Span {
        qsizetype offset;
        qsizetype length;
    };
    // Sorting compares four units of a key at a time, kept next to the
    // position, so that most comparisons touch no key at all.
    struct Item {
        quint64 chunk = 0;
        qsizetype ended = 0; // the key's length when it ends within the chunk
        int pos = 0;
    };

    QStringView key(int pos) const
    {
        const Span &span = m_spans[size_t(pos)];
        return QStringView(m_folded.data() + span.offset, span.length);
    }
    void sortFrom(std::vector<Item>::iterator begin, std::vector<Item>::iterator end, qsizetype depth) const;

    std::u16string m_folded;
    std::vector<Span> m_spans;
    // Leaves [n, 2n): entry positions in key order; inner nodes: the smallest
    // position below them.
    std::vector<int> m_tree;
};

} // namespace store
