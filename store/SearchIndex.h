// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fields.h"
#include "ReaderWords.h"
#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

// Full-text search over the records of a loaded store: every word of every
// field, compared in any grammatical form, ranked by how many of the query's
// words a record holds and how rare they are.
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

// Turns a word into the key it is compared by. Words are runs of letters and
// digits of the store's bytes; letter case is ignored and ё is е. A word that
// mixes Cyrillic and Latin letters is written in the script most of its
// letters are in ("желеpо" with a Latin p is "железо"), and a vitamin's letter
// with digits in either script is Latin ("в12" is "b12"). Cyrillic words go
// through the Russian Snowball stemmer and then lose a few word-forming
// endings the stemmer keeps (костн → кост, кровоточив and кровоточат →
// кровоточ), other words through the English one. One per thread: the
// stemmers are not thread-safe.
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
    // The words of `bytes`, folded, each in the script of most of its letters.
    static std::vector<QByteArray> words(QByteArrayView bytes);
    // A word of one vitamin letter (or "pp"), with or without digits, in
    // Latin letters ("с" → "c", "рр" → "pp", "в12" → "b12"); empty for any
    // other word.
    static QByteArray vitaminLetter(QByteArrayView folded);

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
    // Room for `count` strings of `bytes` bytes in all.
    void reserve(size_t count, size_t bytes);
    // Gives back the room no string uses.
    void squeeze();

    // Filled by many threads at once, for strings known to be distinct:
    // room for `count` strings of `bytes` bytes, each placed by its id at
    // its start (the strings in order of their ids, end to end), then the
    // lookup built on `threads` threads. Lookups find what intern would
    // have given, the table as small as squeeze leaves it.
    void resizeFor(size_t count, size_t bytes);
    void place(quint32 id, quint64 start, QByteArrayView bytes)
    {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + qsizetype(start));
        m_starts[id + 1] = start + quint64(bytes.size());
    }
    void buildLookup(int threads);

private:
    static quint64 hashOf(QByteArrayView bytes);
    static size_t slotsFor(size_t count);
    bool holds(quint32 id, QByteArrayView bytes) const;
    void grow(size_t slots);

    struct Slot {
        quint32 hash = 0;
        quint32 id = 0; // id + 1, 0 for an empty slot
    };
    std::vector<char> m_bytes;
    std::vector<quint64> m_starts { 0 };
    std::vector<Slot> m_slots;
    size_t m_reserved = 0;
};

// A record found: its vitamin number (from 1), the rank of the field most of
// the query's words (by weight) were found in, and whether it holds every
// word of the query.
struct SearchHit {
    qint32 number;
    int field;
    bool complete = true;

    friend bool operator==(const SearchHit &, const SearchHit &) = default;
};

struct SearchResult {
    qint64 complete = 0; // records holding every word of the query
    qint64 partial = 0; // records holding some of them
    // Those holding every word first, then the others; within each the exact
    // names first, then by score and the handbook's order.
    std::vector<SearchHit> hits;
};

// An inverted index over the records 1 … n of a store: for each word key,
// the records holding it, each with the fields it is in. Records are those of
// the vitamin list: record number p is the p-th 'a' tag line's record, with
// the last tag line of each other field numbered p.
class SearchIndex {
public:
    // More records than this are not indexed: a posting keeps the record in
    // its upper 25 bits.
    static constexpr qint32 MaxRecords = (1 << 25) - 1;

    SearchIndex() = default;
    // Indexes the first `records` records of `list`; `threads` 0 takes one
    // per processor (at most twelve). Only the first WorkingList::GetLimit
    // bytes of a value are indexed, as only they are shown.
    SearchIndex(const WorkingList &list, qint32 records, int threads = 0);
    ~SearchIndex();
    SearchIndex(SearchIndex &&) noexcept;
    SearchIndex &operator=(SearchIndex &&) noexcept;

    // The reader's words the queries are widened with.
    void setReaderWords(std::shared_ptr<const ReaderWords> words);

    // How a query word matched an index key.
    enum class Match : quint8 {
        Exact, // the word in some form
        Letter, // a vitamin's letter, in either script
        Prefix, // the beginning of a word, for the word being typed
        ReaderWord, // a phrase the reader's words give as the same
        Typo, // a word one or two letters away
    };
    struct Alternative {
        quint32 key;
        Match match;
        float weight; // how much a record holding it gains
        bool marked; // whether the words it matched are marked when shown
    };
    // One counted word of a query: the keys it matches, and whether a record
    // must hold it to hold every word (not so for the words the whole
    // handbook is about: дефицит, нехватка, симптомы …).
    struct Term {
        std::vector<Alternative> alternatives;
        bool required = true;
    };
    // A query cut into words and looked up. Function words (для, что, в …)
    // are left out unless the query has nothing else. Records holding every
    // word (every required one) are found first; then those holding some; the last word, unless
    // the query ends in a separator, also matches as the beginning of a word.
    struct Query {
        bool matchesNothing = true;
        std::vector<Term> terms;
        std::vector<quint32> markedKeys; // the keys marked in a shown field, sorted
        QString ignored; // characters the code page cannot hold, each once
        QStringList unmatched; // words typed that matched nothing
        QStringList suggestions; // index words near those
        // Words taken for others: "витамн" and "витамин".
        std::vector<std::pair<QString, QString>> corrections;
    };
    Query prepare(QStringView text);

    // At most `limit` hits and the counts found.
    SearchResult find(const Query &query, qsizetype limit);
    // How many threads a query is found on: 0 (as built) takes one per
    // million postings it reads, up to eight.
    void setQueryThreads(int threads) { m_queryThreads = std::max(threads, 0); }
    // From how many postings on a word of a query of several is gathered as
    // a plain array of scores; -1 (as built) takes an eighth of the records.
    void setScoresFrom(qint64 postings) { m_scoresFrom = postings; }

    // The places (start, length) of the words of `value` (the store's bytes)
    // that the query matches.
    std::vector<std::pair<qsizetype, qsizetype>> matchedWords(const Query &query, QByteArrayView value);

    qint32 records() const { return m_records; }
    // The list's revision when it was indexed.
    quint64 revision() const { return m_revision; }
    // What the index holds, in bytes.
    qint64 memoryBytes() const;

private:
    struct Builder;
    struct Scratch;

    // Posting: record index (from 0) << 7 | the fields' ranks as bits.
    struct PostingList {
        const quint32 *begin;
        const quint32 *end;
        qsizetype size() const { return end - begin; }
    };
    PostingList postings(quint32 key) const
    {
        return { m_postings.get() + m_offsets[key], m_postings.get() + m_offsets[key + 1] };
    }
    quint32 fieldsOf(quint32 record, quint32 key) const;
    double weightOf(quint32 key) const;
    // The first word, in sorted order, not less than `prefix`.
    quint32 firstWordFrom(QByteArrayView prefix) const;
    void prefixKeys(QByteArrayView prefix, std::vector<quint32> &keys) const;
    void nearWords(QByteArrayView word, int distance, std::vector<quint32> &words) const;
    QByteArray keyOf(QByteArrayView folded);
    std::vector<int> headingsOf(const std::vector<quint32> &records, const Query &query) const;

    qint32 m_records = 0;
    quint64 m_revision = 0;
    ByteTable m_keys;
    std::vector<qint64> m_offsets { 0 };
    std::unique_ptr<quint32[]> m_postings; // m_offsets.back() of them
    // Every word as written (folded), ids in sorted order, with its key: for
    // prefixes and typos.
    ByteTable m_words;
    std::vector<quint32> m_wordKeys;
    qint64 m_vitaminKey = -1;
    int m_queryThreads = 0;
    qint64 m_scoresFrom = -1;

    std::shared_ptr<const ReaderWords> m_readerWords;
    std::unique_ptr<Scratch> m_scratch;
    std::unique_ptr<WordStemmer> m_stemmer;
};

} // namespace store
