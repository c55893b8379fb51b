// rep-relay: the test relay as a program of its own, for runs of the batch
// command in the benchmarks. Prints the port it listens on, relays until
// SIGINT or SIGTERM, then prints its counters.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "relay.h"

namespace {

int Usage() {
  std::cerr << "usage: rep-relay --target HOST:PORT [--delay-ms N] [--bandwidth BYTES_PER_S]\n"
               "                 [--fault stall|drop|trickle --fault-after N]\n"
               "Prints the listening port, relays until SIGINT/SIGTERM, then prints\n"
               "'turns N bytes_to_server N bytes_to_client N connections N'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host;
  int port = 0;
  test_relay::Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Every option takes a value, so a last argument without one ends in the usage text.
      if (i + 1 >= argc) return Usage();
      const std::string value = argv[++i];
      if (arg == "--target") {
        // Splits at the last colon; what follows must start with a number, or stoi throws.
        const auto colon = value.rfind(':');
        if (colon == std::string::npos) return Usage();
        host = value.substr(0, colon);
        port = std::stoi(value.substr(colon + 1));
      } else if (arg == "--delay-ms") {
        options.delay = std::chrono::milliseconds(std::stoll(value));
      } else if (arg == "--bandwidth") {
        options.bandwidth = std::stoull(value);
      } else if (arg == "--fault-after") {
        options.fault_after = std::stoull(value);
      } else if (arg == "--fault") {
        if (value == "stall") options.fault = test_relay::Fault::kStall;
        else if (value == "drop") options.fault = test_relay::Fault::kDrop;
        else if (value == "trickle") options.fault = test_relay::Fault::kTrickle;
        else return Usage();
      } else {
        return Usage();
      }
    }
  } catch (const std::exception&) {
    // The number conversions throw on text that is no number or is out of range, which counts as
    // wrong usage: exit code 2, against 1 for a relay that fails to start.
    return Usage();
  }
  if (host.empty()) return Usage();

  // Threads inherit the signal mask, so the relay's threads block both signals as well. They stay
  // pending for sigwait below instead of ending the process before the counters are printed.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts
  try {
    test_relay::Relay relay(host, port, options);
    // The flush of endl matters when output goes to a pipe: a script waiting for the port gets it
    // at once.
    std::cout << relay.Port() << std::endl;
    int signal = 0;
    sigwait(&set, &signal);
    // Read while the relay still runs; its connections close when the block ends.
    const auto c = relay.Count();
    std::cout << "turns " << c.turns << " bytes_to_server " << c.bytes_to_server << " bytes_to_client "
              << c.bytes_to_client << " connections " << c.connections << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "rep-relay: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
