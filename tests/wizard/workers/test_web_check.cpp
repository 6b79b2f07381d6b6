// The web check against a tiny HTTP server in the test: true exactly for
// 200, no redirect followed, a refused connection and a silent server false,
// the silent one after 5 s on the virtual clock.
#include "workers_test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace workers_test;

namespace {

// Answers every request with one canned status line, or stays silent.
class TinyHttp : public QObject {
public:
    // An empty status means the server reads each request and never answers. Otherwise every reply
    // carries a Location pointing elsewhere, so a client that followed redirects would show up as
    // a second connection or a different result.
    explicit TinyHttp(QByteArray status)
        : status_(std::move(status))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Takes every connection queued at the time of the signal, not just one.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                // The socket is the context object, so the handler goes away with the socket.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (status_.isEmpty())
                        return;
                    s->write("HTTP/1.1 " + status_ + "\r\nContent-Length: 0\r\nConnection: close\r\n"
                             "Location: http://127.0.0.1:1/\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;

private:
    QByteArray status_;
    QTcpServer server_;
};

class WebCheck : public FlowFixture {
protected:
    std::optional<bool> result;
    platform::CoopThread runner;

    // Clears the previous result and runs Check_segment on the cooperative thread. settle then
    // lets whatever is due on the virtual clock run at once.
    void start(const QString& host, int port)
    {
        result.reset();
        runner.setBody([this, host, port]() -> platform::Task<> { result = co_await flow->Check_segment(host, port); });
        ASSERT_TRUE(runner.Run());
        clock.settle();
    }
};

TEST_F(WebCheck, TrueExactlyForStatus200)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"200 OK", true}, {"302 Found", false}, {"401 Unauthorized", false}, {"404 Not Found", false},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status.toStdString());
        TinyHttp http(status);
        start(QStringLiteral("127.0.0.1"), http.port());
        // Real network events are pumped while the virtual clock is settled each pass, until the
        // check returns or 20 s of real time pass.
        ASSERT_TRUE(pump_until([&] { clock.settle(); return result.has_value(); }, 20'000));
        EXPECT_EQ(*result, expected);
        EXPECT_EQ(http.connections, 1);  // the 302 is not followed
    }
}

TEST_F(WebCheck, RefusedConnectionIsFalse)
{
    quint16 port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    start(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(pump_until([&] { clock.settle(); return result.has_value(); }, 20'000));
    EXPECT_FALSE(*result);
}

TEST_F(WebCheck, SilentServerEndsFalseAfterFiveSecondsOfItsClock)
{
    TinyHttp silent({});
    start(QStringLiteral("127.0.0.1"), silent.port());
    ASSERT_TRUE(pump_until([&] { return silent.connections == 1; }, 20'000));
    // One millisecond short of 5 s leaves the check pending, and the last millisecond ends it as
    // false, so the timeout is exactly 5000 ms of virtual time.
    clock.advance(4'999);
    EXPECT_FALSE(result.has_value());
    clock.advance(1);
    EXPECT_EQ(result, std::optional<bool>(false));
}

TEST_F(WebCheck, HostThatIsNoAddressIsFalseWithoutARequest)
{
    for (const QString& host : {QStringLiteral("127.0.0.1/x"), QStringLiteral("evil.example"),
                                QStringLiteral("1.2.3.4@5.6.7.8"), QString()}) {
        start(host, 80);
        // The result is read right after start with no event pumping, so the check must reject
        // these hosts before any connection is made.
        EXPECT_EQ(result, std::optional<bool>(false)) << host.toStdString();
    }
}

}  // namespace
