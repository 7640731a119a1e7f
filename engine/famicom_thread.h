#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "device/aligned_buffer.h"
#include "engine/operation_mode.h"

class DumpHashThread;
class DumpHasher;
struct CartridgeRecord;

// Runs one cartridge operation away from the interface thread: finds the reader, opens a
// session, prepares the buffer, runs the operation script and writes the result file.
// The owner writes the configuration fields while no run is active, then calls start().
//
// Every run ends with set_progress(1, 1) followed by exactly one error(): 1 when the script
// ran and moved the whole buffer and, for the reading operations, the buffer reached the file;
// 0 otherwise. A reading operation that fails leaves no output file behind, and an earlier
// file of that name untouched.
//
// A dump that reached its file is then checked (hashes, header check values, known good
// dumps) and the findings logged; a failed check is a warning and leaves the result as it is.
// A save write first keeps the save on the cartridge in a backup file and writes nothing when
// it cannot; with verifyAfterWrite it reads the save back and fails when it differs.
class FamicomThread : public QThread {
    Q_OBJECT

public:
    explicit FamicomThread(QObject *parent = nullptr);
    // Cancels a run still in progress and waits for it.
    ~FamicomThread() override;

    // 1 once canceled() was called; the natives consult it before every transfer and stop the
    // script with "Operation cancelled.". The owner clears it together with the rest of the
    // configuration before start(), so that a Cancel pressed the moment a run begins is kept.
    std::atomic<int> cancelRequested{0};

    // Configuration, written by the commands before start().
    QString fileName;
    QString scriptPath;
    OperationMode mode = DumpRom;
    int32_t romSize = 0;
    int32_t saveSize = 0;
    // WriteSave: read the save back after writing it and compare it with the file.
    bool verifyAfterWrite = false;
    // WriteSave: the title of the inserted cartridge when Info identified it, or empty; it
    // names the backup of the save that the write replaces.
    QString cartridgeTitle;
    // DumpRom: the table of known good dumps the dump is checked against; null for the
    // built-in cartridge table.
    const CartridgeRecord *knownDumps = nullptr;
    std::size_t knownDumpCount = 0;

    // State of the current run, shared with the script natives on the worker thread.
    int32_t transferred = 0;
    AlignedBuffer buffer;
    // While a dump's script runs: hashes the buffer as it fills; cpu_read publishes each new
    // `transferred` to it.
    DumpHashThread *dumpHashes = nullptr;
    // False while the worker reads the save around a save write: those reads move no progress.
    bool reportProgress = true;

signals:
    void log(const QString &text);
    void set_progress(int ile, int max);
    void error(int err);

public slots:
    void canceled();

protected:
    void run() override;

private:
    bool runOperation();
    bool allocateBuffer();
    bool loadInputFile();
    bool checkWholeBufferMoved();
    bool saveOutputFile();
    bool runDump();
    void logDumpVerification(const DumpHasher &hashes);
    bool runSaveWrite();
    bool backUpSave();
    bool verifyWrittenSave();
    bool readSaveInto(AlignedBuffer &target);
};
