/* A host written in plain C: includes the header, links the library, and
 * drives a camera on a pipe. Keeps the C interface honest. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "vazedada.h"

/* A failed check is counted and reported without stopping the run, so later checks still execute
   and main turns the tally into the exit status. */
static int failures = 0;
static int checks = 0;

static void check(int ok, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

/* Call this only after the frames have been sent: the pipe's write end stays open here, so reading
   an empty pipe blocks. Expectations over 32 bytes, and short reads, count as a mismatch. */
static int received_is(int fd, const unsigned char* expected, size_t size) {
  unsigned char got[32];
  ssize_t n;
  if (size > sizeof got) {
    return 0;
  }
  n = read(fd, got, size);
  return n == (ssize_t)size && memcmp(got, expected, size) == 0;
}

int main(void) {
  static const unsigned char go_to_preset_5[] = {0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D};
  /* Left alone is 0x04; adding tele's 0x20 gives 0x24 in the second frame. Each last byte sums
     those after 0xFF: 0x01 + 0x00 + 0x04 + 0x24 + 0x24 = 0x4D. */
  static const unsigned char zoom_while_left[] = {0xFF, 0x01, 0x00, 0x04, 0x24, 0x24, 0x4D,
                                                  0xFF, 0x01, 0x00, 0x24, 0x24, 0x24, 0x6D};
  ptz_module_config config;
  ptz_module_info info;
  int ends[2];

  if (pipe(ends) != 0) {
    perror("pipe");
    return 1;
  }

  /* Has to run before the bind below, while no port is set. */
  check(ptz_set_move(PTZ_MOVE_LEFT) == -1, "unbound movement is refused");
  check(ptz_set_address(ends[1], 1) == 0, "bind address 1");
  check(ptz_set_speed(55) == 0, "speed 55");
  check(ptz_preset_move(5) == 5, "go to preset 5 returns 5");
  check(received_is(ends[0], go_to_preset_5, sizeof go_to_preset_5), "preset frame");
  check(ptz_set_move(PTZ_MOVE_LEFT) == 0, "move left");
  check(ptz_set_control(PTZ_ZOOM_TELE) == 0, "zoom tele");
  check(received_is(ends[0], zoom_while_left, sizeof zoom_while_left), "zoom carries the pan");
  check(ptz_menu(9) == 1, "unknown menu request");

  /* Filled with ones first, so a word the module left unwritten would read as -1. */
  memset(&config, 0xFF, sizeof config);
  ptz_get_module_config(&config);
  check(config.termios_speed == 11 && config.termios_char_size == 48, "config words 0 and 1");
  /* The array follows two named words, so index 18 - 3 = 15 is word 17 of the record. */
  check(config.words[PTZ_MODULE_CONFIG_WORDS - 3] == 1, "config word 17");
  memset(&info, 0, sizeof info);
  ptz_get_module_info(&info);
  check(strcmp(info.name, "P/T/Z Module") == 0, "module name");
  check(strcmp(info.vendor, "TALVO") == 0, "vendor");
  check(ptz_wiper(1) == -1 && ptz_set_pan_speed(3) == 0, "fixed answers");
  delay_usec(1);

  printf("c host: %d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
