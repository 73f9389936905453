/* Several cameras on one line: one serial line (an RS-485 pair), one camera
 * per address, each driven from its own thread. The module keeps its state
 * (address, speed, what the camera was last told) once per loaded copy, so
 * each camera gets a private copy: the module's bytes copied into a memfd
 * and loaded from /proc/self/fd/N (a new inode, so the loader maps a new
 * copy, with no temporary file and no namespace limit). The copies know
 * nothing of each other and each writes its frames a byte at a time, so
 * the host holds one lock per line around every call into any copy: that
 * is what keeps frames whole. The line has one owner: this process.
 *
 * Usage: multi_camera_host MODULE PORT FIRST-LAST
 *   PORT is opened for writing: a serial device, a pseudo-terminal's slave,
 *   a FIFO or /dev/fd/N. Cameras FIRST to LAST (1 to 100) each pan, zoom
 *   and stop; every failed call is reported, and the exit status is 1 if
 *   any failed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "vazedada.h"

#define ROUNDS 25
#ifndef MFD_CLOEXEC
#define MFD_CLOEXEC 1U
#endif

struct line {
  int fd;
  pthread_mutex_t lock; /* held around every call into any camera's copy */
};

struct camera {
  struct line *line;
  int address;
  int copy; /* the memfd, open while its copy is loaded */
  void *module;
  int (*set_address)(int, int);
  int (*set_speed)(int);
  int (*set_move)(int);
  int (*set_control)(int);
  int calls;
  int failures;
};

/* The module's bytes in a memfd of their own (the system call itself:
 * some C libraries lack the wrapper). */
static int private_copy(const char *path) {
  char buffer[65536];
  ssize_t got;
  int in = open(path, O_RDONLY | O_CLOEXEC);
  int copy = (int)syscall(SYS_memfd_create, "vazedada", MFD_CLOEXEC);
  if (in < 0 || copy < 0) {
    perror(in < 0 ? path : "memfd_create");
    exit(1);
  }
  while ((got = read(in, buffer, sizeof buffer)) > 0) {
    if (write(copy, buffer, (size_t)got) != got) {
      perror("memfd");
      exit(1);
    }
  }
  if (got < 0) {
    perror(path);
    exit(1);
  }
  close(in);
  return copy;
}

static void look_up(struct camera *camera, const char *name, void *function, size_t size) {
  void *symbol = dlsym(camera->module, name);
  if (symbol == NULL) {
    fprintf(stderr, "camera %d: the module lacks %s\n", camera->address, name);
    exit(1);
  }
  memcpy(function, &symbol, size); /* POSIX: an object pointer to a function's */
}
#define LOOK_UP(camera, name, function) look_up(camera, name, &(function), sizeof(function))

static void load(struct camera *camera, const char *path) {
  char copy_path[64];
  /* Kept open: the loader knows a loaded copy by its path, and a closed
   * descriptor's number, reused, would name the previous copy again. */
  camera->copy = private_copy(path);
  snprintf(copy_path, sizeof copy_path, "/proc/self/fd/%d", camera->copy);
  camera->module = dlopen(copy_path, RTLD_NOW | RTLD_LOCAL);
  if (camera->module == NULL) {
    fprintf(stderr, "camera %d: %s\n", camera->address, dlerror());
    exit(1);
  }
  LOOK_UP(camera, "ptz_set_address", camera->set_address);
  LOOK_UP(camera, "ptz_set_speed", camera->set_speed);
  LOOK_UP(camera, "ptz_set_move", camera->set_move);
  LOOK_UP(camera, "ptz_set_control", camera->set_control);
}

/* One call into this camera's copy, under the line's lock. The module
 * returns -1 for a failure; some successes are 1 (a move right or up). */
#define CALL(camera, what, call)                                                               \
  do {                                                                                         \
    int result_;                                                                               \
    pthread_mutex_lock(&(camera)->line->lock);                                                 \
    result_ = (call);                                                                          \
    if (result_ < 0) {                                                                         \
      fprintf(stderr, "camera %d: %s failed: %s\n", (camera)->address, what, strerror(errno)); \
      ++(camera)->failures;                                                                    \
    }                                                                                          \
    pthread_mutex_unlock(&(camera)->line->lock);                                               \
    ++(camera)->calls;                                                                         \
  } while (0)

static void *drive(void *argument) {
  struct camera *camera = argument;
  int round;
  CALL(camera, "ptz_set_address", camera->set_address(camera->line->fd, camera->address));
  CALL(camera, "ptz_set_speed", camera->set_speed(10 * (camera->address % 10)));
  for (round = 0; round < ROUNDS; ++round) {
    CALL(camera, "move", camera->set_move(round % 2 == 0 ? PTZ_MOVE_LEFT : PTZ_MOVE_RIGHT));
    CALL(camera, "zoom tele", camera->set_control(PTZ_ZOOM_TELE));
    CALL(camera, "stop", camera->set_move(PTZ_STOP));
  }
  return NULL;
}

/* A terminal gets the module's settings (raw 8N1 at its speed). */
static int open_port(const char *path, struct camera *first) {
  int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ptz_module_config config;
  void (*get_config)(ptz_module_config *);
  struct termios settings;
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    fprintf(stderr, "%s: %s\n", path, fd < 0 ? strerror(errno) : "in use by another program");
    exit(1);
  }
  if (isatty(fd) && tcgetattr(fd, &settings) == 0) {
    LOOK_UP(first, "ptz_get_module_config", get_config);
    get_config(&config);
    ioctl(fd, TIOCEXCL); /* nobody else opens it while we own it */
    cfmakeraw(&settings);
    settings.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= (tcflag_t)config.termios_char_size | CLOCAL | CREAD;
    cfsetospeed(&settings, (speed_t)config.termios_speed);
    cfsetispeed(&settings, (speed_t)config.termios_speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
      perror(path);
      exit(1);
    }
  }
  return fd;
}

int main(int argc, char **argv) {
  struct line line;
  struct camera *cameras;
  pthread_t *threads;
  int first, last, count, i, calls = 0, failures = 0;
  char end;
  if (argc != 4 || sscanf(argv[3], "%d-%d%c", &first, &last, &end) != 2 || first < 1 ||
      last > 100 || first > last) {
    fprintf(stderr, "usage: multi_camera_host MODULE PORT FIRST-LAST (addresses 1 to 100)\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN); /* a reader that goes away fails the calls instead */
  count = last - first + 1;
  cameras = calloc((size_t)count, sizeof *cameras);
  threads = calloc((size_t)count, sizeof *threads);
  for (i = 0; i < count; ++i) {
    cameras[i].line = &line;
    cameras[i].address = first + i;
    load(&cameras[i], argv[1]);
  }
  line.fd = open_port(argv[2], &cameras[0]);
  pthread_mutex_init(&line.lock, NULL);
  for (i = 0; i < count; ++i) {
    if (pthread_create(&threads[i], NULL, drive, &cameras[i]) != 0) {
      fprintf(stderr, "camera %d: no thread\n", cameras[i].address);
      return 1;
    }
  }
  for (i = 0; i < count; ++i) {
    pthread_join(threads[i], NULL);
    calls += cameras[i].calls;
    failures += cameras[i].failures;
  }
  printf("%d cameras, %d calls, %d failed\n", count, calls, failures);
  close(line.fd); /* no call runs any more: nothing writes to the number */
  for (i = 0; i < count; ++i) {
    dlclose(cameras[i].module);
    close(cameras[i].copy);
  }
  free(cameras);
  free(threads);
  pthread_mutex_destroy(&line.lock);
  return failures == 0 ? 0 : 1;
}
