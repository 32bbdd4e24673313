/*
 * Goes through termios2 because its speeds are plain integers, so a rate without a B constant
 * works too.
 */
#include "tests/support/ptyspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

int terminalBaudRate(int fd)
{
    if (fd < 0)
        return 0;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return int(t.c_ospeed);
}

} // namespace sim

namespace sim {

bool setTerminalBaudRate(int fd, int baud)
{
    if (fd < 0 || baud <= 0)
        return false;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Input has its own rate field, shifted by IBSHIFT; BOTHER in both makes the kernel use
    // c_ispeed and c_ospeed.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = unsigned(baud);
    t.c_ospeed = unsigned(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace sim
