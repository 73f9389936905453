/* A module with only two of the entry points a host needs. */
int ptz_set_address(int fd, int address);
int ptz_set_speed(int speed);

int ptz_set_address(int fd, int address) { return fd >= 0 && address > 0 ? 0 : -1; }
int ptz_set_speed(int speed) { return speed >= 0 ? 0 : -1; }
