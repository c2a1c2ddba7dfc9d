/*
 * Puts log rows on one stream and messages on the other. Rows wait in the stream's buffer for a
 * flush queued on the event loop, while a message is flushed before ShowMessage returns.
 */
#include "app/HeadlessFrontEnd.h"

#include <QMetaObject>

#include "common/LogText.h"

void HeadlessFrontEnd::AddLogRow(const QString& time, const QString& text) {
    std::fprintf(out_, "%s %s\n", qUtf8Printable(EscapeControls(time)), qUtf8Printable(EscapeControls(text)));
    // With a flush pending, a row only joins the buffer: 500 rows in one turn queue one flush.
    if (flushDue_) return;
    flushDue_ = true;
    // Flushed once the rows of this turn of the event loop are written.
    QMetaObject::invokeMethod(
        &flushContext_,
        [this] {
            flushDue_ = false;
            std::fflush(out_);
        },
        Qt::QueuedConnection);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
    // A flush still queued is dropped with flushContext_, so the last rows go out here.
    std::fflush(out_);
}

void HeadlessFrontEnd::ShowMessage(StringId text, const QString& reason) {
    const QString line = reason.isEmpty() ? LoadString(text) : LoadString(text) + QLatin1Char(' ') + reason;
    std::fprintf(err_, "%s\n", qUtf8Printable(EscapeControls(line)));
    if (text == IDS_NO_ACCOUNT)
        std::fprintf(
            err_,
            "To create the account, run:\n"
            "  printf %%s 'PASSWORD' | VellumportServer --user NAME --password-stdin [--folder PATH]\n");
    std::fflush(err_);
}
