#pragma once

#include <QString>
#include <cstdint>

#include "engine/line_kind.h"

class BlockEvents;

// Where a running operation stands, for a front end that must decide whether it may end the
// program under it.
enum class OperationStage {
    Working,     // the reader's own reads, the checks, the files opened
    Script,      // the operation script runs
    Committing,  // the finished output is being put in place; it runs to its end
};

// Which read of the job the progress reports count. A run starts in pass 1 of 1; a dump that
// reads the cartridge a second time to check it announces pass 2 of 2 before that read.
struct TransferPass {
    int number = 1;
    int count = 1;
};

// Where a running operation reports: one call of line() per console line, progress() after
// each transfer and stage() as it moves on. Called on the thread that runs the operation.
class OperationEvents {
public:
    virtual ~OperationEvents() = default;
    virtual void line(LineKind kind, const QString &text) = 0;
    // `done` of `total` bytes of the current pass.
    virtual void progress(int32_t done, int32_t total) = 0;
    // A new pass begins; its progress counts from 0 again.
    virtual void pass(const TransferPass &) {}
    // Where a dump reports the states of the ROM's blocks; none by default.
    virtual BlockEvents *blockEvents() { return nullptr; }
    virtual void stage(OperationStage) {}
    // A save write has begun changing the cartridge: its first sector erase, page program or
    // SRAM write is on its way to the reader. From here on it runs to its end.
    virtual void saveWriteBegun() {}
};

// Passes the lines on and keeps the progress to itself: the operation's own reads around a
// save write (backup, read-back) do not move the progress bar.
class QuietProgress : public OperationEvents {
public:
    explicit QuietProgress(OperationEvents &events) : events_(events) {}
    void line(LineKind kind, const QString &text) override { events_.line(kind, text); }
    void progress(int32_t, int32_t) override {}
    void stage(OperationStage stage) override { events_.stage(stage); }
    void saveWriteBegun() override { events_.saveWriteBegun(); }

private:
    OperationEvents &events_;
};
