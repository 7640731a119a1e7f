#include "engine/famicom_thread.h"

#include "engine/operation.h"
#include "engine/operation_events.h"

// Turns the operation's reports into the worker's signals, and keeps its stage.
class FamicomThread::SignalEvents : public OperationEvents {
public:
    explicit SignalEvents(FamicomThread &worker) : worker_(worker) {}
    void line(LineKind kind, const QString &text) override
    {
        emit worker_.log(text);
        if (worker_.lineContext_ && worker_.lineObserver_)
            QMetaObject::invokeMethod(
                worker_.lineContext_,
                [observer = worker_.lineObserver_, kind, text] { observer(kind, text); },
                Qt::QueuedConnection);
    }
    void progress(int32_t done, int32_t total) override { emit worker_.set_progress(done, total); }
    void stage(OperationStage stage) override { worker_.stage_.store(stage); }
    void saveWriteBegun() override { worker_.saveWriteBegun_ = true; }

private:
    FamicomThread &worker_;
};

FamicomThread::FamicomThread(QObject *parent) : QThread(parent) {}

FamicomThread::~FamicomThread()
{
    canceled();
    wait();
}

void FamicomThread::canceled()
{
    cancelRequested = 1;
}

void FamicomThread::observeLines(QObject *context, LineObserver observer)
{
    lineContext_ = context;
    lineObserver_ = std::move(observer);
}

void FamicomThread::setRequest(const OperationRequest &request)
{
    options_ = request;
    fileName = request.fileName;
    scriptPath = request.scriptPath;
    mode = request.mode;
    romSize = request.romSize;
    saveSize = request.saveSize;
}

OperationRequest FamicomThread::request() const
{
    OperationRequest request = options_;
    request.fileName = fileName;
    request.scriptPath = scriptPath;
    request.mode = mode;
    request.romSize = romSize;
    request.saveSize = saveSize;
    return request;
}

void FamicomThread::run()
{
    transferred = 0;
    buffer = AlignedBuffer();
    stage_.store(OperationStage::Working);
    saveWriteBegun_ = false;
    const OperationRequest current = request();
    SignalEvents events(*this);
    outcome_ = Operation(current, events, cancelRequested).run();

    // The save operations' buffer has the save's size.
    if (mode != DumpRom)
        romSize = saveSize;
    transferred = outcome_.transferred;
    emit set_progress(1, 1);
    emit error(outcome_.errorCode());
}
