#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One typed argument of a router action: what a piece "TAG=VALUE" of an action argument string holds.
struct ActionValue {
    enum Type { Bstr, Ui2, Ui4, Bool };
    Type type = Bstr;
    QString text;         // Bstr
    uint32_t number = 0;  // Ui2, Ui4
    bool flag = false;    // Bool

    static ActionValue String(const QString& value) { return {Bstr, value, 0, false}; }
    static ActionValue Ui2Value(uint16_t value) { return {Ui2, {}, value, false}; }
    static ActionValue Ui4Value(uint32_t value) { return {Ui4, {}, value, false}; }
    static ActionValue Boolean(bool value) { return {Bool, {}, 0, value}; }
    bool operator==(const ActionValue&) const = default;
};

// The action argument string: arguments written "TAG=VALUE" between bars, as in
// "|VT_BSTR=Connected|VT_BSTR=ERROR_NONE|VT_UI4=3600|". Tags: VT_BSTR, VT_UI2, VT_UI4, VT_BOOL.
// Input may omit the outer bars; empty pieces are skipped. False on an unknown tag, a piece without
// "=" or an unreadable number or boolean; `values` is then left empty.
bool ParseActionArgs(const QString& text, std::vector<ActionValue>& values);
// "|TAG=VALUE|...|", booleans as True or False. False (and `text` untouched) for an empty list.
bool FormatActionArgs(const std::vector<ActionValue>& values, QString& text);
// The form of a single answer: "|VT_BSTR=...|", "|VT_UI2=...|", "|VT_UI4=...|" or "|VT_BOOL=...|".
QString FormatSingleValue(const ActionValue& value);

// The value of a one-argument answer: the text after the first "=", bars stripped from both ends.
QString ActionSingleValue(const QString& output);
// Whether a status answer reads "|VT_BSTR=<status>|", letter case ignored.
bool HasActionStatus(const QString& output, const QString& status);
