#pragma once

#include <QObject>
#include <cstdio>

#include "app/HubFrontEnd.h"

// The terminal as front end: log rows on standard output as "HH:MM:SS text", message boxes as lines
// on standard error (the program goes on as after their OK), both with control characters escaped so
// that each stays one line. Exit is never questioned.
class HeadlessFrontEnd : public HubFrontEnd {
public:
    explicit HeadlessFrontEnd(FILE* out = stdout, FILE* err = stderr) : out_(out), err_(err) {}
    ~HeadlessFrontEnd() override;
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;

    void AddLogRow(const QString& time, const QString& text) override;
    void ShowMessage(StringId text, const QString& reason = {}) override;
    void SetServerOnline(bool) override {}
    void SetDiscoveryOnline(bool) override {}
    void ShowWindow(bool) override {}
    bool ConfirmExit() override { return true; }

private:
    FILE* out_;
    FILE* err_;
    // Rows are flushed once the events at hand are handled: a busy server logs thousands of rows a
    // second, and a write for each would cost more than the requests they report.
    QObject flushContext_;
    bool flushDue_ = false;
};
