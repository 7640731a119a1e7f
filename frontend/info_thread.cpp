/*
 * Runs one reader conversation at a time on its own thread. begin waits for the previous run,
 * clears the cancel flag and both results, and starts the thread. run then either builds the full
 * report, turning each line and separator into a signal, or silently reads the inserted
 * cartridge's keys.
 */
#include "frontend/info_thread.h"

#include "frontend/inserted_cartridge.h"

InfoThread::InfoThread(QObject *parent) : QThread(parent)
{
    // Registering the type lets LineKind travel through queued connections from this thread to the
    // receiver's.
    qRegisterMetaType<LineKind>();
}

InfoThread::~InfoThread()
{
    // Cancel comes before wait so that a running report stops at its next read instead of running
    // to its end.
    cancel();
    wait();
}

void InfoThread::begin(Task task)
{
    wait();
    task_ = task;
    cancel_ = 0;
    report_ = CartridgeReport();
    insertedKeys_.reset();
    start(QThread::NormalPriority);
}

void InfoThread::run()
{
    switch (task_) {
    case Task::Report:
        report_ = report_cartridge({[this](LineKind kind, const QString &text) {
                                        emit line(kind, text);
                                    },
                                    [this] { emit separator(); }},
                                   cancel_);
        break;
    case Task::InsertedKeys:
        insertedKeys_ = inserted_cartridge_keys();
        break;
    }
}
