// ptzd: one service per camera line. It owns the line through the host kit
// and lets ONVIF clients, the JSON API and the keypad page drive every
// camera on it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/cli.hpp"
#include "host/module_path.hpp"
#include "ptzd/add_user.hpp"
#include "ptzd/config_error.hpp"
#include "ptzd/crypto.hpp"
#include "ptzd/discovery.hpp"
#include "ptzd/http_handlers.hpp"
#include "ptzd/http_server.hpp"
#include "ptzd/listen_socket.hpp"
#include "ptzd/log.hpp"
#include "ptzd/options.hpp"
#include "ptzd/ptz_events.hpp"
#include "ptzd/systemd_notify.hpp"
#include "ptzd/tls_credentials.hpp"
#include "ptzd/users.hpp"

#ifndef VAZEDADA_VERSION
#define VAZEDADA_VERSION "0"
#endif

namespace {

std::string serial_of(const std::string& line) {
  // Stable for a line, so a client that met this device knows it again.
  return ptzd::hex(ptzd::sha1("ptzd:" + line)).substr(0, 16);
}

// Every connection is a descriptor: room for the connection limit, the
// ones being turned away, the line and the state files.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A users file ptzd cannot use is the installer's to mend, not a restart's.
ptzd::Users load_users(const std::string& path) {
  try {
    return ptzd::Users::load(path);
  } catch (const ptzd::UsersError& error) {
    throw ptzd::ConfigError(error.what());
  }
}

// The way out has this long (systemd's stop time-out is longer): past it,
// whatever still hangs, ptzd ends.
constexpr auto STOP_LIMIT = std::chrono::milliseconds(4500);
constexpr auto STOP_LINE_WITHIN = std::chrono::seconds(3);

}  // namespace

int main(int argc, char** argv) {
  const auto options = ptzd::parse_options(argc, argv);
  if (!options.add_user.empty()) {
    // Before the signals are blocked: Ctrl-C must end the password prompt.
    return ptzd::add_user_command(options.users, options.add_user);
  }

  // SIGTERM and SIGINT are taken by one thread with sigwait; every other
  // thread (the server's, the desk's) is started with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  raise_descriptor_limit();
  const ptzd::SystemdNotifier systemd;

  try {
    auto tls = ptzd::load_tls_credentials(options.tls_certificate, options.tls_key);
    if (tls) {
      ptzd::log_line("HTTPS with " + tls->summary);
    }
    ptzd::Authenticator auth(load_users(options.users));
    ptzd::StateStore store(options.state_dir, ptzd::log_warning);
    // Before the desk, so they outlive its threads.
    ptzd::EventHub events;
    ptzd::PtzEvents ptz_events(events, options.port, options.cameras);
    const std::string module =
        options.module.empty() ? vazedada::host::default_module_path() : options.module;
    ptzd::LineSetup setup{options.cameras, options.rs485, options.rs485_delays, options.domes};
    ptzd::PositionSettings positions{options.position_poll, options.lenses};
    const ptzd::CameraDesk::Opener open_line = [&] {
      return ptzd::open_kit_line(options.port, module, setup);
    };
    auto first = open_line();
    if (!first) {
      ptzd::log_line(first.error().message);
      return cli::EXIT_FAILED;
    }
    ptzd::CameraDesk desk(std::move(first), open_line, options.port, options.cameras, store,
                          options.move_timeout, std::chrono::seconds(60), positions);
    desk.set_dome_presets(options.dome_presets);

    ptzd::DeviceIdentity identity;
    identity.name = options.name;
    identity.version = VAZEDADA_VERSION;
    identity.serial = serial_of(options.port);
    identity.listen_host = options.listen_host;
    identity.streams = options.streams;
    identity.stream_logins = options.stream_logins;
    identity.snapshots = options.snapshots;

    desk.observe(&ptz_events);
    ptzd::HttpHandlers handlers(desk, auth, identity, &events);
    ptzd::HttpServer server(
        [&handlers](const ptzd::HttpRequest& request) { return handlers.answer(request); },
        ptzd::HttpLimits{}, std::move(tls));
    server.listen(options.listen_host, options.listen_port);
    identity.listen_port = server.port();
    identity.scheme = server.scheme();

    std::unique_ptr<ptzd::Discovery> discovery;
    if (options.discovery) {
      discovery = std::make_unique<ptzd::Discovery>(identity);
    }

    ptzd::log_line("serving cameras on " + options.port + " at " + std::string(server.scheme()) +
                   "://" + options.listen_host + ":" + std::to_string(server.port()) +
                   "/ (ONVIF at " + ptzd::DEVICE_PATH + ")" +
                   (discovery ? ", answering WS-Discovery" : ""));
    systemd.send("READY=1");

    std::mutex stop_lock;
    std::condition_variable stopped_changed;
    bool stopped = false;
    std::thread waiter([&] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      ptzd::log_line(std::string("stopping on ") +
                     (signal_number == SIGTERM ? "SIGTERM" : "SIGINT"));
      systemd.send("STOPPING=1");
      server.stop();
      std::unique_lock hold(stop_lock);
      if (!stopped_changed.wait_for(hold, STOP_LIMIT, [&] { return stopped; })) {
        ptzd::log_line("still stopping after " + std::to_string(STOP_LIMIT.count()) +
                       " ms: ending anyway");
        std::_Exit(cli::EXIT_FAILED);
      }
    });
    server.run([&systemd] { systemd.send("WATCHDOG=1"); }, systemd.watchdog_interval());
    // The server may also end on its own (a listening socket error): wake
    // the waiter so the way out is the same.
    ::kill(::getpid(), SIGTERM);
    discovery.reset();
    desk.stop_all(std::chrono::steady_clock::now() + STOP_LINE_WITHIN);
    ptzd::log_line("stopped");
    {
      const std::lock_guard hold(stop_lock);
      stopped = true;
      stopped_changed.notify_all();
    }
    waiter.join();
    return cli::EXIT_OK;
  } catch (const ptzd::ConfigError& error) {
    ptzd::log_line(error.what());
    return cli::EXIT_USAGE;
  } catch (const std::exception& error) {
    ptzd::log_line(error.what());
    return cli::EXIT_FAILED;
  }
}
