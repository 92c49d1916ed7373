/*
 * Turns a process signal into a Qt one: the handler writes a byte into a pipe, and a notifier on
 * the read end wakes the event loop, which emits endRequested.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "gui/signal_watch.hpp"

namespace vantrel {
namespace {

// The pipe a handler writes into: a handler may only call what is async-signal-safe.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Ends when the pipe is empty only because O_NONBLOCK makes read fail then instead of
        // waiting.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit endRequested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

SignalWatch::~SignalWatch() {
    // The default action is restored first: onSignal must not run once the pipe is closed.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    delete notifier_;
    for (int& end : signalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace vantrel
