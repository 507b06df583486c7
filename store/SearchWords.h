// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the search index's source files share: the constants, the folding of
// words, the word lists of the queries, and the queries' scratch.

#include "Cp1251.h"
#include "Fields.h"
#include "SearchIndex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store::searchwords {

// Words longer than this are compared as they are, unstemmed.
constexpr qsizetype LongestStemmed = 255;
// A key keeps at least this many bytes when endings are taken off.
constexpr qsizetype ShortestReduced = 3;
// A query counts at most this many words; the rest are left out.
constexpr size_t MostTerms = 32;
// Words this long or longer that match nothing are taken for the nearest
// index word one letter away; from TwoTypos letters on, two letters away.
constexpr qsizetype ShortestTypo = 5;
constexpr qsizetype TwoTypos = 9;
// Longer words are no reader's typing: they are not corrected.
constexpr qsizetype LongestTypo = 30;
// At most this many index words stand in for a mistyped word, and this many
// are suggested for a word that matched nothing.
constexpr size_t MostCorrections = 3;
constexpr size_t MostSuggestions = 3;
// A posting keeps the fields a key is in as one bit per rank.
constexpr quint32 FieldBits = FieldCount;
constexpr quint32 FieldMask = (1u << FieldBits) - 1;
static_assert(FieldBits + 25 <= 32, "a posting keeps the record in 25 bits beside the fields");

// How much a match in each field counts, by rank: name, symptoms, effect,
// food sources, factors, synergy, norm.
constexpr std::array<float, FieldCount> FieldWeights { 3.0f, 2.0f, 1.4f, 1.4f, 1.0f, 0.6f, 0.6f };

// Lower-case Cyrillic letters of Windows-1251 (а … я).
constexpr uchar CyrillicA = 0xe0;
constexpr int CyrillicLetters = 32;

// Latin letters and the Cyrillic ones written alike, lower case, in the
// store's bytes.
constexpr std::array<std::pair<char, uchar>, 12> LookAlikes { { { 'a', 0xe0 }, { 'b', 0xe2 }, { 'c', 0xf1 },
    { 'e', 0xe5 }, { 'h', 0xed }, { 'k', 0xea }, { 'm', 0xec }, { 'o', 0xee }, { 'p', 0xf0 }, { 't', 0xf2 },
    { 'x', 0xf5 }, { 'y', 0xf3 } } };

// The vitamins' letters and their Cyrillic spellings: А, В and Б, С, Д, Е, К,
// Н, Р and П (as in "ПП").
constexpr std::array<std::pair<char, uchar>, 10> VitaminLetters { { { 'a', 0xe0 }, { 'b', 0xe2 }, { 'b', 0xe1 },
    { 'c', 0xf1 }, { 'd', 0xe4 }, { 'e', 0xe5 }, { 'k', 0xea }, { 'h', 0xed }, { 'p', 0xf0 }, { 'p', 0xef } } };

// The folding table: every byte that is a letter or a digit in Windows-1251
// maps to its lower-case form (ё and Ё to е); every other byte to 0.
struct FoldTable {
    std::array<char, 256> fold {};
    std::array<bool, 256> cyrillic {};
    std::array<char, 256> toLatin {}; // a Cyrillic letter's Latin look-alike, or 0
    std::array<char, 256> toCyrillic {}; // a Latin letter's Cyrillic look-alike, or 0
    std::array<char, 256> vitaminLetter {}; // a letter's vitamin letter in Latin, or 0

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
        for (const auto &[latin, cyr] : LookAlikes) {
            toLatin[cyr] = latin;
            toCyrillic[uchar(latin)] = char(cyr);
        }
        for (const auto &[latin, cyr] : VitaminLetters) {
            vitaminLetter[cyr] = latin;
            vitaminLetter[uchar(latin)] = latin;
        }
    }
};

inline const FoldTable &foldTable()
{
    static const FoldTable table;
    return table;
}

inline bool isLatinLetter(char byte)
{
    return byte >= 'a' && byte <= 'z';
}

inline bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Writes a word that mixes the two scripts in the script of most of its
// letters, as far as its letters have look-alikes there. Folded bytes.
inline void foldScripts(char *word, qsizetype size)
{
    const auto &table = foldTable();
    qsizetype cyrillic = 0;
    qsizetype latin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        cyrillic += table.cyrillic[uchar(word[i])] ? 1 : 0;
        latin += isLatinLetter(word[i]) ? 1 : 0;
    }
    if (cyrillic == 0 || latin == 0)
        return;
    const auto &into = cyrillic >= latin ? table.toCyrillic : table.toLatin;
    for (qsizetype i = 0; i < size; ++i) {
        if (const char other = into[uchar(word[i])])
            word[i] = other;
    }
}

inline bool mixesScripts(QByteArrayView word)
{
    const auto &cyrillic = foldTable().cyrillic;
    bool hasCyrillic = false;
    bool hasLatin = false;
    for (const char b : word) {
        hasCyrillic = hasCyrillic || cyrillic[uchar(b)];
        hasLatin = hasLatin || isLatinLetter(b);
    }
    return hasCyrillic && hasLatin;
}

// One or two Cyrillic letters that spell a vitamin's letter ("с", "рр"):
// after the word "витамин" they are that letter.
inline bool isCyrillicLetterWord(QByteArrayView folded)
{
    return !folded.isEmpty() && folded.size() <= 2 && foldTable().cyrillic[uchar(folded.front())]
        && !WordStemmer::vitaminLetter(folded).isEmpty();
}

// Word-forming endings the Russian stemmer leaves on, in the store's bytes,
// longest first where one ends another.
inline const std::vector<QByteArray> &reducibleEndings()
{
    static const std::vector<QByteArray> endings = [] {
        std::vector<QByteArray> list;
        for (const char16_t *ending : { u"ост", u"ив", u"ев", u"ат", u"ят", u"ен", u"н", u"а", u"я" })
            list.push_back(cp1251::encode(QStringView(ending)));
        return list;
    }();
    return endings;
}

inline void reduce(QByteArray &key)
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

// Words a reader puts around the words that matter: a query leaves them out
// unless it has nothing else.
inline const std::vector<QByteArray> &functionWords()
{
    static const std::vector<QByteArray> words = [] {
        const QString text = QStringLiteral(
            "для что в во у и с со к ко при от на по из есть как мне меня мой моя мои не ни а о об обо же ли но или "
            "то бы это так где когда чем чтобы уже очень все всё я ты он она они мы вы его её их до за под над без "
            "через про какой какая какие какое каких чего чему кто можно нужно надо если да нет ну вот тоже также "
            "быть был была было были чаще часто сильно много мало бывает который которая которые после перед "
            "между около почти лишь только ещё сколько почему зачем отчего куда откуда");
        std::vector<QByteArray> list;
        for (const QByteArray &word : WordStemmer::words(cp1251::encode(text)))
            list.push_back(word);
        std::sort(list.begin(), list.end());
        return list;
    }();
    return words;
}

inline bool isFunctionWord(QByteArrayView folded)
{
    const auto &words = functionWords();
    return std::binary_search(words.begin(), words.end(), folded);
}

// Short forms of "витамин" a reader types; a word that begins with one
// ("витамн", "витаминов") is taken for "витамин" before a letter.
inline bool isVitaminAbbreviation(QByteArrayView folded)
{
    static const QByteArray vit = cp1251::encode(u"вит");
    return folded == vit;
}

// The keys of words that, besides "витамин", are followed by a vitamin's
// letter: "группы B".
inline const std::vector<QByteArray> &letterContextKeys()
{
    static const std::vector<QByteArray> keys = [] {
        WordStemmer stemmer;
        std::vector<QByteArray> list;
        for (const QByteArray &word : WordStemmer::words(cp1251::encode(u"витамин группа группы")))
            list.push_back(stemmer.key(word));
        return list;
    }();
    return keys;
}

// The keys of words that say what the whole handbook is about: a record
// need not hold them to hold every word of a query ("дефицит железа" is
// answered by the record on iron), though they add to its score.
inline const std::vector<QByteArray> &generalKeys()
{
    static const std::vector<QByteArray> keys = [] {
        WordStemmer stemmer;
        std::vector<QByteArray> list;
        for (const QByteArray &word : WordStemmer::words(cp1251::encode(
                 u"дефицит дефицита нехватка нехватки недостаток недостатка недостаточность признаки признак "
                 u"симптомы симптом")))
            list.push_back(stemmer.key(word));
        std::sort(list.begin(), list.end());
        return list;
    }();
    return keys;
}

// Folds `size` (at most 64) bytes into `out` as foldByte does, 0 past
// `size`, and gives the bytes that are letters or digits as bits, the
// first byte lowest. Bytes below 0x80 and from 0xc0 on (Latin letters,
// digits, а … я and А … Я) are folded sixteen at a time; a run of sixteen
// holding any other byte is folded through the table.
inline quint64 foldBlock(const char *in, qsizetype size, char *out)
{
    const auto &fold = foldTable().fold;
    alignas(16) char block[64];
    if (size < 64) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, in, size_t(size));
        in = block;
    }
    quint64 letters = 0;
    for (int r = 0; r < 64; r += 16) {
        quint32 bits = 0;
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r));
        const auto within = [&v](char low, char high) {
            return _mm_and_si128(
                _mm_cmpgt_epi8(v, _mm_set1_epi8(char(low - 1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(high + 1))));
        };
        // With the top bit flipped, 0x80 … 0xbf are 0 … 0x3f and 0xc0 … 0xff above.
        const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(char(0x80)));
        const __m128i other
            = _mm_and_si128(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(-1)), _mm_cmplt_epi8(flipped, _mm_set1_epi8(0x40)));
        if (_mm_movemask_epi8(other) == 0) {
            const __m128i cyrillic = _mm_cmpgt_epi8(flipped, _mm_set1_epi8(0x3f));
            const __m128i capitals
                = _mm_or_si128(within('A', 'Z'), _mm_and_si128(cyrillic, _mm_cmplt_epi8(flipped, _mm_set1_epi8(0x60))));
            const __m128i letter
                = _mm_or_si128(_mm_or_si128(cyrillic, capitals), _mm_or_si128(within('a', 'z'), within('0', '9')));
            const __m128i folded = _mm_and_si128(_mm_add_epi8(v, _mm_and_si128(capitals, _mm_set1_epi8(0x20))), letter);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + r), folded);
            bits = quint32(_mm_movemask_epi8(letter));
            letters |= quint64(bits) << r;
            continue;
        }
#endif
        for (int i = 0; i < 16; ++i) {
            const char c = fold[uchar(in[r + i])];
            out[r + i] = c;
            bits |= c ? 1u << i : 0u;
        }
        letters |= quint64(bits) << r;
    }
    return letters;
}

// Calls visit(start, length, word) for each word of `bytes`, `word` being its
// folded bytes, which last until the next call; 16 bytes from the start of
// each word may be read, the bytes past its end being 0 or another word's.
// `folded` is scratch. The bytes are read 64 at a time, a word's bounds
// found from the bits of the letters.
template<typename Visit> void forEachWord(QByteArrayView bytes, std::vector<char> &folded, Visit visit)
{
    const qsizetype size = bytes.size();
    const qsizetype blocks = (size + 63) / 64;
    folded.resize(size_t(blocks) * 64 + 16);
    char *out = folded.data();
    std::memset(out + blocks * 64, 0, 16);
    const char *data = bytes.data();
    const auto word
        = [&](qsizetype start, qsizetype end) { visit(start, end - start, QByteArrayView(out + start, end - start)); };
    qsizetype open = -1; // the start of a word the block before ended in
    for (qsizetype base = 0; base < size; base += 64) {
        quint64 rest = foldBlock(data + base, std::min<qsizetype>(size - base, 64), out + base);
        if (open >= 0) {
            if (rest == ~quint64(0))
                continue;
            const int end = std::countr_zero(~rest);
            word(open, base + end);
            open = -1;
            rest &= ~quint64(0) << end;
        }
        while (rest) {
            const int start = std::countr_zero(rest);
            const quint64 after = ~rest >> start;
            if (!after) {
                open = base + start;
                break;
            }
            const int end = start + std::countr_zero(after);
            word(base + start, base + end);
            rest &= ~quint64(0) << end;
        }
    }
    if (open >= 0)
        word(open, size);
}

// The number of single-letter changes (a letter left out, added, changed, or
// two neighbours swapped) that turn a into b; words longer than LongestTypo
// are as far as their lengths.
inline int editDistance(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = b.size();
    if (a.size() > LongestTypo || n > LongestTypo)
        return int(std::max(a.size(), n));
    std::array<int, LongestTypo + 1> before {};
    std::array<int, LongestTypo + 1> previous {};
    std::array<int, LongestTypo + 1> current {};
    for (qsizetype j = 0; j <= n; ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= n; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best
                = std::min({ previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + cost });
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[size_t(j - 2)] + 1);
            current[size_t(j)] = best;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[size_t(n)];
}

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

} // namespace store::searchwords

namespace store {

// Per record, what the query being found has gathered: a record's entry is
// valid when its stamp is the query's. One entry per record, so that adding
// a posting reads and writes one place.
struct SearchIndex::Scratch {
    // Sixteen bytes, four records a cache line: a common word's postings
    // walk through the entries of most records.
    struct Entry {
        quint32 stamp = 0;
        float score = 0;
        quint32 matched = 0; // the terms it holds, as bits
        float termBest = 0; // what the term being added gave it so far
    };
    std::vector<Entry> entries;
    // For a query of one word, a quarter as much: its best match is its
    // score, 0 where it has none. Cleared for each such query.
    std::vector<float> singles;
    // The terms a record's name holds as written, valid where namedStamp is
    // the query's: only name postings touch them.
    std::vector<quint32> namedStamp;
    std::vector<quint32> named;
    quint32 generation = 0;

    explicit Scratch(size_t records)
        : entries(records)
        , singles(records, 0.0f)
        , namedStamp(records, 0)
        , named(records, 0)
    {
    }

    quint32 next()
    {
        if (++generation == 0) {
            for (Entry &entry : entries)
                entry.stamp = 0;
            std::fill(namedStamp.begin(), namedStamp.end(), 0);
            generation = 1;
        }
        return generation;
    }

    quint32 namedTerms(quint32 record) const { return namedStamp[record] == generation ? named[record] : 0; }
    void nameHolds(quint32 record, quint32 terms)
    {
        if (namedStamp[record] != generation) {
            namedStamp[record] = generation;
            named[record] = 0;
        }
        named[record] |= terms;
    }
};

} // namespace store
