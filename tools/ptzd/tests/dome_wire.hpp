// ptzd with simulated domes that answer: ptzcam at the far end of a wire
// the test sits in the middle of, seeing every frame each way, and able to
// echo ptzd's own bytes back (a two-wire adapter) or put noise and other
// domes' replies between the answers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <map>

#include "pelco/position.hpp"
#include "ptzd/tests/harness.hpp"

namespace ptzd_test {

struct SetPosition {
  int address = 0;
  pelco::Axis axis = pelco::Axis::pan;
  std::uint16_t word = 0;
};

// Two pseudo-terminals, ptzd on one and the domes on the other, and a
// thread that carries the bytes between them.
class DomeWire {
 public:
  struct Faults {
    bool echo = false;     // ptzd hears everything it sends
    bool garbage = false;  // noise, a cut frame and another dome's reply before each reply
  };

  explicit DomeWire(Faults faults) : faults_(faults) {
    relay_ = std::thread([this] { relay(); });
  }
  DomeWire(const DomeWire&) = delete;
  DomeWire& operator=(const DomeWire&) = delete;
  ~DomeWire() {
    ending_ = true;
    relay_.join();
  }
  [[nodiscard]] const std::string& ptzd_path() const { return ptzd_side_.path; }
  [[nodiscard]] const std::string& dome_path() const { return dome_side_.path; }

  [[nodiscard]] int queries(int address) {
    const std::lock_guard hold(lock_);
    return queries_[address];
  }
  [[nodiscard]] std::vector<SetPosition> set_positions() {
    const std::lock_guard hold(lock_);
    return set_positions_;
  }
  // The set-position frames once there are `count` (ptzd has written them
  // when it answers; the relay may not have read them yet), or those there
  // are after a generous wait.
  [[nodiscard]] std::vector<SetPosition> set_positions(std::size_t count);

 private:
  void relay() {
    pelco::Framer toward_domes([this](const pelco::FramerEvent& event) {
      if (event.kind != pelco::FramerEvent::FRAME) {
        return;
      }
      const auto frame = event.frame();
      if (frame[2] != 0) {
        return;
      }
      const std::lock_guard hold(lock_);
      if (pelco::query_axis(frame[3])) {
        queries_[frame[1]] += 1;
      } else if (const auto axis = pelco::set_axis(frame[3])) {
        set_positions_.push_back({frame[1], *axis, pelco::data_word(frame)});
      }
    });
    pelco::Framer toward_ptzd([this](const pelco::FramerEvent& event) {
      if (event.kind != pelco::FramerEvent::FRAME) {
        return;
      }
      if (faults_.garbage) {
        const auto other = pelco::position_frame(42, pelco::EXT_REPLY_PAN, 1234);
        std::vector<std::uint8_t> noise{0x00, 0x13, 0x37, 0xFF, 0x01, 0x00};
        noise.insert(noise.end(), other.begin(), other.end());
        write_all(ptzd_side_.master, noise);
      }
      const auto frame = event.frame();
      write_all(ptzd_side_.master, {frame.begin(), frame.end()});
    });
    while (!ending_) {
      pollfd ready[2] = {{ptzd_side_.master, POLLIN, 0}, {dome_side_.master, POLLIN, 0}};
      if (::poll(ready, 2, 20) <= 0) {
        continue;
      }
      std::uint8_t bytes[256];
      if ((ready[0].revents & POLLIN) != 0) {
        const ssize_t got = ::read(ptzd_side_.master, bytes, sizeof bytes);
        if (got > 0) {
          const std::vector<std::uint8_t> sent(bytes, bytes + got);
          toward_domes.feed(sent);
          write_all(dome_side_.master, sent);
          if (faults_.echo) {
            write_all(ptzd_side_.master, sent);
          }
        }
      }
      if ((ready[1].revents & POLLIN) != 0) {
        const ssize_t got = ::read(dome_side_.master, bytes, sizeof bytes);
        if (got > 0) {
          toward_ptzd.feed({bytes, static_cast<std::size_t>(got)});
        }
      }
    }
  }
  static void write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) {
        return;  // the other side is gone: the test is ending
      }
      done += static_cast<std::size_t>(wrote);
    }
  }

  Faults faults_;
  line::Pty ptzd_side_ = line::open_pty();
  line::Pty dome_side_ = line::open_pty();
  std::mutex lock_;
  std::map<int, int> queries_;
  std::vector<SetPosition> set_positions_;
  std::atomic<bool> ending_{false};
  std::thread relay_;
};

// ptzcam as the domes: camera 1 answers and starts at pan 123.45, 10
// degrees below level; camera 2 is mute. Its summary at the end is of no
// interest here; its errors are.
inline std::vector<std::string> answering_domes(const std::string& device) {
  return {PTZCAM_PATH, "--device", device,          "--answer", "--mute",
          "2",         "--start",  "1=123.45:10:0", "--quiet"};
}

inline std::vector<SetPosition> DomeWire::set_positions(std::size_t count) {
  eventually([&] { return set_positions().size() >= count; }, 10s);
  return set_positions();
}

// ptzd on the wire: camera 1 answers, camera 2 is mute.
class DomeSite {
 public:
  static constexpr std::chrono::milliseconds POLL{200};

  explicit DomeSite(DomeWire::Faults faults)
      : wire_(faults), domes_(answering_domes(wire_.dome_path()), "/dev/null") {
    dir_.write("users", std::string(USER) + ":" + PASSWORD + "\n");
    ptzd_ = std::make_unique<Ptzd>(std::vector<std::string>{
        "--port", wire_.ptzd_path(), "--cameras", "1,2", "--listen", "127.0.0.1:0", "--users",
        dir_.file("users"), "--no-discovery", "--module", MODULE_PATH, "--position-poll",
        std::to_string(POLL.count())});
  }
  [[nodiscard]] DomeWire& wire() { return wire_; }
  [[nodiscard]] Ptzd& ptzd() { return *ptzd_; }
  [[nodiscard]] httplib::Client client() {
    httplib::Client made("127.0.0.1", ptzd_->port());
    made.set_digest_auth(USER, PASSWORD);
    return made;
  }

 private:
  TempDir dir_;
  DomeWire wire_;
  FarEnd domes_;
  std::unique_ptr<Ptzd> ptzd_;
};

}  // namespace ptzd_test
