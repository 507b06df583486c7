#include "PrefixIndex.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace store {

namespace {

// Case folding one UTF-16 unit at a time, the same for entries and prefixes.
char16_t foldUnit(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
    return char16_t(QChar::toCaseFolded(char32_t(unit)));
}

constexpr qsizetype notEnded = std::numeric_limits<qsizetype>::max();

} // namespace

PrefixIndex::PrefixIndex(const QStringList &entries)
{
    const size_t n = size_t(entries.size());
    m_spans.reserve(n);
    qsizetype total = 0;
    for (const QString &entry : entries)
        total += entry.size();
    m_folded.reserve(size_t(total));
    for (const QString &entry : entries) {
        m_spans.push_back({ qsizetype(m_folded.size()), entry.size() });
        for (const QChar c : entry)
            m_folded.push_back(foldUnit(c.unicode()));
    }

    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i].pos = int(i);
    sortFrom(items.begin(), items.end(), 0);

    m_tree.resize(2 * n);
    for (size_t i = 0; i < n; ++i)
        m_tree[n + i] = items[i].pos;
    for (size_t i = n - 1; i > 0 && n > 1; --i)
        m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
}

qsizetype PrefixIndex::first(QStringView prefix) const
{
    std::u16string folded;
    folded.reserve(size_t(prefix.size()));
    for (const QChar c : prefix)
        folded.push_back(foldUnit(c.unicode()));
    const QStringView wanted(folded);

    const size_t n = m_spans.size();
    const auto sortedKey = [&](size_t i) { return key(m_tree[n + i]); };
    // The run of keys that begin with the prefix: from the first key not
    // below it to the first one after it that does not begin with it.
    size_t lo = 0;
    for (size_t hi = n; lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (sortedKey(mid) < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t end = lo;
    for (size_t hi = n; end < hi;) {
        const size_t mid = end + (hi - end) / 2;
        if (sortedKey(mid).startsWith(wanted))
            end = mid + 1;
        else
            hi = mid;
    }
    if (lo == end)
        return -1;
    int smallest = INT_MAX;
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
        const QStringView k = key(it->pos);
        it->chunk = 0;
        for (qsizetype i = depth; i < depth + 4; ++i)
            it->chunk = (it->chunk << 16) | (i < k.size() ? k[i].unicode() : 0u);
        it->ended = k.size() <= depth + 4 ? k.size() : notEnded;
    }
    const auto less
        = [](const Item &a, const Item &b) { return a.chunk != b.chunk ? a.chunk < b.chunk : a.ended < b.ended; };
    std::sort(begin, end, less);
    for (auto run = begin; run != end;) {
        const auto next = std::find_if(run + 1, end, [&](const Item &item) { return less(*run, item); });
        if (run->ended == notEnded && next - run > 1)
            sortFrom(run, next, depth + 4);
        run = next;
    }
}

} // namespace store
