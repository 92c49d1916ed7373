/* Modem control lines for chosen pseudo-terminals, preloaded (LD_PRELOAD) into the program
 * under test: into Wine for the Windows tests, into vantrel-update for the Linux ones.
 *
 * A pseudo-terminal has no DTR or RTS line: the kernel refuses TIOCMGET and friends on it, as a
 * driver without modem lines would. A USB virtual COM port has the lines. For the ptys named in
 * VANTREL_MODEM_PTYS (colon-separated /dev/pts/N paths) this shim keeps the line state itself,
 * so that the program's line requests succeed there and can be checked. Every other descriptor
 * goes to the real calls untouched.
 *
 * VANTREL_MODEM_LINES_FILE  the state after every change, as "DTR=d RTS=r"
 * VANTREL_MODEM_LOG         every request that changes a line, appended one a line:
 *                           "TIOCMBIS DTR", "TIOCMBIC RTS", "TIOCMSET DTR RTS"
 * VANTREL_MODEM_REFUSE_DTR  when set, a request that raises DTR fails with EINVAL, as on a
 *                           driver that refuses it (and as the kernel answers on a bare pty)
 * VANTREL_MODEM_REAL_DEVICE when set, fstat() shows the chosen ptys as a USB serial adapter
 *                           (major 188) instead of a pseudo-terminal
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

static void logRequest(unsigned long request, int bits) {
    const char* path = getenv("VANTREL_MODEM_LOG");
    const char* name = request == TIOCMSET   ? "TIOCMSET"
                       : request == TIOCMBIS ? "TIOCMBIS"
                                             : "TIOCMBIC";
    if (!path || request == TIOCMGET) return;
    FILE* file = fopen(path, "a");
    if (!file) return;
    fprintf(file, "%s%s%s\n", name, (bits & TIOCM_DTR) ? " DTR" : "",
            (bits & TIOCM_RTS) ? " RTS" : "");
    fclose(file);
}

/* Applies a modem-line request to the kept state; -1 when the request is refused. */
static int modemLines(unsigned long request, int* bits) {
    logRequest(request, *bits);
    if (getenv("VANTREL_MODEM_REFUSE_DTR") && (request == TIOCMBIS || request == TIOCMSET) &&
        (*bits & TIOCM_DTR)) {
        errno = EINVAL;
        return -1;
    }
    switch (request) {
        case TIOCMGET:
            *bits = gLines;
            return 0;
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
    return 0;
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
    if (isModemRequest(request) && isChosenPty(fd)) return modemLines(request, argument);
    if (!realIoctl) realIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return realIoctl(fd, request, argument);
}

/* A USB serial adapter's major number, for VANTREL_MODEM_REAL_DEVICE. */
#define USB_SERIAL_MAJOR 188

int fstat(int fd, struct stat* st) {
    static int (*realFstat)(int, struct stat*);
    if (!realFstat) realFstat = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    const int result = realFstat(fd, st);
    if (result == 0 && S_ISCHR(st->st_mode) && getenv("VANTREL_MODEM_REAL_DEVICE") &&
        isChosenPty(fd)) {
        st->st_rdev = makedev(USB_SERIAL_MAJOR, minor(st->st_rdev));
    }
    return result;
}
