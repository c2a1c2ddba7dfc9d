/*
 * Checks when a request is answered with the browser page and what that answer carries. The first
 * test feeds a table of methods, targets and Accept values to the page decision, over a temporary
 * folder that holds one subfolder and one file. The second builds a complete response, splits it
 * at the blank line and derives the expected security policy from the document bytes themselves,
 * so an edit to the inline style or script needs no change here.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

#include "http/BrowserPage.h"

namespace {

TEST(BrowserPageTest, OnlyAGetOfAFolderThatTakesHtmlIsAPageRequest) {
    QTemporaryDir share;
    ASSERT_TRUE(QDir(share.path()).mkdir("photos"));
    QFile file(share.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string root = share.path().toStdString();
    // An Accept value that lists text/html beside a wildcard. The rows below show that a wildcard
    // alone is not enough, and that a quality of zero, however many decimals it has, turns
    // text/html down while 0.001 still accepts it.
    constexpr const char* kNavigation = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    const struct {
        RequestMethod method;
        const char* target;
        const char* accept;
        bool page;
    } cases[] = {
        {RequestMethod::kGet, "/", kNavigation, true},
        {RequestMethod::kGet, "/photos/", kNavigation, true},
        {RequestMethod::kGet, "/photos/?sort=date", kNavigation, true},
        {RequestMethod::kGet, "/photos/", "TEXT/HTML", true},
        {RequestMethod::kGet, "/photos/", "application/json, text/html ;q=0.5", true},
        {RequestMethod::kGet, "/photos/", "text/html;level=1;q=0.001", true},
        // What phones, pictures and scripts ask for.
        {RequestMethod::kGet, "/photos/", "", false},
        {RequestMethod::kGet, "/photos/", "*/*", false},
        {RequestMethod::kGet, "/photos/", "text/*", false},
        {RequestMethod::kGet, "/photos/", "text/html;q=0", false},
        {RequestMethod::kGet, "/photos/", "text/html; q=0.000", false},
        {RequestMethod::kGet, "/photos/", "text/htmlx", false},
        // Not a folder path ending in "/": answered as before.
        {RequestMethod::kGet, "/photos", kNavigation, false},
        {RequestMethod::kGet, "/photos/.dir", kNavigation, false},
        {RequestMethod::kGet, "/a.txt", kNavigation, false},
        {RequestMethod::kGet, "/a.txt/", kNavigation, false},
        {RequestMethod::kGet, "/missing/", kNavigation, false},
        {RequestMethod::kGet, "/photos/.thumbnail/", kNavigation, false},
        {RequestMethod::kPost, "/photos/", kNavigation, false},
    };
    for (const auto& c : cases) {
        RequestState request;
        request.method = c.method;
        request.target = c.target;
        request.accept = c.accept;
        // The file system path must not carry the query: "/photos/?sort=date" becomes "/photos/".
        // Without a '?', find gives npos and substr keeps the whole target.
        const std::string path = std::string(c.target).substr(0, std::string(c.target).find('?'));
        EXPECT_EQ(BrowserPage::IsPageRequest(request, root + path), c.page) << c.target << " " << c.accept;
    }
}

// The style sheet and script of the document are the ones the policy names, by their SHA-256.
TEST(BrowserPageTest, PolicyNamesTheDocumentsOwnStyleAndScript) {
    RequestState request;
    request.version = "HTTP/1.1";
    const QByteArray response = QByteArray::fromStdString(BrowserPage::Response(request, 0));
    // The first blank line ends the header. Adding 4 leaves its line ends in the header part, so
    // the last field can also be matched with its closing "\r\n".
    const qsizetype end = response.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    const QByteArray header = response.left(end + 4);
    const QByteArray document = response.mid(end + 4);
    EXPECT_EQ(document.toStdString(), BrowserPage::Document());
    EXPECT_TRUE(header.contains("\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n"));
    // Returns the exact text between the tags: for "style", 5 + 2 skips "<style>". The count
    // leaves out the ">" so that a second tag with attributes would also be noticed.
    const auto inline_ = [&](const QByteArray& tag) {
        const qsizetype start = document.indexOf("<" + tag + ">") + tag.size() + 2;
        const qsizetype stop = document.indexOf("</" + tag + ">", start);
        EXPECT_EQ(document.count("<" + tag), 1) << tag.constData();
        return document.mid(start, stop - start);
    };
    // A browser hashes the element's text byte for byte, white space included, and compares the
    // Base64 of the raw digest.
    const auto hash = [](const QByteArray& text) {
        return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
    };
    // Compared as one complete line, so the order of the directives matters too.
    const QByteArray policy = "Content-Security-Policy: default-src 'none'; script-src " +
                              hash(inline_("script")) + "; style-src " + hash(inline_("style")) +
                              "; img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
                              "form-action 'none'; frame-ancestors 'none'\r\n";
    EXPECT_TRUE(header.contains("\r\n" + policy)) << header.constData();
    EXPECT_TRUE(header.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
    EXPECT_TRUE(header.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
    // Every handler is added by the script: none is written into the markup.
    EXPECT_FALSE(QString::fromUtf8(document).contains(QRegularExpression(" on[a-z]+=")));
}

}  // namespace
