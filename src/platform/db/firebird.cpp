#include "platform/db/firebird.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/db/bounds.h"
#include "platform/db/cancel.h"
#include "platform/db/cancel_registry.h"
#include "platform/db/client_text.h"
#include "platform/db/error.h"
#include "platform/db/resident.h"
#include "platform/db/signals.h"
#include "platform/db/text.h"
#include "platform/env/encoding.h"

namespace db {
namespace {

using Firebird::FbException;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

// Character set ids of the messages the server describes.
constexpr unsigned kCsOctets = 1;
constexpr unsigned kCsUnicodeFss = 3;
constexpr unsigned kCsUtf8 = 4;

struct Client {
  Client() {
    static const bool kept =
        (KeepLibraryOf(reinterpret_cast<const void*>(&Firebird::fb_get_master_interface)), true);
    (void)kept;
  }
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  Firebird::IUtil* util = master->getUtilInterface();
  // The dispatcher lives as long as the process: the client library tears
  // its plugins down at exit on its own.
  Firebird::IProvider* provider = master->getDispatcher();
};

Client& Fb() {
  static Client client;
  return client;
}

// One status object per call sequence.
class Status {
 public:
  Status() : raw_(Fb().master->getStatus()), wrapper_(raw_) {}
  ~Status() { raw_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ThrowStatusWrapper* operator&() { return &wrapper_; }

 private:
  IStatus* raw_;
  ThrowStatusWrapper wrapper_;
};

// The client's status text, one line per message, never showing the secret.
std::string StatusText(IStatus* status, const std::string& secret) {
  std::string text;
  const ISC_STATUS* cursor = status->getErrors();
  char line[1024];
  while (fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (text.empty()) text = "Erro desconhecido do cliente Firebird";
  return text::Scrub(text::AsUtf8(text), secret);
}

// The first status code of the vector and the SQLSTATE the client gives it.
void StatusCodes(IStatus* status, long& code, std::string& sqlstate) {
  const ISC_STATUS* v = status->getErrors();
  if (v[0] == isc_arg_gds) code = static_cast<long>(v[1]);
  char state[FB_SQLSTATE_SIZE] = {};
  fb_sqlstate(state, v);
  sqlstate = state;
}

[[noreturn]] void Fail(const FbException& e, const std::string& secret,
                       Error::Kind kind = Error::Kind::Statement) {
  long code = 0;
  std::string sqlstate;
  StatusCodes(e.getStatus(), code, sqlstate);
  std::string text = ClientFailureText(kind, code, sqlstate, StatusText(e.getStatus(), secret));
  throw Error(kind, text, code, std::move(sqlstate));
}

template <class T>
void Put(std::vector<unsigned char>& buf, unsigned offset, const T& value) {
  std::memcpy(buf.data() + offset, &value, sizeof value);
}

template <class T>
T Get(const unsigned char* buf, unsigned offset) {
  T value;
  std::memcpy(&value, buf + offset, sizeof value);
  return value;
}

// Dates of the wire format against the program's calendar values.
ISC_TIMESTAMP EncodeTimestamp(env::DateTime t) {
  const env::DateTimeParts p = env::PartsOf(t);
  ISC_TIMESTAMP ts;
  ts.timestamp_date = Fb().util->encodeDate(static_cast<unsigned>(p.year), p.month, p.day);
  ts.timestamp_time = Fb().util->encodeTime(p.hour, p.minute, p.second, p.millisecond * 10);
  return ts;
}

env::Date DecodeDate(ISC_DATE date) {
  unsigned y = 0, m = 0, d = 0;
  Fb().util->decodeDate(date, &y, &m, &d);
  return env::Date{std::chrono::year{static_cast<int>(y)}, std::chrono::month{m},
                   std::chrono::day{d}};
}

std::chrono::milliseconds DecodeTime(ISC_TIME time) {
  unsigned h = 0, n = 0, s = 0, f = 0;
  Fb().util->decodeTime(time, &h, &n, &s, &f);
  return std::chrono::hours{h} + std::chrono::minutes{n} + std::chrono::seconds{s} +
         std::chrono::milliseconds{f / 10};
}

double Scaled(std::int64_t raw, int scale) {
  double divisor = 1;
  for (int i = 0; i < -scale; ++i) divisor *= 10;
  return static_cast<double>(raw) / divisor;
}

// The client converts a database name between UTF-8 and the character set of
// the calling thread's locale (nl_langinfo(CODESET)) on its way to the server,
// and keeps the converter it made on first use for the life of the process.
// A program that never sets a locale runs in "C", whose ASCII cannot hold
// "São": the client then refuses the name with "Cannot transliterate
// character between character sets". Our names are UTF-8 and say so
// (isc_dpb_utf8_filename), so the client's calls that see a name run under a
// UTF-8 character type in this thread only, leaving the host's locale alone.
class Utf8NamesInThisThread {
 public:
  Utf8NamesInThisThread() {
    if (const locale_t utf8 = Utf8Locale(); utf8 != locale_t{}) previous_ = ::uselocale(utf8);
  }
  ~Utf8NamesInThisThread() {
    if (previous_ != locale_t{}) ::uselocale(previous_);
  }
  Utf8NamesInThisThread(const Utf8NamesInThisThread&) = delete;
  Utf8NamesInThisThread& operator=(const Utf8NamesInThisThread&) = delete;

 private:
  // Made once and kept while the library is loaded (freed as it is
  // unloaded or the process ends, when no attach runs any more).
  static locale_t Utf8Locale() {
    struct Owned {
      locale_t locale{};
      Owned() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
          if ((locale = ::newlocale(LC_CTYPE_MASK, name, locale_t{})) != locale_t{}) return;
        }
      }
      ~Owned() {
        if (locale != locale_t{}) ::freelocale(locale);
      }
      Owned(const Owned&) = delete;
      Owned& operator=(const Owned&) = delete;
    };
    static const Owned utf8;
    return utf8.locale;
  }

  locale_t previous_{};
};

// Owns one client interface object: released (or disposed, for the
// builders) when the holder lets go of it, unless a call that ends the
// object itself (close, free, commit, rollback, detach) succeeded first and
// the holder was told so with Ended().
template <class T>
class FbRef {
 public:
  FbRef() = default;
  explicit FbRef(T* object) noexcept : object_(object) {}
  ~FbRef() { reset(); }
  FbRef(const FbRef&) = delete;
  FbRef& operator=(const FbRef&) = delete;
  FbRef& operator=(T* object) noexcept {
    reset(object);
    return *this;
  }

  void reset(T* object = nullptr) noexcept {
    if (object_) {
      if constexpr (std::is_base_of_v<Firebird::IReferenceCounted, T>)
        object_->release();
      else
        object_->dispose();
    }
    object_ = object;
  }
  void Ended() noexcept { object_ = nullptr; }
  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The longest user name a server takes, by server ("host/port" or "host" of
// the connection name, "" for a local file). Firebird 3 keeps names of at
// most 31 bytes and, given a longer one, fails the attach and may even stop
// the server process; Firebird 4 and later take 63 characters. A server is
// known once an attach to it succeeded; until then the smaller limit holds.
class UserNameLimits {
 public:
  static constexpr std::size_t kFirebird3 = 31;

  static std::string ServerOf(const std::string& name) {
    const std::size_t colon = name.find(':');
    // "C:\..." or a plain path: a local file.
    if (colon == std::string::npos || colon == 1 || name.front() == '/') return {};
    return name.substr(0, colon);
  }
  std::size_t For(const std::string& server) {
    const std::lock_guard lock(mutex_);
    const auto it = limits_.find(server);
    return it == limits_.end() ? kFirebird3 : it->second;
  }
  // One question per server and process: its version does not change
  // under a running client.
  void Learn(const std::string& server, Firebird::IAttachment* attachment) noexcept {
    {
      const std::lock_guard lock(mutex_);
      if (limits_.contains(server)) return;
    }
    const int major = ServerMajorVersion(attachment);
    if (major <= 0) return;
    const std::lock_guard lock(mutex_);
    limits_[server] = major >= 4 ? 63 : kFirebird3;
  }

 private:
  // From "LI-V3.0.11.33703 Firebird 3.0"; 0 when the server does not say.
  static int ServerMajorVersion(Firebird::IAttachment* attachment) noexcept {
    const unsigned char items[] = {isc_info_firebird_version, isc_info_end};
    unsigned char buffer[256] = {};
    Status st;
    try {
      attachment->getInfo(&st, sizeof items, items, sizeof buffer, buffer);
    } catch (const FbException&) {
      return 0;
    }
    // item, length (2 bytes), count of texts, length of the first, text
    if (buffer[0] != isc_info_firebird_version || buffer[3] == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(buffer + 5),
                                std::min<std::size_t>(buffer[4], sizeof buffer - 5));
    const std::size_t v = text.find('V');
    if (v == std::string_view::npos || v + 1 >= text.size()) return 0;
    int major = 0;
    for (std::size_t i = v + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      major = major * 10 + (text[i] - '0');
    return major;
  }

  std::mutex mutex_;
  std::map<std::string, std::size_t> limits_;
};

// The servers (host/port of the connection name) whose connection a bound
// closed, and when: another connection to one of them, opened before, does
// not wait on it again to close.
class UnansweringServers {
 public:
  void Mark(const std::string& server, const Error& failure) {
    const std::lock_guard lock(mutex_);
    marked_.insert_or_assign(server, Marked{std::chrono::steady_clock::now(), Unshared(failure)});
  }
  // The failure that marked the server after `opened`, if any.
  std::optional<Error> Since(const std::string& server,
                             std::chrono::steady_clock::time_point opened) {
    const std::lock_guard lock(mutex_);
    const auto it = marked_.find(server);
    if (it == marked_.end() || it->second.when < opened) return std::nullopt;
    return Unshared(it->second.failure);
  }

 private:
  // A copy with a text of its own: a copied exception's text is shared,
  // counted without a lock the thread checker sees, and the failures here
  // go from one connection's thread to another's.
  static Error Unshared(const Error& e) {
    return Error(e.GetKind(), std::string(e.what()), e.NativeCode(), e.SqlState());
  }
  struct Marked {
    std::chrono::steady_clock::time_point when;
    Error failure;
  };
  std::mutex mutex_;
  std::map<std::string, Marked> marked_;
};

UnansweringServers& Unanswering() {
  static UnansweringServers servers;
  return servers;
}

// The untold failures of connections that went, for TakeUntoldBoundFailure.
class UntoldFailures {
 public:
  void Keep(const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (!first_) first_ = text;
  }
  std::optional<std::string> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(first_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> first_;
};

UntoldFailures& Untold() {
  static UntoldFailures untold;
  return untold;
}

UserNameLimits& UserLimits() {
  static UserNameLimits limits;
  return limits;
}

// Whether a connection of the process was given a name longer than
// Firebird 3 takes: only then is a server's version worth a round trip.
std::atomic<bool> long_user_names{false};

// The client's configuration for this attachment, in firebird.conf's form.
std::string WireConfig(bool compression, FbDatabase::WireCrypt crypt) {
  std::string text = compression ? "WireCompression = true\n" : "WireCompression = false\n";
  switch (crypt) {
    case FbDatabase::WireCrypt::Enabled:
      return text + "WireCrypt = Enabled\n";
    case FbDatabase::WireCrypt::Disabled:
      return text + "WireCrypt = Disabled\n";
    case FbDatabase::WireCrypt::Required:
      return text + "WireCrypt = Required\n";
  }
  return text;
}

// ---------------------------------------------------------------- database

// Where a call on a connection stands: the bound it takes and how its
// failure names the moment.
enum class Step { Connecting, Reading, Ending, Detaching };

const char* StepText(Step step) {
  switch (step) {
    case Step::Connecting:
      return "ao conectar";
    case Step::Reading:
      return "durante a leitura";
    case Step::Ending:
      return "ao encerrar a leitura";
    case Step::Detaching:
      return "ao encerrar a conexão";
  }
  return "";
}

}  // namespace

struct FbDatabase::Impl : Cancellable {
  explicit Impl(const FbDatabase& of) : db(of) {}

  const FbDatabase& db;
  FbRef<Firebird::IAttachment> attachment;
  // The attach under way while Open waits on it.
  PendingAttach* attaching = nullptr;
  // What a bound left on the open connection: the failure, whether it was
  // thrown already, and whether the client side was closed (every later
  // call then throws it again).
  std::optional<Error> bound_failure;
  bool told = false;
  bool aborted = false;
  // The server's "host/port" and when the attach was made.
  std::string server;
  std::chrono::steady_clock::time_point opened_at;
  // Abort from another thread: the attach under way and the attachment are
  // read and changed under this lock, and an abort asked is never forgotten.
  std::mutex abort_mutex;
  bool abort_asked = false;
  bool AbortAsked() {
    const std::lock_guard lock(abort_mutex);
    return abort_asked;
  }
  std::chrono::steady_clock::duration attach_took{};

  FailurePlace Place(Step step) const {
    std::string address = UserNameLimits::ServerOf(db.name_);
    if (address.empty()) address = db.name_;
    return {db.server_label_ + " (" + address + ")", StepText(step)};
  }

  // One call on the attachment under its bound: connect_timeout for an
  // attach, statement_timeout for the rest.
  class Timed {
   public:
    Timed(Impl& db, Step step)
        : db_(db),
          step_(step),
          seconds_(step == Step::Connecting ? db.db.AttachSeconds() : db.db.StatementTimeout()),
          // Only an attach asks when it began (a clock read per fetched row
          // spared).
          started_(step == Step::Connecting ? std::chrono::steady_clock::now()
                                            : std::chrono::steady_clock::time_point{}) {
      if (seconds_ > 0) db_.watchdog.Arm(seconds_);
    }
    // A call the bound stopped may still come back without an error (the
    // client's answer to the closed link, or the server's late one): the
    // bound passed all the same, and a closed link serves no more.
    ~Timed() {
      const Watchdog::Outcome outcome = End();
      // An attach that came back after its bound is failed by Open itself.
      if (!outcome.fired || described_ || step_ == Step::Connecting) return;
      try {
        db_.Keep(Error(Error::Kind::Statement,
                       TimedOutText(db_.Place(step_), seconds_, Setting(),
                                    "conexão encerrada pelo limite de tempo"),
                       0, "HYT00"),
                 false, outcome.aborted);
      } catch (...) {
      }
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

    // Ends the watch; what it did to the call.
    Watchdog::Outcome End() noexcept {
      if (!ended_ && seconds_ > 0) outcome_ = db_.watchdog.Disarm();
      ended_ = true;
      return outcome_;
    }
    // The client's failure as the user reads it (the bound's text when the
    // bound stopped the call); ends the watch. A connection whose client
    // side was closed keeps it for its later calls.
    Error Failure(const FbException& e) {
      Error error = Describe(e);
      if (End().fired && step_ != Step::Connecting) db_.Keep(error, true, End().aborted);
      return error;
    }
    [[noreturn]] void Fail(const FbException& e) { throw Failure(e); }
    // For a step that cannot throw (closing a result, rolling back,
    // detaching): a bound that stopped it is kept for Detach to tell.
    void Swallow(const FbException& e) noexcept {
      if (!End().fired) return;
      try {
        db_.Keep(Describe(e), false, End().aborted);
      } catch (...) {
      }
    }

   private:
    const char* Setting() const {
      return step_ == Step::Connecting && !db_.db.AttachToldAsReading() ? "connect_timeout"
                                                                        : "statement_timeout";
    }
    // The moment a timeout names: an attach beside a reading is part of it.
    Step ToldStep() const {
      return step_ == Step::Connecting && db_.db.AttachToldAsReading() ? Step::Reading : step_;
    }
    Error Describe(const FbException& e) {
      described_ = true;
      const Watchdog::Outcome outcome = End();
      const std::string& secret = db_.db.Password();
      long code = 0;
      std::string sqlstate;
      StatusCodes(e.getStatus(), code, sqlstate);
      const std::string detail = StatusText(e.getStatus(), secret);
      const Error::Kind kind =
          step_ == Step::Connecting ? Error::Kind::Connection : Error::Kind::Statement;
      // Before the server's first answer the client gives up at the connect
      // timeout by itself and calls it "rejected"; past the timeout it is
      // the wait that failed.
      const bool client_gave_up =
          step_ == Step::Connecting && code == isc_connect_reject && seconds_ > 0 &&
          std::chrono::steady_clock::now() - started_ >=
              std::chrono::seconds(seconds_) - std::chrono::milliseconds(200);
      if (outcome.fired || client_gave_up)
        return Error(kind,
                     TimedOutText(db_.Place(ToldStep()), seconds_, Setting(), detail),
                     code, "HYT00");
      if (step_ == Step::Connecting)
        return Error(kind, ClientFailureText(kind, code, sqlstate, detail), code, sqlstate);
      return Error(kind, PlacedFailureText(kind, code, sqlstate, detail, db_.Place(step_)), code,
                   sqlstate);
    }

    Impl& db_;
    const Step step_;
    const int seconds_;
    const std::chrono::steady_clock::time_point started_;
    bool ended_ = false;
    bool described_ = false;
    Watchdog::Outcome outcome_;
  };

  // The first failure a bound left stays; an abort is never forgotten.
  void Keep(const Error& error, bool thrown, bool closed) {
    if (!bound_failure) {
      bound_failure = error;
      told = thrown;
    }
    if (closed && !aborted) Unanswering().Mark(server, error);
    aborted = aborted || closed;
  }
  // A failure nobody will ask for any more goes to the process's record.
  void LetGo() noexcept {
    try {
      if (bound_failure && !told) Untold().Keep(bound_failure->what());
    } catch (...) {
    }
    bound_failure.reset();
    told = aborted = false;
  }
  // Before a step of closing: a server that let another connection of the
  // process pass its bound since this one opened is not waited on again;
  // this connection is abandoned with that failure (told already, by the
  // other).
  void LeaveIfServerStopped() noexcept {
    if (aborted || !attachment) return;
    try {
      const std::optional<Error> failure = Unanswering().Since(server, opened_at);
      if (!failure) return;
      Cancel(true);
      if (!bound_failure) {
        bound_failure = *failure;
        told = true;
      }
      aborted = true;
    } catch (...) {
    }
  }
  // A connection whose client side a bound closed serves no more calls.
  void ThrowIfAbandoned() {
    if (!aborted || !bound_failure) return;
    told = true;
    throw *bound_failure;
  }

  // Called from another thread while this one may be inside a call on the
  // attachment: the client allows exactly this on cancelOperation. During
  // an attach there is no handle yet: its socket is shut.
  void Cancel(bool abort) noexcept override {
    if (attaching != nullptr) {
      attaching->Shut();
      return;
    }
    if (!attachment) return;
    Status st;
    try {
      attachment->cancelOperation(&st, abort ? fb_cancel_abort : fb_cancel_raise);
    } catch (const FbException&) {
      // Nothing running, or the connection already gone: nothing to stop.
    }
  }

  // Last: stopped before the attachment is let go.
  Watchdog watchdog{*this};
};

FbDatabase::FbDatabase()
    : ConnectionSettings("ROOT", "WIN1252"), impl_(std::make_unique<Impl>(*this)) {}

FbDatabase::~FbDatabase() {
  Close();
  impl_->LetGo();
  queries_.Release();
  transactions_.Release();
}

void FbDatabase::SetDatabaseName(std::string name) {
  if (name != name_) Close();
  name_ = std::move(name);
}

void FbDatabase::SetUserName(std::string user) {
  if (user.size() > UserNameLimits::kFirebird3) long_user_names = true;
  ConnectionSettings::SetUserName(std::move(user));
}

void FbDatabase::SetUpLike(const FbDatabase& other) {
  Close();
  name_ = other.name_;
  SetUserName(other.UserName());
  SetPassword(other.Password());
  SetCharset(other.Charset());
  SetConnectTimeout(other.ConnectTimeout());
  SetStatementTimeout(other.StatementTimeout());
  user_setting_ = other.user_setting_;
  server_label_ = other.server_label_;
  dialect_ = other.dialect_;
  wire_compression_ = other.wire_compression_;
  wire_crypt_ = other.wire_crypt_;
}

bool FbDatabase::SetUpAs(const FbDatabase& other) const {
  return name_ == other.name_ && UserName() == other.UserName() &&
         Password() == other.Password() && Charset() == other.Charset() &&
         ConnectTimeout() == other.ConnectTimeout() &&
         StatementTimeout() == other.StatementTimeout() &&
         user_setting_ == other.user_setting_ && server_label_ == other.server_label_ &&
         dialect_ == other.dialect_ && wire_compression_ == other.wire_compression_ &&
         wire_crypt_ == other.wire_crypt_;
}

// An abandoned connection reads as closed, so that what opens on demand
// opens anew; its handles go at the next Close or Open.
bool FbDatabase::Connected() const { return impl_->attachment && !impl_->aborted; }

std::chrono::steady_clock::duration FbDatabase::AttachTime() const { return impl_->attach_took; }

void FbDatabase::Open() {
  if (Connected()) return;
  Close();
  if (name_.empty()) throw Error(Error::Kind::Configuration, "Nome da base de dados não informado");
  const std::string server = UserNameLimits::ServerOf(name_);
  const std::string& user = UserName();
  const std::string& password = Password();
  if (const std::size_t limit = UserLimits().For(server); user.size() > limit)
    throw Error(Error::Kind::Configuration,
                "Configuração " + user_setting_ + " inválida: o nome de usuário tem " +
                    std::to_string(user.size()) + " bytes, e o servidor aceita até " +
                    std::to_string(limit) + ".");
  ThrowIfCancelled();
  impl_->LetGo();
  const auto attach_began = std::chrono::steady_clock::now();
  FbRef<Firebird::IAttachment> attached;
  {
    // The client bounds only the wait for the server's first answer; the
    // rest of the attach (authentication, the attach itself, the version
    // asked below) is bounded here by shutting the attach's socket.
    PendingAttach pending(ServerPort(name_));
    {
      const std::lock_guard lock(impl_->abort_mutex);
      if (impl_->abort_asked) throw Error(Error::Kind::Cancelled, kCancelled);
      impl_->attaching = &pending;
    }
    std::optional<Error> failed;
    {
      // Never after the watch's own start, so a time left here is time the
      // watch has not used up either.
      const auto began = std::chrono::steady_clock::now();
      Impl::Timed timed(*impl_, Step::Connecting);
      try {
        // The client's own wait for the server's first answer: what is left
        // of the attach's bound, whole seconds rounded up.
        auto attach = [&](bool compressed, int connect_timeout) {
          Status st;
          const FbRef<Firebird::IXpbBuilder> dpb(
              Fb().util->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
          dpb->insertInt(&st, isc_dpb_sql_dialect, dialect_);
          dpb->insertString(&st, isc_dpb_user_name, user.c_str());
          dpb->insertString(&st, isc_dpb_password, password.c_str());
          dpb->insertString(&st, isc_dpb_lc_ctype, Charset().c_str());
          dpb->insertTag(&st, isc_dpb_utf8_filename);
          if (connect_timeout > 0) dpb->insertInt(&st, isc_dpb_connect_timeout, connect_timeout);
          dpb->insertString(&st, isc_dpb_config, WireConfig(compressed, wire_crypt_).c_str());
          const Utf8NamesInThisThread utf8_names;
          const KeepSignalDispositions host_signals;
          attached = Fb().provider->attachDatabase(&st, name_.c_str(), dpb->getBufferLength(&st),
                                                   dpb->getBuffer(&st));
        };
        try {
          attach(wire_compression_ != Compression::Off, AttachSeconds());
        } catch (const FbException& e) {
          // Firebird 3.0.11's client drops a compressed attach whose reply
          // comes in small pieces: offered compression is given up once for
          // that failure alone (a refused or unanswered server is not asked
          // twice), while the bound, the user's cancel and the server allow.
          const std::chrono::duration<double> left =
              std::chrono::seconds(AttachSeconds()) - (std::chrono::steady_clock::now() - began);
          long code = 0;
          std::string sqlstate;
          StatusCodes(e.getStatus(), code, sqlstate);
          if (wire_compression_ != Compression::Offered || CancelRequested() ||
              impl_->AbortAsked() ||
              (AttachSeconds() > 0 && left.count() <= 0) ||
              (code != isc_net_read_err && code != isc_net_write_err))
            throw;
          attach(false, AttachSeconds() > 0 ? static_cast<int>(std::ceil(left.count())) : 0);
        }
        if (long_user_names) UserLimits().Learn(server, attached.get());
        // The bound may have passed on the version's question, which
        // reports nothing: the connection is then as good as gone.
        if (timed.End().fired) {
          const std::string text = "Error reading data from the connection.";
          failed.emplace(Error::Kind::Connection,
                         TimedOutText(impl_->Place(AttachToldAsReading() ? Step::Reading
                                                                         : Step::Connecting),
                                      AttachSeconds(),
                                      AttachToldAsReading() ? "statement_timeout"
                                                            : "connect_timeout",
                                      text),
                         isc_net_read_err, "HYT00");
        }
      } catch (const FbException& e) {
        failed.emplace(timed.Failure(e));
      }
    }
    {
      const std::lock_guard lock(impl_->abort_mutex);
      impl_->attaching = nullptr;
      if (!failed) {
        impl_->attachment = attached.get();
        attached.Ended();
      }
    }
    // The other connections to a server that let an attach pass its bound
    // do not wait on it to close.
    if (failed && failed->TimedOut()) Unanswering().Mark(server, *failed);
    // An abort shut the attach's socket: the work was cancelled.
    if (failed && CancelRequested() && !failed->TimedOut()) ThrowIfCancelled();
    if (failed) throw *failed;
  }
  impl_->server = server;
  impl_->opened_at = std::chrono::steady_clock::now();
  impl_->attach_took = impl_->opened_at - attach_began;
  RegisterCancellable(*impl_);
  // A cancel that came while the attach was under way finds the connection
  // only now.
  if (CancelRequested() || impl_->AbortAsked()) {
    Close();
    ThrowIfCancelled();
    throw Error(Error::Kind::Cancelled, kCancelled);
  }
}

void FbDatabase::Close() noexcept {
  if (!impl_->attachment) return;
  // A server that stopped answering another connection of the process since
  // this one opened is not asked to close: the client side is closed at once
  // (the server ends the attachment when it sees the link go).
  impl_->LeaveIfServerStopped();
  queries_.Closing();
  // What was not committed explicitly is not committed by a close: a close
  // on an error path must not make half a piece of work stick.
  transactions_.Closing();
  UnregisterCancellable(*impl_);
  Firebird::IAttachment* const raw = impl_->attachment.get();
  // A watchdog's late cancel may still reach the object after a detach
  // released it: it stays until the watch is over.
  raw->addRef();
  bool detached = false;
  {
    Impl::Timed timed(*impl_, Step::Detaching);
    Status st;
    try {
      raw->detach(&st);
      detached = true;
    } catch (const FbException& e) {
      timed.Swallow(e);
    }
  }
  {
    const std::lock_guard lock(impl_->abort_mutex);
    if (detached)
      impl_->attachment.Ended();
    else
      impl_->attachment.reset();
  }
  raw->release();
}

void FbDatabase::Adopt(FbDatabase& other) {
  if (&other == this) return;
  Close();
  impl_->LetGo();
  if (!other.Connected()) throw Error(Error::Kind::Misuse, "A conexão a assumir não está aberta");
  other.queries_.Closing();
  other.transactions_.Closing();
  UnregisterCancellable(*other.impl_);
  {
    const std::lock_guard theirs(other.impl_->abort_mutex);
    const std::lock_guard mine(impl_->abort_mutex);
    impl_->attachment = other.impl_->attachment.get();
    other.impl_->attachment.Ended();
  }
  impl_->server = std::move(other.impl_->server);
  impl_->opened_at = other.impl_->opened_at;
  impl_->attach_took = other.impl_->attach_took;
  other.impl_->LetGo();
  name_ = other.name_;
  RegisterCancellable(*impl_);
}

void FbDatabase::Abort() noexcept {
  const std::lock_guard lock(impl_->abort_mutex);
  impl_->abort_asked = true;
  if (impl_->attaching != nullptr) {
    impl_->attaching->Shut();
  } else if (impl_->attachment) {
    Status st;
    try {
      impl_->attachment->cancelOperation(&st, fb_cancel_abort);
    } catch (const FbException&) {
      // Nothing running, or the connection already gone.
    }
  }
}

void FbDatabase::Detach() {
  Close();
  ThrowUntold();
}

void FbDatabase::ThrowUntold() {
  if (!impl_->bound_failure || impl_->told) return;
  impl_->told = true;
  const Error failure = *impl_->bound_failure;
  if (impl_->aborted) Close();
  throw failure;
}

std::string FbDatabase::Description() const {
  return name_ + " (usuário " + UserName() + ", " + Charset() + ")";
}

// ------------------------------------------------------------- transaction

struct FbTransaction::Impl {
  FbRef<Firebird::ITransaction> transaction;
};

FbTransaction::FbTransaction(Mode mode)
    : impl_(std::make_unique<Impl>()),
      mode_(mode),
      database_([this] { Rollback(); }, [this] { DatabaseGone(); }) {}

FbTransaction::FbTransaction(FbDatabase& database, Mode mode) : FbTransaction(mode) {
  SetDefaultDatabase(database);
}

FbTransaction::~FbTransaction() {
  Rollback();
  queries_.Release();
}

void FbTransaction::SetDefaultDatabase(FbDatabase& database) {
  if (&database == database_.get()) return;
  Rollback();
  database_.Join(database, database.transactions_);
}

bool FbTransaction::InTransaction() const { return static_cast<bool>(impl_->transaction); }

void FbTransaction::StartTransaction() {
  if (InTransaction()) throw Error(Error::Kind::Misuse, "A transação já está ativa");
  if (database_) database_->impl_->ThrowIfAbandoned();
  if (!database_ || !database_->Connected())
    throw Error(Error::Kind::Misuse, "A base de dados não está aberta");
  ThrowIfCancelled();
  Status st;
  try {
    const FbRef<Firebird::IXpbBuilder> tpb(
        Fb().util->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0));
    if (mode_ == Mode::ReadCommittedReadOnly) {
      tpb->insertTag(&st, isc_tpb_read_committed);
      tpb->insertTag(&st, isc_tpb_rec_version);
      tpb->insertTag(&st, isc_tpb_read);
      tpb->insertTag(&st, isc_tpb_wait);
    }
    FbDatabase::Impl::Timed timed(*database_->impl_, Step::Reading);
    try {
      impl_->transaction = database_->impl_->attachment->startTransaction(
          &st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    } catch (const FbException& e) {
      timed.Fail(e);
    }
  } catch (const FbException& e) {
    Fail(e, database_->Password());
  }
}

void FbTransaction::Commit() {
  if (!InTransaction()) throw Error(Error::Kind::Misuse, "A transação não está ativa");
  queries_.Closing();
  if (!database_) throw Error(Error::Kind::Misuse, "A base de dados não está aberta");
  database_->impl_->ThrowIfAbandoned();
  Status st;
  FbDatabase::Impl::Timed timed(*database_->impl_, Step::Ending);
  try {
    impl_->transaction->commit(&st);
    impl_->transaction.Ended();
  } catch (const FbException& e) {
    timed.Fail(e);
  }
}

void FbTransaction::Rollback() noexcept {
  if (!InTransaction()) return;
  if (database_) database_->impl_->LeaveIfServerStopped();
  queries_.Closing();
  Status st;
  std::optional<FbDatabase::Impl::Timed> timed;
  if (database_) timed.emplace(*database_->impl_, Step::Ending);
  try {
    impl_->transaction->rollback(&st);
    impl_->transaction.Ended();
  } catch (const FbException& e) {
    if (timed) timed->Swallow(e);
    impl_->transaction.reset();
  }
}

void FbTransaction::Adopt(FbTransaction& other) {
  if (&other == this) return;
  Rollback();
  other.queries_.Closing();
  impl_->transaction = other.impl_->transaction.get();
  other.impl_->transaction.Ended();
}

void FbTransaction::DatabaseGone() noexcept { impl_->transaction.reset(); }

// ------------------------------------------------------------------- query

struct FbQuery::Impl {
  FbRef<Firebird::IStatement> statement;
  FbRef<Firebird::IMessageMetadata> in_meta;
  FbRef<Firebird::IMessageMetadata> out_meta;
  FbRef<Firebird::IResultSet> cursor;
  unsigned type = 0;
  std::string prepared_text;
  // The input message of the last execution, kept while the parameters
  // have the same kinds (the per-row lookups bind the same kinds each time).
  std::vector<std::size_t> in_kinds;
  std::vector<unsigned> in_capacity;
  FbRef<Firebird::IMessageMetadata> in_built;
  bool singleton = false;  // a procedure call that returned its one row
  std::vector<unsigned char> out_buf;
  // Where and how each output column lies in out_buf, read from the
  // metadata once at prepare rather than for every value of every row.
  struct OutColumn {
    unsigned null_offset = 0;
    unsigned offset = 0;
    unsigned type = 0;  // the null flag bit cleared
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    int sub_type = 0;
    bool utf8 = false;  // its texts arrive as UTF-8 (or as bytes): kept as they are
  };
  std::vector<OutColumn> out_columns;
  // The status of the fetches, made once: asking the client for a status
  // per row costs as much as decoding some of its fields.
  std::optional<Status> fetch_status;

  // The parameters' texts in the connection's character set.
  static std::vector<std::string> WireTexts(const std::vector<Value>& params,
                                            const std::string& charset);
  // The input message for these parameters: each value travels in its own
  // type and the server converts it to the parameter's; texts as VARYING of
  // a capacity at least their length. The last message is kept while the
  // kinds stay and the texts fit (the per-row lookups bind the same kinds
  // each time), so it is built again only for a longer text or other kinds.
  Firebird::IMessageMetadata* InputMessage(const std::vector<Value>& params,
                                           const std::vector<std::string>& texts);
  // The message's bytes holding the parameters.
  static std::vector<unsigned char> InputBuffer(Firebird::IMessageMetadata* meta,
                                                const std::vector<Value>& params,
                                                const std::vector<std::string>& texts);
};

std::vector<std::string> FbQuery::Impl::WireTexts(const std::vector<Value>& params,
                                                  const std::string& charset) {
  std::vector<std::string> texts(params.size());
  for (std::size_t i = 0; i < params.size(); ++i)
    if (const auto* s = std::get_if<std::string>(&params[i])) texts[i] = text::ToWire(*s, charset);
  return texts;
}

Firebird::IMessageMetadata* FbQuery::Impl::InputMessage(const std::vector<Value>& params,
                                                        const std::vector<std::string>& texts) {
  const auto count = static_cast<unsigned>(params.size());
  std::vector<std::size_t> kinds;
  std::vector<unsigned> capacity(count, 0);
  bool fits = static_cast<bool>(in_built);
  for (unsigned i = 0; i < count; ++i) {
    kinds.push_back(params[i].index());
    if (std::holds_alternative<std::string>(params[i])) {
      capacity[i] = static_cast<unsigned>(std::max<std::size_t>(32, texts[i].size()));
      if (fits && i < in_capacity.size() && texts[i].size() > in_capacity[i]) fits = false;
    }
  }
  if (fits && kinds == in_kinds) return in_built.get();

  Status st;
  const FbRef<Firebird::IMetadataBuilder> builder(in_meta->getBuilder(&st));
  for (unsigned i = 0; i < count; ++i) {
    const Value& v = params[i];
    unsigned sql_type = 0;
    unsigned length = 0;
    if (std::holds_alternative<std::string>(v)) {
      sql_type = SQL_VARYING;
      length = capacity[i];
    } else if (std::holds_alternative<std::int64_t>(v)) {
      sql_type = SQL_INT64;
      length = sizeof(ISC_INT64);
    } else if (std::holds_alternative<double>(v)) {
      sql_type = SQL_DOUBLE;
      length = sizeof(double);
    } else if (std::holds_alternative<env::Date>(v) || std::holds_alternative<env::DateTime>(v)) {
      sql_type = SQL_TIMESTAMP;
      length = sizeof(ISC_TIMESTAMP);
    } else {
      continue;  // NULL: the parameter's own type, with its null flag set
    }
    builder->setType(&st, i, sql_type);
    builder->setLength(&st, i, length);
    builder->setScale(&st, i, 0);
  }
  in_built = builder->getMetadata(&st);
  in_kinds = std::move(kinds);
  in_capacity = std::move(capacity);
  return in_built.get();
}

std::vector<unsigned char> FbQuery::Impl::InputBuffer(Firebird::IMessageMetadata* meta,
                                                      const std::vector<Value>& params,
                                                      const std::vector<std::string>& texts) {
  Status st;
  std::vector<unsigned char> buf(meta->getMessageLength(&st), 0);
  for (unsigned i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    const unsigned off = meta->getOffset(&st, i);
    const short null_flag = std::holds_alternative<std::monostate>(v) ? -1 : 0;
    Put(buf, meta->getNullOffset(&st, i), null_flag);
    if (std::holds_alternative<std::string>(v)) {
      const auto len = static_cast<unsigned short>(texts[i].size());
      Put(buf, off, len);
      std::memcpy(buf.data() + off + sizeof len, texts[i].data(), texts[i].size());
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      Put(buf, off, static_cast<ISC_INT64>(*n));
    } else if (const auto* d = std::get_if<double>(&v)) {
      Put(buf, off, *d);
    } else if (const auto* dd = std::get_if<env::Date>(&v)) {
      Put(buf, off, EncodeTimestamp(env::AtMidnight(*dd)));
    } else if (const auto* dt = std::get_if<env::DateTime>(&v)) {
      Put(buf, off, EncodeTimestamp(*dt));
    }
  }
  return buf;
}

FbQuery::FbQuery()
    : impl_(std::make_unique<Impl>()),
      database_(
          [this] {
            CloseResult();
            DropStatement();
          },
          [this] { DatabaseGone(); }),
      transaction_([this] { CloseResult(); }, [this] { CloseResult(); }) {}

FbQuery::FbQuery(FbDatabase& database, FbTransaction& transaction) : FbQuery() {
  SetDatabase(database);
  SetTransaction(transaction);
}

FbQuery::~FbQuery() {
  CloseResult();
  DropStatement();
}

void FbQuery::SetDatabase(FbDatabase& database) {
  if (&database == database_.get()) return;
  CloseResult();
  DropStatement();
  database_.Join(database, database.queries_);
}

void FbQuery::SetTransaction(FbTransaction& transaction) {
  if (&transaction == transaction_.get()) return;
  CloseResult();
  transaction_.Join(transaction, transaction.queries_);
}

// The link is already empty: the statement's handle is only released.
void FbQuery::DatabaseGone() noexcept {
  CloseResult();
  DropStatement();
}

// The statement is kept until a different text is opened, so clearing and
// setting the same text again reuses it.
bool FbQuery::Prepared() const { return impl_->statement && impl_->prepared_text == SqlText(); }

void FbQuery::CloseCursor() noexcept {
  if (impl_->cursor) {
    if (database_) database_->impl_->LeaveIfServerStopped();
    // Closing a result the server still sends waits for what is on the way:
    // for the user, part of the reading.
    std::optional<FbDatabase::Impl::Timed> timed;
    if (database_ && database_->Connected()) timed.emplace(*database_->impl_, Step::Reading);
    Status st;
    try {
      impl_->cursor->close(&st);
      impl_->cursor.Ended();
    } catch (const FbException& e) {
      if (timed) timed->Swallow(e);
      impl_->cursor.reset();
    }
  }
  impl_->singleton = false;
}

void FbQuery::DropStatement() noexcept {
  impl_->in_built.reset();
  impl_->in_kinds.clear();
  impl_->in_capacity.clear();
  impl_->in_meta.reset();
  impl_->out_meta.reset();
  impl_->out_columns.clear();
  if (impl_->statement && database_ && database_->Connected()) {
    // Once the attachment is gone the handle is only released.
    FbDatabase::Impl::Timed timed(*database_->impl_, Step::Reading);
    Status st;
    try {
      impl_->statement->free(&st);
      impl_->statement.Ended();
    } catch (const FbException& e) {
      timed.Swallow(e);
    }
  }
  impl_->statement.reset();
}

void FbQuery::Prepare() {
  if (Prepared()) return;
  DropStatement();
  if (!database_) throw Error(Error::Kind::Misuse, "Consulta sem base de dados");
  if (!transaction_) throw Error(Error::Kind::Misuse, "Consulta sem transação");
  database_->impl_->ThrowIfAbandoned();
  if (!database_->Connected()) throw Error(Error::Kind::Misuse, "A base de dados não está aberta");
  if (SqlText().empty()) throw Error(Error::Kind::Misuse, "Comando SQL vazio");
  ThrowIfCancelled();
  if (!transaction_->InTransaction()) transaction_->StartTransaction();
  const std::string wire = text::ToWire(SqlText(), database_->Charset());
  Status st;
  FbDatabase::Impl::Timed timed(*database_->impl_, Step::Reading);
  try {
    impl_->statement = database_->impl_->attachment->prepare(
        &st, transaction_->impl_->transaction.get(), static_cast<unsigned>(wire.size()),
        wire.data(), static_cast<unsigned>(database_->Dialect()),
        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    CountPrepare();
    impl_->prepared_text = SqlText();
    impl_->type = impl_->statement->getType(&st);
    impl_->in_meta = impl_->statement->getInputMetadata(&st);
    impl_->out_meta = impl_->statement->getOutputMetadata(&st);
    Firebird::IMessageMetadata* meta = impl_->out_meta.get();
    const unsigned count = meta->getCount(&st);
    std::vector<std::string> names;
    impl_->out_columns.clear();
    const bool utf8_connection = text::PassesThrough(database_->Charset());
    for (unsigned i = 0; i < count; ++i) {
      names.push_back(text::FromWire(meta->getAlias(&st, i), database_->Charset()));
      Impl::OutColumn column{meta->getNullOffset(&st, i), meta->getOffset(&st, i),
                             meta->getType(&st, i) & ~1u, meta->getLength(&st, i),
                             meta->getScale(&st, i), meta->getCharSet(&st, i),
                             meta->getSubType(&st, i)};
      column.utf8 = utf8_connection || column.charset == kCsOctets ||
                    column.charset == kCsUtf8 || column.charset == kCsUnicodeFss;
      impl_->out_columns.push_back(column);
    }
    SetColumns(std::move(names));
    impl_->out_buf.assign(meta->getMessageLength(&st), 0);
  } catch (const FbException& e) {
    const Error failure = timed.Failure(e);
    DropStatement();
    throw failure;
  }
  RefuseUnknownColumnTypes();
}

// A column the reader cannot decode would come back as NULL on every row:
// refused when the statement is prepared, naming the column.
void FbQuery::RefuseUnknownColumnTypes() {
  for (std::size_t i = 0; i < impl_->out_columns.size(); ++i) {
    switch (impl_->out_columns[i].type) {
      case SQL_TEXT:
      case SQL_VARYING:
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
      case SQL_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME:
      case SQL_BOOLEAN:
      case SQL_BLOB:
      case SQL_NULL:
        continue;
      default: {
        const std::string name = FieldNames()[i];
        const unsigned type = impl_->out_columns[i].type;
        DropStatement();
        throw Error(Error::Kind::Statement, "A coluna \"" + name +
                                                "\" é de um tipo de dado que o programa não "
                                                "sabe ler (código " +
                                                std::to_string(type) + ").");
      }
    }
  }
}

void FbQuery::Execute(bool want_result) {
  CloseResult();
  if (!transaction_) throw Error(Error::Kind::Misuse, "Consulta sem transação");
  ThrowIfCancelled();
  if (database_) database_->impl_->ThrowIfAbandoned();
  Prepare();
  if (!transaction_->InTransaction()) transaction_->StartTransaction();
  try {
    Status st;
    const auto& params = Params();
    const unsigned expected = impl_->in_meta->getCount(&st);
    CheckParamCount(expected);
    Firebird::IMessageMetadata* in_meta = nullptr;
    std::vector<unsigned char> in_buf;
    if (expected > 0) {
      const std::vector<std::string> texts = impl_->WireTexts(params, database_->Charset());
      in_meta = impl_->InputMessage(params, texts);
      in_buf = impl_->InputBuffer(in_meta, params, texts);
    }
    FbDatabase::Impl::Timed timed(*database_->impl_, Step::Reading);
    try {
      Run(in_meta, in_buf.empty() ? nullptr : in_buf.data(), want_result);
    } catch (const FbException& e) {
      const Error failure = timed.Failure(e);
      CloseResult();
      throw failure;
    }
  } catch (const FbException& e) {
    CloseResult();
    Fail(e, database_->Password());
  } catch (...) {
    CloseResult();
    throw;
  }
}

void FbQuery::Run(Firebird::IMessageMetadata* in_meta, unsigned char* in_data, bool want_result) {
  Status st;
  Firebird::ITransaction* tra = transaction_->impl_->transaction.get();
  if (impl_->type == isc_info_sql_stmt_select || impl_->type == isc_info_sql_stmt_select_for_upd) {
    impl_->cursor =
        impl_->statement->openCursor(&st, tra, in_meta, in_data, impl_->out_meta.get(), 0);
    OpenRows();
    return;
  }
  // Anything else runs at once; a procedure call may hand back one row.
  const bool returns = !FieldNames().empty();
  impl_->statement->execute(&st, tra, in_meta, in_data, returns ? impl_->out_meta.get() : nullptr,
                            returns ? impl_->out_buf.data() : nullptr);
  if (want_result && returns) {
    impl_->singleton = true;
    OpenRows();
  } else if (want_result) {
    OpenEmpty();
  }
}

bool FbQuery::FetchInto(std::vector<Value>& row) {
  if (!database_) throw Error(Error::Kind::Misuse, "Consulta sem base de dados");
  database_->impl_->ThrowIfAbandoned();
  FbDatabase::Impl::Timed timed(*database_->impl_, Step::Reading);
  try {
    return ReadRow(row);
  } catch (const FbException& e) {
    timed.Fail(e);
  }
}

bool FbQuery::ReadRow(std::vector<Value>& row) {
  if (!impl_->fetch_status) impl_->fetch_status.emplace();
  Status& st = *impl_->fetch_status;
  if (impl_->cursor) {
    if (impl_->cursor->fetchNext(&st, impl_->out_buf.data()) != IStatus::RESULT_OK) return false;
  } else if (impl_->singleton) {
    impl_->singleton = false;  // the row arrived with the call
  } else {
    return false;
  }
  const unsigned char* buf = impl_->out_buf.data();
  for (unsigned i = 0; i < row.size(); ++i) {
    Value& out = row[i];
    const Impl::OutColumn& column = impl_->out_columns[i];
    if (Get<short>(buf, column.null_offset) != 0) {
      out = std::monostate{};
      continue;
    }
    const unsigned off = column.offset;
    const unsigned type = column.type;
    // Into the text the field held on the last row, reusing its room.
    auto decode_text = [&](std::string_view bytes) {
      std::string* text = std::get_if<std::string>(&out);
      if (text == nullptr) text = &out.emplace<std::string>();
      if (column.utf8)
        text->assign(bytes);
      else
        text::FromCp1252Into(bytes, *text);
    };
    switch (type) {
      case SQL_TEXT:
        decode_text(std::string_view(reinterpret_cast<const char*>(buf + off), column.length));
        break;
      case SQL_VARYING: {
        const auto len = Get<unsigned short>(buf, off);
        decode_text(std::string_view(reinterpret_cast<const char*>(buf + off + 2), len));
        break;
      }
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64: {
        const std::int64_t raw = type == SQL_SHORT  ? Get<std::int16_t>(buf, off)
                                 : type == SQL_LONG ? Get<std::int32_t>(buf, off)
                                                    : Get<std::int64_t>(buf, off);
        if (column.scale < 0)
          out = Scaled(raw, column.scale);
        else
          out = raw;
        break;
      }
      case SQL_FLOAT:
        out = static_cast<double>(Get<float>(buf, off));
        break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        out = Get<double>(buf, off);
        break;
      case SQL_TIMESTAMP: {
        const auto ts = Get<ISC_TIMESTAMP>(buf, off);
        out = env::AtMidnight(DecodeDate(ts.timestamp_date)) + DecodeTime(ts.timestamp_time);
        break;
      }
      case SQL_TYPE_DATE:
        out = DecodeDate(Get<ISC_DATE>(buf, off));
        break;
      case SQL_TYPE_TIME:
        // A time of day alone, on the toolkit's day zero.
        out = env::AtMidnight(
                  env::Date{std::chrono::year{1899}, std::chrono::December, std::chrono::day{30}}) +
              DecodeTime(Get<ISC_TIME>(buf, off));
        break;
      case SQL_BOOLEAN:
        out = static_cast<std::int64_t>(Get<unsigned char>(buf, off) != 0);
        break;
      case SQL_BLOB: {
        ISC_QUAD id = Get<ISC_QUAD>(buf, off);
        FbRef<Firebird::IBlob> blob(database_->impl_->attachment->openBlob(
            &st, transaction_->impl_->transaction.get(), &id, 0, nullptr));
        std::string bytes;
        char chunk[8192];
        for (;;) {
          unsigned got = 0;
          const int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
          if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT) break;
          bytes.append(chunk, got);
        }
        blob->close(&st);
        blob.Ended();
        if (column.sub_type == 1)
          decode_text(bytes);
        else
          out = std::move(bytes);
        break;
      }
      default:  // refused at prepare
        out = std::monostate{};
        break;
    }
  }
  return true;
}

std::optional<std::string> TakeUntoldBoundFailure() { return Untold().Take(); }

}  // namespace db
