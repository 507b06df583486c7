// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrefixIndex.h"

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <string>

namespace store {

namespace {

// Case folding one UTF-16 unit at a time, the same for entries and prefixes;
// a table for Latin and Cyrillic, where nearly every entry's units are.
char16_t foldUnit(char16_t unit)
{
    // The table is filled once, on the first call. Initialisation of a function's static is
    // guarded by the language, so indexes built on several threads at once can share it.
    static const auto table = [] {
        std::array<char16_t, 0x500> folded {};
        for (size_t u = 0; u < folded.size(); ++u)
            folded[u] = char16_t(QChar::toCaseFolded(char32_t(u)));
        return folded;
    }();
    return unit < table.size() ? table[unit] : char16_t(QChar::toCaseFolded(char32_t(unit)));
}

// Larger than any length stored in Item::ended, so when two chunks are equal, a key that goes on
// sorts after one that ends there.
constexpr qint32 notEnded = std::numeric_limits<qint32>::max();

// How the folded entry stands to a folded prefix: below it, beginning with
// it (0), or above it, in the order of UTF-16 units.
int compareToPrefix(QStringView entry, QStringView prefix)
{
    const qsizetype common = std::min(entry.size(), prefix.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t unit = foldUnit(entry[i].unicode());
        if (unit != prefix[i].unicode())
            return unit < prefix[i].unicode() ? -1 : 1;
    }
    // With all common units equal, an entry shorter than the prefix is below it: "ab" against
    // "abc" gives -1. This agrees with the key order, where a shorter key comes before its
    // extensions, and the binary searches in first() rely on that.
    return entry.size() < prefix.size() ? -1 : 0;
}

std::u16string foldedPrefix(QStringView prefix)
{
    std::u16string folded;
    folded.reserve(size_t(prefix.size()));
    for (const QChar c : prefix)
        folded.push_back(foldUnit(c.unicode()));
    return folded;
}

} // namespace

PrefixIndex::PrefixIndex(const QStringList &entries)
    : m_entries(entries)
{
    const size_t n = size_t(entries.size());
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i].pos = qint32(i);
    // Afterwards items[i].pos is the list position of the i-th key in folded order. Entries with
    // equal text may stand in any order among themselves, as first() takes the smallest position
    // of a run anyway.
    sortFrom(items.begin(), items.end(), 0);

    m_tree.resize(2 * n);
    for (size_t i = 0; i < n; ++i)
        m_tree[n + i] = items[i].pos;
    buildInnerNodes();
}

void PrefixIndex::buildInnerNodes()
{
    const size_t n = m_tree.size() / 2;
    // Children have higher indexes than their parent, so going downwards finds them ready. With n
    // = 3 the leaves are 3 to 5, node 2 is the smaller of 4 and 5, and node 1 the smaller of 2 and
    // 3. The n > 1 test also stops the empty index, where n - 1 wraps round.
    for (size_t i = n - 1; i > 0 && n > 1; --i)
        m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
}

bool PrefixIndex::leafBefore(size_t leaf, QStringView entry) const
{
    // The key is looked up through m_entries, so the list must already be the one the leaves'
    // positions refer to.
    const QStringView key = m_entries[m_tree[m_tree.size() / 2 + leaf]];
    const qsizetype common = std::min(key.size(), entry.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = foldUnit(key[i].unicode());
        const char16_t b = foldUnit(entry[i].unicode());
        if (a != b)
            return a < b;
    }
    return key.size() < entry.size();
}

void PrefixIndex::renamed(const QStringList &entries, qsizetype pos)
{
    m_entries = entries;
    const size_t n = m_tree.size() / 2;
    // An entry beyond the indexed ones has no leaf, so taking over the new list is all there is to
    // do.
    if (size_t(pos) >= n)
        return;
    const auto leaves = m_tree.begin() + qsizetype(n);
    // The entry's leaf leaves its old place; the others keep their order,
    // and the entry goes before the first of them that it does not follow.
    const auto leaf = std::find(leaves, m_tree.end(), qint32(pos));
    // This moves the entry's leaf to the very end. The n - 1 leaves before it are still sorted,
    // and the search below covers just those, because the renamed entry's old place says nothing
    // about its new text.
    std::rotate(leaf, leaf + 1, m_tree.end());
    size_t lo = 0;
    for (size_t hi = n - 1; lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (leafBefore(mid, entries[pos]))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Brings the last leaf to place lo and shifts the ones from there on by one to the right.
    std::rotate(leaves + qsizetype(lo), m_tree.end() - 1, m_tree.end());
    buildInnerNodes();
}

void PrefixIndex::removed(const QStringList &entries, qsizetype pos)
{
    m_entries = entries;
    const size_t n = m_tree.size() / 2;
    if (size_t(pos) >= n)
        return;
    std::vector<qint32> leaves;
    leaves.reserve(n - 1);
    for (size_t i = n; i < 2 * n; ++i) {
        // Positions after the removed entry move down by one, while the key order stays. Removing
        // position 1 from the leaves 2 0 3 1 leaves 1 0 2.
        if (m_tree[i] != qint32(pos))
            leaves.push_back(m_tree[i] - (m_tree[i] > qint32(pos) ? 1 : 0));
    }
    // Where the leaves start depends on their number, so the whole tree is laid out anew rather
    // than patched.
    m_tree.assign(2 * leaves.size(), 0);
    std::copy(leaves.begin(), leaves.end(), m_tree.begin() + qsizetype(leaves.size()));
    buildInnerNodes();
}

bool PrefixIndex::beginsWith(QStringView entry, QStringView prefix)
{
    // The temporary folded string lives until the end of the full expression, long enough for the
    // view on it.
    return compareToPrefix(entry, QStringView(foldedPrefix(prefix))) == 0;
}

qsizetype PrefixIndex::first(QStringView prefix) const
{
    const std::u16string folded = foldedPrefix(prefix);
    const QStringView wanted(folded);

    const size_t n = m_tree.size() / 2;
    const auto order = [&](size_t i) { return compareToPrefix(m_entries[m_tree[n + i]], wanted); };
    // The run of keys that begin with the prefix: from the first key not
    // below it to the first one above it.
    size_t lo = 0;
    // For an empty prefix every key compares as 0, so the run is the whole index and the answer is
    // position 0, or -1 when there are no entries.
    for (size_t hi = n; lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (order(mid) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t end = lo;
    for (size_t hi = n; end < hi;) {
        const size_t mid = end + (hi - end) / 2;
        if (order(mid) == 0)
            end = mid + 1;
        else
            hi = mid;
    }
    if (lo == end)
        return -1;
    qint32 smallest = INT_MAX;
    // Walks up from both ends of the half-open run. An odd l is a right child whose parent also
    // covers a leaf outside the run, so it is taken by itself; likewise the node before an odd r.
    // With n = 4 and the run of leaves 1 and 2, l = 5 and r = 7: nodes 5 and 6 are taken and the
    // walk ends.
    for (size_t l = lo + n, r = end + n; l < r; l /= 2, r /= 2) {
        if (l & 1)
            smallest = std::min(smallest, m_tree[l++]);
        if (r & 1)
            smallest = std::min(smallest, m_tree[--r]);
    }
    return smallest;
}

void PrefixIndex::sortFrom(std::vector<Item>::iterator begin, std::vector<Item>::iterator end, qsizetype depth) const
{
    for (auto it = begin; it != end; ++it) {
        const QStringView k = m_entries[it->pos];
        it->chunk = 0;
        // The first unit lands in the highest bits, so comparing chunks as numbers compares the
        // units in order. Places past the key's end are filled with 0, and `ended` tells them from
        // real zero units.
        for (qsizetype i = depth; i < depth + 4; ++i)
            it->chunk = (it->chunk << 16) | (i < k.size() ? foldUnit(k[i].unicode()) : 0u);
        it->ended = k.size() <= depth + 4 ? qint32(k.size()) : notEnded;
    }
    const auto less
        = [](const Item &a, const Item &b) { return a.chunk != b.chunk ? a.chunk < b.chunk : a.ended < b.ended; };
    std::sort(begin, end, less);
    for (auto run = begin; run != end;) {
        const auto next = std::find_if(run + 1, end, [&](const Item &item) { return less(*run, item); });
        // Keys in a run that ended have equal text and need no more sorting. Those that go on
        // share these four units and are ordered by the next four. `next` is found before the
        // call, since the recursion overwrites the chunks of the run.
        if (run->ended == notEnded && next - run > 1)
            sortFrom(run, next, depth + 4);
        run = next;
    }
}

} // namespace store
