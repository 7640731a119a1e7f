#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "frontend/message_sink.h"

// What the user chose for an operation, as plain values: the window reads them from its panel
// and dialogs, the tool from its arguments.
struct OperationChoice {
    OperationMode mode = DumpRom;
    QString fileName;
    // Set when the program chose fileName (see OperationRequest::defaultName).
    std::optional<NumberedName> defaultName;
    int32_t romSize = 0;
    int32_t saveSize = 0;
    bool verifyAfterWrite = false;
    // The identified cartridge's title, or empty; it names the save backup.
    QString cartridgeTitle;
    // Empty for the shipped script.
    QString scriptPath;
    // Empty for the built-in cartridge table.
    KnownDumps knownDumps;
    RomSizeSource romSizeSource = RomSizeSource::User;
    bool singlePass = false;
    SaveFileFormat saveFormat = SaveFileFormat::Native;
    int32_t saveType = 0;
    SaveTypeSource saveTypeSource = SaveTypeSource::User;
    // The user stands by the save file's form, even should it match the cartridge's save only in
    // the other byte order.
    bool saveFormatConfirmed = false;
};

// The steps both front ends take around an operation: the checks before it (each refusal is
// said through the sink), the request it runs, the line that announces it and the lines that
// close it.
class OperationLauncher {
public:
    explicit OperationLauncher(MessageSink sink);

    // The operation script is where the worker will look.
    bool scriptReady(const QString &scriptPath) const;
    // The save memory can be reached through the reader: SRAM and FlashRAM sit on the
    // cartridge bus its commands drive; EEPROM, on the cartridge's serial line, is refused with
    // one sentence, eeprom_refusal(). Dumps need no save.
    bool saveTypeSupported(OperationMode mode, int32_t saveType) const;

    OperationRequest request(const OperationChoice &choice) const;
    // "Reading data from ROM to file:" and the file, as the operation starts.
    void announce(const OperationRequest &request) const;
    // The result line of a finished run (err as the worker's error signal) and the separator.
    void reportResult(int err) const;

private:
    MessageSink sink_;
};

// Why an EEPROM save cannot be read or written: one sentence.
QString eeprom_refusal();

// The shipped operation script, found from the program's location (see mapper_script_path()).
QString default_script_path();

// The names a program runs under: the organisation "n64-reader" and `programName`, the
// program's own file name. For the window, that name is also its X11 class, which the desktop
// entry's StartupWMClass names.
void set_application_identity(const QString &programName);
