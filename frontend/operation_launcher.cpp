/*
 * Holds the steps both front ends take around an operation on a FamicomThread. The checks report
 * each refusal through the sink and return false. start copies the request and fills in the shared
 * settings, waits for the worker's previous run, starts the worker and announces the run. finish
 * and reportResult write the closing lines and the separator.
 */
#include "frontend/operation_launcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <utility>

#include "cartridge/save_type.h"
#include "engine/famicom_thread.h"
#include "engine/visible_name.h"
#include "frontend/app_paths.h"
#include "frontend/save_file_check.h"
#include "frontend/user_settings.h"

namespace {

// The window's messages, which the tool shows too, keep the page's translation context.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(MainTab)
};

} // namespace

OperationLauncher::OperationLauncher(MessageSink sink, ReaderFolderHint hint)
    : sink_(std::move(sink)), hint_(hint)
{
}

bool OperationLauncher::scriptReady(const QString &scriptPath) const
{
    if (QFileInfo::exists(scriptPath))
        return true;
    sink_.line(LineKind::Failure, Text::tr("Not exists script file :"));
    sink_.line(LineKind::Failure, visible_name(scriptPath));
    sink_.separator();
    return false;
}

bool OperationLauncher::saveTypeSupported(OperationMode mode, int32_t saveType) const
{
    // Only EEPROM is refused, and only for ReadSave and WriteSave; a dump passes whatever the save
    // type is.
    if (mode == DumpRom || saveType != Eep)
        return true;
    sink_.line(LineKind::Failure, eeprom_refusal());
    return false;
}

bool OperationLauncher::saveFileFits(const QString &path, int32_t saveType, int32_t saveSize,
                                     SaveFileFormat format) const
{
    // An empty text means the file fits. Otherwise two failure lines are written, the reason and
    // then that the save was not written, with no separator.
    const QString mismatch = save_file_mismatch(path, saveType, saveSize, format);
    if (mismatch.isEmpty())
        return true;
    sink_.line(LineKind::Failure, mismatch);
    sink_.line(LineKind::Failure, Text::tr("The save was not written."));
    return false;
}

void OperationLauncher::start(FamicomThread &worker, OperationRequest request) const
{
    // complete runs first so that the worker receives the filled-in folders and script. The
    // request is a copy, so the caller's own request is not changed.
    complete(request);
    launch(worker, request);
    announce(request);
}

void OperationLauncher::startAgain(FamicomThread &worker, OperationRequest request) const
{
    complete(request);
    launch(worker, request);
}

void OperationLauncher::complete(OperationRequest &request)
{
    if (request.scriptPath.isEmpty())
        request.scriptPath = default_script_path();
    // verifyAfterWrite survives only for WriteSave; any other mode clears it even when the caller
    // set it.
    request.verifyAfterWrite = request.mode == WriteSave && request.verifyAfterWrite;
    // The backup and reader folders are always taken from the current settings and replace
    // whatever the caller put there. The script path is filled in only when it is empty.
    request.backupFolder = backup_dir();
    request.readerFolder = chosen_reader_folder();
}

void OperationLauncher::launch(FamicomThread &worker, const OperationRequest &request)
{
    // A run that has sent its result may still be ending, and a thread that runs does not
    // start again.
    worker.wait();
    worker.setRequest(request);
    // The flag is reset after wait and before start, so a Cancel left from the previous run cannot
    // stop the new one.
    worker.cancelRequested = 0;
    worker.start(QThread::NormalPriority);
}

void OperationLauncher::announce(const OperationRequest &request) const
{
    QString start;
    // The switch has no default. A mode outside the three leaves start empty, and the line then
    // holds only the newline and the file name.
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
    sink_.line(LineKind::Step, start + QStringLiteral("\n") + visible_name(request.fileName));
}

void OperationLauncher::finish(const OperationOutcome &outcome) const
{
    // A cancelled run already said so itself, so it gets only the separator and no result line.
    if (outcome.result == OperationOutcome::Result::Cancelled) {
        sink_.separator();
        return;
    }
    // When no reader was found, the advice on where the search looked comes before the result
    // line.
    if (outcome.failure == OperationFailure::NoReader) {
        for (const QString &line : no_reader_lines(hint_))
            sink_.line(LineKind::Advice, line);
    }
    reportResult(outcome.errorCode());
}

void OperationLauncher::reportResult(int err) const
{
    // err 0 writes the failure line and 1 the success line. Any other value writes no result line,
    // only the separator.
    if (err == 0)
        sink_.line(LineKind::Failure, Text::tr(">Operation failure."));
    else if (err == 1)
        sink_.line(LineKind::Finding, Text::tr(">Success!"));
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

// Qt uses these two names to place its default settings and standard locations.
void set_application_identity(const QString &programName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("n64-reader"));
    QCoreApplication::setApplicationName(programName);
}
