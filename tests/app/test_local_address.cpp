// Wizard_IP: the route's source address for the broadcast, with the
// interface list as fallback. Connecting a datagram socket sends nothing.
#include "app/local_address.h"

#include <gtest/gtest.h>

namespace {

using app::InterfaceInfo;
using Flags = QNetworkInterface::InterfaceFlags;

TEST(LocalAddress, RouteSourceForLoopbackIsLoopback)
{
    EXPECT_EQ(app::routeSourceAddress(QHostAddress("127.0.0.1")), QHostAddress("127.0.0.1"));
    EXPECT_EQ(app::routeSourceAddress(QHostAddress("127.1.2.3")), QHostAddress("127.0.0.1"));
    // An IPv6 destination or a null address gives a null result.
    EXPECT_TRUE(app::routeSourceAddress(QHostAddress("::1")).isNull());
    EXPECT_TRUE(app::routeSourceAddress(QHostAddress()).isNull());
}

TEST(LocalAddress, DetectionAsksTheRouteForTheBroadcastThenFallsBack)
{
    QList<QHostAddress> asked;
    int fallbackCalls = 0;
    // Each call builds a route stub that records the destination it was asked about and returns a
    // fixed answer.
    const auto route = [&asked](QHostAddress answer) {
        return [&asked, answer](const QHostAddress& to) { asked << to; return answer; };
    };
    // The fallback stub counts its calls and returns a fixed answer.
    const auto fallback = [&fallbackCalls](QHostAddress answer) {
        return [&fallbackCalls, answer] { ++fallbackCalls; return answer; };
    };
    const QHostAddress broadcast("10.0.0.255");

    // A usable IPv4 route source is returned as text; the fallback is never called, and the route
    // is asked exactly once, about the broadcast address.
    EXPECT_EQ(app::detectWizardIp(broadcast, route(QHostAddress("10.0.0.5")), fallback(QHostAddress("192.168.9.9"))),
              "10.0.0.5");
    EXPECT_EQ(fallbackCalls, 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), broadcast);

    struct Case {
        const char* what;
        QHostAddress routeAnswer, fallbackAnswer;
        QString expected;
    };
    // A null, any-address or IPv6 route answer is rejected in favour of the fallback; if the
    // fallback is also null or IPv6, the result is an empty string.
    const QList<Case> cases = {
        {"no route", QHostAddress(), QHostAddress("192.168.9.9"), "192.168.9.9"},
        {"route gives any-address", QHostAddress(QHostAddress::AnyIPv4), QHostAddress("192.168.9.9"), "192.168.9.9"},
        {"route gives IPv6", QHostAddress("fe80::1"), QHostAddress("192.168.9.9"), "192.168.9.9"},
        {"nothing at all", QHostAddress(), QHostAddress(), ""},
        {"fallback gives IPv6", QHostAddress(), QHostAddress("::1"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fallbackCalls = 0;
        EXPECT_EQ(app::detectWizardIp(broadcast, route(c.routeAnswer), fallback(c.fallbackAnswer)), c.expected);
        // In each of these cases the fallback is consulted exactly once.
        EXPECT_EQ(fallbackCalls, 1);
    }
}

TEST(LocalAddress, FallbackTakesTheFirstUpRunningNonLoopbackIPv4)
{
    const Flags upRunning = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    const InterfaceInfo loopback{upRunning | QNetworkInterface::IsLoopBack, {QHostAddress("127.0.0.1")}};
    // This interface is running but lacks IsUp, so it is skipped.
    const InterfaceInfo down{QNetworkInterface::IsRunning, {QHostAddress("10.0.0.1")}};
    const InterfaceInfo notRunning{QNetworkInterface::IsUp, {QHostAddress("10.0.0.2")}};
    const InterfaceInfo v6only{upRunning, {QHostAddress("fe80::1")}};
    // The IPv6 address is skipped and the first IPv4 is taken; the second IPv4 is never used.
    const InterfaceInfo eth0{upRunning, {QHostAddress("fe80::2"), QHostAddress("192.168.1.20"), QHostAddress("192.168.2.20")}};
    // CanBroadcast does not give priority: when eth0 comes first, it still wins.
    const InterfaceInfo eth1{upRunning | QNetworkInterface::CanBroadcast, {QHostAddress("172.16.0.3")}};

    struct Case {
        const char* what;
        QList<InterfaceInfo> interfaces;
        QHostAddress expected;
    };
    const QList<Case> cases = {
        {"none", {}, QHostAddress()},
        {"loopback only", {loopback}, QHostAddress()},
        {"down, not running, IPv6 only skipped", {loopback, down, notRunning, v6only, eth1}, QHostAddress("172.16.0.3")},
        {"first IPv4 of the first usable interface", {eth0, eth1}, QHostAddress("192.168.1.20")},
        {"order of interfaces counts", {eth1, eth0}, QHostAddress("172.16.0.3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::firstInterfaceAddress(c.interfaces), c.expected);
    }
}

}  // namespace
