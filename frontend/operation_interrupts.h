#pragma once

#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

// While an object of this class lives, SIGINT, SIGTERM and SIGHUP no longer end the program:
// each one, the first and every later one, is handed to `onSignal` on the thread that created
// the object, from its event loop (which must keep running: what a further signal does is the
// owner's decision). The signal handler only writes the signal's number into a pipe that the
// event loop watches. The earlier handlers are put back on destruction. One object at a time.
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
    struct sigaction savedHup_ {};
    QSocketNotifier *notifier_ = nullptr;
};
