// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchIndex.h"

#include "SearchWords.h"

#include "Cp1251.h"
#include "Records.h"

#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include <new>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace store {

using namespace searchwords;

// ---- Building --------------------------------------------------------------------------

namespace {

// A long array in blocks, so that what has been read can be given back
// while the rest is still read. The blocks are mapped from the system and
// unmapped when freed: memory the allocator took back would stay with the
// process.
template<typename T> class BlockArray {
public:
    static constexpr size_t BlockBytes = size_t(4) << 20;
    static constexpr size_t BlockSize = BlockBytes / sizeof(T);

    void push(T value)
    {
        if (m_size % BlockSize == 0) {
            void *block = mmap(nullptr, BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            m_blocks.emplace_back(static_cast<T *>(block));
        }
        m_blocks.back().get()[m_size % BlockSize] = value;
        ++m_size;
    }
    T &operator[](size_t i) { return m_blocks[i / BlockSize].get()[i % BlockSize]; }
    size_t size() const { return m_size; }
    // Frees the blocks wholly before `end`, which are not read again.
    void releaseBefore(size_t end)
    {
        for (size_t b = end / BlockSize; b > m_released; --b)
            m_blocks[b - 1].reset();
        m_released = std::max(m_released, end / BlockSize);
    }
    void clear()
    {
        std::vector<Block>().swap(m_blocks);
        m_size = 0;
        m_released = 0;
    }

private:
    struct Unmap {
        void operator()(T *block) const { munmap(block, BlockBytes); }
    };
    using Block = std::unique_ptr<T, Unmap>;
    std::vector<Block> m_blocks;
    size_t m_size = 0;
    size_t m_released = 0;
};

template<typename T> void freeVector(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

// The keys of the words a part met last, by their bytes: most words of a
// store are a few thousand common ones, found here by one multiplication
// and two comparisons, without the word table's hashing, probing and
// reading of the word's bytes. Words of up to 16 bytes only, read as two
// 8-byte numbers from a buffer that has 16 readable bytes past every
// word's start (forEachWord's); folded words hold no 0 byte, so the two
// numbers with the bytes past the word cleared tell words apart.
class RecentWords {
public:
    static constexpr quint32 Missing = std::numeric_limits<quint32>::max();

    quint32 find(QByteArrayView word) const
    {
        if (word.size() > 16)
            return Missing;
        const auto [low, high] = halves(word);
        const Entry &entry = m_entries[slotOf(low, high)];
        return entry.low == low && entry.high == high ? entry.key : Missing;
    }
    void remember(QByteArrayView word, quint32 key)
    {
        if (word.size() > 16)
            return;
        const auto [low, high] = halves(word);
        m_entries[slotOf(low, high)] = { low, high, key };
    }

private:
    static constexpr int SlotBits = 14;
    struct Entry {
        quint64 low = 0; // 0 for an empty entry: no word is empty
        quint64 high = 0;
        quint32 key = Missing;
    };

    // The bytes of a word kept in each half, by the word's length: a table
    // rather than a branch, as lengths vary from word to word.
    static constexpr auto Masks = [] {
        std::array<std::pair<quint64, quint64>, 17> masks {};
        for (int size = 0; size <= 16; ++size) {
            const auto bytes = [](int n) { return n >= 8 ? ~quint64(0) : (quint64(1) << (8 * n)) - 1; };
            masks[size_t(size)] = { bytes(std::min(size, 8)), bytes(std::max(size - 8, 0)) };
        }
        return masks;
    }();
    static std::pair<quint64, quint64> halves(QByteArrayView word)
    {
        quint64 low;
        quint64 high;
        std::memcpy(&low, word.data(), 8);
        std::memcpy(&high, word.data() + 8, 8);
        const auto &[lowMask, highMask] = Masks[size_t(word.size())];
        return { low & lowMask, high & highMask };
    }
    static size_t slotOf(quint64 low, quint64 high)
    {
        return size_t(((low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xff51afd7ed558ccdull) >> (64 - SlotBits));
    }

    std::vector<Entry> m_entries = std::vector<Entry>(size_t(1) << SlotBits);
};

// What one thread gathers over its run of records: the words it met, their
// keys, and for each record the keys in it, each once, with the fields it is
// in.
struct Part {
    qint32 first = 0;
    qint32 end = 0;
    ByteTable words;
    std::vector<quint32> wordKeys; // per word, its local key
    ByteTable keys;
    BlockArray<quint32> postingKeys; // local keys, record by record
    BlockArray<quint8> postingFields; // beside each, the fields' ranks as bits
    std::vector<quint16> recordSizes; // per record, how many postings it has
    // Per local key: its postings, then where this part writes the next.
    std::vector<qint64> cursors;
    std::vector<quint32> globalKeys; // per local key, the index's key

    quint32 internKey(QByteArrayView key, std::vector<qint64> &lastPosting)
    {
        bool added = false;
        const quint32 id = keys.intern(key, &added);
        if (added) {
            lastPosting.push_back(-1);
            cursors.push_back(0);
        }
        return id;
    }

    void gather(const WorkingList &list, const std::vector<qint32> &valueLines)
    {
        WordStemmer stemmer;
        std::vector<qint64> lastPosting; // per local key, in this part's postings
        std::vector<char> folded;
        RecentWords recent;
        const qint64 vitamin = internKey(stemmer.key(cp1251::encode(u"витамин")), lastPosting);
        recordSizes.reserve(size_t(end - first));
        for (qint32 record = first; record < end; ++record) {
            const qint64 recordStart = qint64(postingKeys.size());
            for (int field = 0; field < FieldCount; ++field) {
                const qint32 line = valueLines[size_t(record) * FieldCount + size_t(field)];
                if (line < 0)
                    continue;
                const QByteArrayView whole = list.line(line);
                const QByteArrayView value = whole.first(std::min(whole.size(), WorkingList::GetLimit));
                const quint8 bit = quint8(1u << field);
                qint64 previous = -1;
                forEachWord(value, folded, [&](qsizetype, qsizetype, QByteArrayView word) {
                    quint32 key = recent.find(word);
                    if (key == RecentWords::Missing) {
                        bool added = false;
                        const quint32 id = words.intern(word, &added);
                        if (added)
                            wordKeys.push_back(internKey(stemmer.key(word), lastPosting));
                        key = wordKeys[id];
                        recent.remember(word, key);
                    }
                    // "витамин С" with a Cyrillic С is vitamin C.
                    if (previous == vitamin && isCyrillicLetterWord(word))
                        key = internKey(WordStemmer::vitaminLetter(word), lastPosting);
                    previous = key;
                    const qint64 at = lastPosting[key];
                    if (at >= recordStart) {
                        postingFields[size_t(at)] |= bit;
                    } else {
                        lastPosting[key] = qint64(postingKeys.size());
                        postingKeys.push(key);
                        postingFields.push(bit);
                        ++cursors[key];
                    }
                });
            }
            recordSizes.push_back(quint16(qint64(postingKeys.size()) - recordStart));
        }
    }
};

} // namespace

// The build in its steps; each frees what the next no longer needs, so that
// the parts' tables and the index are not all held at once.
struct SearchIndex::Builder {
    const WorkingList &list;
    SearchIndex &index;
    // Per record, FieldCount value lines in rank order.
    std::vector<qint32> valueLines;
    std::vector<Part> parts;

    // How many threads the build runs on: `threads` 0 takes one per
    // processor (at most twelve); a thousand records at least each.
    static size_t threadsFor(int threads, qint32 records)
    {
        if (threads <= 0)
            threads = std::clamp(QThread::idealThreadCount(), 1, 12);
        return size_t(std::clamp(std::min(threads, records / 1000), 1, 64));
    }

    // Where each record's values are: the name after the p-th 'a' tag line,
    // the other fields after the last tag line of their letter and number.
    // The lines are read in runs, a thread each: first how many names each
    // run holds, then each run's tag lines, the names numbered on from the
    // runs before. The other fields' entries take the largest tag line
    // (clamped to 32 bits, past which no value is indexed) until every run
    // is read.
    void locateValues(size_t threads)
    {
        const qsizetype count = list.Count();
        const qint32 records = index.m_records;
        valueLines.assign(size_t(records) * FieldCount, -1);
        const auto valueOf = [&](qsizetype tagLine) {
            const qsizetype line = tagLine >= 0 && tagLine + 1 < count ? tagLine + 1 : -1;
            return line <= std::numeric_limits<qint32>::max() ? qint32(line) : -1;
        };
        const auto runStart = [&](size_t t) { return qsizetype(qint64(count) * qint64(t) / qint64(threads)); };
        std::vector<qint64> named(threads + 1, 0);
        runThreads(threads, [&](size_t t) {
            for (qsizetype i = runStart(t); i < runStart(t + 1); ++i)
                named[t + 1] += isTagLine(list, i, NameTag) ? 1 : 0;
        });
        for (size_t t = 0; t < threads; ++t)
            named[t + 1] += named[t];
        std::array<qint8, 256> fieldOf;
        fieldOf.fill(-1);
        for (int field = 1; field < FieldCount; ++field)
            fieldOf[uchar(RankedTags[size_t(field)])] = qint8(field);
        runThreads(threads, [&](size_t t) {
            qint64 name = named[t];
            for (qsizetype i = runStart(t); i < runStart(t + 1); ++i) {
                const char first = list.firstByte(i);
                if (first == NameTag) {
                    if (name < records && isTagLine(list, i, NameTag))
                        valueLines[size_t(name++) * FieldCount] = valueOf(i);
                    continue;
                }
                const qint8 field = fieldOf[uchar(first)];
                if (field < 0)
                    continue;
                const qint32 number = list.tagNumber(i);
                if (number <= 0 || number > records)
                    continue;
                const auto line = qint32(std::min<qsizetype>(i, std::numeric_limits<qint32>::max()));
                std::atomic_ref<qint32> entry(valueLines[size_t(number - 1) * FieldCount + size_t(field)]);
                for (qint32 held = entry.load(std::memory_order_relaxed);
                     held < line && !entry.compare_exchange_weak(held, line, std::memory_order_relaxed);) { }
            }
        });
        runThreads(threads, [&](size_t t) {
            const size_t end = size_t(qint64(records) * qint64(t + 1) / qint64(threads));
            for (size_t record = size_t(qint64(records) * qint64(t) / qint64(threads)); record < end; ++record) {
                for (size_t field = 1; field < size_t(FieldCount); ++field) {
                    qint32 &entry = valueLines[record * FieldCount + field];
                    entry = valueOf(entry);
                }
            }
        });
    }

    // Each thread reads its run of records into a part of its own.
    void gatherParts(size_t threads)
    {
        parts.resize(threads);
        for (size_t t = 0; t < threads; ++t) {
            parts[t].first = qint32(qint64(index.m_records) * qint64(t) / qint64(threads));
            parts[t].end = qint32(qint64(index.m_records) * qint64(t + 1) / qint64(threads));
        }
        runThreads(parts.size(), [&](size_t t) { parts[t].gather(list, valueLines); });
    }

    // The index's keys numbered as interning every part's keys in turn
    // would number them, found on all threads: each thread finds, for the
    // keys of its share of the hashes, the part and local key each was
    // first met as; the keys met first are then placed in the table by the
    // parts at once.
    void numberKeys()
    {
        const size_t threads = parts.size();
        const auto shareOf = [threads](QByteArrayView key) {
            quint64 hash = 0xcbf29ce484222325ull;
            for (const char byte : key)
                hash = (hash ^ uchar(byte)) * 0x100000001b3ull;
            return quint8((hash >> 32) % threads);
        };
        struct FirstMet {
            quint32 part;
            quint32 key;
        };
        std::vector<std::vector<quint8>> shares(threads);
        std::vector<std::vector<FirstMet>> first(threads);
        runThreads(threads, [&](size_t t) {
            shares[t].resize(parts[t].keys.size());
            first[t].resize(parts[t].keys.size());
            for (quint32 k = 0; k < parts[t].keys.size(); ++k)
                shares[t][k] = shareOf(parts[t].keys.at(k));
        });
        runThreads(threads, [&](size_t share) {
            ByteTable seen;
            std::vector<FirstMet> met;
            for (quint32 t = 0; t < threads; ++t) {
                for (quint32 k = 0; k < parts[t].keys.size(); ++k) {
                    if (shares[t][k] != share)
                        continue;
                    bool added = false;
                    const quint32 id = seen.intern(parts[t].keys.at(k), &added);
                    if (added)
                        met.push_back({ t, k });
                    first[t][k] = met[id];
                }
            }
        });
        freeVector(shares);
        std::vector<quint32> firstId(threads + 1, 0);
        std::vector<quint64> firstByte(threads + 1, 0);
        for (quint32 t = 0; t < threads; ++t) {
            Part &part = parts[t];
            part.globalKeys.resize(part.keys.size());
            quint32 next = firstId[t];
            quint64 bytes = firstByte[t];
            for (quint32 k = 0; k < part.keys.size(); ++k) {
                const FirstMet &met = first[t][k];
                if (met.part == t && met.key == k) {
                    part.globalKeys[k] = next++;
                    bytes += quint64(part.keys.at(k).size());
                } else {
                    part.globalKeys[k] = parts[met.part].globalKeys[met.key];
                }
            }
            firstId[t + 1] = next;
            firstByte[t + 1] = bytes;
        }
        index.m_keys.resizeFor(firstId[threads], firstByte[threads]);
        runThreads(threads, [&](size_t t) {
            Part &part = parts[t];
            quint64 start = firstByte[t];
            for (quint32 k = 0; k < part.keys.size(); ++k) {
                const FirstMet &met = first[t][k];
                if (met.part == t && met.key == k) {
                    index.m_keys.place(part.globalKeys[k], start, part.keys.at(k));
                    start += quint64(part.keys.at(k).size());
                }
            }
            freeVector(first[t]);
            part.keys = ByteTable();
        });
        index.m_keys.buildLookup(int(threads));
    }

    // One key table for all parts, and where each part writes each key's
    // postings: the parts' in turn, so that they stay in record order.
    void mergeKeys()
    {
        numberKeys();
        const size_t keyCount = index.m_keys.size();
        std::vector<qint64> &offsets = index.m_offsets;
        offsets.assign(keyCount + 1, 0);
        for (const Part &part : parts) {
            for (size_t k = 0; k < part.cursors.size(); ++k)
                offsets[part.globalKeys[k] + 1] += part.cursors[k];
        }
        for (size_t key = 0; key < keyCount; ++key)
            offsets[key + 1] += offsets[key];
        std::vector<qint64> next(offsets.begin(), offsets.end() - 1);
        for (Part &part : parts) {
            for (size_t k = 0; k < part.cursors.size(); ++k) {
                const qint64 count = part.cursors[k];
                part.cursors[k] = next[part.globalKeys[k]];
                next[part.globalKeys[k]] += count;
            }
        }
    }

    // Every posting into its key's place, the parts' blocks freed as they
    // are read.
    void writePostings()
    {
        // Every posting is written below: the array is not cleared first.
        index.m_postings.reset(new quint32[size_t(index.m_offsets.back())]);
        quint32 *postings = index.m_postings.get();
        runThreads(parts.size(), [&](size_t t) {
            Part &part = parts[t];
            size_t at = 0;
            for (qint32 record = part.first; record < part.end; ++record) {
                const size_t end = at + part.recordSizes[size_t(record - part.first)];
                for (; at < end; ++at) {
                    const quint32 key = part.postingKeys[at];
                    postings[size_t(part.cursors[key]++)] = quint32(record) << FieldBits | part.postingFields[at];
                }
                part.postingKeys.releaseBefore(at);
                part.postingFields.releaseBefore(at);
            }
            part.postingKeys.clear();
            part.postingFields.clear();
            freeVector(part.recordSizes);
            freeVector(part.cursors);
        });
    }

    // The words as written, sorted, each once, for prefixes and typos. They
    // are sorted in buckets by their first byte, the largest buckets taken
    // first by whichever thread is free, and written into the table by
    // bucket, each at the place the buckets before it leave.
    void sortWords()
    {
        // A word's first eight bytes, big-endian and padded with 0 (which no
        // word holds), order words as their bytes do, so most comparisons
        // read no word.
        struct WordRef {
            quint64 head;
            quint32 part;
            quint32 id;
        };
        const auto headOf = [](QByteArrayView word) {
            quint64 head = 0;
            for (qsizetype i = 0; i < 8; ++i)
                head = head << 8 | (i < word.size() ? uchar(word[i]) : 0u);
            return head;
        };
        constexpr size_t Buckets = 256;
        const size_t threads = parts.size();
        const auto bytesOf = [&](const WordRef &ref) { return parts[ref.part].words.at(ref.id); };
        // Per part, how many of its words begin with each byte; then where
        // its first word of each bucket goes, the parts' words in turn.
        std::vector<std::array<size_t, Buckets>> at(threads);
        runThreads(threads, [&](size_t t) {
            at[t].fill(0);
            for (quint32 id = 0; id < parts[t].words.size(); ++id)
                ++at[t][uchar(parts[t].words.at(id).front())];
        });
        std::array<size_t, Buckets + 1> bucketStart {};
        for (size_t b = 0; b < Buckets; ++b) {
            size_t next = bucketStart[b];
            for (size_t t = 0; t < threads; ++t)
                next += std::exchange(at[t][b], next);
            bucketStart[b + 1] = next;
        }
        std::vector<WordRef> refs(bucketStart[Buckets]);
        runThreads(threads, [&](size_t t) {
            for (quint32 id = 0; id < parts[t].words.size(); ++id) {
                const QByteArrayView word = parts[t].words.at(id);
                refs[at[t][uchar(word.front())]++] = { headOf(word), quint32(t), id };
            }
        });
        freeVector(at);

        // Each bucket sorted and its repeated words (met in several parts)
        // dropped: its distinct words stand at its start.
        std::array<size_t, Buckets> order {};
        for (size_t b = 0; b < Buckets; ++b)
            order[b] = b;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            return bucketStart[x + 1] - bucketStart[x] > bucketStart[y + 1] - bucketStart[y];
        });
        std::array<size_t, Buckets> kept {};
        std::array<size_t, Buckets> keptBytes {};
        std::atomic<size_t> nextBucket = 0;
        runThreads(threads, [&](size_t) {
            for (size_t n; (n = nextBucket.fetch_add(1)) < Buckets;) {
                const size_t b = order[n];
                const auto begin = refs.begin() + qsizetype(bucketStart[b]);
                const auto end = refs.begin() + qsizetype(bucketStart[b + 1]);
                std::sort(begin, end, [&](const WordRef &x, const WordRef &y) {
                    return x.head != y.head ? x.head < y.head : bytesOf(x) < bytesOf(y);
                });
                const auto last = std::unique(begin, end,
                    [&](const WordRef &x, const WordRef &y) { return x.head == y.head && bytesOf(x) == bytesOf(y); });
                kept[b] = size_t(last - begin);
                for (auto r = begin; r != last; ++r)
                    keptBytes[b] += size_t(bytesOf(*r).size());
            }
        });

        // Bytes compare unsigned, so the buckets stand in the order of their index.
        std::array<size_t, Buckets + 1> firstId {};
        std::array<size_t, Buckets + 1> firstByte {};
        for (size_t b = 0; b < Buckets; ++b) {
            firstId[b + 1] = firstId[b] + kept[b];
            firstByte[b + 1] = firstByte[b] + keptBytes[b];
        }
        index.m_words.resizeFor(firstId[Buckets], firstByte[Buckets]);
        index.m_wordKeys.resize(firstId[Buckets]);
        nextBucket = 0;
        runThreads(threads, [&](size_t) {
            for (size_t n; (n = nextBucket.fetch_add(1)) < Buckets;) {
                const size_t b = order[n];
                quint64 start = firstByte[b];
                for (size_t r = 0; r < kept[b]; ++r) {
                    const WordRef &ref = refs[bucketStart[b] + r];
                    const Part &part = parts[ref.part];
                    const quint32 id = quint32(firstId[b] + r);
                    const QByteArrayView word = part.words.at(ref.id);
                    index.m_words.place(id, start, word);
                    start += quint64(word.size());
                    index.m_wordKeys[id] = part.globalKeys[part.wordKeys[ref.id]];
                }
            }
        });
        freeVector(refs);
        parts.clear();
        index.m_words.buildLookup(int(threads));
    }
};

SearchIndex::SearchIndex(const WorkingList &list, qint32 records, int threads)
    : m_records(std::clamp(records, 0, MaxRecords))
    , m_revision(list.revision())
{
    Builder builder { list, *this, {}, {} };
    const size_t runs = Builder::threadsFor(threads, m_records);
    builder.locateValues(runs);
    builder.gatherParts(runs);
    builder.mergeKeys();
    builder.writePostings();
    freeVector(builder.valueLines);
    builder.sortWords();
    if (const qint64 vitamin = m_keys.find(WordStemmer().key(cp1251::encode(u"витамин"))); vitamin >= 0)
        m_vitaminKey = vitamin;
#if defined(__GLIBC__)
    // The threads' tables came from their own arenas: what they freed goes
    // back to the system now rather than staying with the process.
    malloc_trim(0);
#endif
}

SearchIndex::~SearchIndex() = default;
SearchIndex::SearchIndex(SearchIndex &&) noexcept = default;
SearchIndex &SearchIndex::operator=(SearchIndex &&) noexcept = default;

qint64 SearchIndex::memoryBytes() const
{
    return qint64(m_offsets.capacity() * sizeof(qint64)
               + (size_t(m_offsets.back()) + m_wordKeys.capacity()) * sizeof(quint32))
        + m_keys.memoryBytes() + m_words.memoryBytes();
}

void SearchIndex::setReaderWords(std::shared_ptr<const ReaderWords> words)
{
    m_readerWords = std::move(words);
}
} // namespace store
