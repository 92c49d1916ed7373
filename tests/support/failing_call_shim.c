/* One system call on one pseudo-terminal fails, preloaded (LD_PRELOAD) into the program under
 * test: so that a test can see what the program says when the system refuses a call on its port
 * without the device going away.
 *
 * VANTREL_FAIL_PTY    the /dev/pts/N path of the port; every other descriptor is left alone
 * VANTREL_FAIL_CALL   the call that fails: read, write, tcflush, tcdrain, tcgetattr, tcsetattr
 * VANTREL_FAIL_SKIP   how many calls of it on the port succeed first (0 when not set)
 * VANTREL_FAIL_ERRNO  the errno it fails with
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* Whether this call on `fd` is the one to fail; counts the calls of the chosen kind on the port. */
static int failsNow(const char* call, int fd) {
    static int seen;
    const char* chosen = getenv("VANTREL_FAIL_CALL");
    const char* pty = getenv("VANTREL_FAIL_PTY");
    char name[256];
    if (!chosen || !pty || strcmp(chosen, call) != 0) return 0;
    if (ttyname_r(fd, name, sizeof name) != 0 || strcmp(name, pty) != 0) return 0;
    const char* skip = getenv("VANTREL_FAIL_SKIP");
    if (seen++ < (skip ? atoi(skip) : 0)) return 0;
    const char* error = getenv("VANTREL_FAIL_ERRNO");
    errno = error ? atoi(error) : EINVAL;
    return 1;
}

/* The call as the system has it. */
static void* real(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

ssize_t read(int fd, void* buffer, size_t n) {
    static ssize_t (*call)(int, void*, size_t);
    if (!call) call = (ssize_t(*)(int, void*, size_t))real("read");
    if (failsNow("read", fd)) return -1;
    return call(fd, buffer, n);
}

ssize_t write(int fd, const void* buffer, size_t n) {
    static ssize_t (*call)(int, const void*, size_t);
    if (!call) call = (ssize_t(*)(int, const void*, size_t))real("write");
    if (failsNow("write", fd)) return -1;
    return call(fd, buffer, n);
}

int tcflush(int fd, int queue) {
    static int (*call)(int, int);
    if (!call) call = (int (*)(int, int))real("tcflush");
    if (failsNow("tcflush", fd)) return -1;
    return call(fd, queue);
}

int tcdrain(int fd) {
    static int (*call)(int);
    if (!call) call = (int (*)(int))real("tcdrain");
    if (failsNow("tcdrain", fd)) return -1;
    return call(fd);
}

int tcgetattr(int fd, struct termios* settings) {
    static int (*call)(int, struct termios*);
    if (!call) call = (int (*)(int, struct termios*))real("tcgetattr");
    if (failsNow("tcgetattr", fd)) return -1;
    return call(fd, settings);
}

int tcsetattr(int fd, int when, const struct termios* settings) {
    static int (*call)(int, int, const struct termios*);
    if (!call) call = (int (*)(int, int, const struct termios*))real("tcsetattr");
    if (failsNow("tcsetattr", fd)) return -1;
    return call(fd, when, settings);
}
