#pragma once

#include <QString>

// The position of the first occurrence of `pattern` in `text`, letter case ignored, or -1. Characters
// up to U+007F fold A-Z only; above it they go through the fold table (lower case, plus the full-width,
// half-width and circled forms folded onto their plain kana and ASCII counterparts).
qsizetype FindNoCase(const QString& text, const QString& pattern);

// The folded form of one UTF-16 code unit.
char16_t FoldCharacter(char16_t c);

// Builds the fold table; called at start-up before any worker runs (later calls do nothing).
void InitFoldTable();
