#pragma once

#include <optional>

#include "cartridge/save_file_format.h"
#include <QElapsedTimer>

#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "engine/reader_session.h"
#include "engine/output_file.h"
#include "engine/transfer.h"

class DumpHashThread;
class OperationEvents;

// Carries out one cartridge operation on the calling thread: finds the reader, opens a
// session, runs the operation script on a transfer of the operation's size and, for the reading
// operations, streams the data into the output file, which takes its place only once the run
// has succeeded (a failed or cancelled run leaves no file and keeps an earlier one).
//
// A dump starts with the health check of the header area (a failure stops it, or only warns
// when the user set the ROM size by hand), is hashed while it arrives and checked afterwards
// (hashes, header check values, known good dumps). A dump that no known good dump proves is read
// a second time and repaired where two reads agree, unless the request asks for a single pass;
// blocks no two reads agree on fail the dump. Beside the dump goes its report
// ("<file>.txt"), put in place together with it; the outcome carries the report too, and the
// last line logged tells a verified, an unverified and a failed dump apart. A save write first
// keeps the save on the cartridge in a backup file and writes nothing when it cannot, nor when
// the file matches that save only in the other byte order (unless the request confirms its
// form); with
// verifyAfterWrite, and always for FlashRAM, it reads the save back and fails when it
// differs. Once its first byte has gone to the cartridge a save write runs to its end, Cancel
// or not; a write that fails on its own from there names the backup that restores the save.
//
// Save files are in the form the request names (SaveFileFormat): a save read converts the
// cartridge bytes before the file is committed, a save write converts the file before
// anything is sent.
//
// Before a save is read or written, a look at the save memory bus must not contradict the save
// type and size of the request: the cartridge decides, not the table or a guess.
//
// Only one conversation with a reader runs at a time, across processes: a run that finds the
// reader busy says so and does nothing.
//
// Every message goes to `events` as it happens; the outcome says how the run ended.
class Operation {
public:
    Operation(const OperationRequest &request, OperationEvents &events,
              const CancelToken &cancel);

    OperationOutcome run();

private:
    bool openSession();
    bool checkSaveMemory();
    bool checkSaveMemoryBus();
    bool runReading(Transfer &transfer);
    bool runDump(Transfer &transfer, OutputFile &output);
    bool runSaveRead(Transfer &transfer, OutputFile &output);
    bool runReadingScript(Transfer &transfer, OperationMode mode, DumpHashThread *hashes,
                          OutputFile *direct, const OutputFile &output);
    bool readExistingSrm(const OutputFile &output, QByteArray &existing);
    bool checkCartridgeHealth();
    bool readDumpAgain(Transfer &transfer, OutputFile &output);
    bool finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                    const DumpHasher &hashes);
    QString finishedDumpSummary() const;
    void summarizeDump();
    bool runSaveWrite(Transfer &transfer);
    bool failStartedSaveWrite();
    bool loadInputFile(Transfer &transfer);
    bool backUpSave(const Transfer &file);
    bool checkFileOrder(const Transfer &file, const Transfer &cartridge);
    bool verifyWrittenSave(const Transfer &written);
    bool readSave(Transfer &target);
    bool runScript(Transfer &transfer, OperationMode mode, bool announce);
    bool checkWholeBufferMoved(const Transfer &transfer);
    bool failOutputFile(const OutputFile &output);
    OutputFile::Replace outputReplace() const;
    OutputFile::Links outputLinks() const;
    bool placeOutput(OutputFile &output, OutputFile *reportFile);
    bool fail(OperationFailure failure, const QString &line, int systemError = 0);
    void reportCancelled();

    const OperationRequest &request_;
    OperationEvents &events_;
    const CancelToken &cancel_;
    OperationOutcome outcome_;
    // The reader, reserved from its discovery to the end of the run.
    ReaderSession session_;
    // ReadSave / WriteSave: the save memory's kind; none for a size no kind has (such a save
    // moves as it is, in the cartridge's order).
    std::optional<SaveKind> saveKind_;
    // WriteSave: the first byte has gone to the cartridge.
    bool saveWriteBegun_ = false;
    // DumpRom / ReadSave: the output is being put in place.
    bool commitBegun_ = false;
    QElapsedTimer clock_;
};
