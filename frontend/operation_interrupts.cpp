/*
 * Forwards SIGINT, SIGTERM and SIGHUP to the event loop through a pipe. The handler writes each
 * signal's number as one byte to the write end. A socket notifier on the read end calls drain,
 * which hands every byte to onSignal_. The constructor publishes the write end before it installs
 * the handlers; the destructor restores the handlers before it withdraws the write end.
 */
#include "frontend/operation_interrupts.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe, for the signal handler: the one thing it may reach.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

extern "C" void forwardSignal(int signo)
{
    // errno is saved and restored because write may change it, and the interrupted code may be
    // about to read it.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signo);
    const int fd = signalPipe.load();
    if (fd >= 0)
        (void)!::write(fd, &number, 1);
    errno = savedErrno;
}

void install(int signo, struct sigaction &saved)
{
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the transfer go on where the signal met them.
    action.sa_flags = SA_RESTART;
    sigaction(signo, &action, &saved);
}

} // namespace

OperationInterrupts::OperationInterrupts(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal))
{
    // If the pipe cannot be made, notifier_ stays null and no handler is installed, so active()
    // reports false and the destructor does nothing.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    signalPipe = pipe_[1];
    install(SIGINT, savedInt_);
    install(SIGTERM, savedTerm_);
    install(SIGHUP, savedHup_);
}

OperationInterrupts::~OperationInterrupts()
{
    if (!active())
        return;
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
    sigaction(SIGHUP, &savedHup_, nullptr);
    signalPipe = -1;
    notifier_->setEnabled(false);
    ::close(pipe_[1]);
    ::close(pipe_[0]);
}

void OperationInterrupts::drain()
{
    unsigned char numbers[16];
    ssize_t n = 0;
    // Reads until read returns 0 or fails (EAGAIN once the non-blocking pipe is empty). A burst of
    // more than 16 signals is therefore all handed on in one activation.
    while ((n = ::read(pipe_[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            onSignal_(numbers[i]);
    }
}
