#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "RawHttp.h"
#include "reach/EventProperties.h"
#include "reach/EventSubscription.h"
#include "reach/GlibWait.h"

namespace {

// A router's event service on loopback: it answers each SUBSCRIBE and UNSUBSCRIBE with the next of
// the answers it was given, may send an event to the subscriber before its answer, and sends one when
// the test asks.
class FakeEventService {
public:
    struct Answer {
        QByteArray status = "200 OK";
        QByteArray sid = "uuid:s1";
        QByteArray timeout = "Second-1800";
        QByteArray eventFirst;  // the SID of an event sent before the answer, when not empty
    };

    explicit FakeEventService(std::deque<Answer> answers) : answers_(std::move(answers)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeEventService() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/evt").arg(port_); }
    // Each request's head, and the status line of each event's answer, in the order they happened.
    QStringList Seen() const {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    int Count(const QString& start) const { return Seen().filter(QRegularExpression("^" + start)).size(); }
    // Sends an event under `sid` to the last subscriber, from the service's own thread.
    void SendEvent(const QByteArray& sid) {
        std::lock_guard<std::mutex> hold(lock_);
        eventToSend_ = sid;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) {
                SendAskedEvent();
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Handle(client);
            ::close(client);
        }
    }

    void Handle(int client) {
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 2000) <= 0) return;
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) return;
            head.append(buffer, got);
        }
        Note(QString::fromLatin1(head.left(head.indexOf("\r\n\r\n"))));
        Answer answer;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        const QRegularExpressionMatch callback =
            QRegularExpression("Callback: <http://([0-9.]+):([0-9]+)(/[^>]*)>",
                               QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(head));
        if (callback.hasMatch()) callback_ = callback;
        if (!answer.eventFirst.isEmpty()) Notify(callback_, answer.eventFirst);
        const QByteArray reply = "HTTP/1.1 " + answer.status + "\r\nSID: " + answer.sid +
                                 "\r\nTimeout: " + answer.timeout + "\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(client, reply.constData(), reply.size());
    }

    void SendAskedEvent() {
        QByteArray sid;
        {
            std::lock_guard<std::mutex> hold(lock_);
            sid = std::exchange(eventToSend_, {});
        }
        if (!sid.isEmpty()) Notify(callback_, sid);
    }

    void Notify(const QRegularExpressionMatch& callback, const QByteArray& sid) {
        if (!callback.hasMatch()) return Note("no callback to send an event to");
        RawHttp http(callback.captured(2).toUShort(), callback.captured(1).toLatin1().constData());
        const QByteArray body =
            "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">"
            "<e:property><ExternalIPAddress>198.51.100.9</ExternalIPAddress></e:property>"
            "<e:property><ConnectionStatus>Connected</ConnectionStatus></e:property></e:propertyset>";
        http.Send("NOTIFY " + callback.captured(3).toLatin1() +
                  " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nNT: upnp:event\r\nNTS: "
                  "upnp:propchange\r\nSID: " +
                  sid + "\r\nSEQ: 0\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                  body);
        const QByteArray response = http.ReadResponse();
        Note("event answered " + QString::fromLatin1(response.left(response.indexOf("\r\n"))));
    }

    void Note(const QString& line) {
        std::lock_guard<std::mutex> hold(lock_);
        seen_ << line;
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::deque<Answer> answers_;
    QByteArray eventToSend_;
    QRegularExpressionMatch callback_;  // of the last SUBSCRIBE that named one
    QStringList seen_;
};

// A GUPnP context on loopback, on a main context of the test's own.
class EventSubscriptionTest : public testing::Test {
protected:
    void SetUp() override {
        g_main_context_push_thread_default(main_);
        g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        g_autoptr(GError) error = nullptr;
        context_ = gupnp_context_new_for_address(loopback, 0, GSSDP_UDA_VERSION_1_0, &error);
        ASSERT_NE(context_, nullptr) << (error ? error->message : "");
    }
    void TearDown() override {
        subscription_.reset();
        IterateUntil([] { return false; }, 100, nullptr);  // lets the last requests go out
        if (context_) g_object_unref(context_);
        while (g_main_context_iteration(main_, FALSE)) {
        }
        g_main_context_pop_thread_default(main_);
        g_main_context_unref(main_);
    }

    void Subscribe(const FakeEventService& service) {
        subscription_ = std::make_unique<EventSubscription>(
            context_, service.Url(),
            [this](const QString& variable, const QString& value) { heard_ << variable + "=" + value; });
    }
    bool Await(const std::function<bool()>& done, int limitMs = 5000) {
        return IterateUntil(done, limitMs, nullptr);
    }

    GMainContext* main_ = g_main_context_new();
    GUPnPContext* context_ = nullptr;
    std::unique_ptr<EventSubscription> subscription_;
    QStringList heard_;
};

using Answer = FakeEventService::Answer;

TEST(EventPropertiesTest, ReadsEachPropertyOfAPropertySetAndNothingOfAnotherDocument) {
    const QByteArray open = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    const struct {
        QByteArray body;
        QString read;
    } cases[] = {
        {open + "<e:property><A>1</A></e:property><e:property><B></B></e:property></e:propertyset>",
         "A=1 B="},
        {open + "<e:property><A>1</A><B>2</B></e:property><x/></e:propertyset>", "A=1 B=2"},
        {open + "<e:property><A>1<i>x</i>2</A></e:property></e:propertyset>", "A=12"},
        {open + "<e:property><A>&lt;1&gt;</A></e:property></e:propertyset>", "A=<1>"},
        {"<propertyset><property><A>1</A></property></propertyset>", ""},  // not the event namespace
        {open + "<e:property><A>1</A></e:property>", ""},                  // cut short
        {"", ""},
    };
    for (const auto& c : cases) {
        QStringList read;
        for (const auto& [name, value] : ReadEventProperties(c.body)) read << name + "=" + value;
        EXPECT_EQ(read.join(" ").toStdString(), c.read.toStdString()) << c.body.constData();
    }
}

// The first event follows a subscription at once, and may overtake the answer that names it.
TEST_F(EventSubscriptionTest, EventsAreHeardOnlyFromTheSubscriptionWhetherTheyComeBeforeOrAfterItsAnswer) {
    const struct {
        const char* what;
        bool first;  // sent before the answer, or once the subscription knows its SID
        QByteArray eventSid;
        bool heard;
        QString answered;
    } cases[] = {
        {"before the answer", true, "uuid:s1", true, "event answered HTTP/1.1 200 OK"},
        {"after the answer", false, "uuid:s1", true, "event answered HTTP/1.1 200 OK"},
        {"after, of another subscription", false, "uuid:other", false,
         "event answered HTTP/1.1 412 Precondition Failed"},
        // Held until the answer, which names another subscription: dropped then.
        {"before, of another subscription", true, "uuid:other", false, "event answered HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard_.clear();
        Answer answer;
        if (c.first) answer.eventFirst = c.eventSid;
        FakeEventService service({answer});
        Subscribe(service);
        ASSERT_TRUE(Await([&] { return !subscription_->Sid().isEmpty(); }))
            << service.Seen().join("\n").toStdString();
        EXPECT_EQ(subscription_->Sid().toStdString(), "uuid:s1");
        if (!c.first) service.SendEvent(c.eventSid);
        ASSERT_TRUE(Await([&] { return service.Count("event answered") == 1; }))
            << service.Seen().join("\n").toStdString();
        EXPECT_EQ(service.Seen().last().toStdString(), c.answered.toStdString());
        const QStringList expected =
            c.heard ? QStringList{"ExternalIPAddress=198.51.100.9", "ConnectionStatus=Connected"}
                    : QStringList{};
        // Whatever is heard of an event is heard before its answer goes out, or for an event held, when
        // the subscription learns its SID.
        EXPECT_EQ(heard_.join(" ").toStdString(), expected.join(" ").toStdString());
        subscription_.reset();
        ASSERT_TRUE(Await([&] { return service.Count("UNSUBSCRIBE") == 1; }));
    }
}

// Renewed at half the time granted, under the same SID; a refused renewal is made afresh, and the
// fresh subscription is the one cancelled at the end.
TEST_F(EventSubscriptionTest, RenewsInTimeSubscribesAgainWhenARenewalIsRefusedAndCancelsAtTheEnd) {
    Answer granted;
    granted.timeout = "Second-2";
    Answer refused;
    refused.status = "412 Precondition Failed";
    Answer fresh;
    fresh.sid = "uuid:s2";
    FakeEventService service({granted, refused, fresh});
    Subscribe(service);
    ASSERT_TRUE(
        Await([&] { return service.Count("SUBSCRIBE") == 3 && subscription_->Sid() == "uuid:s2"; }, 8000))
        << service.Seen().join("\n").toStdString();
    const QStringList seen = service.Seen();
    EXPECT_TRUE(seen[0].contains("\r\nCallback: <http://127.0.0.1:") &&
                seen[0].contains("\r\nNT: upnp:event"))
        << seen[0].toStdString();
    EXPECT_TRUE(seen[1].contains("\r\nSID: uuid:s1") && !seen[1].contains("Callback:"))
        << seen[1].toStdString();
    EXPECT_TRUE(seen[2].contains("\r\nCallback: <") && !seen[2].contains("SID:")) << seen[2].toStdString();
    subscription_.reset();
    ASSERT_TRUE(Await([&] { return service.Count("UNSUBSCRIBE") == 1; }));
    EXPECT_TRUE(service.Seen().last().contains("\r\nSID: uuid:s2"));
}

}  // namespace
