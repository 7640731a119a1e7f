#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

#include "device/aligned_buffer.h"
#include "engine/block_events.h"
#include "engine/operation_events.h"
#include "engine/operation_mode.h"
#include "engine/operation_outcome.h"
#include "engine/operation_request.h"

// The Qt face of an operation: runs one Operation on a thread of its own and turns its reports
// into the signals log, set_progress and error. The owner configures a run while none is active
// (the fields below, or setRequest() for everything at once), then calls start().
//
// Every run ends with set_progress(1, 1) followed by exactly one error(): 1 when the operation
// succeeded, 0 otherwise; lastOutcome() then says how it ended.
class FamicomThread : public QThread {
    Q_OBJECT

public:
    explicit FamicomThread(QObject *parent = nullptr);
    // Cancels a run still in progress and waits for it.
    ~FamicomThread() override;

    // 1 once canceled() was called; the operation stops at its next transfer. The owner clears
    // it together with the rest of the configuration before start(), so that a Cancel pressed
    // the moment a run begins is kept.
    std::atomic<int> cancelRequested{0};

    // Configuration, written before start().
    QString fileName;
    QString scriptPath;
    OperationMode mode = DumpRom;
    int32_t romSize = 0;   // after a save operation's run: the save size, the buffer's size
    int32_t saveSize = 0;

    // After a run: the bytes it moved. The buffer belongs to the run and is released by it.
    int32_t transferred = 0;
    AlignedBuffer buffer;

    // Sets the fields above from `request` and keeps the rest of it (verify, backup, known
    // dumps, ...) for the next runs.
    void setRequest(const OperationRequest &request);
    // The request the next run carries out: the fields above and the rest of setRequest().
    OperationRequest request() const;
    // How the last run ended; read it once error() has arrived.
    const OperationOutcome &lastOutcome() const { return outcome_; }
    // Where the running operation stands; any thread may ask.
    OperationStage stage() const { return stage_.load(); }
    // The running (or last) save write has begun changing the cartridge: its first sector
    // erase, page program or SRAM write went to the reader. It runs to its end. Safe to ask
    // from any thread while the run goes on.
    bool saveWriteBegun() const { return saveWriteBegun_.load(); }

    // What a front end hears of the runs beside the three signals, each typed: every line with
    // its kind, the start of each pass, the states of a dump's blocks. Each function may be
    // empty.
    struct RunObserver {
        std::function<void(LineKind kind, const QString &text)> line;
        std::function<void(const TransferPass &pass)> pass;
        std::function<void(uint64_t offset, uint64_t length, BlockState state)> blocks;
    };
    // Calls `observer` on the thread of `context` (which outlives the runs), in the order the
    // run reported, interleaved with the worker's signals as they were emitted: after a line's
    // log signal, before the set_progress of the pass that follows a pass report, and before
    // the run's error signal. Set while no run is active.
    void observeRun(QObject *context, RunObserver observer);
    using LineObserver = std::function<void(LineKind kind, const QString &text)>;
    // observeRun() for the lines alone.
    void observeLines(QObject *context, LineObserver observer);

signals:
    void log(const QString &text);
    void set_progress(int ile, int max);
    void error(int err);

public slots:
    void canceled();

protected:
    void run() override;

private:
    class SignalEvents;

    OperationRequest options_;
    OperationOutcome outcome_;
    QObject *observerContext_ = nullptr;
    RunObserver observer_;
    std::atomic<OperationStage> stage_{OperationStage::Working};
    std::atomic<bool> saveWriteBegun_{false};
};
