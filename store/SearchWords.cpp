// SPDX-License-Identifier: GPL-3.0-or-later
// Words: the stemmers and the keys words are compared by.
#include "SearchIndex.h"

#include "SearchWords.h"

#include <libstemmer.h>

namespace store {

using namespace searchwords;

// Either pointer is null if the library can't make that stemmer; key() then leaves the word
// unstemmed, and sb_stemmer_delete accepts null.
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
        // The view lasts only until the next word and foldScripts writes in place, so each word is
        // copied first.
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
    // Two letters pass only if both stand for p: "рр" gives "pp". One letter with up to three
    // digits passes too, "в12" giving "b12".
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
    // `written` owns the changed bytes that `folded` then points to, so it must live to the end of
    // the method.
    if (mixesScripts(folded)) {
        written = folded.toByteArray();
        foldScripts(written.data(), written.size());
        folded = written;
    }
    // A letter is taken for a vitamin's here only with digits behind it; a bare "в" is stemmed as
    // a word, and matchedWords settles it by the word before.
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
    // The stem lies in the stemmer's own buffer until its next call, so it is copied out at once,
    // and one WordStemmer must not serve two threads at the same time.
    QByteArray key = cp1251::encode(
        QString::fromUtf8(reinterpret_cast<const char *>(stem), qsizetype(sb_stemmer_length(stemmer))));
    // A stem "железн" loses its "н" here and becomes "желез"; at least ShortestReduced bytes stay.
    if (russian)
        reduce(key);
    return key;
}

} // namespace store
