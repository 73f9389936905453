/* A recorder's host in plain C on the kit: adopts a pseudo-terminal as its
 * line, drives two cameras there through their own module copies and reads
 * the frames from the terminal's other end; then the failures a host meets,
 * each with its code and text. Built against an installed tree.
 * Usage: kit_c_host_test MODULE */
#define _XOPEN_SOURCE 600

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vazedada_kit.h"

static int failures = 0;
static int checks = 0;

static void check(int ok, const char *what) {
  ++checks;
  if (!ok) {
    ++failures;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

static void check_text(const char *text, const char *part, const char *what) {
  check(strstr(text, part) != NULL, what);
  if (strstr(text, part) == NULL) {
    fprintf(stderr, "  text: \"%s\", wanted \"%s\" in it\n", text, part);
  }
}

/* Reads exactly `size` bytes from the terminal's far end, waiting up to
 * 5 s for them, and compares them with `expected`. */
static int received_is(int fd, const unsigned char *expected, size_t size, const char *what) {
  unsigned char got[64];
  size_t have = 0;
  size_t i;
  while (have < size && have < sizeof got) {
    struct pollfd ready;
    ssize_t n;
    ready.fd = fd;
    ready.events = POLLIN;
    ready.revents = 0;
    if (poll(&ready, 1, 5000) != 1) {
      break;
    }
    n = read(fd, got + have, sizeof got - have);
    if (n <= 0) {
      break;
    }
    have += (size_t)n;
  }
  if (have == size && memcmp(got, expected, size) == 0) {
    return 1;
  }
  fprintf(stderr, "  %s: got", what);
  for (i = 0; i < have; ++i) {
    fprintf(stderr, " %02X", got[i]);
  }
  fprintf(stderr, "\n");
  return 0;
}

static int nothing_waits(int fd) {
  struct pollfd ready;
  ready.fd = fd;
  ready.events = POLLIN;
  ready.revents = 0;
  return poll(&ready, 1, 50) == 0;
}

/* A copy of the module whose header names another machine (or, on ARM,
 * the other float ABI), in a scratch file. */
static int write_foreign_module(const char *module, const char *copy) {
  static unsigned char bytes[4 * 1024 * 1024];
  size_t size;
  FILE *in = fopen(module, "rb");
  FILE *out;
  if (in == NULL) {
    return 0;
  }
  size = fread(bytes, 1, sizeof bytes, in);
  fclose(in);
  if (size < 64) {
    return 0;
  }
  if (bytes[18] == 40 && bytes[19] == 0) {
    bytes[37] ^= 0x06; /* EM_ARM: hard-float 0x400 <-> soft-float 0x200 */
  } else {
    bytes[18] = 40; /* EM_ARM */
    bytes[19] = 0;
  }
  out = fopen(copy, "wb");
  if (out == NULL) {
    return 0;
  }
  if (fwrite(bytes, 1, size, out) != size) {
    fclose(out);
    return 0;
  }
  return fclose(out) == 0;
}

static void two_cameras_on_a_terminal(const char *module) {
  /* Camera 1 at full speed, camera 2 at the module's starting one: each
   * copy keeps its own. */
  static const unsigned char right_up_fast[] = {0xFF, 0x01, 0x00, 0x0A, 0x3F, 0x3F, 0x89};
  static const unsigned char preset_5[] = {0xFF, 0x02, 0x00, 0x07, 0x00, 0x05, 0x0E};
  static const unsigned char left[] = {0xFF, 0x02, 0x00, 0x04, 0x06, 0x06, 0x12};
  /* The kit stops the recorded movement, then sends pan to 90.00 degrees. */
  static const unsigned char stop_then_pan[] = {0xFF, 0x02, 0x00, 0x00, 0x06, 0x06, 0x0E,
                                                0xFF, 0x02, 0x00, 0x4B, 0x23, 0x28, 0x98};
  vazedada_kit_line *line = NULL;
  vazedada_kit_line *second = NULL;
  vazedada_kit_reply_counters counters;
  ptz_module_info info;
  char text[512];
  char tiny[8];
  unsigned word = 12345;
  int master;
  int slave;
  int again;
  size_t length;

  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    check(0, "a pseudo-terminal for the line");
    return;
  }
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  check(slave >= 0, "the terminal's line end opens");

  check(vazedada_kit_adopt(slave, "camera bus", module, 0, &line, text, sizeof text) ==
            VAZEDADA_KIT_OK,
        "adopting the terminal");
  if (line == NULL) {
    fprintf(stderr, "  %s\n", text);
    return;
  }
  check(vazedada_kit_fd(line) == slave, "the line writes to the adopted descriptor");
  vazedada_kit_module_info(line, &info);
  check(strcmp(info.name, "P/T/Z Module") == 0, "the module's record through the line");

  check(vazedada_kit_set_speed(line, 1, 100) == 0, "camera 1 speed");
  check(vazedada_kit_set_move(line, 1, PTZ_MOVE_RIGHT | PTZ_MOVE_UP) == 1,
        "camera 1 right and up returns the module's 1");
  check(received_is(master, right_up_fast, sizeof right_up_fast, "camera 1 right and up"),
        "camera 1 moves right and up at full speed");
  check(vazedada_kit_preset_move(line, 2, 5) == 5, "camera 2 preset returns it");
  check(received_is(master, preset_5, sizeof preset_5, "camera 2 preset"),
        "camera 2 goes to preset 5");
  check(vazedada_kit_set_move(line, 2, PTZ_MOVE_LEFT) == 0, "camera 2 left");
  check(received_is(master, left, sizeof left, "camera 2 left"),
        "camera 2 moves left at its own speed");
  check(vazedada_kit_set_position(line, 2, VAZEDADA_KIT_PAN, 9000) == VAZEDADA_KIT_OK,
        "camera 2 pan position");
  check(received_is(master, stop_then_pan, sizeof stop_then_pan, "camera 2 position"),
        "camera 2 stops, then gets its pan position");

  /* Refused by the module: nothing sent, a text naming the call. */
  check(vazedada_kit_preset_move(line, 1, 300) == VAZEDADA_KIT_REFUSED, "preset 300 refused");
  vazedada_kit_error(line, text, sizeof text);
  check_text(text, "camera 1: ptz_preset_move(300) failed with -1", "refusal's text");
  check(vazedada_kit_wiper(line, 2, 1) == VAZEDADA_KIT_REFUSED, "no wiper");
  check(vazedada_kit_menu(line, 2, 9) == 1, "an ignored menu request returns 1");
  check(vazedada_kit_set_move(line, 0, PTZ_MOVE_UP) == VAZEDADA_KIT_ARGUMENT, "address 0");
  vazedada_kit_error(line, text, sizeof text);
  check_text(text, "camera 0: no such address", "address 0's text");
  check(vazedada_kit_preset_move(line, 101, 1) == VAZEDADA_KIT_ARGUMENT, "address 101");
  check(vazedada_kit_set_position(line, 2, 7, 0) == VAZEDADA_KIT_ARGUMENT, "axis 7");
  check(vazedada_kit_set_position(line, 2, VAZEDADA_KIT_TILT, 70000) == VAZEDADA_KIT_ARGUMENT,
        "a position past 65535");
  check(vazedada_kit_set_move(NULL, 1, PTZ_MOVE_UP) == VAZEDADA_KIT_ARGUMENT, "no line");
  check(nothing_waits(master), "nothing was sent for the refused calls");

  /* The text cut to a small buffer, its whole length returned. */
  length = vazedada_kit_error(line, tiny, sizeof tiny);
  check(length > sizeof tiny && strlen(tiny) == sizeof tiny - 1 && strncmp(tiny, "camera ", 7) == 0,
        "a cut text and its whole length");
  check(vazedada_kit_preset_move(line, 1, 7) == 7, "a success");
  vazedada_kit_error(line, text, sizeof text);
  check(strstr(text, "camera 2") != NULL, "a success keeps the last failure's text");

  /* A dome that does not answer: no answer, then mute without asking. */
  check(vazedada_kit_set_reply_timing(line, 3, 20, 60000) == VAZEDADA_KIT_OK, "reply timing");
  check(vazedada_kit_query(line, 3, VAZEDADA_KIT_TILT, &word) == VAZEDADA_KIT_NO_ANSWER,
        "a silent dome");
  vazedada_kit_error(line, text, sizeof text);
  check_text(text, "no answer to the tilt query within 20 ms", "silence's text");
  check(word == 12345, "no word from a silent dome");
  check(vazedada_kit_query(line, 3, VAZEDADA_KIT_TILT, &word) == VAZEDADA_KIT_NO_ANSWER,
        "a mute dome");
  vazedada_kit_error(line, text, sizeof text);
  check_text(text, "mute", "mute's text");
  check(vazedada_kit_get_reply_counters(line, &counters) == VAZEDADA_KIT_OK &&
            counters.replies == 0 && counters.noise_bytes == 0,
        "counters of a quiet line");

  /* The line is this program's: a second owner is turned away. */
  again = open(ptsname(master), O_RDWR | O_NOCTTY);
  check(vazedada_kit_adopt(again, "same bus", module, 1, &second, text, sizeof text) ==
            VAZEDADA_KIT_BUSY,
        "a second owner of the line");
  check(second == NULL, "no line for the second owner");
  check(text[0] != '\0', "the second owner is told why");
  check(vazedada_kit_open(ptsname(master), module, 0, &second, text, sizeof text) ==
            VAZEDADA_KIT_BUSY,
        "opening a taken line");
  check_text(text, "in use", "the taken line's text");

  vazedada_kit_close(line);
  check(vazedada_kit_adopt(slave, "camera bus", module, 1, &line, text, sizeof text) ==
            VAZEDADA_KIT_OK,
        "the line is free again after closing");
  vazedada_kit_close(line);
  close(master);
}

static void failures_at_open(const char *module) {
  vazedada_kit_line *line = NULL;
  char text[512];
  char copy[] = "/tmp/kit-module-XXXXXX";
  int scratch;
  int ends[2];
  int fd;

  check(vazedada_kit_open("/nonexistent/ttyUSB9", module, 0, &line, text, sizeof text) ==
            VAZEDADA_KIT_PORT,
        "a missing port");
  check_text(text, "/nonexistent/ttyUSB9", "a missing port's text");
  check(line == NULL, "no line for a missing port");
  check(vazedada_kit_open("/dev/null", module, 1234, &line, text, sizeof text) ==
            VAZEDADA_KIT_ARGUMENT,
        "1234 baud");
  check(vazedada_kit_open("/dev/null", "/nonexistent/vazedada.so", 0, &line, text, sizeof text) ==
            VAZEDADA_KIT_MODULE,
        "a missing module");
  check_text(text, "cannot read module /nonexistent/vazedada.so", "a missing module's text");
  check(vazedada_kit_open(NULL, module, 0, &line, NULL, 0) == VAZEDADA_KIT_ARGUMENT,
        "no port, and no buffer for the text");

  scratch = mkstemp(copy);
  check(scratch >= 0 && write_foreign_module(module, copy), "a module of another machine");
  fd = open("/dev/null", O_WRONLY);
  check(vazedada_kit_adopt(fd, "null", copy, 1, &line, text, sizeof text) == VAZEDADA_KIT_MODULE,
        "a module of another machine is refused");
  check_text(text, " module; this host is ", "the other machine's text");
  check(strstr(text, "No such file") == NULL, "not the loader's misleading reason");
  check(fcntl(fd, F_GETFD) < 0 && errno == EBADF, "an owned descriptor is closed on failure");
  unlink(copy);
  close(scratch);

  /* A line whose far end is gone: the write's reason comes back. */
  if (pipe(ends) != 0) {
    check(0, "a pipe");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  close(ends[0]);
  check(vazedada_kit_adopt(ends[1], "dead pipe", module, 1, &line, text, sizeof text) ==
            VAZEDADA_KIT_OK,
        "adopting a pipe");
  errno = 0;
  check(vazedada_kit_set_move(line, 4, PTZ_MOVE_UP) == VAZEDADA_KIT_WRITE && errno == EPIPE,
        "a failed frame, with errno");
  vazedada_kit_error(line, text, sizeof text);
  check_text(text, "camera 4: ptz_set_move(1) failed with -1: Broken pipe", "the write's text");
  vazedada_kit_close(line);
}

/* A query whose frame cannot be written is a failed write; one whose
 * reply cannot be read is a failed read, whatever errno each carries. Both
 * lines are socket pairs: one shut for this end's writing (reading still
 * works), one its far end shut for writing (the read meets the end). */
static void query_failures(const char *module) {
  struct {
    const char *what;
    int shut_far_end;
    int code;
    const char *text;
  } cases[] = {
      {"a query that cannot be written", 0, VAZEDADA_KIT_WRITE, "camera 5: query failed: "},
      {"a reply that cannot be read", 1, VAZEDADA_KIT_READ, "camera 5: reading the line: "},
  };
  size_t at;
  signal(SIGPIPE, SIG_IGN);
  for (at = 0; at < sizeof cases / sizeof cases[0]; ++at) {
    vazedada_kit_line *line = NULL;
    char text[512];
    unsigned word = 12345;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      check(0, "a socket pair");
      return;
    }
    check(vazedada_kit_adopt(ends[0], "socket bus", module, 1, &line, text, sizeof text) ==
              VAZEDADA_KIT_OK,
          "adopting a socket");
    shutdown(cases[at].shut_far_end ? ends[1] : ends[0], SHUT_WR);
    check(vazedada_kit_query(line, 5, VAZEDADA_KIT_PAN, &word) == cases[at].code, cases[at].what);
    vazedada_kit_error(line, text, sizeof text);
    check_text(text, cases[at].text, cases[at].what);
    check(word == 12345, "no word from a failed query");
    vazedada_kit_close(line);
    close(ends[1]);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kit_c_host_test MODULE\n");
    return 2;
  }
  two_cameras_on_a_terminal(argv[1]);
  failures_at_open(argv[1]);
  query_failures(argv[1]);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
