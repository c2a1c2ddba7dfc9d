/*
 * Tests the text form of action arguments, a search that ignores case, and the action call that
 * works with this text. InvokeAction turns the input text into typed values, hands them to a
 * service and formats the out-arguments as text again. The tables pin parsing and searching on
 * their own; a scripted service then stands in for a router, so the whole path can be checked with
 * successes and failures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reach/ActionArgString.h"
#include "reach/FindNoCase.h"
#include "reach/IUPnPService.h"
#include "reach/InvokeAction.h"

namespace {

using V = ActionValue;

// `values` is what the list must hold after the call, also when `ok` is false: a failed parse
// leaves it empty.
struct ParseCase {
    const char* text;
    bool ok;
    std::vector<ActionValue> values;
};

TEST(ActionArgStringTest, ParsesTheTextForm) {
    // Bars only separate, so missing outer bars and doubled ones give the same list, and an empty
    // text is a valid empty list. Numbers must fit their type: 65535 passes as VT_UI2 and 65536
    // fails. Tags must match in case, while the boolean words need not.
    const ParseCase cases[] = {
        {"|VT_BSTR=|VT_UI2=80|", true, {V::String(""), V::Ui2Value(80)}},
        {"VT_UI2=80", true, {V::Ui2Value(80)}},
        {"||VT_UI2=80||", true, {V::Ui2Value(80)}},
        {"", true, {}},
        {"|VT_BOOL=TRUE|VT_BOOL=faLSE|", true, {V::Boolean(true), V::Boolean(false)}},
        {"|VT_UI4=4294967295|VT_UI2=65535|", true, {V::Ui4Value(4294967295u), V::Ui2Value(65535)}},
        // Only the first "=" separates the tag.
        {"|VT_BSTR=a=b|", true, {V::String("a=b")}},
        {"|VT_INT=5|", false, {}},
        {"|VT_UI2=abc|", false, {}},
        {"|VT_UI2=65536|", false, {}},
        {"|VT_UI2=-1|", false, {}},
        {"|VT_UI2=|", false, {}},
        {"|VT_UI4=4294967296|", false, {}},
        {"|VT_BOOL=yes|", false, {}},
        {"|VT_BSTR|", false, {}},
        {"|vt_bstr=x|", false, {}},
        // A bad piece after good ones fails the whole text.
        {"|VT_BSTR=x|VT_UI2=8x|", false, {}},
    };
    for (const ParseCase& c : cases) {
        // The leftover value shows that the parser clears the list itself. In
        // "|VT_BSTR=x|VT_UI2=8x|" the first piece is good, yet neither it nor the leftover may
        // remain.
        std::vector<ActionValue> values{V::String("left over")};
        EXPECT_EQ(ParseActionArgs(QString::fromUtf8(c.text), values), c.ok) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(ActionArgStringTest, FormatsWithClosingBarsAndWordBooleans) {
    QString text;
    ASSERT_TRUE(FormatActionArgs({V::String("203.0.113.7"), V::String(""), V::Ui4Value(3600),
                                  V::Boolean(true), V::Ui2Value(8080), V::Boolean(false)},
                                 text));
    // One bar opens the text and each value ends with one, so an empty string still keeps its
    // place as "VT_BSTR=|".
    EXPECT_EQ(text, "|VT_BSTR=203.0.113.7|VT_BSTR=|VT_UI4=3600|VT_BOOL=True|VT_UI2=8080|VT_BOOL=False|");
    // Nothing to format leaves the text alone.
    QString kept = "kept";
    // False tells the caller that nothing was written, so a text already there must not be taken
    // for the result.
    EXPECT_FALSE(FormatActionArgs({}, kept));
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(FormatSingleValue(V::Boolean(true)), "|VT_BOOL=True|");
}

TEST(ActionArgStringTest, ReadsSingleValuesAndStatuses) {
    // The value is what follows the first "=", without the closing bars: "|VT_BSTR=a=b||" gives
    // "a=b".
    EXPECT_EQ(ActionSingleValue("|VT_BSTR=203.0.113.7|"), "203.0.113.7");
    EXPECT_EQ(ActionSingleValue("|VT_BSTR=|"), "");
    EXPECT_EQ(ActionSingleValue("|VT_BSTR=a=b||"), "a=b");
    // A status counts only as a whole value, compared without regard to case. "Disconnected"
    // contains "connected" and must still not pass for it, or a router that is offline would look
    // online.
    EXPECT_TRUE(HasActionStatus("|VT_BSTR=CONNECTED|VT_BSTR=ERROR_NONE|VT_UI4=12|", "Connected"));
    EXPECT_FALSE(HasActionStatus("|VT_BSTR=Connecting|", "Connected"));
    EXPECT_FALSE(HasActionStatus("|VT_BSTR=Disconnected|", "Connected"));
    EXPECT_TRUE(HasActionStatus("|VT_BSTR=Disconnected|", "Disconnected"));
}

// `at` is the index of the first match in UTF-16 units, or -1 for none: "CA" is found in "abcabc"
// at 2. An empty pattern counts as not found, unlike in QString::indexOf, which gives 0.
struct FindCase {
    const char16_t* text;
    const char16_t* pattern;
    qsizetype at;
};

TEST(FindNoCaseTest, FoldsCaseAndTheTableEntries) {
    const FindCase cases[] = {
        {u"|VT_BSTR=CONNECTED|VT_BSTR=ERROR_NONE|", u"|VT_BSTR=Connected|", 0},
        {u"xx|vt_bstr=connected|", u"|VT_BSTR=Connected|", 2},
        {u"|VT_BSTR=Connecting|", u"|VT_BSTR=Connected|", -1},
        {u"", u"a", -1},
        {u"abc", u"", -1},
        {u"ab", u"abc", -1},
        {u"abcabc", u"CA", 2},
        // Only A-Z fold below U+0080: "@" and "`" stay apart.
        {u"@", u"`", -1},
        // Letters above U+007F fold to their lower case.
        {u"\u00C4RGER", u"\u00E4rger", 0},
        // The entries set over the lower-case table.
        {u"\u0130", u"i", 0},
        {u"\u03A3\u03C2", u"\u03C3\u03C3", 0},
        {u"\u0401", u"\u0435", 0},
        {u"\u0439", u"\u0438", 0},
        {u"\uFF21\uFF42\uFF01", u"ab!", 0},
        {u"\uFF3B\uFF5E", u"[~", 0},
        {u"\u32D0\u32D1\u32E3", u"\u30A2\u30A4\u30C8", 0},
        {u"\u32E9\u32EA\u32ED", u"\u30CF\u30D2\u30DB", 0},
        {u"\u32F3\u32F5\u32FB\u32FE", u"\u30E3\u30E7\u30EF\u30F2", 0},
        {u"a\u3000b\u30FBc\uFF65", u"a b c ", 0},
        {u"\uFF70\uFF9E\uFF9F", u"\u30FC\u309B\u309C", 0},
    };
    for (const FindCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(FindNoCase(text, pattern), c.at) << text.toStdString() << " / " << pattern.toStdString();
    }
}

// A service that records what it was asked and answers with fixed out-arguments.
class ScriptedService : public IUPnPService {
public:
    bool Id(QString& id) const override {
        id = "urn:upnp-org:serviceId:WANIPConn1";
        return true;
    }
    // The out-arguments are handed over whatever the result is, so a failing call also tests that
    // InvokeAction drops them.
    ActionResult Invoke(const QString& action, const std::vector<ActionValue>& in,
                        std::vector<ActionValue>& out) override {
        calls.push_back(action);
        lastIn = in;
        out = answer;
        return result;
    }
    // Reports success but keeps no pointer, so no event ever comes from this service.
    bool AddCallback(IUPnPServiceCallback*) override { return true; }

    std::vector<QString> calls;
    std::vector<ActionValue> lastIn;
    std::vector<ActionValue> answer;
    ActionResult result = kActionOk;
};

TEST(InvokeActionTest, MalformedInputFailsBeforeAnythingIsSent) {
    ScriptedService service;
    // In turn an unknown tag, a number that is none, a word that is no boolean, and a piece
    // without "=".
    for (const char* input : {"|VT_INT=5|", "|VT_UI2=abc|", "|VT_BOOL=yes|", "|VT_BSTR|"}) {
        QString output = "unchanged";
        EXPECT_EQ(InvokeAction(&service, "GetStatusInfo", input, output), kActionFail) << input;
        EXPECT_EQ(output, "unchanged");
    }
    EXPECT_TRUE(service.calls.empty());
    QString output;
    // An empty input is a valid argument list, so kActionPointer comes from the null service here
    // and from the empty action name in the next call, not from parsing.
    EXPECT_EQ(InvokeAction(nullptr, "GetStatusInfo", "", output), kActionPointer);
    EXPECT_EQ(InvokeAction(&service, "", "", output), kActionPointer);
    EXPECT_TRUE(service.calls.empty());
}

TEST(InvokeActionTest, OutArgumentsComeBackInOrderAndFailuresKeepTheOutput) {
    ScriptedService service;
    service.answer = {V::String("Connected"), V::String("ERROR_NONE"), V::Ui4Value(3600)};
    QString output;
    EXPECT_EQ(InvokeAction(&service, "GetStatusInfo", "|VT_UI2=0|", output), kActionOk);
    EXPECT_EQ(output, "|VT_BSTR=Connected|VT_BSTR=ERROR_NONE|VT_UI4=3600|");
    // The service must get typed values and not the text: "|VT_UI2=0|" arrives as one 16-bit zero.
    EXPECT_EQ(service.lastIn, std::vector<ActionValue>{V::Ui2Value(0)});

    // The answer set above stays in place, so the unchanged output shows that a failed call's
    // values are not formatted. The router's own error code must come through as it is.
    service.result = RouterError(714);
    output = "unchanged";
    EXPECT_EQ(InvokeAction(&service, "GetGenericPortMappingEntry", "|VT_UI2=7|", output), RouterError(714));
    EXPECT_EQ(output, "unchanged");

    // A success without out-arguments leaves the text as the caller set it: empty means no answer.
    service.result = kActionOk;
    service.answer.clear();
    output.clear();
    EXPECT_EQ(InvokeAction(&service, "DeletePortMapping", "|VT_BSTR=|VT_UI2=80|VT_BSTR=TCP|", output),
              kActionOk);
    EXPECT_TRUE(output.isEmpty());
}

}  // namespace
