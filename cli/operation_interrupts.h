#pragma once

#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

// While an object of this class lives, SIGINT and SIGTERM no longer end the program: each one
// is handed to `onSignal` on the thread that created the object, from its event loop. The
// signal handler only writes the signal's number into a pipe that the event loop watches.
// A second signal of the same kind takes its default action again (a stuck transfer can still
// be interrupted). The earlier handlers are put back on destruction. One object at a time.
class OperationInterrupts : public QObject {
public:
    explicit OperationInterrupts(std::function<void(int)> onSignal);
    ~OperationInterrupts() override;

    // False when the pipe could not be made; the signals then keep their earlier handlers.
    bool active() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    struct sigaction savedInt_ {};
    struct sigaction savedTerm_ {};
    QSocketNotifier *notifier_ = nullptr;
};
