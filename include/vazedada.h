/*
 * vazedada.h - camera control module for one pan/tilt/zoom camera
 *
 * The module drives one Pelco D camera over a serial line that the host
 * opens and configures. Each command function turns one request into zero to
 * three 7-byte Pelco D frames, written to the port one byte per write(2)
 * (per send(2) when the port is a socket). Nothing is read back from the
 * camera.
 *
 * Conventions
 *   - Every function has C linkage and the prefix ptz_; the one utility is
 *     delay_usec. Request codes are PTZ_* macros.
 *   - Results are plain ints: -1 means refused or failed, 0 means done. A
 *     few functions return something else on success; each says so below
 *     under "Returns".
 *   - errno: after a -1 for which the module printed "write: <reason>",
 *     errno holds the reason: the error of the call's first failed write
 *     (EIO, EPIPE, ECONNRESET, EAGAIN, EBADF, ...), so a host can tell a
 *     dead line from a full one. A later frame of the same call that fails
 *     prints its own reason but leaves errno naming the first. A write
 *     repeated after a signal or after a wait for room leaves no trace in
 *     errno. After a call that succeeded, and after a refused one (bad
 *     argument, nothing bound), errno is as the caller left it: also when a
 *     frame whose fate is not part of the result (the tour frame after a
 *     stop) failed and was printed.
 *   - Nothing is allocated. All state is static, initialised when the
 *     library is loaded (no port, no address, speed code 6, nothing active)
 *     and discarded when it is unloaded. There is no reset.
 *   - The serial port descriptor belongs to the host: the module writes to
 *     it and never opens, configures, reads or closes it. Configure it as
 *     ptz_get_module_config() says: 2400 baud, 8 data bits, no parity, one
 *     stop bit, raw.
 *   - The only text the module prints is perror(3) output on standard error
 *     when a system call fails: "write: <reason>" or "nanosleep: <reason>".
 *     A host whose standard error is a pipe ignores SIGPIPE too: if nobody
 *     reads that pipe any more, the message would kill it (and a pipe that
 *     is full but still open makes the call wait for its reader).
 *   - Ports: a blocking or non-blocking (O_NONBLOCK) descriptor, a serial
 *     line, a pseudo-terminal, a pipe or a socket. A non-blocking port whose
 *     output buffer is full is waited for (poll(2)), without a time limit,
 *     so a call behaves as on a blocking one and never cuts a frame. When
 *     poll reports a hang-up or an error instead of room, the byte is
 *     written once more and that write's error is the reason, the one a
 *     blocking port gives for the same dead line; should that write still
 *     find no room, errno is EPIPE for a hang-up (POLLHUP), EIO for an error
 *     (POLLERR) and EBADF for a descriptor that is not open (POLLNVAL). A
 *     blocking port that reports no room (EAGAIN) has run out of the send
 *     timeout its host gave it (SO_SNDTIMEO): the frame fails with "write:
 *     Resource temporarily unavailable" and errno EAGAIN, so the host's
 *     timeout bounds each frame's wait. A socket is written with
 *     MSG_NOSIGNAL: a closed peer fails the call with "write: Broken pipe"
 *     instead of raising SIGPIPE. The module never touches the host's
 *     signal dispositions: a host that writes to a pipe ignores SIGPIPE
 *     itself, or a reader that goes away kills it.
 *   - What ends a command call blocked on a full line (the module waiting
 *     in write(2), or in poll(2) for a non-blocking port), and errno then:
 *       the far end reads                   the call goes on, frames whole
 *       a TCP peer resets or closes         ECONNRESET
 *       a pipe's reader closes              EPIPE
 *       a pseudo-terminal's master closes   EIO
 *       a local socket's peer closes        ECONNRESET for a blocking port,
 *                                           EPIPE for a non-blocking one
 *                                           (the kernel's own answers)
 *       shutdown(SHUT_RDWR) of the port     EPIPE
 *       shutdown(SHUT_WR) of the port       EPIPE; on a local (AF_UNIX)
 *                                           socket only for a blocking
 *                                           port: the kernel wakes no
 *                                           poll for it, so shut both ways
 *       SO_SNDTIMEO, blocking socket        EAGAIN once it runs out
 *     What does not end it: close(2) or dup2(2) of the port's descriptor
 *     from another thread (the call keeps the open file it is writing to),
 *     a signal (the write or the wait is repeated), pthread_cancel(3)
 *     (held off for the call), SO_SNDTIMEO on a non-blocking socket,
 *     tcflush(3) of a terminal port (TCOFLUSH or TCIOFLUSH: the write waits
 *     on for the far end to read). On a terminal only its far end going
 *     away ends the call: a pseudo-terminal's master closing, or an adapter
 *     unplugged, which the kernel hangs up (EIO).
 *
 * Thread safety
 *   Every command function (ptz_set_address to ptz_set_control_stop below)
 *   holds one process-wide lock for the whole call, so calls from several
 *   host threads are serialised: their frames never interleave on the port
 *   and no update of the module state is lost. A call may block in write(2)
 *   while it holds the lock. The description functions, the fixed entry
 *   points and delay_usec take no lock and touch no shared state.
 *   A command call cannot be cancelled (pthread_cancel) while it runs: it
 *   makes the caller's cancellation deferred and disabled for the call and
 *   restores the caller's own state and type on return, so a cancel that
 *   arrived meanwhile takes effect after the call: at once for a thread of
 *   asynchronous cancel type, at its next cancellation point for a deferred
 *   one. A caller that had disabled cancellation finds it still disabled.
 *   A cancel sent to an asynchronous thread just before its call, and still
 *   on its way, ends the thread as the call starts, before anything is sent
 *   or locked.
 *   No function is async-signal-safe: do not call the module from a signal
 *   handler.
 *
 * What the host must do
 *   The module cannot do these for itself:
 *   - A call that blocks on a stalled line (flow control, a full buffer)
 *     holds the lock, so every other command call waits for it; signals do
 *     not break it, since interrupted writes are repeated. Watch the line
 *     from the host if it can stall.
 *   - There is no unbind. Before closing the port, rebind to another
 *     descriptor, or dup2(2) /dev/null over the port's descriptor: otherwise
 *     later frames land in whatever file is opened next under that number.
 *     Whether the port is a socket is noted when it is bound: a socket put
 *     under a number that was bound as another kind of port is written
 *     with write(2), as that port was, until the number is bound again.
 *     Bind again after changing what the number is.
 *   - After fork(2), only the parent uses the module: a child inherits a
 *     copy of the lock as it stood, possibly held.
 *   - Never dlclose(3) the module while a call into it is running.
 *   - On 32-bit ARM, load the build of the host's float ABI. One of the
 *     other ABI fails dlopen(3) with "<path>: cannot open shared object
 *     file: No such file or directory" although the file exists; readelf -h
 *     shows the library's ("hard-float ABI" or "soft-float ABI" in Flags).
 *   - delay_usec returns early when a signal arrives.
 */
#ifndef VAZEDADA_H
#define VAZEDADA_H

#include <stddef.h>
#include <stdint.h>

#if defined(VAZEDADA_BUILDING_MODULE)
#define VAZEDADA_EXPORT __attribute__((visibility("default")))
#else
#define VAZEDADA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Request codes
 *
 * ptz_set_move() and ptz_set_control() share one space of request values.
 * ------------------------------------------------------------------------ */

/* Movement, for ptz_set_move(). Directions may be combined (up or down with
 * left or right) for the diagonals; left wins over right and up over down.
 * PTZ_STOP and PTZ_TOUR_STOP count only as exact values. */
#define PTZ_MOVE_UP 0x001
#define PTZ_MOVE_DOWN 0x002
#define PTZ_MOVE_LEFT 0x004
#define PTZ_MOVE_RIGHT 0x008
#define PTZ_STOP 0x400      /* stop everything, as 0 does */
#define PTZ_TOUR_STOP 0x800 /* end the tour */

/* Lens, for ptz_set_control(). One of each group may be combined with the
 * others; within a group tele beats wide, near beats far, close beats open. */
#define PTZ_ZOOM_TELE 0x010
#define PTZ_ZOOM_WIDE 0x020
#define PTZ_FOCUS_NEAR 0x040
#define PTZ_FOCUS_FAR 0x080
#define PTZ_IRIS_OPEN 0x100
#define PTZ_IRIS_CLOSE 0x200

/* ------------------------------------------------------------------------
 * Host records
 * ------------------------------------------------------------------------ */

/* Filled by ptz_get_module_config(): 18 32-bit words with fixed values. */
#define PTZ_MODULE_CONFIG_WORDS 18
typedef struct ptz_module_config {
  /* Word 0: line speed as a Linux termios code (11 = B2400). */
  int32_t termios_speed;
  /* Word 1: character size as a Linux termios code (48 = CS8). */
  int32_t termios_char_size;
  /* Words 2 to 17, by position: 0, 4, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1,
   * 0, 1. Their meaning is the host's. */
  int32_t words[PTZ_MODULE_CONFIG_WORDS - 2];
} ptz_module_config;

/* Filled by ptz_get_module_info(): three zero-terminated strings. Only the
 * strings and their terminating zeros are written; the rest of each field
 * keeps what the host put there. */
#define PTZ_MODULE_NAME_SIZE 50
#define PTZ_MODULE_VERSION_SIZE 10
#define PTZ_MODULE_VENDOR_SIZE 20
typedef struct ptz_module_info {
  char name[PTZ_MODULE_NAME_SIZE];       /* offset 0: "P/T/Z Module" */
  char version[PTZ_MODULE_VERSION_SIZE]; /* offset 50: "1.00" */
  char vendor[PTZ_MODULE_VENDOR_SIZE];   /* offset 60: "TALVO" */
} ptz_module_info;

/* The layouts are part of the interface: check them wherever this header is
 * compiled. A negative array size fails the build in every C and C++
 * dialect (C89 and C++98 have no static assertion); the typedefs declare
 * nothing else. */
#define VAZEDADA_LAYOUT_CHECK(name, cond) typedef char vazedada_layout_check_##name[(cond) ? 1 : -1]
VAZEDADA_LAYOUT_CHECK(config_size, sizeof(ptz_module_config) == 18 * sizeof(int32_t));
VAZEDADA_LAYOUT_CHECK(config_word1, offsetof(ptz_module_config, termios_char_size) == 4);
VAZEDADA_LAYOUT_CHECK(config_word2, offsetof(ptz_module_config, words) == 8);
VAZEDADA_LAYOUT_CHECK(info_name, offsetof(ptz_module_info, name) == 0);
VAZEDADA_LAYOUT_CHECK(info_version, offsetof(ptz_module_info, version) == 50);
VAZEDADA_LAYOUT_CHECK(info_vendor, offsetof(ptz_module_info, vendor) == 60);
VAZEDADA_LAYOUT_CHECK(info_size, sizeof(ptz_module_info) == 80);
#undef VAZEDADA_LAYOUT_CHECK

/* ------------------------------------------------------------------------
 * Link setup
 * ------------------------------------------------------------------------ */

/* Binds the port and the camera address. Sends nothing; the speed and what
 * the camera was last told to do (movement, zoom, tour; a movement or zoom
 * whose frame failed was not told) are kept across a rebind. Notes here,
 * once, whether fd is a socket (getsockopt(2) SO_TYPE); a descriptor that
 * cannot be looked at is taken for a plain port.
 *   fd       an open descriptor of the serial port, 0 or more.
 *   address  the camera address, 1 to 100.
 * Returns 0 when bound; -1, changing nothing, when fd is negative or
 * address is outside 1 to 100. */
VAZEDADA_EXPORT int ptz_set_address(int fd, int address);

/* Sets the speed of later movement frames, on a 0 to 100 scale: 0-10 gives
 * the camera speed 0x06, each further step of 10 adds 6, and 91-100 gives
 * 0x3F, the highest ordinary speed. Sends nothing.
 * Returns 0; -1, keeping the previous speed, when speed is outside 0 to 100. */
VAZEDADA_EXPORT int ptz_set_speed(int speed);

/* ------------------------------------------------------------------------
 * Presets, auxiliaries and camera functions: one frame each, or none.
 * These need no movement state; they need a bound port to send.
 * ------------------------------------------------------------------------ */

/* Go to, clear, or store preset `preset` (0 to 255).
 * Returns `preset` when its frame was written; -1 when preset is outside
 * 0 to 255 (nothing is sent), when no port is bound, or when a write
 * failed. */
VAZEDADA_EXPORT int ptz_preset_move(int preset);
VAZEDADA_EXPORT int ptz_preset_clear(int preset);
VAZEDADA_EXPORT int ptz_preset_input(int preset);

/* Switches auxiliary output `aux` (0 to 254; the camera numbers it aux + 1)
 * on when `on` is not 0, off when it is 0.
 * Returns 0 when the frame was written; -1 when aux is outside 0 to 254
 * (nothing is sent), when no port is bound, or when a write failed. */
VAZEDADA_EXPORT int ptz_aux(int aux, int on);

/* Starts the camera's tour (pattern 21). The tour is recorded even when the
 * frame cannot be sent: until ptz_set_move(PTZ_TOUR_STOP), every stop-all
 * restarts it.
 * Returns 0 when the frame was written; -1 when no port is bound or a write
 * failed. */
VAZEDADA_EXPORT int ptz_tour_move(void);

/* Starts auto scan.
 * Returns 0 when the frame was written; -1 when no port is bound or a write
 * failed. */
VAZEDADA_EXPORT int ptz_autoscan(void);

/* Camera menu requests: 1 opens the menu (stores preset 95), 2 and 3 send
 * focus near and focus far (to move within the menu) without recording a
 * focus movement.
 * Returns 0 when the frame was written; -1 when no port is bound or a write
 * failed; 1, sending nothing, for any other request. */
VAZEDADA_EXPORT int ptz_menu(int request);

/* ------------------------------------------------------------------------
 * Pan and tilt
 * ------------------------------------------------------------------------ */

/* Moves the camera at the set speed, carrying a recorded zoom; or stops.
 *   request  PTZ_MOVE_* bits for a direction (a value with no up, left or
 *            right bit moves down); 0 or PTZ_STOP to stop everything (the
 *            movement, focus and iris; the tour is restarted if it runs);
 *            PTZ_TOUR_STOP to end the tour.
 * Returns -1 when no link is bound. For a direction: 0 when written (1 for
 * right and up), -1 when a write failed. For a stop: the stop frame's
 * result, 0 or -1. For PTZ_TOUR_STOP: 1 when both of its frames were
 * written, -1 when either failed.
 * The record after a failed frame errs towards a camera at rest. A
 * direction whose frame failed is not recorded: the camera drops a cut
 * frame and goes on with what it was last told, so the movement recorded
 * before the call stays (and ptz_set_move_stop still stops it), and after a
 * lost line and a rebind the next zoom frame starts no pan the camera never
 * received. A stop forgets the movement, focus and iris (a tour stop the
 * tour) whatever became of its frames: send it again when it failed. */
VAZEDADA_EXPORT int ptz_set_move(int request);

/* Ends the current movement, keeping zoom, focus and iris in the record.
 * On the camera the frame is Pelco D's stop at speed (no direction, no zoom
 * bit), which halts the zoom as well as the pan and tilt: Pelco D has no
 * stop for the movement alone. The recorded zoom rides on the next
 * movement frame; a host that wants the camera to go on zooming now sends
 * the zoom again (ptz_set_control).
 * Returns 0 when written; -1 when no link is bound, when no movement is
 * recorded (nothing is sent), or when a write failed. */
VAZEDADA_EXPORT int ptz_set_move_stop(void);

/* ------------------------------------------------------------------------
 * Zoom, focus and iris
 * ------------------------------------------------------------------------ */

/* Drives the lens: up to three frames, zoom then focus then iris. A zoom
 * frame carries the recorded movement. A request of 0 stops everything, as
 * ptz_set_move(0) does; bits outside PTZ_ZOOM_* / PTZ_FOCUS_* / PTZ_IRIS_*
 * are ignored.
 * Returns -1 when no link is bound; for 0, the stop frame's result; else 0
 * when every frame of the call was written (or the request held no lens
 * bit), -1 when any write failed (the later frames are still sent).
 * As for a movement, a zoom whose frame failed is not recorded: the zoom
 * recorded before the call stays, and the next movement frame starts no
 * zoom the camera never received. Focus and iris are recorded whatever
 * became of their frames; nothing but stop-all reads them. */
VAZEDADA_EXPORT int ptz_set_control(int request);

/* Ends the zoom, keeping the movement in the record. On the camera the
 * frame is Pelco D's stop at speed (no direction, no zoom bit), which halts
 * the pan and tilt as well as the zoom: Pelco D has no zoom-only stop. The
 * recorded movement rides on the next zoom frame; a host that wants the
 * camera to go on panning sends the movement again (ptz_set_move).
 * Returns 0 when written; -1 when no link is bound, when no zoom is
 * recorded (nothing is sent), or when a write failed. */
VAZEDADA_EXPORT int ptz_set_control_stop(void);

/* ------------------------------------------------------------------------
 * Module description and fixed entry points: no lock, no frame, no state.
 * ------------------------------------------------------------------------ */

/* Fills every word of *config. Does nothing when config is NULL. */
VAZEDADA_EXPORT void ptz_get_module_config(ptz_module_config *config);

/* Writes the name, version and vendor strings into *info. Does nothing when
 * info is NULL. */
VAZEDADA_EXPORT void ptz_get_module_info(ptz_module_info *info);

/* Separate pan and tilt speeds are not kept (ptz_set_speed sets both).
 * The argument is not read. Returns 0. */
VAZEDADA_EXPORT int ptz_set_pan_speed(int speed);
VAZEDADA_EXPORT int ptz_set_tilt_speed(int speed);

/* Camera functions this module does not offer. The argument is not read.
 * Returns -1. */
VAZEDADA_EXPORT int ptz_wiper(int on);
VAZEDADA_EXPORT int ptz_pump(int on);
VAZEDADA_EXPORT int ptz_fan(int on);
VAZEDADA_EXPORT int ptz_heater(int on);
VAZEDADA_EXPORT int ptz_power(int on);
VAZEDADA_EXPORT int ptz_light(int on);
VAZEDADA_EXPORT int ptz_alarm(int on);
VAZEDADA_EXPORT int ptz_set_bypass(int on);

/* Sleeps for usec microseconds (nothing when usec is negative). When
 * nanosleep(2) fails, for instance when a signal interrupts it, prints
 * "nanosleep: <reason>" on standard error and returns early, with errno
 * still holding nanosleep's error (EINTR). */
VAZEDADA_EXPORT void delay_usec(int usec);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VAZEDADA_H */
