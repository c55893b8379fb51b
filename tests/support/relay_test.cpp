// The test relay against an echo server of its own: bytes pass intact in
// both directions, whatever the delay and bandwidth; turns and bytes are
// counted; each fault breaks the replies at the byte it was told.
#include "relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test_relay::Fault;
using test_relay::Options;
using test_relay::Relay;

// Binds to port 0, so the system chooses a free port and tests running side by side do not
// collide; the choice is returned through port.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen");
  port = ntohs(addr.sin_port);
  return fd;
}

// Sends back whatever each connection sends, until the connection ends.
class EchoServer {
 public:
  EchoServer() : listener_(Listen(port_)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ even when nobody connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) echoes_.emplace_back([this, fd] { Echo(fd); });
      }
    });
  }
  // The accepting thread is joined before echoes_ is walked, since it is the one that adds to that
  // list.
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : echoes_) t.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Echo(int fd) {
    char buffer[8192];
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // An end of input, an error or a partial send all end the echo, and the client then sees the
      // connection close.
      if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::close(fd);
  }

  // Must stay declared before listener_: members are initialised in this order, and Listen writes
  // the port while listener_ is being set. The other way round, this initialiser would put it back
  // to 0.
  int port_ = 0;
  int listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::list<std::thread> echoes_;
};

struct Client {
  explicit Client(int port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect");
  }
  ~Client() { ::close(fd); }

  // ASSERT_EQ returns from the function on failure, which is why this returns void.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `wanted` bytes came, the peer closed (eof) or nothing came
  // for `quiet`.
  std::string Read(std::size_t wanted, std::chrono::milliseconds quiet = 3s) {
    std::string got;
    char buffer[8192];
    while (got.size() < wanted) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      // Takes no more than is still wanted, so later bytes stay in the socket for the next Read.
      // The fault test relies on this to split the reply at byte 1000.
      const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, wanted - got.size()), 0);
      if (n <= 0) {
        eof = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int fd;
  // Tells a closed connection from mere silence, as Read returns short text for both.
  bool eof = false;
};

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  // Steps of 7 through the alphabet give a, h, o, v, c and so on, repeating after 26 bytes, so
  // most lost or shifted bytes show in a comparison.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

TEST(Relay, PassesBytesIntactAndCountsTurns) {
  struct Case {
    const char* name;
    Options options;
  };
  Options delayed;
  delayed.delay = 5ms;
  Options capped = delayed;
  // At this rate the 200,000 bytes below need about 50 ms in each direction, enough to use the
  // pacer without slowing the test much.
  capped.bandwidth = 4'000'000;
  for (const Case& c : {Case{"plain", {}}, Case{"delayed", delayed}, Case{"capped", capped}}) {
    SCOPED_TRACE(c.name);
    EchoServer echo;
    Relay relay("127.0.0.1", echo.Port(), c.options);
    Client client(relay.Port());
    client.Send("ping");
    EXPECT_EQ(client.Read(4), "ping");
    client.Send("pong");
    EXPECT_EQ(client.Read(4), "pong");
    // Each reply was read before the next send, so both sends follow server bytes and count as
    // turns.
    EXPECT_EQ(relay.Count().turns, 2u);
    EXPECT_EQ(relay.Count().most_turns_of_one, 2u);
    // The echo answers while the client still sends: the turns are checked
    // before this.
    const std::string big = Pattern(200'000);
    client.Send(big);
    EXPECT_EQ(client.Read(big.size()), big);
    const auto n = relay.Count();
    // The 8 bytes are "ping" and "pong". The relay counts a piece before sending it, so the totals
    // are complete once the client has read everything.
    EXPECT_EQ(n.bytes_to_server, big.size() + 8);
    EXPECT_EQ(n.bytes_to_client, big.size() + 8);
    EXPECT_EQ(n.connections, 1u);
  }
}

TEST(Relay, FaultsBreakTheRepliesAtTheirByte) {
  const std::string request = Pattern(50'000);
  enum class Then { kSilence, kEnd, kMore };
  struct Case {
    Fault fault;
    Then then;  // after the first 1,000 bytes
  };
  for (const Case& c : {Case{Fault::kStall, Then::kSilence}, Case{Fault::kDrop, Then::kEnd},
                        Case{Fault::kTrickle, Then::kMore}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    EchoServer echo;
    Options options;
    options.fault = c.fault;
    options.fault_after = 1000;
    options.trickle_gap = 1ms;
    Relay relay("127.0.0.1", echo.Port(), options);
    Client client(relay.Port());
    client.Send(request);
    EXPECT_EQ(client.Read(1000), request.substr(0, 1000));
    // The 300 ms bound the wait for silence, while a trickle of 20 bytes at 1 ms gaps has ample
    // time to arrive.
    const std::string next = client.Read(20, 300ms);
    switch (c.then) {
      case Then::kSilence:
        EXPECT_EQ(next, "");
        EXPECT_FALSE(client.eof);
        break;
      case Then::kEnd:
        EXPECT_EQ(next, "");
        EXPECT_TRUE(client.eof);
        break;
      case Then::kMore:
        EXPECT_EQ(next, request.substr(1000, 20));
        break;
    }
    // A trickle goes on passing bytes, so its count is not fixed at this moment.
    if (c.then != Then::kMore) {
      EXPECT_EQ(relay.Count().bytes_to_client, 1000u);
    }
  }
}

TEST(Relay, FaultOnOneConnectionLeavesTheOthers) {
  EchoServer echo;
  Options options;
  options.fault = Fault::kStall;
  // Positions start at 0, so this is the second client. As fault_after stays 0, not even the first
  // reply byte passes.
  options.fault_connection = 1;
  Relay relay("127.0.0.1", echo.Port(), options);
  Client first(relay.Port());
  first.Send("one");
  EXPECT_EQ(first.Read(3), "one");
  Client second(relay.Port());
  second.Send("two");
  EXPECT_EQ(second.Read(3, 300ms), "");
  first.Send("again");
  EXPECT_EQ(first.Read(5), "again");
  // The first client took two turns and the second one: its request counts although the reply was
  // held.
  EXPECT_EQ(relay.Count().turns, 3u);
  EXPECT_EQ(relay.Count().most_turns_of_one, 2u);
}

TEST(Relay, StallNowHoldsRepliesUntilResumedAndDropNowCloses) {
  EchoServer echo;
  Relay relay("127.0.0.1", echo.Port());
  Client client(relay.Port());
  client.Send("before");
  EXPECT_EQ(client.Read(6), "before");
  relay.StallNow();
  client.Send("held");
  EXPECT_EQ(client.Read(4, 300ms), "");
  relay.Resume();
  // The stalled bytes waited in the relay and were not lost, so they arrive without being sent
  // again.
  EXPECT_EQ(client.Read(4), "held");
  relay.DropNow();
  // The drop acts on reply bytes, so the client has to send something for the echo to trigger it.
  client.Send("gone");
  EXPECT_EQ(client.Read(4), "");
  EXPECT_TRUE(client.eof);
}

TEST(Relay, RefusesATargetOffLoopback) {
  // This one parses but lies outside the loopback block, while the name below fails to parse at
  // all.
  EXPECT_THROW(Relay("192.0.2.10", 3050), std::runtime_error);
  EXPECT_THROW(Relay("example.com", 3050), std::runtime_error);
  // Nothing needs to listen on that port: the relay connects to its target when a client arrives,
  // not on construction.
  EXPECT_NO_THROW(Relay("localhost", 3050));
}

}  // namespace
