/* A module that sends nothing and answers what the test tells it to, so a
 * host can be shown results the real module never gives (an odd success
 * value, a failed stop on the way out) and the calls it made can be read
 * back afterwards.
 *
 * SCRIPTED_MODULE_RESULTS holds space-separated answers: "ptz_set_move=-1"
 * for every call of that entry point, "ptz_set_move(1024)=-1" for one
 * argument (the first argument; the call's own value wins). Without an
 * answer each call gives what a working module gives.
 *
 * SCRIPTED_MODULE_LOG names a file each call is appended to as one line:
 * "camera 3: ptz_set_move(8) = 0" (camera 0 before the copy was bound). Each
 * copy a host loads keeps its own bound address.
 *
 * SCRIPTED_MODULE_TERMINATE_AT names a call, "delay_usec:3" for the third
 * delay_usec, that sends SIGTERM to the host once it is noted: a stop
 * signal at a known point of a long run, without waiting for it. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vazedada.h"

#define NO_ARGUMENT (-1000000)

static int bound_address;

/* The answer the test gave for `name` called with `argument`, or `usual`. */
static int answer(const char *name, int argument, int usual) {
  const char *results = getenv("SCRIPTED_MODULE_RESULTS");
  char with_argument[64];
  char without[64];
  const char *found = NULL;
  if (results == NULL) {
    return usual;
  }
  snprintf(with_argument, sizeof with_argument, "%s(%d)=", name, argument);
  snprintf(without, sizeof without, "%s=", name);
  for (const char *word = results; *word != '\0';) {
    const size_t length = strcspn(word, " ");
    if (argument != NO_ARGUMENT && strncmp(word, with_argument, strlen(with_argument)) == 0) {
      return atoi(word + strlen(with_argument));
    }
    if (found == NULL && strncmp(word, without, strlen(without)) == 0) {
      found = word + strlen(without);
    }
    word += length;
    word += strspn(word, " ");
  }
  return found != NULL ? atoi(found) : usual;
}

static void note(const char *name, int argument, int result) {
  const char *path = getenv("SCRIPTED_MODULE_LOG");
  char line[128];
  int length;
  int fd;
  if (path == NULL) {
    return;
  }
  if (argument == NO_ARGUMENT) {
    length = snprintf(line, sizeof line, "camera %d: %s() = %d\n", bound_address, name, result);
  } else {
    length = snprintf(line, sizeof line, "camera %d: %s(%d) = %d\n", bound_address, name, argument,
                      result);
  }
  fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, line, (size_t)length) != length) {
      /* The test sees the line missing. */
    }
    close(fd);
  }
}

/* SIGTERM on the call SCRIPTED_MODULE_TERMINATE_AT names, counted in this
 * copy of the module (a host's waits all go to one copy). */
static void terminate_if_asked(const char *name) {
  static int calls_so_far;
  const char *at = getenv("SCRIPTED_MODULE_TERMINATE_AT");
  const size_t length = strlen(name);
  if (at == NULL || strncmp(at, name, length) != 0 || at[length] != ':') {
    return;
  }
  if (++calls_so_far == atoi(at + length + 1)) {
    kill(getpid(), SIGTERM);
  }
}

static int call(const char *name, int argument, int usual) {
  const int result = answer(name, argument, usual);
  note(name, argument, result);
  return result;
}

int ptz_set_address(int fd, int address) {
  const int result = call("ptz_set_address", address, fd >= 0 ? 0 : -1);
  if (result == 0) {
    bound_address = address;
  }
  return result;
}
int ptz_set_speed(int speed) { return call("ptz_set_speed", speed, 0); }
int ptz_preset_move(int preset) { return call("ptz_preset_move", preset, preset); }
int ptz_preset_clear(int preset) { return call("ptz_preset_clear", preset, preset); }
int ptz_preset_input(int preset) { return call("ptz_preset_input", preset, preset); }
int ptz_aux(int aux, int on) {
  (void)on;
  return call("ptz_aux", aux, 0);
}
int ptz_tour_move(void) { return call("ptz_tour_move", NO_ARGUMENT, 0); }
int ptz_autoscan(void) { return call("ptz_autoscan", NO_ARGUMENT, 0); }
int ptz_menu(int request) {
  return call("ptz_menu", request, request >= 1 && request <= 3 ? 0 : 1);
}
int ptz_set_move(int request) {
  int usual = 0;
  if (request == PTZ_TOUR_STOP || request == (PTZ_MOVE_RIGHT | PTZ_MOVE_UP)) {
    usual = 1;
  }
  return call("ptz_set_move", request, usual);
}
int ptz_set_move_stop(void) { return call("ptz_set_move_stop", NO_ARGUMENT, 0); }
int ptz_set_control(int request) { return call("ptz_set_control", request, 0); }
int ptz_set_control_stop(void) { return call("ptz_set_control_stop", NO_ARGUMENT, 0); }

void ptz_get_module_config(ptz_module_config *config) {
  static const int32_t words[PTZ_MODULE_CONFIG_WORDS - 2] = {0, 4, 0, 1, 1, 0, 1, 0,
                                                             0, 0, 0, 0, 0, 1, 0, 1};
  if (config == NULL) {
    return;
  }
  config->termios_speed = 11;     /* B2400 */
  config->termios_char_size = 48; /* CS8 */
  memcpy(config->words, words, sizeof words);
}

void ptz_get_module_info(ptz_module_info *info) {
  if (info == NULL) {
    return;
  }
  strcpy(info->name, "scripted");
  strcpy(info->version, "0");
  strcpy(info->vendor, "tests");
}

int ptz_set_pan_speed(int speed) { return call("ptz_set_pan_speed", speed, 0); }
int ptz_set_tilt_speed(int speed) { return call("ptz_set_tilt_speed", speed, 0); }
int ptz_wiper(int on) { return call("ptz_wiper", on, -1); }
int ptz_pump(int on) { return call("ptz_pump", on, -1); }
int ptz_fan(int on) { return call("ptz_fan", on, -1); }
int ptz_heater(int on) { return call("ptz_heater", on, -1); }
int ptz_power(int on) { return call("ptz_power", on, -1); }
int ptz_light(int on) { return call("ptz_light", on, -1); }
int ptz_alarm(int on) { return call("ptz_alarm", on, -1); }
int ptz_set_bypass(int on) { return call("ptz_set_bypass", on, -1); }

/* Logged, not slept: a test's waits cost nothing. */
void delay_usec(int usec) {
  note("delay_usec", usec, 0);
  terminate_if_asked("delay_usec");
}
