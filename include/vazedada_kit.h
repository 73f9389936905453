/*
 * vazedada_kit.h - several cameras on one serial line, from C
 *
 * The kit (libvazedada-kit.so.1) owns a line: it takes the serial port for
 * this program alone, sets it up as the module asks, and drives each camera
 * on the line, by its address, through a private copy of the module
 * (vazedada.so) loaded for that camera alone, so every camera keeps its own
 * speed, movement, zoom and tour. It also asks domes that answer where
 * they are and sends them to a position. The module's own functions are in
 * vazedada.h; this header includes it for the request codes and records.
 *
 *   vazedada_kit_line *line;
 *   char why[256];
 *   if (vazedada_kit_open("/dev/ttyUSB0", "vazedada.so", 0, &line, why,
 *                         sizeof why) != VAZEDADA_KIT_OK) {
 *     fprintf(stderr, "recorder: %s\n", why);
 *     return 1;
 *   }
 *   vazedada_kit_set_move(line, 1, PTZ_MOVE_LEFT);
 *   if (vazedada_kit_preset_move(line, 2, 5) < 0) {
 *     vazedada_kit_error(line, why, sizeof why);
 *     fprintf(stderr, "recorder: %s\n", why);
 *   }
 *   vazedada_kit_close(line);
 *
 * Conventions
 *   - Every function has C linkage and the prefix vazedada_kit_. Link with
 *     pkg-config's vazedada-kit or CMake's vazedada::kit.
 *   - Results are ints. A camera call returns what the module's function
 *     returned when it is 0 or more (the preset number for a preset, 1 for
 *     a move right and up, 1 for a menu request the module ignores); a
 *     failure is one of the negative VAZEDADA_KIT_* codes below (the
 *     module's own -1 comes back as VAZEDADA_KIT_REFUSED or
 *     VAZEDADA_KIT_WRITE). Every other function returns VAZEDADA_KIT_OK (0)
 *     or a negative code.
 *   - Texts: every failure also leaves a sentence saying what failed and
 *     why ("camera 2: ptz_set_move(8) failed with -1: Input/output error").
 *     vazedada_kit_open() and vazedada_kit_adopt() write theirs into the
 *     caller's buffer (there is no line yet); every later failure on a line
 *     is kept in the line until the next failure on it, and
 *     vazedada_kit_error() copies it into the caller's buffer. A call that
 *     succeeds leaves the kept text as it was. Nothing the kit returns is
 *     the caller's to free, and nothing the caller passes is kept after the
 *     call returns.
 *   - Addresses are 1 to 100. A camera's module copy is loaded and bound on
 *     its first call (or by vazedada_kit_camera()) and stays until the line
 *     is closed.
 *   - The kit prints nothing of its own; the module copies print their
 *     "write: <reason>" lines on standard error, as vazedada.h says.
 *
 * Before a module is loaded, its ELF header is read: a file for another
 * word size, machine or ARM float ABI is refused with VAZEDADA_KIT_MODULE
 * and a text that says what it is and what this host is ("vazedada.so is a
 * 32-bit ARM soft-float module; this host is 32-bit ARM hard-float"), where
 * dlopen(3) would say "No such file or directory".
 *
 * Thread safety
 *   A line may be used from any number of threads. Every camera call and
 *   every query or set-position holds the line's lock, so frames of two
 *   cameras never interleave on the wire; a call blocked on a stalled line
 *   holds it, and the other cameras' calls on that line wait. Lines are
 *   independent of each other. The kept error text is the line's, not the
 *   thread's: with several threads on one line it is the latest failure of
 *   any of them (the code each call returns is always its own).
 *   vazedada_kit_close() must not run while any other call on that line
 *   does, and the line is not used after it. No function is
 *   async-signal-safe.
 */
#ifndef VAZEDADA_KIT_H
#define VAZEDADA_KIT_H

#include <stddef.h>
#include <stdint.h>

#include "vazedada.h"

#if defined(VAZEDADA_BUILDING_KIT)
#define VAZEDADA_KIT_EXPORT __attribute__((visibility("default")))
#else
#define VAZEDADA_KIT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Result codes
 * ------------------------------------------------------------------------ */

enum vazedada_kit_result {
  VAZEDADA_KIT_OK = 0,
  /* A NULL pointer where a value is needed, an address outside 1 to 100,
   * a speed the port does not take, an unknown axis. Nothing was done. */
  VAZEDADA_KIT_ARGUMENT = -1,
  /* The module file cannot be read, is for another machine or float ABI,
   * lacks entry points, or a copy of it cannot be loaded. */
  VAZEDADA_KIT_MODULE = -2,
  /* The port cannot be opened or set up, or the descriptor is not open. */
  VAZEDADA_KIT_PORT = -3,
  /* Another program holds the line (its lock, or the terminal opened for
   * exclusive use); the text names the holder when it can be found. */
  VAZEDADA_KIT_BUSY = -4,
  /* The module refused the request (an argument outside its range, a stop
   * with nothing recorded to stop) or does not offer it; nothing was
   * sent. */
  VAZEDADA_KIT_REFUSED = -5,
  /* Writing a frame failed; the text has the system's reason. */
  VAZEDADA_KIT_WRITE = -6,
  /* The dome did not answer a query in time, or is marked mute from an
   * earlier query and not asked again yet. */
  VAZEDADA_KIT_NO_ANSWER = -7,
  /* Reading the line for a reply failed, or the line ended. */
  VAZEDADA_KIT_READ = -8,
  /* Memory ran out, or the kit failed in a way it did not foresee; the
   * text says what it was doing. */
  VAZEDADA_KIT_INTERNAL = -9
};

/* "the module refused the request" for VAZEDADA_KIT_REFUSED, "" for 0 or
 * more, "unknown result" for a code not listed. Never NULL; a static
 * string. */
VAZEDADA_KIT_EXPORT const char *vazedada_kit_result_name(int result);

/* ------------------------------------------------------------------------
 * Lines
 * ------------------------------------------------------------------------ */

/* A line and its cameras; opaque. */
typedef struct vazedada_kit_line vazedada_kit_line;

/* Opens the serial device `port` and takes it for this program alone
 * (flock(2) and TIOCEXCL), set up raw from the module's configuration
 * record: 8 data bits, no parity, one stop bit, at `baud` (300, 600,
 * 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 or 230400) or at the
 * module's 2400 when `baud` is 0. The port's previous settings are put back when the line is
 * closed.
 *   module  the module file; a bare name ("vazedada.so") is looked up as
 *           dlopen(3) looks it up.
 *   line    receives the line; NULL after a failure.
 *   error, error_size  a buffer for the text of a failure (cut to fit,
 *           always zero-terminated when error_size is 1 or more); may be
 *           NULL with error_size 0.
 * Returns VAZEDADA_KIT_OK; VAZEDADA_KIT_ARGUMENT, _MODULE, _PORT, _BUSY or
 * _INTERNAL. */
VAZEDADA_KIT_EXPORT int vazedada_kit_open(const char *port, const char *module, int baud,
                                          vazedada_kit_line **line, char *error, size_t error_size);

/* Adopts a descriptor that is already open: a pseudo-terminal, pipe,
 * socket or a serial port the host opened. It is locked with flock(2) as
 * vazedada_kit_open() does (VAZEDADA_KIT_BUSY when another owner holds
 * it), but for a pseudo-terminal's master, which no other program can
 * open; a terminal is also made exclusive and set up from the record, and
 * its settings put back on close.
 *   name    what texts call the line ("camera bus 1").
 *   owns    not 0: the line closes fd when it is closed, or at once when
 *           adopting fails; 0: the caller closes it, after the line.
 * The rest as for vazedada_kit_open(). */
VAZEDADA_KIT_EXPORT int vazedada_kit_adopt(int fd, const char *name, const char *module, int owns,
                                           vazedada_kit_line **line, char *error,
                                           size_t error_size);

/* Unloads every camera's copy, puts the port's settings back, gives up the
 * lock and closes the port when the line owns it. Sends nothing: stopping
 * the cameras first is the host's choice. Does nothing for NULL. */
VAZEDADA_KIT_EXPORT void vazedada_kit_close(vazedada_kit_line *line);

/* Copies the text of the line's latest failure into buffer (cut to fit,
 * zero-terminated when size is 1 or more; "" when nothing has failed yet).
 * Returns the text's whole length, as snprintf(3) does, so a larger buffer
 * can be offered; 0 for a NULL line. */
VAZEDADA_KIT_EXPORT size_t vazedada_kit_error(const vazedada_kit_line *line, char *buffer,
                                              size_t size);

/* The descriptor the cameras write to. Do not close or reconfigure it. */
VAZEDADA_KIT_EXPORT int vazedada_kit_fd(const vazedada_kit_line *line);

/* The module's records, as the line was set up from them. Nothing is done
 * for a NULL argument. */
VAZEDADA_KIT_EXPORT void vazedada_kit_module_config(const vazedada_kit_line *line,
                                                    ptz_module_config *config);
VAZEDADA_KIT_EXPORT void vazedada_kit_module_info(const vazedada_kit_line *line,
                                                  ptz_module_info *info);

/* ------------------------------------------------------------------------
 * Cameras: the module's requests, each for the camera at `address`
 *
 * Each function calls the module function of the same name (ptz_ in place
 * of vazedada_kit_) in that camera's copy under the line's lock; the
 * arguments and what the module does with them are as vazedada.h says.
 * Returns the module's result when it is 0 or more; VAZEDADA_KIT_REFUSED
 * when the module returned -1 and gave no reason, VAZEDADA_KIT_WRITE when a
 * frame failed (errno then holds the module's reason, as after the module's
 * call); VAZEDADA_KIT_ARGUMENT for a NULL line or an address outside 1 to
 * 100; VAZEDADA_KIT_MODULE when the camera's copy cannot be loaded.
 * ------------------------------------------------------------------------ */

/* Loads and binds the camera at `address` without sending anything, so a
 * host can learn at start that every copy loads. Later calls at that
 * address use it. Returns VAZEDADA_KIT_OK or a code as above. */
VAZEDADA_KIT_EXPORT int vazedada_kit_camera(vazedada_kit_line *line, int address);

VAZEDADA_KIT_EXPORT int vazedada_kit_set_speed(vazedada_kit_line *line, int address, int speed);
VAZEDADA_KIT_EXPORT int vazedada_kit_preset_move(vazedada_kit_line *line, int address, int preset);
VAZEDADA_KIT_EXPORT int vazedada_kit_preset_clear(vazedada_kit_line *line, int address, int preset);
VAZEDADA_KIT_EXPORT int vazedada_kit_preset_input(vazedada_kit_line *line, int address, int preset);
VAZEDADA_KIT_EXPORT int vazedada_kit_aux(vazedada_kit_line *line, int address, int aux, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_tour_move(vazedada_kit_line *line, int address);
VAZEDADA_KIT_EXPORT int vazedada_kit_autoscan(vazedada_kit_line *line, int address);
VAZEDADA_KIT_EXPORT int vazedada_kit_menu(vazedada_kit_line *line, int address, int request);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_move(vazedada_kit_line *line, int address, int request);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_move_stop(vazedada_kit_line *line, int address);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_control(vazedada_kit_line *line, int address, int request);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_control_stop(vazedada_kit_line *line, int address);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_pan_speed(vazedada_kit_line *line, int address, int speed);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_tilt_speed(vazedada_kit_line *line, int address,
                                                    int speed);
/* The module offers none of these: each returns VAZEDADA_KIT_REFUSED. */
VAZEDADA_KIT_EXPORT int vazedada_kit_wiper(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_pump(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_fan(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_heater(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_power(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_light(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_alarm(vazedada_kit_line *line, int address, int on);
VAZEDADA_KIT_EXPORT int vazedada_kit_set_bypass(vazedada_kit_line *line, int address, int on);

/* ------------------------------------------------------------------------
 * Domes that answer: positions
 *
 * The frames are the kit's, not the module's. Positions are the dome's
 * data words (pan and tilt in hundredths of a degree on most domes, zoom
 * as the dome counts it).
 * ------------------------------------------------------------------------ */

enum vazedada_kit_axis { VAZEDADA_KIT_PAN = 0, VAZEDADA_KIT_TILT = 1, VAZEDADA_KIT_ZOOM = 2 };

/* Asks the dome at `address` where it is on `axis` and waits for its reply
 * (100 ms unless set below), holding the line's lock throughout. A dome
 * that does not answer is marked mute and not asked again for 10 s; until
 * then the query fails at once with VAZEDADA_KIT_NO_ANSWER.
 * Returns VAZEDADA_KIT_OK with *word set; VAZEDADA_KIT_ARGUMENT,
 * _NO_ANSWER, _WRITE or _READ, *word unchanged. */
VAZEDADA_KIT_EXPORT int vazedada_kit_query(vazedada_kit_line *line, int address, int axis,
                                           unsigned *word);

/* Sends the dome at `address` to `word` (0 to 65535) on `axis`. A movement
 * (for zoom: the zoom) the camera's module copy has recorded is stopped
 * first, or its next frame would start it again.
 * Returns VAZEDADA_KIT_OK; VAZEDADA_KIT_ARGUMENT or _WRITE. */
VAZEDADA_KIT_EXPORT int vazedada_kit_set_position(vazedada_kit_line *line, int address, int axis,
                                                  unsigned word);

/* How long a query of the dome at `address` waits for its reply, and how
 * long a dome that did not answer is left alone, in milliseconds (each
 * 1 or more).
 * Returns VAZEDADA_KIT_OK or VAZEDADA_KIT_ARGUMENT. */
VAZEDADA_KIT_EXPORT int vazedada_kit_set_reply_timing(vazedada_kit_line *line, int address,
                                                      int reply_wait_ms, int mute_retry_ms);

/* What the line has heard besides the replies it asked for. */
typedef struct vazedada_kit_reply_counters {
  uint32_t replies;       /* handed to the query that asked */
  uint32_t echoes;        /* frames the kit wrote, heard back (two-wire) */
  uint32_t commands;      /* other command frames (the module's, echoed) */
  uint32_t other_address; /* replies from a dome that was not asked */
  uint32_t unexpected;    /* replies from the dome asked: another kind, or late */
  uint32_t noise_bytes;   /* bytes outside any frame */
  uint32_t cut;           /* frames cut short by the next sync byte */
  uint32_t damaged;       /* seven bytes with a wrong checksum */
} vazedada_kit_reply_counters;

/* Fills *counters (each counter stops at 4294967295).
 * Returns VAZEDADA_KIT_OK or VAZEDADA_KIT_ARGUMENT. */
VAZEDADA_KIT_EXPORT int vazedada_kit_get_reply_counters(vazedada_kit_line *line,
                                                        vazedada_kit_reply_counters *counters);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VAZEDADA_KIT_H */
