// A TCP relay on loopback for the tests and the benchmarks (not part of the
// product): it stands between a client and a server, passes each accepted
// connection on threads of its own, and can add a one-way delay, cap the
// bandwidth and break the server's replies in three ways. It counts the
// client's turns and the bytes in each direction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace test_relay {

// What happens to the server-to-client bytes once fault_after of them have
// passed on a connection.
enum class Fault {
  kNone,
  kStall,    // nothing more is passed; both sockets stay open
  kDrop,     // both sockets are closed
  kTrickle,  // one byte at a time, trickle_gap apart
};

struct Options {
  // Added to each direction, so a round trip takes twice as long.
  std::chrono::milliseconds delay{0};
  // Bytes per second in each direction, shared by all connections; 0: none.
  std::uint64_t bandwidth = 0;
  Fault fault = Fault::kNone;
  std::uint64_t fault_after = 0;
  std::chrono::milliseconds trickle_gap{20};
  // The fault applies to the connection accepted at this position (0 the
  // first), or to every connection when negative.
  int fault_connection = -1;
};

struct Counters {
  // Client-to-server turns: a client send that opens the connection or
  // follows bytes the server sent.
  std::uint64_t turns = 0;
  // The most turns of one connection: the round trips a client waits for
  // when its connections run side by side.
  std::uint64_t most_turns_of_one = 0;
  std::uint64_t bytes_to_server = 0;
  std::uint64_t bytes_to_client = 0;  // passed to the client
  std::uint64_t connections = 0;
};

class Relay {
 public:
  // target_host must be a loopback address (127.0.0.0/8 or "localhost").
  // Throws std::runtime_error when it is not or no port can be had.
  Relay(const std::string& target_host, int target_port, Options options = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The loopback port it listens on.
  int Port() const;
  Counters Count() const;
  void ResetCounters();

  // From now on, every open and later connection stalls (or drops) its
  // server-to-client direction, whatever the options said.
  void StallNow();
  void DropNow();
  // Ends a stall begun by StallNow(); the held replies go on.
  void Resume();
  // Closes every connection open now, as a link that drops or a server that
  // restarts does; later connections pass as before.
  void CloseOpenNow();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace test_relay
