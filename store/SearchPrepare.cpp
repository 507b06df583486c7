// SPDX-License-Identifier: GPL-3.0-or-later
// A query: its words folded, looked up, widened and corrected.
#include "SearchIndex.h"

#include "SearchWords.h"

#include <cmath>
#include <limits>

namespace store {

using namespace searchwords;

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

} // namespace store
