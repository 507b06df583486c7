// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fields.h"
#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <memory>
#include <utility>
#include <vector>

// Full-text search over the records of a loaded store: every word of every
// field, compared in any grammatical form.
namespace store {

// The fields' tag letters in the order a match in them ranks a record
// (Field::searchRank): name, symptoms, effect, food sources, factors,
// synergy, norm. The index names a field by its place in this list, its rank.
inline constexpr auto RankedTags = [] {
    std::array<char, FieldCount + 1> tags {};
    for (int rank = 0; rank < FieldCount; ++rank)
        tags[size_t(rank)] = Fields[size_t(FieldOfRank[size_t(rank)])].tag;
    return tags;
}();
// A posting packs a field's rank into its low bits.
inline constexpr quint32 RankMask = (quint32(1) << RankBits) - 1;

// Turns a word into the key it is compared by. Words are runs of letters and
// digits of the store's bytes; letter case is ignored and ё is е. Cyrillic
// words go through the Russian Snowball stemmer and then lose a few
// word-forming endings the stemmer keeps (костн → кост, кровоточив and
// кровоточат → кровоточ), other words through the English one. One per
// thread: the stemmers are not thread-safe.
class WordStemmer {
public:
    WordStemmer();
    ~WordStemmer();
    WordStemmer(const WordStemmer &) = delete;
    WordStemmer &operator=(const WordStemmer &) = delete;

    // `folded` is a word whose bytes foldByte has folded.
    QByteArray key(QByteArrayView folded);

    // A byte of a word folded (lower case, ё as е), or 0 for a byte that
    // separates words.
    static char foldByte(char byte);

private:
    struct Stemmers;
    std::unique_ptr<Stemmers> m_stemmers;
};

// One interned byte string per id, ids dense from 0 in order of insertion.
class ByteTable {
public:
    // The id of `bytes`, added when it is new; `added` tells which.
    quint32 intern(QByteArrayView bytes, bool *added = nullptr);
    // The id of `bytes`, or -1.
    qint64 find(QByteArrayView bytes) const;
    QByteArrayView at(quint32 id) const
    {
        return QByteArrayView(m_bytes.data() + m_starts[id], qsizetype(m_starts[id + 1] - m_starts[id]));
    }
    quint32 size() const { return quint32(m_starts.size() - 1); }
    qint64 memoryBytes() const;

private:
    static quint64 hashOf(QByteArrayView bytes);
    bool holds(quint32 id, QByteArrayView bytes) const;
    void grow();

    struct Slot {
        quint32 hash = 0;
        quint32 id = 0; // id + 1, 0 for an empty slot
    };
    std::vector<char> m_bytes;
    std::vector<quint64> m_starts { 0 };
    std::vector<Slot> m_slots;
};

// A record found: its vitamin number (from 1) and the rank of the best field
// a query word was found in.
struct SearchHit {
    qint32 number;
    int field;

    friend bool operator==(const SearchHit &, const SearchHit &) = default;
};

struct SearchResult {
    qint64 total = 0;
    std::vector<SearchHit> hits; // best field first, then file order
};

// An inverted index over the records 1 … n of a store: for each word key,
// the records holding it, each with the best field it is in. Records are
// those of the vitamin list: record number p is the p-th 'a' tag line's
// record, with the last tag line of each other field numbered p.
class SearchIndex {
public:
    SearchIndex() = default;
    // Indexes the first `records` records of `list`; `threads` 0 takes one
    // per processor (at most twelve). Only the first WorkingList::GetLimit
    // bytes of a value are indexed, as only they are shown.
    SearchIndex(const WorkingList &list, qint32 records, int threads = 0);

    // A query cut into words and looked up. Every word must occur; the last
    // one, unless the query ends in a separator, also matches as the
    // beginning of a word.
    struct Query {
        bool matchesNothing = true;
        std::vector<std::vector<quint32>> terms; // per word, the keys it matches
        std::vector<quint32> keys; // all of them, sorted
    };
    Query prepare(QStringView text);

    // At most `limit` hits and the total found.
    SearchResult find(const Query &query, qsizetype limit);

    // The places (start, length) of the words of `value` (the store's bytes)
    // that the query matches.
    std::vector<std::pair<qsizetype, qsizetype>> matchedWords(const Query &query, QByteArrayView value);

    // The value line of a record's field in the indexed list, -1 for none.
    qsizetype valueLine(qint32 number, int field) const;

    qint32 records() const { return m_records; }
    // The list's revision when it was indexed.
    quint64 revision() const { return m_revision; }
    // What the index holds, in bytes.
    qint64 memoryBytes() const;

private:
    // Posting: record index (from 0) << RankBits | field rank.
    struct PostingList {
        const quint32 *begin;
        const quint32 *end;
        qsizetype size() const { return end - begin; }
    };
    PostingList postings(quint32 key) const
    {
        return { m_postings.get() + m_offsets[key], m_postings.get() + m_offsets[key + 1] };
    }
    qint64 termSize(const std::vector<quint32> &keys) const;
    std::vector<quint32> firstTerm(const std::vector<quint32> &keys);
    void narrow(std::vector<quint32> &candidates, const std::vector<quint32> &keys);
    void prefixKeys(QByteArrayView prefix, std::vector<quint32> &keys) const;
    quint32 nextGeneration();

    qint32 m_records = 0;
    quint64 m_revision = 0;
    std::vector<qsizetype> m_valueLines; // per record, FieldCount lines in rank order
    ByteTable m_keys;
    std::vector<qint64> m_offsets { 0 };
    std::unique_ptr<quint32[]> m_postings; // m_offsets.back() of them
    // Every word as written (folded), sorted, with its key: for prefixes.
    std::vector<char> m_wordBytes;
    std::vector<quint64> m_wordStarts { 0 };
    std::vector<quint32> m_wordKeys;

    // Scratch of the queries, one slot per record.
    std::vector<quint32> m_stamp;
    std::vector<quint8> m_hit;
    quint32 m_generation = 0;
    std::unique_ptr<WordStemmer> m_stemmer;
};

} // namespace store
