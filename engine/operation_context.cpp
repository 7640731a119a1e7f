/*
 * Holds the shared state of one operation run: the request, the event sink, the cancel token, a
 * clock started at construction, the reader session and the outcome being built. Flows call fail()
 * and failOutputFile() to record why a run ended, runScript() and readWithScript() to let the
 * operation script move the data, and openOutput() and then placeOutput() to write and commit the
 * output file. fail() always returns false, so callers can write return fail(...).
 */
#include "engine/operation_context.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>

#include "device/transport.h"
#include "engine/dump_report.h"
#include "engine/operation_events.h"
#include "engine/output_name.h"
#include "engine/script_host.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

} // namespace

OperationContext::OperationContext(const OperationRequest &request, OperationEvents &events,
                                   const CancelToken &cancel)
    : request_(request), events_(events), cancel_(cancel)
{
    clock_.start();
}

bool OperationContext::openSession()
{
    session_ = ReaderSession::open(request_.readerFolder);
    // Busy and LockFailed carry the session's own refusal text; SessionFailed falls through, so
    // the report still gets the reader's label and firmware before the failure is recorded.
    switch (session_.state()) {
    case ReaderSession::State::NoReader:
        return fail(OperationFailure::NoReader, Text::tr("Can not found device."));
    case ReaderSession::State::Busy:
        return fail(OperationFailure::Busy, session_.refusal());
    case ReaderSession::State::LockFailed:
        return fail(OperationFailure::LockFailed, session_.refusal(), session_.lockError());
    case ReaderSession::State::SessionFailed:
    case ReaderSession::State::Open:
        break;
    }
    if (outcome_.report) {
        outcome_.report->readerLabel = session_.label();
        outcome_.report->readerFirmware = session_.firmware();
    }
    if (!session_.isOpen())
        return fail(OperationFailure::SessionFailed, Text::tr("Initialize device error."));
    return true;
}

Transfer OperationContext::transfer(std::size_t size, OperationEvents &events) const
{
    return Transfer(size, events, cancel_, session_.routines());
}

void OperationContext::line(LineKind kind, const QString &text) const
{
    events_.line(kind, text);
}

bool OperationContext::fail(OperationFailure failure, const QString &line, int systemError)
{
    events_.line(LineKind::Failure, line);
    outcome_.result = OperationOutcome::Result::Failed;
    outcome_.failure = failure;
    outcome_.reason = line;
    // A zero system error leaves any earlier system error in the outcome untouched.
    if (systemError != 0)
        outcome_.systemError = systemError;
    return false;
}

bool OperationContext::failOutputFile(const OutputFile &output)
{
    // Two failure lines are printed: this one names the file, and then fail()'s line gives the
    // system's reason, which becomes the outcome's reason.
    line(LineKind::Failure, Text::tr("Save file error.") + visible_name(request_.fileName));
    return fail(OperationFailure::OutputFile,
                Text::tr("The file can not be written: %1.").arg(output.errorString()),
                output.errorNumber());
}

bool OperationContext::runScript(Transfer &transfer, OperationMode mode, bool announce)
{
    events_.stage(OperationStage::Script);
    const bool ran = run_script({request_.scriptPath, mode, announce, saveKind_}, transfer);
    events_.stage(OperationStage::Working);
    if (ran)
        return true;
    // Unlike fail(), this prints no Failure line; only the failure code and reason are set, and
    // the result is left as it was.
    outcome_.failure = OperationFailure::Script;
    outcome_.reason = Text::tr("The operation script failed.");
    return false;
}

bool OperationContext::readWithScript(Transfer &transfer, OperationMode mode,
                                      DumpHashThread *hashes, OutputFile *direct,
                                      const OutputFile &output)
{
    transfer.streamTo(hashes, direct);
    const bool ran = runScript(transfer, mode, true);
    // Streaming is switched off whether or not the script ran, so later transfers do not feed the
    // hash thread or the direct file.
    transfer.streamTo(nullptr, nullptr);
    if (!ran) {
        // A nonzero lastError means that writing to the output failed, so the file error is
        // reported; otherwise the script's failure stands alone.
        if (transfer.lastError() != 0)
            failOutputFile(output);
        return false;
    }
    return checkWholeBufferMoved(transfer);
}

bool OperationContext::checkWholeBufferMoved(const Transfer &transfer)
{
    if (transfer.complete())
        return true;
    // The device calls ran on this thread; the last one's system error says why it stopped.
    const int cause = device_last_error();
    const QString text = request_.mode == WriteSave
        ? Text::tr("Incomplete write: %1 of %2 bytes sent.")
        : Text::tr("Incomplete read: %1 of %2 bytes arrived.");
    fail(OperationFailure::Incomplete, text.arg(transfer.position()).arg(transfer.size()), cause);
    if (cause != 0)
        line(LineKind::Failure, Text::tr("The reader stopped answering: %1.")
                                    .arg(QString::fromLocal8Bit(std::strerror(cause))));
    return false;
}

bool OperationContext::openOutput(OutputFile &output)
{
    return output.open(request_.fileName, outputReplace(), outputLinks())
        || failOutputFile(output);
}

OutputFile::Replace OperationContext::outputReplace() const
{
    // A name the program chose is never overwritten; a name the user chose may replace an existing
    // file.
    return request_.defaultName ? OutputFile::Replace::Never : OutputFile::Replace::Allowed;
}

// A name the program chose is taken as it is, never through a link.
OutputFile::Links OperationContext::outputLinks() const
{
    return request_.defaultName ? OutputFile::Links::Refuse : OutputFile::Links::Follow;
}

bool OperationContext::placeOutput(OutputFile &output, OutputFile *reportFile)
{
    // A Cancel pressed before the commit leaves the output unplaced and returns false without
    // recording a failure; once commitBegun_ is set, run() no longer treats the run as cancelled.
    if (cancelPressed())
        return false;
    commitBegun_ = true;
    events_.stage(OperationStage::Committing);
    // The lambda sets the report's file to the path it is given before rendering, so the text
    // names that path.
    const auto reportText = [this](const QString &path) {
        outcome_.report->file = path;
        return dump_report_text(*outcome_.report).toUtf8();
    };
    const PlacedOutput placed =
        place_output(output, reportFile, reportText, request_.defaultName, request_.fileName);
    if (!placed.ok)
        return failOutputFile(output);
    outcome_.outputFile = placed.path;
    outcome_.replacedEarlierFile = placed.replacedEarlier;
    if (outcome_.report)
        outcome_.report->file = placed.path;
    // With a program-chosen name, a file that has since appeared under that name is kept and the
    // output goes under another name, and the user is warned.
    if (request_.defaultName && placed.path != request_.fileName)
        line(LineKind::Warning,
             Text::tr("%1 appeared meanwhile and is kept; the file is written as %2.")
                 .arg(visible_name(QFileInfo(request_.fileName).fileName()),
                      visible_name(placed.path)));
    if (!placed.reportProblem.isEmpty())
        line(LineKind::Warning,
             Text::tr("Warning: the dump report %1 could not be written: %2.")
                 .arg(visible_name(dump_report_path(placed.path)), placed.reportProblem));
    return true;
}
