/*
 * Finds text regardless of letter case by folding each UTF-16 unit of both strings to a common
 * form and comparing them one to one. ASCII is folded by arithmetic; other units go through a
 * table of 65536 entries, built once and only read afterwards.
 */
#include "reach/FindNoCase.h"

#include <QChar>
#include <array>
#include <memory>

namespace {

using FoldTable = std::array<char16_t, 0x10000>;

// Both ends are included and `to` moves by `step` per entry: 0x32E9 to 0x32ED with step 3 yield
// 0x30CF, 0x30D2, 0x30D5, 0x30D8 and 0x30DB.
void SetRange(FoldTable& table, char16_t first, char16_t last, char16_t to, int step) {
    for (char32_t c = first; c <= last; ++c, to = char16_t(to + step)) table[c] = to;
}

std::unique_ptr<FoldTable> BuildFoldTable() {
    auto table = std::make_unique<FoldTable>();
    // The counter is wider than 16 bits because a char16_t would wrap to 0 and never end the loop.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // A surrogate half is no character of its own and stays as it is.
        const char16_t unit = char16_t(c);
        table->at(c) = QChar::isSurrogate(unit) ? unit : char16_t(QChar::toLower(c));
    }
    FoldTable& t = *table;
    // The entries from here on overwrite the lower-case defaults, so they must follow the loop.
    t[0x0130] = 0x0069;
    t[0x03A3] = t[0x03C2] = 0x03C3;
    t[0x0401] = t[0x0451] = 0x0435;
    t[0x0419] = t[0x0439] = 0x0438;
    SetRange(t, 0xFF01, 0xFF20, 0x0021, 1);
    // Goes straight to the small ASCII letters: a lookup is done once and not repeated, so each
    // target must already be in folded form.
    SetRange(t, 0xFF21, 0xFF3A, 0x0061, 1);
    SetRange(t, 0xFF3B, 0xFF5E, 0x005B, 1);
    SetRange(t, 0x32D0, 0x32E3, 0x30A2, 2);
    SetRange(t, 0x32E4, 0x32E8, 0x30CA, 1);
    SetRange(t, 0x32E9, 0x32ED, 0x30CF, 3);
    SetRange(t, 0x32EE, 0x32F2, 0x30DE, 1);
    SetRange(t, 0x32F3, 0x32F5, 0x30E3, 2);
    SetRange(t, 0x32F6, 0x32FA, 0x30E9, 1);
    t[0x32FB] = 0x30EF;
    SetRange(t, 0x32FC, 0x32FE, 0x30F0, 1);
    t[0x3000] = t[0x30FB] = t[0xFF65] = 0x0020;
    t[0xFF70] = 0x30FC;
    t[0xFF9E] = 0x309B;
    t[0xFF9F] = 0x309C;
    return table;
}

const FoldTable& Table() {
    // A local static is initialised once even when several threads arrive together.
    static const std::unique_ptr<FoldTable> table = BuildFoldTable();
    return *table;
}

}  // namespace

void InitFoldTable() {
    Table();
}

char16_t FoldCharacter(char16_t c) {
    if (c <= 0x7F) return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    return Table()[c];
}

qsizetype FindNoCase(const QString& text, const QString& pattern) {
    // An empty pattern is not found, unlike with QString::indexOf. The length test keeps `last`
    // from going negative.
    if (text.isEmpty() || pattern.isEmpty() || pattern.size() > text.size()) return -1;
    const qsizetype last = text.size() - pattern.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype i = 0;
        while (i < pattern.size() &&
               FoldCharacter(text[at + i].unicode()) == FoldCharacter(pattern[i].unicode()))
            ++i;
        if (i == pattern.size()) return at;
    }
    return -1;
}
