/*
 * Runs one Operation per start() on the worker thread and relays what it reports. SignalEvents is
 * the Operation's event sink: it emits log and set_progress directly, queues the observer's calls
 * onto the context's thread, and records the stage and whether a save write began in atomics that
 * other threads read. run() rebuilds the request from the public fields, clears the previous run's
 * results, and ends with set_progress(1, 1) and then error().
 */
#include "engine/famicom_thread.h"

#include "engine/operation.h"
#include "engine/operation_events.h"

// Turns the operation's reports into the worker's signals and its observer's calls, and keeps
// its stage.
class FamicomThread::SignalEvents : public OperationEvents, public BlockEvents {
public:
    explicit SignalEvents(FamicomThread &worker) : worker_(worker) {}
    void line(LineKind kind, const QString &text) override
    {
        emit worker_.log(text);
        if (const auto &observe = worker_.observer_.line)
            toObserver([observe, kind, text] { observe(kind, text); });
    }
    void progress(int32_t done, int32_t total) override { emit worker_.set_progress(done, total); }
    void pass(const TransferPass &pass) override
    {
        if (const auto &observe = worker_.observer_.pass)
            toObserver([observe, pass] { observe(pass); });
    }
    // Block reports are offered only when a block observer was set, so the operation can skip
    // producing them otherwise.
    BlockEvents *blockEvents() override { return worker_.observer_.blocks ? this : nullptr; }
    void blocks(uint64_t offset, uint64_t length, BlockState state) override
    {
        toObserver([observe = worker_.observer_.blocks, offset, length, state] {
            observe(offset, length, state);
        });
    }
    void stage(OperationStage stage) override { worker_.stage_.store(stage); }
    void saveWriteBegun() override { worker_.saveWriteBegun_ = true; }

private:
    // Queued like the signals, so that the calls keep their place among them.
    template <typename Call>
    void toObserver(Call call)
    {
        // With no context set, observer calls are dropped; the signals still go out.
        if (worker_.observerContext_)
            QMetaObject::invokeMethod(worker_.observerContext_, std::move(call),
                                      Qt::QueuedConnection);
    }

    FamicomThread &worker_;
};

FamicomThread::FamicomThread(QObject *parent) : QThread(parent) {}

FamicomThread::~FamicomThread()
{
    // Cancels first so a running operation stops at its next transfer; wait() then joins the
    // thread before the members it uses are destroyed.
    canceled();
    wait();
}

void FamicomThread::canceled()
{
    cancelRequested = 1;
}

void FamicomThread::observeRun(QObject *context, RunObserver observer)
{
    observerContext_ = context;
    observer_ = std::move(observer);
}

void FamicomThread::observeLines(QObject *context, LineObserver observer)
{
    RunObserver lines;
    lines.line = std::move(observer);
    observeRun(context, std::move(lines));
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
    // The request is assembled here, on the worker thread, so changes to the public fields made
    // after setRequest() but before start() take effect.
    const OperationRequest current = request();
    SignalEvents events(*this);
    outcome_ = Operation(current, events, cancelRequested).run();

    // The save operations' buffer has the save's size.
    if (mode != DumpRom)
        romSize = saveSize;
    transferred = outcome_.transferred;
    emit set_progress(1, 1);
    // errorCode() supplies the single error() value, and nothing is emitted after it.
    emit error(outcome_.errorCode());
}
