#pragma once
// Reads the line rate set on a terminal (any rate, standard or not) from its termios2 record.
// Kept apart: <asm/termbits.h> cannot share a translation unit with <termios.h>.

namespace sim {
// The output speed in bit/s of the terminal behind fd; 0 when it cannot be read.
int terminalBaudRate(int fd);
} // namespace sim

namespace sim {
// Sets input and output speed of the terminal behind fd to any rate; false on failure.
bool setTerminalBaudRate(int fd, int baud);
} // namespace sim
