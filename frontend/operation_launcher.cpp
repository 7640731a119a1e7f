#include "frontend/operation_launcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <utility>

#include "cartridge/save_type.h"
#include "engine/visible_name.h"
#include "frontend/app_paths.h"
#include "frontend/user_settings.h"

namespace {

// The window's messages, which the tool shows too, keep the page's translation context.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(MainTab)
};

} // namespace

OperationLauncher::OperationLauncher(MessageSink sink) : sink_(std::move(sink)) {}

bool OperationLauncher::scriptReady(const QString &scriptPath) const
{
    if (QFileInfo::exists(scriptPath))
        return true;
    sink_.line(Text::tr("Not exists script file :"));
    sink_.line(visible_name(scriptPath));
    sink_.separator();
    return false;
}

bool OperationLauncher::saveTypeSupported(OperationMode mode, int32_t saveType) const
{
    if (mode == DumpRom || saveType != Eep)
        return true;
    sink_.line(eeprom_refusal());
    return false;
}

OperationRequest OperationLauncher::request(const OperationChoice &choice) const
{
    OperationRequest request;
    request.mode = choice.mode;
    request.fileName = choice.fileName;
    request.defaultName = choice.defaultName;
    request.scriptPath = choice.scriptPath.isEmpty() ? default_script_path() : choice.scriptPath;
    request.romSize = choice.romSize;
    request.saveSize = choice.saveSize;
    request.verifyAfterWrite = choice.mode == WriteSave && choice.verifyAfterWrite;
    request.cartridgeTitle = choice.cartridgeTitle;
    request.knownDumps = choice.knownDumps;
    request.backupFolder = backup_dir();
    request.readerFolder = chosen_reader_folder();
    request.romSizeSource = choice.romSizeSource;
    request.singlePass = choice.singlePass;
    request.saveFormat = choice.saveFormat;
    request.saveType = choice.saveType;
    request.saveTypeSource = choice.saveTypeSource;
    request.saveFormatConfirmed = choice.saveFormatConfirmed;
    return request;
}

void OperationLauncher::announce(const OperationRequest &request) const
{
    QString start;
    switch (request.mode) {
    case DumpRom:
        start = Text::tr("Reading data from ROM to file:");
        break;
    case ReadSave:
        start = Text::tr("Reading data from save to file:");
        break;
    case WriteSave:
        start = Text::tr("Writing save to cartridge from file:");
        break;
    }
    sink_.line(start + QStringLiteral("\n") + visible_name(request.fileName));
}

void OperationLauncher::reportResult(int err) const
{
    if (err == 0)
        sink_.line(Text::tr(">Operation failure."));
    else if (err == 1)
        sink_.line(Text::tr(">Success!"));
    sink_.separator();
}

QString eeprom_refusal()
{
    return Text::tr("EEPROM saves are on the cartridge's serial line, which this reader cannot "
                    "reach.");
}

QString default_script_path()
{
    return mapper_script_path();
}

void set_application_identity(const QString &programName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("n64-reader"));
    QCoreApplication::setApplicationName(programName);
}
