/*
 * Relays bytes between clients and a loopback target through two queues per connection. An
 * acceptor thread pairs each accepted client with a new socket to the target and starts four
 * threads: for each direction, a reader that stamps chunks with their arrival time and a writer
 * that waits out the delay, applies the cap and, toward the client, the faults. Index 0 means to
 * the server and 1 to the client, in the pipes, pacers and thread functions alike. Counters, the
 * stop flag and the run-time override are atomics shared by the threads, while the list of
 * connections has its own mutex.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_relay {
namespace {

using Clock = std::chrono::steady_clock;
// Every wait is cut in slices this long, so a stop is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(20);

// Set while the relay runs. The writer toward the client reads it before each piece, so a drop
// acts when the next reply bytes come up, not on an idle connection.
enum class Override { kNone, kStall, kDrop };

// Bytes per second shared by every connection in one direction: each piece
// may leave once the link has carried the pieces before it.
class Pacer {
 public:
  Clock::time_point Reserve(std::uint64_t rate, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    // Taking the later of the two times discards unused capacity, so a pause is not followed by a
    // burst. At 4,000,000 bytes per second a piece of 40,000 bytes moves next_free_ on by 10 ms.
    // The rate must not be zero.
    next_free_ = std::max(next_free_, Clock::now()) +
                 std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * 1'000'000'000ull / rate));
    return next_free_;
  }

 private:
  std::mutex mutex_;
  Clock::time_point next_free_{};
};

struct Chunk {
  Clock::time_point arrival;
  std::string bytes;
};

// One direction of a connection: a reader fills the queue, a writer empties
// it once each chunk's delay is over.
struct Pipe {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> queue;
  // Set by the reader under the mutex; the writer still passes what is queued before it acts on
  // this.
  bool eof = false;
};

struct Connection {
  int index = 0;
  int client = -1;
  int server = -1;
  std::array<Pipe, 2> pipes;  // 0: to the server, 1: to the client
  std::atomic<bool> closed{false};
  std::atomic<bool> server_spoke{true};  // the first client send is a turn
  std::uint64_t turns = 0;               // by its reader of the client only
  // Each thread adds one as its last act; at 4 the acceptor may destroy the connection.
  std::atomic<int> finished{0};
  std::array<std::thread, 4> threads;

  // The threads use both descriptors until they end, so the joins come first. Whoever destroys a
  // connection must have ended it before, or the joins wait.
  ~Connection() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }

  // Shuts the sockets down without closing them: blocked calls return, yet the descriptor numbers
  // cannot be reused while threads still hold them. It does not join, because the connection's own
  // writers call it too.
  void Close() {
    if (closed.exchange(true)) return;
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    for (auto& p : pipes) {
      const std::lock_guard lock(p.mutex);
      p.ready.notify_all();
    }
  }
};

// A send may take part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Without this, Nagle's algorithm could hold back small pieces and add waits that the options did
// not ask for.
void NoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

struct Relay::State {
  Options options;
  sockaddr_in target{};
  int listener = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<Override> override_mode{Override::kNone};
  std::atomic<std::uint64_t> turns{0}, most_turns{0}, to_server{0}, to_client{0}, connections{0};
  std::array<Pacer, 2> pacers;
  std::mutex connections_mutex;
  std::list<std::unique_ptr<Connection>> open;
  std::thread acceptor;

  bool Ending(const Connection& c) const { return stop || c.closed; }

  // Sleeps until the time, or less when the relay or the connection ends.
  void SleepUntil(const Connection& c, Clock::time_point until) const {
    for (auto now = Clock::now(); now < until && !Ending(c); now = Clock::now())
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
  }

  void Read(Connection& c, int dir) {
    const int from = dir == 0 ? c.client : c.server;
    Pipe& pipe = c.pipes[static_cast<std::size_t>(dir)];
    std::string buffer(64 * 1024, '\0');
    while (!Ending(c)) {
      pollfd p{from, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kSlice.count()));
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      // A failed poll is handled like a failed recv: both end this direction through eof.
      const ssize_t n = ready < 0 ? -1 : ::recv(from, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      const std::lock_guard lock(pipe.mutex);
      if (n <= 0) {
        pipe.eof = true;
        pipe.ready.notify_all();
        return;
      }
      // The exchange makes the first client chunk after server bytes count as a turn and the
      // chunks that follow it not. A request read in three chunks with no reply in between is
      // therefore one turn.
      if (dir == 0 && c.server_spoke.exchange(false)) {
        ++turns;
        const std::uint64_t mine = ++c.turns;
        // Raises the shared maximum without a lock: a failed exchange reloads most, and the loop
        // ends once another connection has gone as high.
        for (std::uint64_t most = most_turns; mine > most;)
          if (most_turns.compare_exchange_weak(most, mine)) break;
      }
      pipe.queue.push_back({Clock::now(), buffer.substr(0, static_cast<std::size_t>(n))});
      pipe.ready.notify_all();
    }
  }

  bool FaultApplies(const Connection& c) const {
    return options.fault != Fault::kNone &&
           (options.fault_connection < 0 || options.fault_connection == c.index);
  }

  // Holds the server's replies while a stall lasts; false when the
  // connection is to be dropped or ends.
  bool PassReplies(Connection& c, bool stalled_for_good) {
    while (!Ending(c)) {
      // Read anew every slice, so Resume() takes effect within about 20 ms. The drop is tested
      // first and so also ends a stall that came from the options.
      const Override mode = override_mode;
      if (mode == Override::kDrop) return false;
      if (mode == Override::kNone && !stalled_for_good) return true;
      std::this_thread::sleep_for(kSlice);
    }
    return false;
  }

  void Write(Connection& c, int dir) {
    const int to = dir == 0 ? c.server : c.client;
    Pipe& pipe = c.pipes[static_cast<std::size_t>(dir)];
    const bool faulty = dir == 1 && FaultApplies(c);
    std::uint64_t passed = 0;
    while (!Ending(c)) {
      Chunk chunk;
      {
        std::unique_lock lock(pipe.mutex);
        // The time limit matters because setting stop notifies nobody; on a timeout the loop goes
        // round and tests Ending again.
        if (!pipe.ready.wait_for(lock, kSlice, [&] { return !pipe.queue.empty() || pipe.eof || Ending(c); }))
          continue;
        if (Ending(c)) break;
        if (pipe.queue.empty()) {  // the other side closed and all is passed
          ::shutdown(to, SHUT_WR);
          // Only this direction ends. A client that has finished sending can still receive its
          // replies through the other two threads.
          return;
        }
        chunk = std::move(pipe.queue.front());
        pipe.queue.pop_front();
      }
      // Counted from arrival, so waits overlap instead of adding up: with a 5 ms delay, chunks
      // read at 0 and 2 ms are due at 5 and 7 ms.
      SleepUntil(c, chunk.arrival + options.delay);
      std::size_t at = 0;
      while (at < chunk.bytes.size() && !Ending(c)) {
        std::size_t piece = chunk.bytes.size() - at;
        bool trickle = false;
        if (dir == 1) {
          bool stalled_for_good = false;
          // The piece before this point is cut to end exactly at fault_after. With 1000 and a
          // first chunk of 8192 bytes, one piece of 1000 passes, and the next round finds the
          // fault due.
          if (faulty && passed >= options.fault_after) {
            if (options.fault == Fault::kDrop) return c.Close();
            stalled_for_good = options.fault == Fault::kStall;
            trickle = options.fault == Fault::kTrickle;
          }
          if (!PassReplies(c, stalled_for_good)) return c.Close();
          if (faulty && passed < options.fault_after)
            piece = std::min<std::size_t>(piece, options.fault_after - passed);
          if (trickle) piece = 1;
        }
        if (options.bandwidth > 0) {
          // Pieces of a hundredth of a second let connections share the link by turns. A cap of
          // 4,000,000 gives 40,000 bytes; a cap of 50 would give 0, which the lower bound raises
          // to 1.
          piece = std::min<std::size_t>(piece, std::max<std::uint64_t>(1, options.bandwidth / 100));
          SleepUntil(c, pacers[static_cast<std::size_t>(dir)].Reserve(options.bandwidth, piece));
        }
        // Counted before the send: the peer may answer before send returns.
        if (dir == 1) c.server_spoke = true;
        (dir == 0 ? to_server : to_client) += piece;
        if (!SendAll(to, chunk.bytes.data() + at, piece)) return c.Close();
        at += piece;
        passed += piece;
        if (trickle) SleepUntil(c, Clock::now() + options.trickle_gap);
      }
    }
  }

  void Start(std::unique_ptr<Connection> c) {
    // The threads keep this reference; moving the unique_ptr into the list later leaves the object
    // at its address.
    Connection& conn = *c;
    conn.threads[0] = std::thread([this, &conn] { Read(conn, 0); ++conn.finished; });
    conn.threads[1] = std::thread([this, &conn] { Read(conn, 1); ++conn.finished; });
    conn.threads[2] = std::thread([this, &conn] { Write(conn, 0); ++conn.finished; });
    conn.threads[3] = std::thread([this, &conn] { Write(conn, 1); ++conn.finished; });
    const std::lock_guard lock(connections_mutex);
    open.push_back(std::move(c));
  }

  void Accept() {
    int index = 0;
    while (!stop) {
      {  // connections whose four threads are over
        const std::lock_guard lock(connections_mutex);
        // Destroying them here closes their sockets, and the joins are short since all four
        // threads have counted themselves. The lock keeps CloseOpenNow() off a connection being
        // destroyed.
        open.remove_if([](const std::unique_ptr<Connection>& c) { return c->finished == 4; });
      }
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // When the target refuses, the client just sees its connection close. It gets no index and
      // is not counted, so fault_connection numbers only connections that reached the target.
      if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        continue;
      }
      NoDelay(client);
      NoDelay(server);
      auto c = std::make_unique<Connection>();
      c->index = index++;
      c->client = client;
      c->server = server;
      ++connections;
      Start(std::move(c));
    }
  }
};

Relay::Relay(const std::string& target_host, int target_port, Options options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  s.target.sin_family = AF_INET;
  s.target.sin_port = htons(static_cast<std::uint16_t>(target_port));
  const std::string host = target_host == "localhost" ? "127.0.0.1" : target_host;
  // inet_pton accepts dotted numbers only, so other names are refused without a lookup. The top
  // byte of the host-order address must be 127, which admits the whole loopback block.
  if (::inet_pton(AF_INET, host.c_str(), &s.target.sin_addr) != 1 ||
      (ntohl(s.target.sin_addr.s_addr) >> 24) != 127 || target_port <= 0 || target_port > 65535)
    throw std::runtime_error("Relay: the target must be a loopback address and port: " + target_host +
                             ":" + std::to_string(target_port));
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so the system picks a free one and getsockname reads it back.
  if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 64) != 0 ||
      ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (s.listener >= 0) ::close(s.listener);
    throw std::runtime_error("Relay: cannot listen on loopback");
  }
  s.port = ntohs(addr.sin_port);
  s.acceptor = std::thread([&s] { s.Accept(); });
}

// The acceptor is joined first, so no connection can join the list afterwards. Close() then frees
// writers blocked in send, which do not watch the stop flag, before the list is cleared.
Relay::~Relay() {
  State& s = *state_;
  s.stop = true;
  s.acceptor.join();
  ::close(s.listener);
  const std::lock_guard lock(s.connections_mutex);
  for (auto& c : s.open) c->Close();
  s.open.clear();  // joins their threads
}

int Relay::Port() const { return state_->port; }

// Each counter is read separately, so figures taken while bytes flow need not belong to one
// instant.
Counters Relay::Count() const {
  return {state_->turns, state_->most_turns, state_->to_server, state_->to_client,
          state_->connections};
}

void Relay::ResetCounters() {
  state_->turns = 0;
  state_->most_turns = 0;
  state_->to_server = 0;
  state_->to_client = 0;
  state_->connections = 0;
}

void Relay::StallNow() { state_->override_mode = Override::kStall; }
void Relay::DropNow() { state_->override_mode = Override::kDrop; }
void Relay::CloseOpenNow() {
  const std::lock_guard lock(state_->connections_mutex);
  for (auto& c : state_->open) c->Close();
}

// Changes the mode only if it is a stall, so a drop ordered by DropNow() stays in force.
void Relay::Resume() {
  Override expected = Override::kStall;
  state_->override_mode.compare_exchange_strong(expected, Override::kNone);
}

}  // namespace test_relay
