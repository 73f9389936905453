/* A small host: loads the camera module the way a recorder does, opens a
 * serial line (here a pseudo-terminal standing in for the camera's RS-485
 * adapter), configures it from the module's configuration record, and sends
 * a few commands, printing each frame the camera receives.
 *
 * Usage: host_example [PATH/TO/vazedada.so]
 */
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "vazedada.h"

typedef int (*bind_fn)(int fd, int address);
typedef int (*int_fn)(int);
typedef int (*void_fn)(void);
typedef void (*config_fn)(ptz_module_config *config);
typedef void (*info_fn)(ptz_module_info *info);

/* dlsym returns an object pointer; POSIX guarantees it converts to the
 * function's pointer, which ISO C spells as a copy. */
#define LOOK_UP(module, name, function) look_up(module, name, &(function), sizeof(function))
static void look_up(void *module, const char *name, void *function, size_t size) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "module lacks %s\n", name);
    exit(1);
  }
  memcpy(function, &symbol, size);
}

/* Raw 8N1 at the speed and character size the module asks for. */
static int configure_line(int fd, const ptz_module_config *config) {
  struct termios line;
  if (tcgetattr(fd, &line) != 0) {
    return -1;
  }
  cfmakeraw(&line);
  line.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
  line.c_cflag |= (tcflag_t)config->termios_char_size | CLOCAL | CREAD;
  cfsetospeed(&line, (speed_t)config->termios_speed);
  cfsetispeed(&line, (speed_t)config->termios_speed);
  return tcsetattr(fd, TCSANOW, &line);
}

/* What the camera end received, one frame a line. */
static void show_frames(int camera, const char *what, int result) {
  unsigned char bytes[64];
  ssize_t count;
  ssize_t at;
  usleep(50000); /* let the pseudo-terminal pass the bytes on */
  count = read(camera, bytes, sizeof bytes);
  printf("%-28s -> %3d ", what, result);
  for (at = 0; at < count; ++at) {
    printf("%s%02X", at % 7 == 0 && at > 0 ? " | " : " ", bytes[at]);
  }
  printf("\n");
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "./vazedada.so";
  ptz_module_config config;
  ptz_module_info info;
  void *module;
  info_fn get_info;
  config_fn get_config;
  int camera;
  int port;

  module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  LOOK_UP(module, "ptz_get_module_info", get_info);
  LOOK_UP(module, "ptz_get_module_config", get_config);
  get_info(&info);
  get_config(&config);
  printf("loaded %s %s (%s) from %s\n", info.name, info.version, info.vendor, path);

  /* The camera's end of the line, and the port the host hands the module. */
  camera = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (camera < 0 || grantpt(camera) != 0 || unlockpt(camera) != 0) {
    perror("posix_openpt");
    return 1;
  }
  port = open(ptsname(camera), O_RDWR | O_NOCTTY);
  if (port < 0 || configure_line(port, &config) != 0) {
    perror(ptsname(camera));
    return 1;
  }
  printf("serial line %s: termios speed %d, character size %d\n", ptsname(camera),
         (int)config.termios_speed, (int)config.termios_char_size);

  {
    bind_fn set_address;
    int_fn set_speed, set_move, set_control, preset_input, preset_move;
    void_fn move_stop, zoom_stop, tour;
    LOOK_UP(module, "ptz_set_address", set_address);
    LOOK_UP(module, "ptz_set_speed", set_speed);
    LOOK_UP(module, "ptz_set_move", set_move);
    LOOK_UP(module, "ptz_set_control", set_control);
    LOOK_UP(module, "ptz_preset_input", preset_input);
    LOOK_UP(module, "ptz_preset_move", preset_move);
    LOOK_UP(module, "ptz_set_move_stop", move_stop);
    LOOK_UP(module, "ptz_set_control_stop", zoom_stop);
    LOOK_UP(module, "ptz_tour_move", tour);

    show_frames(camera, "move left (not bound yet)", set_move(PTZ_MOVE_LEFT));
    show_frames(camera, "bind camera 1", set_address(port, 1));
    show_frames(camera, "speed 55", set_speed(55));
    show_frames(camera, "move left", set_move(PTZ_MOVE_LEFT));
    show_frames(camera, "zoom tele while panning", set_control(PTZ_ZOOM_TELE));
    show_frames(camera, "zoom stop", zoom_stop());
    show_frames(camera, "move stop", move_stop());
    show_frames(camera, "store preset 5", preset_input(5));
    show_frames(camera, "go to preset 5", preset_move(5));
    show_frames(camera, "go to preset 300 (refused)", preset_move(300));
    show_frames(camera, "start the tour", tour());
    show_frames(camera, "stop all (tour resumes)", set_move(PTZ_STOP));
    show_frames(camera, "end the tour", set_move(PTZ_TOUR_STOP));
  }

  close(port);
  close(camera);
  dlclose(module);
  return 0;
}
