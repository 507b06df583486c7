// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchIndex.h"

#include "Cp1251.h"
#include "Records.h"

#include <QString>
#include <QThread>

#include <libstemmer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#include <new>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace store {

namespace {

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

const FoldTable &foldTable()
{
    static const FoldTable table;
    return table;
}

bool isLatinLetter(char byte)
{
    return byte >= 'a' && byte <= 'z';
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Writes a word that mixes the two scripts in the script of most of its
// letters, as far as its letters have look-alikes there. Folded bytes.
void foldScripts(char *word, qsizetype size)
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

bool mixesScripts(QByteArrayView word)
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
bool isCyrillicLetterWord(QByteArrayView folded)
{
    return !folded.isEmpty() && folded.size() <= 2 && foldTable().cyrillic[uchar(folded.front())]
        && !WordStemmer::vitaminLetter(folded).isEmpty();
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

// Words a reader puts around the words that matter: a query leaves them out
// unless it has nothing else.
const std::vector<QByteArray> &functionWords()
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

bool isFunctionWord(QByteArrayView folded)
{
    const auto &words = functionWords();
    return std::binary_search(words.begin(), words.end(), folded);
}

// Short forms of "витамин" a reader types; a word that begins with one
// ("витамн", "витаминов") is taken for "витамин" before a letter.
bool isVitaminAbbreviation(QByteArrayView folded)
{
    static const QByteArray vit = cp1251::encode(u"вит");
    return folded == vit;
}

// The keys of words that, besides "витамин", are followed by a vitamin's
// letter: "группы B".
const std::vector<QByteArray> &letterContextKeys()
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
const std::vector<QByteArray> &generalKeys()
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

// The number of single-letter changes (a letter left out, added, changed, or
// two neighbours swapped) that turn a into b; words longer than LongestTypo
// are as far as their lengths.
int editDistance(QByteArrayView a, QByteArrayView b)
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

std::vector<QByteArray> WordStemmer::words(QByteArrayView bytes)
{
    std::vector<QByteArray> list;
    std::vector<char> folded;
    forEachWord(bytes, folded, [&](qsizetype, qsizetype, QByteArrayView word) {
        QByteArray copy = word.toByteArray();
        foldScripts(copy.data(), copy.size());
        list.push_back(std::move(copy));
    });
    return list;
}

QByteArray WordStemmer::vitaminLetter(QByteArrayView folded)
{
    const auto &letters = foldTable().vitaminLetter;
    qsizetype digits = 0;
    while (digits < folded.size() && isDigit(folded[folded.size() - 1 - digits]))
        ++digits;
    const QByteArrayView spelt = folded.first(folded.size() - digits);
    if (digits > 3 || spelt.isEmpty() || spelt.size() > 2)
        return QByteArray();
    const char first = letters[uchar(spelt.front())];
    if (!first || (spelt.size() == 2 && (first != 'p' || letters[uchar(spelt.back())] != 'p')))
        return QByteArray();
    QByteArray latin(spelt.size(), first);
    latin.append(folded.last(digits));
    return latin;
}

QByteArray WordStemmer::key(QByteArrayView folded)
{
    if (folded.size() > LongestStemmed)
        return folded.toByteArray();
    QByteArray written;
    if (mixesScripts(folded)) {
        written = folded.toByteArray();
        foldScripts(written.data(), written.size());
        folded = written;
    }
    if (!folded.isEmpty() && isDigit(folded.back())) {
        if (QByteArray letter = vitaminLetter(folded); !letter.isEmpty())
            return letter;
    }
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

void ByteTable::grow(size_t count)
{
    std::vector<Slot> slots(count);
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
    // Half full at most, or three quarters within the room reserved.
    if ((size() + 1) * 2 > m_slots.size() && size() + 1 > m_reserved)
        grow(std::max<size_t>(64, m_slots.size() * 2));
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

void ByteTable::reserve(size_t count, size_t bytes)
{
    m_bytes.reserve(bytes);
    m_starts.reserve(count + 1);
    m_reserved = std::max(m_reserved, count);
    size_t slots = 64;
    while (slots * 3 < count * 4 + 4)
        slots *= 2;
    if (slots > m_slots.size())
        grow(slots);
}

void ByteTable::squeeze()
{
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_reserved = size();
    size_t slots = 64;
    while (slots * 3 < size_t(size()) * 4 + 4)
        slots *= 2;
    if (slots < m_slots.size())
        grow(slots);
}

qint64 ByteTable::memoryBytes() const
{
    return qint64(m_bytes.capacity() + m_starts.capacity() * sizeof(quint64) + m_slots.capacity() * sizeof(Slot));
}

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
                    bool added = false;
                    const quint32 id = words.intern(word, &added);
                    if (added)
                        wordKeys.push_back(internKey(stemmer.key(word), lastPosting));
                    quint32 key = wordKeys[id];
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

// The build in its steps; each frees what the next no longer needs, so that
// the parts' tables and the index are not all held at once.
struct SearchIndex::Builder {
    const WorkingList &list;
    SearchIndex &index;
    // Per record, FieldCount value lines in rank order.
    std::vector<qint32> valueLines;
    std::vector<Part> parts;

    // Where each record's values are: the name after the p-th 'a' tag line,
    // the other fields after the last tag line of their letter and number.
    void locateValues()
    {
        valueLines.assign(size_t(index.m_records) * FieldCount, -1);
        const auto valueOf = [&](qsizetype tagLine) {
            const qsizetype line = tagLine >= 0 && tagLine + 1 < list.Count() ? tagLine + 1 : -1;
            return line <= std::numeric_limits<qint32>::max() ? qint32(line) : -1;
        };
        qint32 named = 0;
        for (qsizetype i = 0; i < list.Count() && named < index.m_records; ++i) {
            if (isTagLine(list, i, NameTag))
                valueLines[size_t(named++) * FieldCount] = valueOf(i);
        }
        const TagIndex tags(list, QByteArrayView(RankedTags.data() + 1, FieldCount - 1), index.m_records);
        for (qint32 record = 0; record < index.m_records; ++record) {
            for (int field = 1; field < FieldCount; ++field)
                valueLines[size_t(record) * FieldCount + size_t(field)]
                    = valueOf(tags.lastLine(RankedTags[field], record + 1));
        }
    }

    // Each thread reads its run of records into a part of its own.
    void gatherParts(int threads)
    {
        if (threads <= 0)
            threads = std::clamp(QThread::idealThreadCount(), 1, 12);
        threads = std::clamp(std::min(threads, index.m_records / 1000), 1, 64);
        parts.resize(size_t(threads));
        for (int t = 0; t < threads; ++t) {
            parts[size_t(t)].first = qint32(qint64(index.m_records) * t / threads);
            parts[size_t(t)].end = qint32(qint64(index.m_records) * (t + 1) / threads);
        }
        runThreads(parts.size(), [&](size_t t) { parts[t].gather(list, valueLines); });
    }

    // One key table for all parts, and where each part writes each key's
    // postings: the parts' in turn, so that they stay in record order.
    void mergeKeys()
    {
        for (Part &part : parts) {
            part.globalKeys.resize(part.keys.size());
            for (quint32 k = 0; k < part.keys.size(); ++k)
                part.globalKeys[k] = index.m_keys.intern(part.keys.at(k));
            part.keys = ByteTable();
        }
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
    // are sorted in buckets by their first byte, the buckets spread over the
    // threads.
    void sortWords()
    {
        struct WordRef {
            quint32 part;
            quint32 id;
        };
        std::array<std::vector<WordRef>, 256> buckets;
        size_t count = 0;
        size_t bytes = 0;
        for (quint32 t = 0; t < parts.size(); ++t) {
            for (quint32 id = 0; id < parts[t].words.size(); ++id) {
                const QByteArrayView word = parts[t].words.at(id);
                buckets[uchar(word.front())].push_back({ t, id });
                ++count;
                bytes += size_t(word.size());
            }
        }
        const auto bytesOf = [&](const WordRef &ref) { return parts[ref.part].words.at(ref.id); };
        runThreads(parts.size(), [&](size_t t) {
            for (size_t b = t; b < buckets.size(); b += parts.size()) {
                std::sort(buckets[b].begin(), buckets[b].end(),
                    [&](const WordRef &x, const WordRef &y) { return bytesOf(x) < bytesOf(y); });
            }
        });
        // Words met in several parts are counted once for each: room enough.
        index.m_words.reserve(count, bytes);
        index.m_wordKeys.reserve(count);
        // Bytes compare unsigned, so the buckets stand in the order of their index.
        for (std::vector<WordRef> &refs : buckets) {
            for (size_t r = 0; r < refs.size(); ++r) {
                const QByteArrayView word = bytesOf(refs[r]);
                if (r > 0 && bytesOf(refs[r - 1]) == word)
                    continue;
                index.m_words.intern(word);
                const Part &part = parts[refs[r].part];
                index.m_wordKeys.push_back(part.globalKeys[part.wordKeys[refs[r].id]]);
            }
            freeVector(refs);
        }
        parts.clear();
        index.m_keys.squeeze();
        index.m_words.squeeze();
    }
};

SearchIndex::SearchIndex(const WorkingList &list, qint32 records, int threads)
    : m_records(std::clamp(records, 0, MaxRecords))
    , m_revision(list.revision())
{
    Builder builder { list, *this, {}, {} };
    builder.locateValues();
    builder.gatherParts(threads);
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

// ---- Queries --------------------------------------------------------------------------

namespace {

// How much a match of each kind counts beside one of the word itself.
float matchWeight(SearchIndex::Match match, qsizetype typedLetters)
{
    switch (match) {
    case SearchIndex::Match::Exact:
    case SearchIndex::Match::Letter:
        return 1.0f;
    case SearchIndex::Match::Prefix:
        // A letter or two begin too many words to say much.
        return typedLetters <= 1 ? 0.15f : typedLetters == 2 ? 0.5f : 0.85f;
    case SearchIndex::Match::ReaderWord:
        return 0.8f;
    case SearchIndex::Match::Typo:
        return 0.6f;
    }
    return 0;
}

// The weight of a record's fields holding a key: that of the best of them.
struct FieldWeightTable {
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

// A word of the query as typed and folded, and where it stands.
struct TypedWord {
    QByteArray folded;
    qsizetype end = 0; // where it ends in the query's bytes
    bool last = false; // the last word, still being typed
    bool function = false;
};

bool sameKeys(const SearchIndex::Term &a, const SearchIndex::Term &b)
{
    if (a.alternatives.size() != b.alternatives.size())
        return false;
    for (size_t i = 0; i < a.alternatives.size(); ++i) {
        if (a.alternatives[i].key != b.alternatives[i].key)
            return false;
    }
    return true;
}

} // namespace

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

QByteArray SearchIndex::keyOf(QByteArrayView folded)
{
    if (!m_stemmer)
        m_stemmer = std::make_unique<WordStemmer>();
    return m_stemmer->key(folded);
}

double SearchIndex::weightOf(quint32 key) const
{
    // BM25's inverse document frequency: rare words count most.
    const double n = double(m_records);
    const double df = double(postings(key).size());
    return std::log(1.0 + (n - df + 0.5) / (df + 0.5));
}

quint32 SearchIndex::firstWordFrom(QByteArrayView prefix) const
{
    quint32 lo = 0;
    quint32 hi = m_words.size();
    while (lo < hi) {
        const quint32 mid = lo + (hi - lo) / 2;
        if (m_words.at(mid) < prefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void SearchIndex::prefixKeys(QByteArrayView prefix, std::vector<quint32> &keys) const
{
    for (quint32 w = firstWordFrom(prefix); w < m_words.size() && m_words.at(w).startsWith(prefix); ++w)
        keys.push_back(m_wordKeys[w]);
}

namespace {

// Calls visit(changed) for each word one single-letter change away from
// `from`: a letter left out, two neighbours swapped, a letter changed or
// added, from `alphabet`. `changed` lasts until the next call.
template<typename Visit>
void forEachChange(QByteArrayView from, const std::vector<char> &alphabet, std::vector<char> &scratch, Visit visit)
{
    if (from.isEmpty())
        return;
    const size_t n = size_t(from.size());
    const char *in = from.data();
    scratch.resize(n + 1);
    char *out = scratch.data();
    const auto view = [out](size_t size) { return QByteArrayView(out, qsizetype(size)); };
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(out, in, i);
        std::memcpy(out + i, in + i + 1, n - i - 1);
        visit(view(n - 1));
    }
    std::memcpy(out, in, n);
    for (size_t i = 0; i + 1 < n; ++i) {
        std::swap(out[i], out[i + 1]);
        visit(view(n));
        std::swap(out[i], out[i + 1]);
    }
    for (size_t i = 0; i < n; ++i) {
        for (const char c : alphabet) {
            if (c == in[i])
                continue;
            out[i] = c;
            visit(view(n));
        }
        out[i] = in[i];
    }
    for (size_t i = 0; i <= n; ++i) {
        std::memcpy(out, in, i);
        std::memcpy(out + i + 1, in + i, n - i);
        for (const char c : alphabet) {
            out[i] = c;
            visit(view(n + 1));
        }
    }
}

} // namespace

// The index words `distance` (1 or 2) or fewer single-letter changes away
// from `word`: those one change away found by trying every change.
void SearchIndex::nearWords(QByteArrayView word, int distance, std::vector<quint32> &words) const
{
    const bool cyrillic = std::any_of(word.begin(), word.end(), [](char b) { return foldTable().cyrillic[uchar(b)]; });
    std::vector<char> alphabet;
    if (cyrillic) {
        for (int i = 0; i < CyrillicLetters; ++i)
            alphabet.push_back(char(CyrillicA + i));
    } else {
        for (char c = 'a'; c <= 'z'; ++c)
            alphabet.push_back(c);
        for (char c = '0'; c <= '9'; ++c)
            alphabet.push_back(c);
    }
    const auto look = [&](QByteArrayView candidate) {
        if (const qint64 id = m_words.find(candidate); id >= 0)
            words.push_back(quint32(id));
    };
    std::vector<char> scratch;
    forEachChange(word, alphabet, scratch, look);
    // Two changes are too many to try one by one in a large index: the
    // words that begin with the same letter and are about as long are
    // compared instead.
    if (distance > 1 && !word.isEmpty()) {
        quint32 w = firstWordFrom(word.first(1));
        for (; w < m_words.size() && m_words.at(w).front() == word.front(); ++w) {
            const QByteArrayView candidate = m_words.at(w);
            if (std::abs(candidate.size() - word.size()) <= distance && editDistance(word, candidate) <= distance)
                words.push_back(w);
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
}

SearchIndex::Query SearchIndex::prepare(QStringView text)
{
    Query query;
    // Characters the code page cannot hold are named, and the words they
    // are letters of left out: the handbook cannot hold those words either.
    // Each such letter stands as a letter marked foreign.
    QString unencodable;
    QByteArray bytes = cp1251::encode(text, &unencodable);
    std::vector<bool> foreign;
    if (!unencodable.isEmpty()) {
        query.ignored = unencodable;
        bytes.clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            QString missing;
            const QByteArray one = cp1251::encode(text.mid(i, pair ? 2 : 1), &missing);
            i += pair ? 1 : 0;
            // A symbol (an emoji, "€") only separates words.
            const char32_t code = pair ? QChar::surrogateToUcs4(text[i - 1], text[i]) : text[i].unicode();
            const bool letter = !missing.isEmpty() && QChar::isLetterOrNumber(code);
            bytes.append(missing.isEmpty() ? one.front() : letter ? 'x' : ' ');
            foreign.push_back(letter);
        }
    }
    const auto isForeign = [&](qsizetype i) { return !foreign.empty() && foreign[size_t(i)]; };

    std::vector<TypedWord> typed;
    std::vector<char> folded;
    forEachWord(bytes, folded, [&](qsizetype start, qsizetype length, QByteArrayView word) {
        for (qsizetype i = start; i < start + length; ++i) {
            if (isForeign(i))
                return;
        }
        TypedWord w;
        w.folded = word.toByteArray();
        foldScripts(w.folded.data(), w.folded.size());
        w.function = isFunctionWord(w.folded);
        w.end = start + length;
        typed.push_back(std::move(w));
    });
    if (!typed.empty() && typed.back().end == bytes.size())
        typed.back().last = true;
    const bool onlyFunctionWords
        = std::all_of(typed.begin(), typed.end(), [](const TypedWord &w) { return w.function; });

    std::vector<Term> terms(typed.size());
    std::vector<bool> counted(typed.size(), false);
    std::vector<QByteArray> keys(typed.size());
    // Keys added twice to a term are made one below, the better kept.
    const auto add = [this](Term &term, quint32 key, Match match, qsizetype letters) {
        // A word begun with one letter is not marked wherever a word begins
        // with that letter.
        const bool marked = match != Match::Prefix || letters > 1;
        term.alternatives.push_back({ key, match, float(matchWeight(match, letters) * weightOf(key)), marked });
    };
    for (size_t i = 0; i < typed.size(); ++i) {
        const TypedWord &w = typed[i];
        const auto &context = letterContextKeys();
        const bool afterVitamin = i > 0
            && (isVitaminAbbreviation(typed[i - 1].folded.first(std::min<qsizetype>(typed[i - 1].folded.size(), 3)))
                || std::find(context.begin(), context.end(), keyOf(typed[i - 1].folded)) != context.end());
        const QByteArray letter = WordStemmer::vitaminLetter(w.folded);
        const bool cyrillic = foldTable().cyrillic[uchar(w.folded.front())];
        // A preposition spelt like a letter ("в", "с") is that letter only
        // after "витамин", "группы" and the like, or alone.
        const bool isLetter = !letter.isEmpty()
            && (!cyrillic || isDigit(w.folded.back()) || afterVitamin || !w.function || onlyFunctionWords);
        counted[i] = isLetter || !w.function || onlyFunctionWords;
        if (!counted[i])
            continue;
        Term &term = terms[i];
        keys[i] = keyOf(isLetter ? letter : w.folded);
        if (const qint64 key = m_keys.find(keys[i]); key >= 0)
            add(term, quint32(key), isLetter ? Match::Letter : Match::Exact, w.folded.size());
        // A form the handbook does not name is its vitamin: "D3" is D.
        if (isLetter && isDigit(letter.back()) && m_keys.find(keys[i]) < 0) {
            QByteArray spelt = letter;
            while (isDigit(spelt.back()))
                spelt.chop(1);
            if (const qint64 key = m_keys.find(spelt); key >= 0)
                add(term, quint32(key), Match::Letter, w.folded.size());
        }
        if (isVitaminAbbreviation(w.folded) && m_vitaminKey >= 0)
            add(term, quint32(m_vitaminKey), Match::Exact, w.folded.size());
        if (w.last) {
            std::vector<quint32> prefixed;
            prefixKeys(w.folded, prefixed);
            if (isLetter && cyrillic)
                prefixKeys(letter, prefixed);
            for (const quint32 key : prefixed)
                add(term, key, Match::Prefix, w.folded.size());
        }
    }

    // The reader's words: a phrase of the query that a row holds brings in
    // every other phrase of the row, by its rarest word, as a match of each
    // word of the phrase. What a phrase brings in counts less than the word
    // typed itself, however rare.
    std::vector<float> typedWeight(typed.size(), 0.0f);
    for (size_t i = 0; i < typed.size(); ++i) {
        for (const Alternative &a : terms[i].alternatives) {
            if (a.match == Match::Exact || a.match == Match::Letter)
                typedWeight[i] = std::max(typedWeight[i], a.weight);
        }
    }
    const auto bringIn
        = [&](const ReaderWords::Row &row, const ReaderWords::Phrase &phrase, const std::vector<size_t> &at) {
              for (const ReaderWords::Phrase &other : row) {
                  if (&other == &phrase)
                      continue;
                  qint64 rarest = -1;
                  for (const QByteArray &k : other.keys) {
                      const qint64 key = m_keys.find(k);
                      if (key < 0) {
                          rarest = -1;
                          break;
                      }
                      if (rarest < 0 || postings(quint32(key)).size() < postings(quint32(rarest)).size())
                          rarest = key;
                  }
                  if (rarest < 0)
                      continue;
                  for (const size_t j : at) {
                      add(terms[j], quint32(rarest), Match::ReaderWord, 0);
                      Alternative &added = terms[j].alternatives.back();
                      if (typedWeight[j] > 0)
                          added.weight = std::min(added.weight, matchWeight(Match::ReaderWord, 0) * typedWeight[j]);
                  }
              }
          };
    if (m_readerWords) {
        for (size_t i = 0; i < typed.size(); ++i) {
            if (!counted[i])
                continue;
            for (const ReaderWords::Row &row : m_readerWords->rows()) {
                for (const ReaderWords::Phrase &phrase : row) {
                    std::vector<size_t> at;
                    for (size_t j = i; at.size() < phrase.keys.size() && j < typed.size(); ++j) {
                        if (!counted[j])
                            continue;
                        if (keys[j] != phrase.keys[at.size()])
                            break;
                        at.push_back(j);
                    }
                    if (at.size() == phrase.keys.size())
                        bringIn(row, phrase, at);
                }
            }
        }
    }

    // A long word that matched nothing is taken for the nearest index words.
    for (size_t i = 0; i < typed.size(); ++i) {
        if (!counted[i] || !terms[i].alternatives.empty())
            continue;
        const QByteArray &word = typed[i].folded;
        const QString shown = cp1251::decode(word);
        const int allowed = word.size() >= TwoTypos ? 2 : 1;
        // A mistyped word of the reader's own ("аскарбинка").
        if (m_readerWords && word.size() >= ShortestTypo && word.size() <= LongestTypo) {
            for (const ReaderWords::Row &row : m_readerWords->rows()) {
                for (const ReaderWords::Phrase &phrase : row) {
                    if (phrase.keys.size() == 1 && terms[i].alternatives.empty()
                        && editDistance(keys[i], phrase.keys.front()) <= allowed) {
                        bringIn(row, phrase, { i });
                        if (!terms[i].alternatives.empty())
                            query.corrections.emplace_back(shown, phrase.text);
                    }
                }
            }
            if (!terms[i].alternatives.empty())
                continue;
        }
        std::vector<quint32> near;
        if (word.size() >= ShortestTypo && word.size() <= LongestTypo)
            nearWords(word, allowed, near);
        const auto byUse
            = [this](quint32 a, quint32 b) { return postings(m_wordKeys[a]).size() > postings(m_wordKeys[b]).size(); };
        std::stable_sort(near.begin(), near.end(), [&](quint32 a, quint32 b) {
            const int da = editDistance(word, m_words.at(a));
            const int db = editDistance(word, m_words.at(b));
            return da != db ? da < db : byUse(a, b);
        });
        if (!near.empty()) {
            query.corrections.emplace_back(shown, cp1251::decode(m_words.at(near.front())));
            for (size_t n = 0; n < near.size() && n < MostCorrections; ++n)
                add(terms[i], m_wordKeys[near[n]], Match::Typo, 0);
            continue;
        }
        query.unmatched.append(shown);
        if (word.size() >= 3 && word.size() < TwoTypos) {
            nearWords(word, word.size() >= ShortestTypo ? 2 : 1, near);
            std::stable_sort(near.begin(), near.end(), byUse);
            for (size_t n = 0; n < near.size() && query.suggestions.size() < qsizetype(MostSuggestions); ++n) {
                const QString suggestion = cp1251::decode(m_words.at(near[n]));
                if (!query.suggestions.contains(suggestion))
                    query.suggestions.append(suggestion);
            }
        }
    }

    for (size_t i = 0; i < typed.size() && query.terms.size() < MostTerms; ++i) {
        if (!counted[i])
            continue;
        Term &term = terms[i];
        std::sort(term.alternatives.begin(), term.alternatives.end(), [](const Alternative &a, const Alternative &b) {
            return a.key != b.key ? a.key < b.key : a.weight > b.weight;
        });
        term.alternatives.erase(std::unique(term.alternatives.begin(), term.alternatives.end(),
                                    [](const Alternative &a, const Alternative &b) { return a.key == b.key; }),
            term.alternatives.end());
        term.required = !std::binary_search(generalKeys().begin(), generalKeys().end(), keys[i]);
        if (std::none_of(query.terms.begin(), query.terms.end(), [&](const Term &t) { return sameKeys(t, term); }))
            query.terms.push_back(std::move(term));
    }
    if (std::none_of(query.terms.begin(), query.terms.end(), [](const Term &t) { return t.required; })) {
        for (Term &term : query.terms)
            term.required = true;
    }
    for (const Term &term : query.terms) {
        for (const Alternative &a : term.alternatives) {
            if (a.marked)
                query.markedKeys.push_back(a.key);
        }
    }
    std::sort(query.markedKeys.begin(), query.markedKeys.end());
    query.markedKeys.erase(std::unique(query.markedKeys.begin(), query.markedKeys.end()), query.markedKeys.end());
    query.matchesNothing
        = std::all_of(query.terms.begin(), query.terms.end(), [](const Term &t) { return t.alternatives.empty(); });
    return query;
}

quint32 SearchIndex::fieldsOf(quint32 record, quint32 key) const
{
    const PostingList list = postings(key);
    const quint32 *at = std::lower_bound(list.begin, list.end, record << FieldBits);
    return at != list.end && (*at >> FieldBits) == record ? (*at & FieldMask) : 0;
}

// For each of `records` (sorted), the field where the query's words count
// most: for each field, the best match of each word in it, added up. Each
// key's postings are met with the records from whichever side is shorter.
std::vector<int> SearchIndex::headingsOf(const std::vector<quint32> &records, const Query &query) const
{
    const size_t terms = query.terms.size();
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
        headings[r] = int(std::max_element(sums.begin(), sums.end()) - sums.begin());
    }
    return headings;
}

SearchResult SearchIndex::find(const Query &query, qsizetype limit)
{
    SearchResult result;
    if (query.matchesNothing || query.terms.empty() || m_records == 0)
        return result;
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
            const quint32 bit = 1u << t;
            if (byScores[t])
                std::fill(scores + from, scores + to, 0.0f);
            for (const Alternative *alternative : heaviestFirst[t]) {
                const Alternative &a = *alternative;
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
    const size_t runs = m_queryThreads > 0
        ? size_t(std::min(m_queryThreads, m_records))
        : size_t(std::clamp<qint64>(std::min<qint64>(work / PostingsPerRun, m_records / 1024), 1,
            std::clamp(QThread::idealThreadCount(), 1, 8)));
    std::vector<std::vector<quint32>> foundIn(runs);
    runThreads(runs, [&](size_t r) {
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
    for (size_t t = 0; t < query.terms.size(); ++t)
        every |= query.terms[t].required ? 1u << t : 0u;
    constexpr int RecordBits = 25;
    constexpr quint64 MostScore = (quint64(1) << 37) - 1;
    const size_t shown = size_t(std::max<qsizetype>(limit, 0));
    std::vector<quint64> best;
    best.reserve(std::min(shown, found.size()) + 1);
    for (const quint32 record : found) {
        const bool complete = oneTerm || (s.entries[record].matched & every) == every;
        result.complete += complete ? 1 : 0;
        const float gained = oneTerm ? s.singles[record] : s.entries[record].score;
        const quint64 score = std::min(MostScore, quint64(double(gained) * 65536.0));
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
    for (const quint64 order : best)
        records.push_back(quint32(MaxRecords - qint32(order & MaxRecords)));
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
        if (previous >= 0 && previous == m_vitaminKey && isCyrillicLetterWord(word))
            key = m_keys.find(WordStemmer::vitaminLetter(word));
        previous = key;
        if (key >= 0 && std::binary_search(query.markedKeys.begin(), query.markedKeys.end(), quint32(key)))
            places.emplace_back(start, length);
    });
    return places;
}

} // namespace store
