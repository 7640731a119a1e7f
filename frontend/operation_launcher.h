#pragma once

#include <QString>
#include <cstdint>

#include "cartridge/save_file_format.h"
#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "frontend/message_sink.h"
#include "frontend/reader_search_report.h"

class FamicomThread;

// The steps both front ends take around an operation: the checks before it (each refusal is
// said through the sink), its start on the worker with the line that announces it, and the
// lines that close it.
class OperationLauncher {
public:
    // `hint`: how the front end lets the user name the reader's folder, for a run that found
    // no reader.
    explicit OperationLauncher(MessageSink sink, ReaderFolderHint hint = ReaderFolderHint::Window);

    // The operation script is where the worker will look.
    bool scriptReady(const QString &scriptPath) const;
    // The save memory can be reached through the reader: SRAM and FlashRAM sit on the
    // cartridge bus its commands drive; EEPROM, on the cartridge's serial line, is refused with
    // one sentence, eeprom_refusal(). Dumps need no save.
    bool saveTypeSupported(OperationMode mode, int32_t saveType) const;
    // The file at `path` can be written to a save memory of `saveType` and `saveSize` bytes in
    // `format`; else says why and that the save was not written.
    bool saveFileFits(const QString &path, int32_t saveType, int32_t saveSize,
                      SaveFileFormat format) const;

    // Completes `request` with what every run shares (the shipped script unless another is
    // named, the backup folder, the reader folder the user chose), starts `worker` on it once
    // its previous run has ended, and announces it ("Reading data from ROM to file:" and the
    // file). The user's Cancel from before is forgotten.
    void start(FamicomThread &worker, OperationRequest request) const;
    // The same without the announcement: a run the user asked for again says so itself.
    void startAgain(FamicomThread &worker, OperationRequest request) const;

    // The lines that close a run: nothing more for a cancelled run, which said so; where the
    // reader was looked for when none was found; then the result line and the separator.
    void finish(const OperationOutcome &outcome) const;
    // The result line of `err` as the worker's error signal gives it (none but for 0 and 1)
    // and the separator.
    void reportResult(int err) const;

private:
    static void complete(OperationRequest &request);
    static void launch(FamicomThread &worker, const OperationRequest &request);
    void announce(const OperationRequest &request) const;

    MessageSink sink_;
    ReaderFolderHint hint_;
};

// Why an EEPROM save cannot be read or written: one sentence.
QString eeprom_refusal();

// The shipped operation script, found from the program's location (see mapper_script_path()).
QString default_script_path();

// The names a program runs under: the organisation "n64-reader" and `programName`, the
// program's own file name. For the window, that name is also its X11 class, which the desktop
// entry's StartupWMClass names.
void set_application_identity(const QString &programName);
