/* The program that bench_open's file opens with: writes its arguments,
 * each ended by a NUL, then a newline, in one write to the FIFO named by
 * BENCH_OPEN_FIFO, and ends. */

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* fifo = getenv("BENCH_OPEN_FIFO");
    if (!fifo)
        return 2;
    char buffer[8192];
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        const size_t size = strlen(argv[i]) + 1;
        if (used + size + 1 > sizeof buffer)
            return 3;
        memcpy(buffer + used, argv[i], size);
        used += size;
    }
    buffer[used++] = '\n';
    const int fd = open(fifo, O_WRONLY);
    if (fd < 0)
        return 4;
    const ssize_t written = write(fd, buffer, used);
    close(fd);
    return written == (ssize_t)used ? 0 : 5;
}
