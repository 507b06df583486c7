// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchIndex.h"

#include "Cp1251.h"
#include "Records.h"

#include <QString>
#include <QThread>

#include <libstemmer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <thread>

namespace store {

namespace {

// Words longer than this are compared as they are, unstemmed.
constexpr qsizetype LongestStemmed = 255;
// A key keeps at least this many bytes when endings are taken off.
constexpr qsizetype ShortestReduced = 3;
constexpr quint8 NoHit = 0xff;

// The folding table: every byte that is a letter or a digit in Windows-1251
// maps to its lower-case form (ё and Ё to е); every other byte to 0.
struct FoldTable {
    std::array<char, 256> fold {};
    std::array<bool, 256> cyrillic {};

    FoldTable()
    {
        for (int b = 1; b < 256; ++b) {
            const char byte = char(b);
            const QString character = cp1251::decode(QByteArrayView(&byte, 1));
            const QChar c = character.front();
            if (!c.isLetterOrNumber())
                continue;
            QChar lower = c.toLower();
            if (lower == u'ё')
                lower = u'е';
            QString unencodable;
            const QByteArray folded = cp1251::encode(QStringView(&lower, 1), &unencodable);
            fold[size_t(b)] = unencodable.isEmpty() ? folded.front() : byte;
            cyrillic[size_t(b)] = c.script() == QChar::Script_Cyrillic;
        }
    }
};

const FoldTable &foldTable()
{
    static const FoldTable table;
    return table;
}

// Word-forming endings the Russian stemmer leaves on, in the store's bytes,
// longest first where one ends another.
const std::vector<QByteArray> &reducibleEndings()
{
    static const std::vector<QByteArray> endings = [] {
        std::vector<QByteArray> list;
        for (const char16_t *ending : { u"ост", u"ив", u"ев", u"ат", u"ят", u"ен", u"н", u"а", u"я" })
            list.push_back(cp1251::encode(QStringView(ending)));
        return list;
    }();
    return endings;
}

void reduce(QByteArray &key)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (const QByteArray &ending : reducibleEndings()) {
            if (key.size() - ending.size() >= ShortestReduced && key.endsWith(ending)) {
                key.chop(ending.size());
                changed = true;
                break;
            }
        }
    }
}

// Calls visit(start, length, word) for each word of `bytes`, `word` being its
// folded bytes, which last until the next call. `folded` is scratch.
template<typename Visit> void forEachWord(QByteArrayView bytes, std::vector<char> &folded, Visit visit)
{
    const auto &fold = foldTable().fold;
    const qsizetype size = bytes.size();
    folded.resize(size_t(size) + 1);
    char *out = folded.data();
    const char *data = bytes.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = fold[uchar(data[i])];
    out[size] = 0;
    qsizetype i = 0;
    for (;;) {
        while (i < size && !out[i])
            ++i;
        if (i == size)
            break;
        const qsizetype start = i;
        while (out[i])
            ++i;
        visit(start, i - start, QByteArrayView(out + start, i - start));
    }
}

} // namespace

// ---- Stemming --------------------------------------------------------------------

struct WordStemmer::Stemmers {
    sb_stemmer *russian = sb_stemmer_new("russian", "UTF_8");
    sb_stemmer *english = sb_stemmer_new("english", "UTF_8");
    ~Stemmers()
    {
        sb_stemmer_delete(russian);
        sb_stemmer_delete(english);
    }
};

WordStemmer::WordStemmer()
    : m_stemmers(std::make_unique<Stemmers>())
{
}

WordStemmer::~WordStemmer() = default;

char WordStemmer::foldByte(char byte)
{
    return foldTable().fold[uchar(byte)];
}

QByteArray WordStemmer::key(QByteArrayView folded)
{
    if (folded.size() > LongestStemmed)
        return folded.toByteArray();
    const auto &cyrillic = foldTable().cyrillic;
    const bool russian = std::any_of(folded.begin(), folded.end(), [&](char b) { return cyrillic[uchar(b)]; });
    sb_stemmer *stemmer = russian ? m_stemmers->russian : m_stemmers->english;
    if (!stemmer)
        return folded.toByteArray();
    const QByteArray utf8 = cp1251::decode(folded).toUtf8();
    const sb_symbol *stem
        = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol *>(utf8.constData()), int(utf8.size()));
    if (!stem)
        return folded.toByteArray();
    QByteArray key = cp1251::encode(
        QString::fromUtf8(reinterpret_cast<const char *>(stem), qsizetype(sb_stemmer_length(stemmer))));
    if (russian)
        reduce(key);
    return key;
}

// ---- Interned strings ----------------------------------------------------------------

// Eight bytes at a time: words are short and hashed by the million.
Q_ALWAYS_INLINE quint64 ByteTable::hashOf(QByteArrayView bytes)
{
    constexpr quint64 Mix = 0xff51afd7ed558ccdull;
    const char *p = bytes.data();
    size_t n = size_t(bytes.size());
    quint64 hash = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * Mix;
        hash ^= hash >> 32;
    }
    if (n > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, n);
        hash = (hash ^ word) * Mix;
    }
    hash ^= hash >> 29;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 32);
}

Q_ALWAYS_INLINE bool ByteTable::holds(quint32 id, QByteArrayView bytes) const
{
    const quint64 start = m_starts[id];
    if (m_starts[id + 1] - start != quint64(bytes.size()))
        return false;
    // Most words are shorter than a call to memcmp.
    const char *held = m_bytes.data() + start;
    if (bytes.size() > 16)
        return std::memcmp(held, bytes.data(), size_t(bytes.size())) == 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (held[i] != bytes[i])
            return false;
    }
    return true;
}

void ByteTable::grow()
{
    std::vector<Slot> slots(std::max<size_t>(64, m_slots.size() * 2));
    const size_t mask = slots.size() - 1;
    for (const Slot &old : m_slots) {
        if (!old.id)
            continue;
        size_t slot = old.hash & mask;
        while (slots[slot].id)
            slot = (slot + 1) & mask;
        slots[slot] = old;
    }
    m_slots.swap(slots);
}

qint64 ByteTable::find(QByteArrayView bytes) const
{
    if (m_slots.empty())
        return -1;
    const quint32 hash = quint32(hashOf(bytes));
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask; m_slots[slot].id; slot = (slot + 1) & mask) {
        if (m_slots[slot].hash == hash && holds(m_slots[slot].id - 1, bytes))
            return m_slots[slot].id - 1;
    }
    return -1;
}

quint32 ByteTable::intern(QByteArrayView bytes, bool *added)
{
    if ((size() + 1) * 2 > m_slots.size())
        grow();
    const quint32 hash = quint32(hashOf(bytes));
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    for (; m_slots[slot].id; slot = (slot + 1) & mask) {
        if (m_slots[slot].hash == hash && holds(m_slots[slot].id - 1, bytes)) {
            if (added)
                *added = false;
            return m_slots[slot].id - 1;
        }
    }
    const quint32 id = size();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_starts.push_back(m_bytes.size());
    m_slots[slot] = { hash, id + 1 };
    if (added)
        *added = true;
    return id;
}

qint64 ByteTable::memoryBytes() const
{
    return qint64(m_bytes.capacity() + m_starts.capacity() * sizeof(quint64) + m_slots.capacity() * sizeof(Slot));
}

// ---- Building --------------------------------------------------------------------------

namespace {

// What one thread gathers over its run of records: the words it met, their
// keys, and for each record the keys in it, each once, with the best field.
struct Part {
    qint32 first = 0;
    qint32 end = 0;
    ByteTable words;
    std::vector<quint32> wordKeys; // per word, its local key
    ByteTable keys;
    std::vector<quint32> postings; // local key << RankBits | field rank
    std::vector<qint64> recordStarts; // per record, where its postings begin
    std::vector<quint32> globalKeys; // per local key, the index's key
    std::vector<qint64> cursors; // per index key, where this part writes next

    void gather(const WorkingList &list, const std::vector<qsizetype> &valueLines)
    {
        WordStemmer stemmer;
        std::vector<qint32> lastRecord; // per local key
        std::vector<char> folded;
        recordStarts.reserve(size_t(end - first) + 1);
        for (qint32 record = first; record < end; ++record) {
            recordStarts.push_back(qint64(postings.size()));
            // Fields in rank order, so a key's first posting in a record
            // carries its best field.
            for (int field = 0; field < FieldCount; ++field) {
                const qsizetype line = valueLines[size_t(record) * FieldCount + size_t(field)];
                if (line < 0)
                    continue;
                const QByteArrayView whole = list.line(line);
                const QByteArrayView value = whole.first(std::min(whole.size(), WorkingList::GetLimit));
                forEachWord(value, folded, [&](qsizetype, qsizetype, QByteArrayView word) {
                    bool added = false;
                    const quint32 id = words.intern(word, &added);
                    if (added) {
                        bool newKey = false;
                        wordKeys.push_back(keys.intern(stemmer.key(word), &newKey));
                        if (newKey)
                            lastRecord.push_back(-1);
                    }
                    const quint32 key = wordKeys[id];
                    if (lastRecord[key] != record) {
                        lastRecord[key] = record;
                        postings.push_back(key << RankBits | quint32(field));
                    }
                });
            }
        }
        recordStarts.push_back(qint64(postings.size()));
    }
};

// Runs work(t) for t from 0 to count - 1, each on a thread of its own; what
// one of them throws (memory running out) is thrown here once all have ended.
template<typename Work> void runThreads(size_t count, Work work)
{
    std::vector<std::exception_ptr> failures(count);
    const auto run = [&](size_t t) {
        try {
            work(t);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t)
        threads.emplace_back(run, t);
    run(0);
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace

SearchIndex::SearchIndex(const WorkingList &list, qint32 records, int threads)
    : m_records(std::max(records, 0))
    , m_revision(list.revision())
    , m_valueLines(size_t(m_records) * FieldCount, -1)
{
    // Where each record's values are: the name after the p-th 'a' tag line,
    // the other fields after the last tag line of their letter and number.
    const auto valueOf
        = [&](qsizetype tagLine) { return tagLine >= 0 && tagLine + 1 < list.Count() ? tagLine + 1 : -1; };
    qint32 named = 0;
    for (qsizetype i = 0; i < list.Count() && named < m_records; ++i) {
        if (isTagLine(list, i, NameTag))
            m_valueLines[size_t(named++) * FieldCount] = valueOf(i);
    }
    const TagIndex tags(list, QByteArrayView(RankedTags.data() + 1), m_records);
    for (qint32 record = 0; record < m_records; ++record) {
        for (int field = 1; field < FieldCount; ++field)
            m_valueLines[size_t(record) * FieldCount + size_t(field)]
                = valueOf(tags.lastLine(RankedTags[field], record + 1));
    }

    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount(), 1, 12);
    threads = std::clamp(std::min(threads, m_records / 1000), 1, 64);
    std::vector<Part> parts(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        parts[size_t(t)].first = qint32(qint64(m_records) * t / threads);
        parts[size_t(t)].end = qint32(qint64(m_records) * (t + 1) / threads);
    }
    runThreads(parts.size(), [&](size_t t) { parts[t].gather(list, m_valueLines); });

    // One key table for all parts; each key's postings are the parts' in
    // turn, so they stay in record order.
    for (Part &part : parts) {
        part.globalKeys.resize(part.keys.size());
        for (quint32 k = 0; k < part.keys.size(); ++k)
            part.globalKeys[k] = m_keys.intern(part.keys.at(k));
        part.keys = ByteTable();
    }
    const size_t keyCount = m_keys.size();
    runThreads(parts.size(), [&](size_t t) {
        Part &part = parts[t];
        part.cursors.assign(keyCount, 0);
        for (const quint32 posting : part.postings)
            ++part.cursors[part.globalKeys[posting >> RankBits]];
    });
    m_offsets.assign(keyCount + 1, 0);
    for (size_t key = 0; key < keyCount; ++key) {
        qint64 at = m_offsets[key];
        for (Part &part : parts) {
            const qint64 count = part.cursors[key];
            part.cursors[key] = at;
            at += count;
        }
        m_offsets[key + 1] = at;
    }
    // Every posting is written below: the array is not cleared first.
    m_postings.reset(new quint32[size_t(m_offsets[keyCount])]);
    runThreads(parts.size(), [&](size_t t) {
        Part &part = parts[t];
        for (qint32 record = part.first; record < part.end; ++record) {
            const size_t local = size_t(record - part.first);
            for (qint64 p = part.recordStarts[local]; p < part.recordStarts[local + 1]; ++p) {
                const quint32 posting = part.postings[size_t(p)];
                m_postings[size_t(part.cursors[part.globalKeys[posting >> RankBits]]++)]
                    = quint32(record) << RankBits | (posting & RankMask);
            }
        }
        std::vector<quint32>().swap(part.postings);
        std::vector<qint64>().swap(part.recordStarts);
        std::vector<qint64>().swap(part.cursors);
    });

    // The words as written, sorted, each once, for prefix matching. They are
    // sorted in buckets by their first byte, the buckets spread over the
    // threads.
    struct WordRef {
        quint32 part;
        quint32 id;
    };
    std::array<std::vector<WordRef>, 256> buckets;
    for (quint32 t = 0; t < parts.size(); ++t) {
        for (quint32 id = 0; id < parts[t].words.size(); ++id)
            buckets[uchar(parts[t].words.at(id).front())].push_back({ t, id });
    }
    const auto bytesOf = [&](const WordRef &ref) { return parts[ref.part].words.at(ref.id); };
    runThreads(parts.size(), [&](size_t t) {
        for (size_t b = t; b < buckets.size(); b += parts.size()) {
            std::sort(buckets[b].begin(), buckets[b].end(),
                [&](const WordRef &x, const WordRef &y) { return bytesOf(x) < bytesOf(y); });
        }
    });
    // Bytes compare unsigned, so the buckets stand in the order of their index.
    for (const std::vector<WordRef> &refs : buckets) {
        for (size_t r = 0; r < refs.size(); ++r) {
            const QByteArrayView word = bytesOf(refs[r]);
            if (r > 0 && bytesOf(refs[r - 1]) == word)
                continue;
            m_wordBytes.insert(m_wordBytes.end(), word.begin(), word.end());
            m_wordStarts.push_back(m_wordBytes.size());
            const Part &part = parts[refs[r].part];
            m_wordKeys.push_back(part.globalKeys[part.wordKeys[refs[r].id]]);
        }
    }
}

qsizetype SearchIndex::valueLine(qint32 number, int field) const
{
    if (number < 1 || number > m_records || field < 0 || field >= FieldCount)
        return -1;
    return m_valueLines[size_t(number - 1) * FieldCount + size_t(field)];
}

qint64 SearchIndex::memoryBytes() const
{
    return qint64(m_valueLines.capacity() * sizeof(qsizetype) + m_offsets.capacity() * sizeof(qint64)
               + (size_t(m_offsets.back()) + m_wordKeys.capacity()) * sizeof(quint32) + m_wordBytes.capacity()
               + m_wordStarts.capacity() * sizeof(quint64))
        + m_keys.memoryBytes();
}

// ---- Queries --------------------------------------------------------------------------

void SearchIndex::prefixKeys(QByteArrayView prefix, std::vector<quint32> &keys) const
{
    const auto wordAt = [this](size_t w) {
        return QByteArrayView(m_wordBytes.data() + m_wordStarts[w], qsizetype(m_wordStarts[w + 1] - m_wordStarts[w]));
    };
    size_t lo = 0;
    size_t hi = m_wordKeys.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (wordAt(mid) < prefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t w = lo; w < m_wordKeys.size() && wordAt(w).startsWith(prefix); ++w)
        keys.push_back(m_wordKeys[w]);
}

SearchIndex::Query SearchIndex::prepare(QStringView text)
{
    if (!m_stemmer)
        m_stemmer = std::make_unique<WordStemmer>();
    // Each character the code page cannot hold becomes a letter no record
    // has, so the word it stands in matches nothing.
    QString unencodable;
    QByteArray bytes = cp1251::encode(text, &unencodable);
    std::vector<bool> foreign;
    if (!unencodable.isEmpty()) {
        bytes.resize(0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            QString missing;
            const QByteArray one = cp1251::encode(text.mid(i, pair ? 2 : 1), &missing);
            i += pair ? 1 : 0;
            bytes.append(missing.isEmpty() ? one.front() : 'x');
            foreign.resize(size_t(bytes.size()), false);
            foreign.back() = !missing.isEmpty();
        }
    }
    const auto isForeign = [&](qsizetype i) { return !foreign.empty() && foreign[size_t(i)]; };

    Query query;
    std::vector<char> folded;
    bool impossible = false;
    const bool lastIsTyped = !bytes.isEmpty() && (WordStemmer::foldByte(bytes.back()) || isForeign(bytes.size() - 1));
    std::vector<std::pair<qsizetype, qsizetype>> places;
    forEachWord(
        bytes, folded, [&](qsizetype start, qsizetype length, QByteArrayView) { places.emplace_back(start, length); });
    for (size_t w = 0; w < places.size() && !impossible; ++w) {
        const auto [start, length] = places[w];
        for (qsizetype i = start; i < start + length; ++i)
            impossible = impossible || isForeign(i);
        const QByteArrayView word(folded.data() + start, length);
        std::vector<quint32> keys;
        if (const qint64 key = m_keys.find(m_stemmer->key(word)); key >= 0)
            keys.push_back(quint32(key));
        if (w + 1 == places.size() && lastIsTyped)
            prefixKeys(word, keys);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        impossible = impossible || keys.empty();
        query.terms.push_back(std::move(keys));
    }
    if (impossible || query.terms.empty()) {
        query.terms.clear();
        return query;
    }
    std::sort(query.terms.begin(), query.terms.end());
    query.terms.erase(std::unique(query.terms.begin(), query.terms.end()), query.terms.end());
    for (const auto &term : query.terms)
        query.keys.insert(query.keys.end(), term.begin(), term.end());
    std::sort(query.keys.begin(), query.keys.end());
    query.keys.erase(std::unique(query.keys.begin(), query.keys.end()), query.keys.end());
    query.matchesNothing = false;
    return query;
}

qint64 SearchIndex::termSize(const std::vector<quint32> &keys) const
{
    qint64 size = 0;
    for (const quint32 key : keys)
        size += postings(key).size();
    return size;
}

quint32 SearchIndex::nextGeneration()
{
    if (m_stamp.size() != size_t(m_records)) {
        m_stamp.assign(size_t(m_records), 0);
        m_hit.assign(size_t(m_records), NoHit);
        m_generation = 0;
    }
    if (++m_generation == 0) {
        std::fill(m_stamp.begin(), m_stamp.end(), 0);
        m_generation = 1;
    }
    return m_generation;
}

// The records of one word, in record order, each with its best field.
std::vector<quint32> SearchIndex::firstTerm(const std::vector<quint32> &keys)
{
    if (keys.size() == 1) {
        const PostingList list = postings(keys.front());
        return std::vector<quint32>(list.begin, list.end);
    }
    const quint32 generation = nextGeneration();
    std::vector<quint32> found;
    for (const quint32 key : keys) {
        const PostingList list = postings(key);
        for (const quint32 *p = list.begin; p != list.end; ++p) {
            const quint32 record = *p >> RankBits;
            const quint8 field = quint8(*p & RankMask);
            if (m_stamp[record] != generation) {
                m_stamp[record] = generation;
                m_hit[record] = field;
                found.push_back(record);
            } else {
                m_hit[record] = std::min(m_hit[record], field);
            }
        }
    }
    // Many records are found faster by walking all of them than by sorting.
    if (found.size() > size_t(m_records) / 16) {
        found.clear();
        for (quint32 record = 0; record < quint32(m_records); ++record) {
            if (m_stamp[record] == generation)
                found.push_back(record);
        }
    } else {
        std::sort(found.begin(), found.end());
    }
    for (quint32 &record : found)
        record = record << RankBits | m_hit[record];
    return found;
}

// Keeps the candidates that also hold one of `keys`, with the better field.
void SearchIndex::narrow(std::vector<quint32> &candidates, const std::vector<quint32> &keys)
{
    const auto better = [](quint32 candidate, quint8 field) {
        return (candidate & ~RankMask) | std::min(candidate & RankMask, quint32(field));
    };
    size_t kept = 0;
    const qint64 scan = termSize(keys) + qint64(candidates.size());
    const qint64 search = qint64(candidates.size()) * qint64(keys.size()) * 24;
    if (search < scan) {
        for (const quint32 candidate : candidates) {
            quint8 best = NoHit;
            for (const quint32 key : keys) {
                const PostingList list = postings(key);
                const quint32 *at = std::lower_bound(list.begin, list.end, candidate & ~RankMask);
                if (at != list.end && (*at >> RankBits) == (candidate >> RankBits))
                    best = std::min(best, quint8(*at & RankMask));
            }
            if (best != NoHit)
                candidates[kept++] = better(candidate, best);
        }
    } else {
        const quint32 generation = nextGeneration();
        for (const quint32 candidate : candidates) {
            m_stamp[candidate >> RankBits] = generation;
            m_hit[candidate >> RankBits] = NoHit;
        }
        for (const quint32 key : keys) {
            const PostingList list = postings(key);
            for (const quint32 *p = list.begin; p != list.end; ++p) {
                const quint32 record = *p >> RankBits;
                if (m_stamp[record] == generation)
                    m_hit[record] = std::min(m_hit[record], quint8(*p & RankMask));
            }
        }
        for (const quint32 candidate : candidates) {
            const quint8 hit = m_hit[candidate >> RankBits];
            if (hit != NoHit)
                candidates[kept++] = better(candidate, hit);
        }
    }
    candidates.resize(kept);
}

SearchResult SearchIndex::find(const Query &query, qsizetype limit)
{
    SearchResult result;
    if (query.matchesNothing || query.terms.empty())
        return result;
    std::vector<const std::vector<quint32> *> terms;
    for (const auto &term : query.terms)
        terms.push_back(&term);
    std::sort(terms.begin(), terms.end(), [this](auto *a, auto *b) { return termSize(*a) < termSize(*b); });
    std::vector<quint32> candidates = firstTerm(*terms.front());
    for (size_t t = 1; t < terms.size() && !candidates.empty(); ++t)
        narrow(candidates, *terms[t]);

    result.total = qint64(candidates.size());
    for (quint32 field = 0; field < FieldCount && qsizetype(result.hits.size()) < limit; ++field) {
        for (const quint32 candidate : candidates) {
            if ((candidate & RankMask) != field)
                continue;
            result.hits.push_back({ qint32(candidate >> RankBits) + 1, int(field) });
            if (qsizetype(result.hits.size()) == limit)
                break;
        }
    }
    return result;
}

std::vector<std::pair<qsizetype, qsizetype>> SearchIndex::matchedWords(const Query &query, QByteArrayView value)
{
    std::vector<std::pair<qsizetype, qsizetype>> places;
    if (query.matchesNothing)
        return places;
    if (!m_stemmer)
        m_stemmer = std::make_unique<WordStemmer>();
    std::vector<char> folded;
    forEachWord(value, folded, [&](qsizetype start, qsizetype length, QByteArrayView word) {
        const qint64 key = m_keys.find(m_stemmer->key(word));
        if (key >= 0 && std::binary_search(query.keys.begin(), query.keys.end(), quint32(key)))
            places.emplace_back(start, length);
    });
    return places;
}

} // namespace store
