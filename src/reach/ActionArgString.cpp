/*
 * Converts between the bar-separated text form of router action arguments and typed ActionValue
 * lists. Reading cuts the text at the bars, then each piece at its first "=", and lets the tag
 * decide how the rest is read; writing runs one shared tag writer over the values. Two further
 * functions look into a finished answer as plain text, without parsing it. Nothing here keeps
 * state between calls.
 */
#include "reach/ActionArgString.h"

#include <QStringList>

#include "reach/FindNoCase.h"

namespace {

// Unsigned decimal as "%hu"/"%lu" read it: digits only, within the type's range.
bool ReadUnsigned(const QString& text, uint32_t limit, uint32_t& value) {
    if (text.isEmpty()) return false;
    uint64_t number = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        // Accumulates in 64 bits and tests after every digit, so the sum cannot wrap before the
        // limit catches it. With limit 0xFFFF, "65536" reaches 6553 and then 65536, which is
        // refused.
        number = number * 10 + uint64_t(c.unicode() - '0');
        if (number > limit) return false;
    }
    value = uint32_t(number);
    return true;
}

// Tags match exactly, letter case included. A numeric or boolean piece that fails may already have
// set value.type, so the caller must drop the value on false.
bool ReadPiece(const QString& piece, ActionValue& value) {
    // Only the first "=" separates; later ones belong to the value, so "VT_BSTR=a=b" gives "a=b".
    const qsizetype equals = piece.indexOf(QLatin1Char('='));
    if (equals < 0) return false;
    const QString tag = piece.left(equals);
    const QString text = piece.mid(equals + 1);
    if (tag == QLatin1String("VT_BSTR")) {
        value = ActionValue::String(text);
        return true;
    }
    if (tag == QLatin1String("VT_UI2")) {
        value.type = ActionValue::Ui2;
        return ReadUnsigned(text, 0xFFFF, value.number);
    }
    if (tag == QLatin1String("VT_UI4")) {
        value.type = ActionValue::Ui4;
        return ReadUnsigned(text, 0xFFFFFFFFu, value.number);
    }
    if (tag == QLatin1String("VT_BOOL")) {
        value.type = ActionValue::Bool;
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            value.flag = true;
            return true;
        }
        value.flag = false;
        return text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QString TaggedText(const ActionValue& value) {
    switch (value.type) {
        case ActionValue::Bstr:
            return QStringLiteral("VT_BSTR=") + value.text;
        case ActionValue::Ui2:
            return QStringLiteral("VT_UI2=") + QString::number(value.number);
        case ActionValue::Ui4:
            return QStringLiteral("VT_UI4=") + QString::number(value.number);
        case ActionValue::Bool:
            return QStringLiteral("VT_BOOL=") +
                   (value.flag ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return {};
}

}  // namespace

bool ParseActionArgs(const QString& text, std::vector<ActionValue>& values) {
    values.clear();
    // Text without any piece, such as "" or "||", skips the loop and succeeds with an empty list.
    for (const QString& piece : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        ActionValue value;
        if (!ReadPiece(piece, value)) {
            values.clear();
            return false;
        }
        values.push_back(value);
    }
    return true;
}

bool FormatActionArgs(const std::vector<ActionValue>& values, QString& text) {
    if (values.empty()) return false;
    // One leading bar plus one after each value makes neighbours share a bar: two values give
    // "|A|B|", not "|A||B|".
    QString result = QStringLiteral("|");
    for (const ActionValue& value : values) result += TaggedText(value) + QLatin1Char('|');
    text = result;
    return true;
}

QString FormatSingleValue(const ActionValue& value) {
    return QLatin1Char('|') + TaggedText(value) + QLatin1Char('|');
}

QString ActionSingleValue(const QString& output) {
    const qsizetype equals = output.indexOf(QLatin1Char('='));
    // For "|VT_UI4=3600|" this leaves "3600|", and the loops below strip the last bar. Without an
    // "=" the whole text is taken. Bars inside the value stay, since only the ends are trimmed.
    QString value = equals < 0 ? output : output.mid(equals + 1);
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value[begin] == QLatin1Char('|')) ++begin;
    while (end > begin && value[end - 1] == QLatin1Char('|')) --end;
    return value.mid(begin, end - begin);
}

bool HasActionStatus(const QString& output, const QString& status) {
    // The tag before and the bar after pin the match to a whole argument: "Connected" does not
    // match "|VT_BSTR=Disconnected|". The argument may stand anywhere in the answer.
    return FindNoCase(output, QStringLiteral("|VT_BSTR=") + status + QLatin1Char('|')) >= 0;
}
