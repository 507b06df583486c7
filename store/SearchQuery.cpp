// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a prepared query's records, ranking them, and marking its words.
#include "SearchIndex.h"

#include "SearchWords.h"

#include <cmath>
#include <limits>
#include <thread>

namespace store {

using namespace searchwords;

namespace {

// The weight of a record's fields holding a key: that of the best of them.
struct FieldWeightTable {
    // Indexed by a posting's field bits, so weighing a posting is one lookup. Entry 0 stays 0.
    // Bits 0b110, the fields of ranks 1 and 2, give max(2.0, 1.4) = 2.0.
    std::array<float, 1u << FieldBits> weight {};
    FieldWeightTable()
    {
        for (quint32 bits = 1; bits < weight.size(); ++bits) {
            float best = 0;
            for (int f = 0; f < FieldCount; ++f) {
                if (bits & (1u << f))
                    best = std::max(best, FieldWeights[size_t(f)]);
            }
            weight[bits] = best;
        }
    }
};

const FieldWeightTable &fieldWeights()
{
    static const FieldWeightTable table;
    return table;
}

} // namespace

quint32 SearchIndex::fieldsOf(quint32 record, quint32 key) const
{
    const PostingList list = postings(key);
    // A posting is the record shifted left by FieldBits with its fields below, and the list must
    // be in rising order. The shifted record alone is the least value its posting can have: for
    // record 5 the search is for 640 and may find 643, whose low bits, 3, are the fields.
    const quint32 *at = std::lower_bound(list.begin, list.end, record << FieldBits);
    return at != list.end && (*at >> FieldBits) == record ? (*at & FieldMask) : 0;
}

// For each of `records` (sorted), the field where the query's words count
// most: for each field, the best match of each word in it, added up. Each
// key's postings are met with the records from whichever side is shorter.
std::vector<int> SearchIndex::headingsOf(const std::vector<quint32> &records, const Query &query) const
{
    const size_t terms = query.terms.size();
    // One flat block: records, then terms, then fields. The alternatives of a word compete for the
    // same slot, so several forms of one word don't add up.
    std::vector<float> best(records.size() * terms * FieldCount, 0.0f);
    const auto note = [&](size_t r, size_t t, quint32 fields, float weight) {
        float *slot = &best[(r * terms + t) * FieldCount];
        for (int f = 0; f < FieldCount; ++f) {
            if (fields & (1u << f))
                slot[f] = std::max(slot[f], weight);
        }
    };
    for (size_t t = 0; t < terms; ++t) {
        for (const Alternative &a : query.terms[t].alternatives) {
            const PostingList list = postings(a.key);
            if (size_t(list.size()) <= records.size() * 4) {
                for (const quint32 *p = list.begin; p != list.end; ++p) {
                    const auto at = std::lower_bound(records.begin(), records.end(), *p >> FieldBits);
                    if (at != records.end() && *at == *p >> FieldBits)
                        note(size_t(at - records.begin()), t, *p & FieldMask, a.weight);
                }
            } else {
                for (size_t r = 0; r < records.size(); ++r)
                    note(r, t, fieldsOf(records[r], a.key), a.weight);
            }
        }
    }
    std::vector<int> headings(records.size());
    for (size_t r = 0; r < records.size(); ++r) {
        std::array<float, FieldCount> sums {};
        for (size_t t = 0; t < terms; ++t) {
            for (int f = 0; f < FieldCount; ++f)
                sums[size_t(f)] += best[(r * terms + t) * FieldCount + size_t(f)];
        }
        // The first maximum wins, so equal sums go to the field of lower rank. The sums are of
        // match weights alone; FieldWeights plays no part here.
        headings[r] = int(std::max_element(sums.begin(), sums.end()) - sums.begin());
    }
    return headings;
}

SearchResult SearchIndex::find(const Query &query, qsizetype limit)
{
    SearchResult result;
    // Past this point there is at least one record and one term, which the run count and
    // foundIn.front() below rely on.
    if (query.matchesNothing || query.terms.empty() || m_records == 0)
        return result;
    // The scratch is kept between queries and written by each of them, so calls of find on one
    // index must not overlap. New scratch has its stamps at 0, which next() never returns.
    if (!m_scratch || m_scratch->entries.size() != size_t(m_records))
        m_scratch = std::make_unique<Scratch>(size_t(m_records));
    Scratch &s = *m_scratch;
    const quint32 generation = s.next();
    const auto &weights = fieldWeights().weight;

    // Each term's alternatives, the best first, so that a record's best
    // match comes first and the others seldom change what it gained.
    std::vector<std::vector<const Alternative *>> heaviestFirst(query.terms.size());
    qint64 work = 0;
    for (size_t t = 0; t < query.terms.size(); ++t) {
        for (const Alternative &a : query.terms[t].alternatives) {
            heaviestFirst[t].push_back(&a);
            work += postings(a.key).size();
        }
        // The order is by match weight alone, so a later alternative can still gain more through a
        // better field: 1.0 in a field of weight 1.4 gives 1.4, then 0.8 in the name gives 2.4.
        std::sort(heaviestFirst[t].begin(), heaviestFirst[t].end(),
            [](const Alternative *x, const Alternative *y) { return x->weight > y->weight; });
    }

    // Adds the postings of records `from` to `to` (from 0) up; a query of
    // many postings is added in runs of records, one per thread, as no two
    // runs touch the same entry.
    // A term of many postings gathers each record's best match in a plain
    // array of scores first, then adds them to the entries: no entry is
    // read for each of its postings. A query of one such term is its scores.
    const bool oneTerm = query.terms.size() == 1;
    std::vector<bool> byScores(query.terms.size());
    for (size_t t = 0; t < query.terms.size(); ++t) {
        qint64 termWork = 0;
        for (const Alternative &a : query.terms[t].alternatives)
            termWork += postings(a.key).size();
        byScores[t] = oneTerm || termWork > (m_scoresFrom >= 0 ? m_scoresFrom : m_records / 8);
    }
    const auto gather = [&](quint32 from, quint32 to, std::vector<quint32> &found) {
        float *scores = s.singles.data();
        for (size_t t = 0; t < query.terms.size(); ++t) {
            // One bit a term in 32 bits: a query may hold no more than MostTerms terms.
            const quint32 bit = 1u << t;
            // The terms share this array, so each one that uses it starts from zero, and only
            // within this run's slice, as other threads write beside it.
            if (byScores[t])
                std::fill(scores + from, scores + to, 0.0f);
            for (const Alternative *alternative : heaviestFirst[t]) {
                const Alternative &a = *alternative;
                // Only exact and letter matches can earn a record its place among the exact names;
                // for other kinds the bit is 0 and nameHolds is not called.
                const quint32 asWritten = a.match == Match::Exact || a.match == Match::Letter ? bit : 0;
                const PostingList list = postings(a.key);
                const quint32 *p = list.begin;
                const quint32 *end = list.end;
                if (from > 0)
                    p = std::lower_bound(p, end, from << FieldBits);
                if (to < quint32(m_records))
                    end = std::lower_bound(p, end, to << FieldBits);
                if (byScores[t]) {
                    for (; p != end; ++p) {
                        const quint32 record = *p >> FieldBits;
                        const quint32 fields = *p & FieldMask;
                        scores[record] = std::max(scores[record], a.weight * weights[fields]);
                        if ((fields & 1) && asWritten)
                            s.nameHolds(record, asWritten);
                    }
                    continue;
                }
                for (; p != end; ++p) {
                    const quint32 record = *p >> FieldBits;
                    const quint32 fields = *p & FieldMask;
                    const float gained = a.weight * weights[fields];
                    Scratch::Entry &e = s.entries[record];
                    if (e.stamp != generation) {
                        e = { generation, gained, bit, gained };
                        found.push_back(record);
                    } else if (!(e.matched & bit)) {
                        e.termBest = gained;
                        e.score += gained;
                        e.matched |= bit;
                    } else if (gained > e.termBest) {
                        // Only the best alternative of a term counts, so a better one adds just
                        // the difference: after 1.4, a gain of 2.4 raises the score by 1.0.
                        e.score += gained - e.termBest;
                        e.termBest = gained;
                    }
                    if ((fields & 1) && asWritten)
                        s.nameHolds(record, asWritten);
                }
            }
            if (!byScores[t] || oneTerm)
                continue;
            for (quint32 record = from; record < to; ++record) {
                const float gained = scores[record];
                if (gained <= 0)
                    continue;
                Scratch::Entry &e = s.entries[record];
                if (e.stamp != generation) {
                    e = { generation, gained, bit, gained };
                    found.push_back(record);
                } else {
                    // This is already the term's best for the record and comes once, so termBest
                    // needs no upkeep: a later term has another bit and sets it afresh.
                    e.score += gained;
                    e.matched |= bit;
                }
            }
        }
        if (oneTerm) {
            for (quint32 record = from; record < to; ++record) {
                if (scores[record] > 0)
                    found.push_back(record);
            }
        }
    };
    constexpr qint64 PostingsPerRun = 1 << 20;
    // A positive m_queryThreads fixes the count, with at least one record a run. Otherwise each
    // full 2^20 postings make a run, up to the thread count or eight: 4,500,000 postings allow 4,
    // but 3000 records only 3000 / 1024 = 2.
    const size_t runs = m_queryThreads > 0
        ? size_t(std::min(m_queryThreads, m_records))
        : size_t(std::clamp<qint64>(std::min<qint64>(work / PostingsPerRun, m_records / 1024), 1,
            std::clamp(QThread::idealThreadCount(), 1, 8)));
    std::vector<std::vector<quint32>> foundIn(runs);
    runThreads(runs, [&](size_t r) {
        // One run's end is the next one's start, so every record falls in exactly one: 10 records
        // in 3 runs start at 0, 3 and 6. The product is taken in 64 bits to keep it from
        // overflowing.
        gather(quint32(qint64(m_records) * qint64(r) / qint64(runs)),
            quint32(qint64(m_records) * qint64(r + 1) / qint64(runs)), foundIn[r]);
    });
    std::vector<quint32> found = std::move(foundIn.front());
    for (size_t r = 1; r < runs; ++r)
        found.insert(found.end(), foundIn[r].begin(), foundIn[r].end());

    // One number per record that orders them: exact names, then every word,
    // then the score, then the handbook's order. The best `limit` are kept
    // in a heap whose top is the least of them.
    quint32 every = 0;
    // Where no term is required, `every` stays 0 and each found record passes both as complete and
    // as an exact name, leaving the score to decide.
    for (size_t t = 0; t < query.terms.size(); ++t)
        every |= query.terms[t].required ? 1u << t : 0u;
    constexpr int RecordBits = 25;
    // The score takes the 37 bits between the record's 25 and the flags at 62 and 63. It is kept
    // in steps of 1/65536, so 4.5 becomes 294912; a score too large is cut to this, or it would
    // spill into the flags.
    constexpr quint64 MostScore = (quint64(1) << 37) - 1;
    const size_t shown = size_t(std::max<qsizetype>(limit, 0));
    std::vector<quint64> best;
    best.reserve(std::min(shown, found.size()) + 1);
    for (const quint32 record : found) {
        const bool complete = oneTerm || (s.entries[record].matched & every) == every;
        result.complete += complete ? 1 : 0;
        const float gained = oneTerm ? s.singles[record] : s.entries[record].score;
        const quint64 score = std::min(MostScore, quint64(double(gained) * 65536.0));
        // The record is subtracted so that of equal scores the earlier record gives the larger
        // number. No two records share a number, so the ranking doesn't depend on how the runs
        // split the work.
        const quint64 order = quint64((s.namedTerms(record) & every) == every) << 63 | quint64(complete) << 62
            | score << RecordBits | quint64(MaxRecords - qint32(record));
        if (best.size() < shown) {
            best.push_back(order);
            std::push_heap(best.begin(), best.end(), std::greater<>());
        } else if (shown > 0 && order > best.front()) {
            std::pop_heap(best.begin(), best.end(), std::greater<>());
            best.back() = order;
            std::push_heap(best.begin(), best.end(), std::greater<>());
        }
    }
    result.partial = qint64(found.size()) - result.complete;
    std::sort(best.begin(), best.end(), std::greater<>());
    std::vector<quint32> records;
    // MaxRecords serves as the mask here, so it must be all ones in binary and fit in RecordBits.
    for (const quint64 order : best)
        records.push_back(quint32(MaxRecords - qint32(order & MaxRecords)));
    // headingsOf needs its records sorted while the hits follow the rank, so each heading is
    // fetched below by the record's place in this sorted copy.
    std::vector<quint32> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<int> headings = headingsOf(sorted, query);
    for (size_t i = 0; i < best.size(); ++i) {
        const size_t at = size_t(std::lower_bound(sorted.begin(), sorted.end(), records[i]) - sorted.begin());
        result.hits.push_back({ qint32(records[i]) + 1, headings[at], ((best[i] >> 62) & 1) != 0 });
    }
    return result;
}

std::vector<std::pair<qsizetype, qsizetype>> SearchIndex::matchedWords(const Query &query, QByteArrayView value)
{
    std::vector<std::pair<qsizetype, qsizetype>> places;
    if (query.matchesNothing)
        return places;
    std::vector<char> folded;
    qint64 previous = -1;
    forEachWord(value, folded, [&](qsizetype start, qsizetype length, QByteArrayView word) {
        qint64 key = m_keys.find(keyOf(word));
        // Right after the word of m_vitaminKey, a Cyrillic "с" is looked up as the Latin "c". The
        // test for 0 or more keeps an unknown word, whose key is negative, from counting as that
        // word.
        if (previous >= 0 && previous == m_vitaminKey && isCyrillicLetterWord(word))
            key = m_keys.find(WordStemmer::vitaminLetter(word));
        previous = key;
        if (key >= 0 && std::binary_search(query.markedKeys.begin(), query.markedKeys.end(), quint32(key)))
            places.emplace_back(start, length);
    });
    return places;
}

} // namespace store
