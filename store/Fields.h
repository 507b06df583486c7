// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <bit>
#include <cstddef>

// The seven fields of a record, once: everything that walks a record's fields
// (the record format, the edit, the search, the windows) reads this table.
// Adding a field is a row here plus its widgets.
namespace store {

// Where the vitamin page shows a field.
enum class OnPage {
    NameBox, // the vitamin list itself, Box1
    TextBox, // a text box of its own
    Hidden, // not on the page
};

struct Field {
    // The tag line's letter: 'a' in "a12".
    char tag;
    // The heading over the field's box in the add and edit windows, as it
    // stands there (spaces and colon included).
    const char16_t *recordHeading;
    OnPage onPage;
    // The heading over the field's box on the vitamin page; null where the
    // box has none.
    const char16_t *pageHeading;
    // Whether the add and edit windows refuse the record while it is empty.
    bool required;
    // The order a search match in the field ranks a record: 0 ranks highest.
    int searchRank;
    // What the field holds, in a few words and without the input hints of
    // the record heading: the search window names fields by it.
    const char16_t *shortHeading;
};

// In the record's order in the store: name, effect, daily norm, food list,
// synergy, symptoms, factors.
// clang-format off
inline constexpr std::array<Field, 7> Fields { {
    { 'a', u"Название витамина:", OnPage::NameBox, nullptr, true, 0, u"Название" },
    { 's', u"Влияние на основные функции организма:", OnPage::TextBox, nullptr, true, 2,
      u"Влияние на функции организма" },
    { 'd', u"Суточная норма", OnPage::TextBox, u"минимальная суточная норма ", true, 6, u"Суточная норма" },
    { 'f', u"продукты питания содерж. витамин ( через \";\") ", OnPage::TextBox, u"лучшие пищевые источники",
      false, 3, u"Продукты" },
    { 'h', u"Синергизм с пищевыми добавками:", OnPage::Hidden, nullptr, true, 5, u"Синергизм с добавками" },
    { 'j', u"Симптомы дефицита: ", OnPage::TextBox, u"Симптомы дефицита:", true, 1, u"Симптомы дефицита" },
    { 'k', u"Факторы, снижающие содержания витамина в организме: ", OnPage::TextBox,
      u"Факторы, снижающие уровень  содержания", true, 4, u"Что снижает содержание" },
} };
// clang-format on

inline constexpr int FieldCount = int(Fields.size());

// The positions of the fields in the table, by what they hold.
inline constexpr int NameField = 0;
inline constexpr int FoodField = 3;

inline constexpr char NameTag = Fields[NameField].tag;
inline constexpr char FoodTag = Fields[FoodField].tag;

// The field whose tag line starts with `tag`, or -1.
constexpr int fieldOfTag(char tag)
{
    for (int i = 0; i < FieldCount; ++i) {
        if (Fields[std::size_t(i)].tag == tag)
            return i;
    }
    return -1;
}

// The tag letters of the fields in record order, as a C string.
inline constexpr auto FieldTags = [] {
    std::array<char, FieldCount + 1> tags {};
    for (int i = 0; i < FieldCount; ++i)
        tags[std::size_t(i)] = Fields[std::size_t(i)].tag;
    return tags;
}();

// The tag letters of the fields the vitamin page shows in text boxes, in
// record order.
inline constexpr auto PageTags = [] {
    std::array<char, FieldCount + 1> tags {};
    std::size_t n = 0;
    for (const Field &field : Fields) {
        if (field.onPage == OnPage::TextBox)
            tags[n++] = field.tag;
    }
    return tags;
}();

// The tag letters of every field but the name, in record order: what a
// record holds beside its name.
inline constexpr auto DetailTags = [] {
    std::array<char, FieldCount + 1> tags {};
    std::size_t n = 0;
    for (const Field &field : Fields) {
        if (field.onPage != OnPage::NameBox)
            tags[n++] = field.tag;
    }
    return tags;
}();

// The field of each search rank.
inline constexpr auto FieldOfRank = [] {
    std::array<int, FieldCount> fields {};
    for (int i = 0; i < FieldCount; ++i)
        fields[std::size_t(Fields[std::size_t(i)].searchRank)] = i;
    return fields;
}();

// How many bits a search rank takes.
inline constexpr int RankBits = std::bit_width(unsigned(FieldCount - 1));

namespace fields_checked {
constexpr bool ranksAreAPermutation()
{
    std::array<bool, FieldCount> seen {};
    for (const Field &field : Fields) {
        if (field.searchRank < 0 || field.searchRank >= FieldCount || seen[std::size_t(field.searchRank)])
            return false;
        seen[std::size_t(field.searchRank)] = true;
    }
    return true;
}
constexpr bool tagsAreDistinctLowerCase()
{
    for (int i = 0; i < FieldCount; ++i) {
        const char tag = Fields[std::size_t(i)].tag;
        if (tag < 'a' || tag > 'z' || fieldOfTag(tag) != i)
            return false;
    }
    return true;
}
} // namespace fields_checked

static_assert(fields_checked::ranksAreAPermutation(), "every field needs a search rank of its own");
static_assert(fields_checked::tagsAreDistinctLowerCase(), "every field needs a lower-case tag letter of its own");
static_assert(Fields[NameField].tag == 'a' && Fields[NameField].onPage == OnPage::NameBox);
static_assert(Fields[FoodField].tag == 'f');

} // namespace store
