#pragma once

#include <QThread>
#include <optional>

#include "cartridge/rom_header.h"
#include "engine/line_kind.h"
#include "engine/transfer.h"
#include "frontend/info_report.h"

// The window's conversations with the reader that are no operation, each on this thread so
// that a reader that stops answering holds up nothing else: Info (report_cartridge), and the
// short look at which cartridge is inserted before an operation. The report's lines arrive as
// signals in their order; QThread::finished follows the last of them. One conversation at a
// time; the object is reused for the next one.
class InfoThread : public QThread {
    Q_OBJECT

public:
    enum class Task {
        Report,         // Info: the whole report, line by line
        InsertedKeys,   // which cartridge is in the reader, silently
    };

    explicit InfoThread(QObject *parent = nullptr);
    // Cancels a conversation still running and waits for it.
    ~InfoThread() override;

    // Starts `task` once the previous conversation has ended.
    void begin(Task task);
    // The running conversation stops before its next read of the cartridge.
    void cancel() { cancel_ = 1; }
    bool cancelled() const { return cancel_.load() != 0; }

    // What the last conversation found; read them once it has finished.
    Task task() const { return task_; }
    const CartridgeReport &report() const { return report_; }
    const std::optional<CartridgeKeys> &insertedKeys() const { return insertedKeys_; }

signals:
    void line(LineKind kind, const QString &text);
    void separator();

protected:
    void run() override;

private:
    Task task_ = Task::Report;
    CancelToken cancel_{0};
    CartridgeReport report_;
    std::optional<CartridgeKeys> insertedKeys_;
};
