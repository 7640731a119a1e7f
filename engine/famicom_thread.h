#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>

#include "device/aligned_buffer.h"
#include "engine/operation_mode.h"

// Runs one cartridge operation away from the interface thread: finds the reader, opens a
// session, prepares the buffer, runs the operation script and writes the result file.
// The owner writes the configuration fields while no run is active, then calls start().
//
// Every run ends with set_progress(1, 1) followed by exactly one error(): 1 when the script
// ran and moved the whole buffer and, for the reading operations, the buffer reached the file;
// 0 otherwise. A reading operation that fails leaves no output file behind, and an earlier
// file of that name untouched.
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

    // State of the current run, shared with the script natives on the worker thread.
    int32_t transferred = 0;
    AlignedBuffer buffer;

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
};
