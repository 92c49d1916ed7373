/* Linux side of the Windows tests, preloaded into Wine (LD_PRELOAD): modem control lines for
 * chosen pseudo-terminals.
 *
 * A pseudo-terminal has no DTR or RTS line, so Wine's EscapeCommFunction(SETDTR) fails on it
 * (the kernel refuses TIOCMGET), and the port cannot be opened, as with a driver that refuses
 * DTR. A USB virtual COM port has the lines. For the ptys named in VANTREL_MODEM_PTYS
 * (colon-separated /dev/pts/N paths) this shim keeps the line state itself, so that Wine's
 * serial calls succeed there and the tests reach the logger through the Win32 serial code.
 * Every other descriptor goes to the real ioctl untouched.
 *
 * The state is written to VANTREL_MODEM_LINES_FILE (when set) after every change, as
 * "DTR=d RTS=r", so that a test can see which lines the program raised.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* The lines of this process's ports; the tests open one port at a time. */
static int gLines;

static int isChosenPty(int fd) {
    const char* chosen = getenv("VANTREL_MODEM_PTYS");
    char name[256];
    if (!chosen || ttyname_r(fd, name, sizeof name) != 0) return 0;
    const size_t length = strlen(name);
    for (const char* p = chosen; *p;) {
        const char* end = strchr(p, ':');
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == length && strncmp(p, name, n) == 0) return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

static void writeLines(void) {
    const char* path = getenv("VANTREL_MODEM_LINES_FILE");
    if (!path) return;
    FILE* file = fopen(path, "w");
    if (!file) return;
    fprintf(file, "DTR=%d RTS=%d\n", (gLines & TIOCM_DTR) != 0, (gLines & TIOCM_RTS) != 0);
    fclose(file);
}

/* Applies a modem-line request to the kept state. */
static void modemLines(unsigned long request, int* bits) {
    switch (request) {
        case TIOCMGET:
            *bits = gLines;
            return;
        case TIOCMSET:
            gLines = *bits;
            break;
        case TIOCMBIS:
            gLines |= *bits;
            break;
        case TIOCMBIC:
            gLines &= ~*bits;
            break;
    }
    writeLines();
}

static int isModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
    static int (*realIoctl)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (isModemRequest(request) && isChosenPty(fd)) {
        modemLines(request, argument);
        return 0;
    }
    if (!realIoctl) realIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return realIoctl(fd, request, argument);
}
