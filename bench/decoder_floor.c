/* The least a monitor can do with a captured line: frame the bytes on the
 * sync byte and check every frame's sum, counting the good frames by
 * address, the damaged ones and the noise. Plain C, nothing kept but the
 * counts; the monitor benchmark times `ptzcam --quiet` against it.
 * Usage: decoder_floor CAPTURE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { FRAME_SIZE = 7, READ_SIZE = 1 << 16, SYNC = 0xFF };

struct counts {
  unsigned long long frames[256];
  unsigned long long damaged;
  unsigned long long noise;
};

/* Frames what is in `data`; returns how many bytes were used (the rest, less
 * than a frame from a sync byte, waits for the next read). */
static size_t frame_bytes(const uint8_t *data, size_t size, struct counts *counts) {
  size_t at = 0;
  while (at < size) {
    if (data[at] != SYNC) {
      const uint8_t *sync = memchr(data + at, SYNC, size - at);
      const size_t run = sync == NULL ? size - at : (size_t)(sync - (data + at));
      counts->noise += run;
      at += run;
      continue;
    }
    if (size - at < FRAME_SIZE) {
      break;
    }
    const uint8_t *frame = data + at;
    const unsigned sum = (0U + frame[1] + frame[2] + frame[3] + frame[4] + frame[5]) & 0xFFU;
    if (frame[6] == sum) {
      ++counts->frames[frame[1]];
      at += FRAME_SIZE;
    } else {
      ++counts->damaged;
      ++at;
    }
  }
  return at;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: decoder_floor CAPTURE\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  static uint8_t buffer[FRAME_SIZE + READ_SIZE];
  static struct counts counts;
  size_t kept = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer + kept, READ_SIZE);
    if (got < 0) {
      perror(argv[1]);
      return 1;
    }
    if (got == 0) {
      break;
    }
    const size_t size = kept + (size_t)got;
    const size_t used = frame_bytes(buffer, size, &counts);
    kept = size - used;
    memmove(buffer, buffer + used, kept);
  }
  close(fd);
  unsigned long long frames = 0;
  for (int address = 0; address < 256; ++address) {
    frames += counts.frames[address];
  }
  printf("%llu frames, %llu damaged, %llu bytes of noise, %zu cut at the end\n", frames,
         counts.damaged, counts.noise, kept);
  return 0;
}
