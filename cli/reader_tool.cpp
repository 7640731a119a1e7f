#include "cli/reader_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include <utility>
#include <vector>

#include "cartridge/save_type.h"
#include "cli/dat_commands.h"
#include "frontend/operation_interrupts.h"
#include "cli/own_temporary_files.h"
#include "cli/text_output.h"
#include "cli/tool_arguments.h"
#include "engine/cartridge_probe.h"
#include "engine/dump_report.h"
#include "engine/famicom_thread.h"
#include "engine/rom_size_probe.h"
#include "engine/save_memory_check.h"
#include "engine/transfer_figures.h"
#include "engine/visible_name.h"
#include "frontend/app_paths.h"
#include "frontend/default_file_name.h"
#include "frontend/info_report.h"
#include "frontend/info_report_json.h"
#include "frontend/operation_launcher.h"
#include "frontend/reader_search_report.h"
#include "frontend/user_settings.h"

namespace {

// The tool's own messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(ReaderTool)
};

using Command = ToolRequest::Command;

// How long a cancelled operation may take to stop before the tool ends without it.
constexpr int kCancelGraceMs = 5000;

void complain(TextOutput &output, const QString &text)
{
    output.error(QStringLiteral("n64-reader: ") + text);
}

// The exit status of a run ended by a signal, as a shell reports a program the signal killed.
int signalExitCode(int signo)
{
    return 128 + signo;
}

// Prints the Info report: the reader's block and an identified cartridge are results; what
// went wrong is an error. The report is complete before any of it is printed. `asResults`
// false (a quiet operation's look at the cartridge): what would be results are messages;
// `advise` false: the checklist for an unknown cartridge is left out.
CartridgeReport reportCartridge(TextOutput &output, bool asResults = true, bool advise = true)
{
    struct Entry {
        KindedLine line;
        bool separator;
    };
    std::vector<Entry> entries;
    const CartridgeReport report = report_cartridge(
        {[&entries](LineKind kind, const QString &text) { entries.push_back({{kind, text}, false}); },
         [&entries] { entries.push_back({{}, true}); }});

    // A cartridge the table does not know has its facts on standard output too; its warnings
    // and the checklist are errors.
    const bool identified = report.outcome == CartridgeReport::Outcome::Identified;
    const bool read = report.readCartridge();
    for (const Entry &entry : entries) {
        const LineKind kind = entry.line.kind;
        if (entry.separator)
            output.separator();
        else if (kind == LineKind::Advice && !advise)
            continue;
        else if (!identified && kind != LineKind::Reader && !(read && kind == LineKind::Finding))
            output.error(entry.line.text);
        else if (asResults)
            output.result(entry.line.text);
        else
            output.message(entry.line.text);
    }
    if (report.outcome == CartridgeReport::Outcome::NoDevice) {
        for (const QString &line : no_reader_lines(ReaderFolderHint::Tool))
            output.error(line);
    }
    return report;
}

OperationMode modeOf(Command command)
{
    switch (command) {
    case Command::Dump:
        return DumpRom;
    case Command::ReadSave:
        return ReadSave;
    default:
        return WriteSave;
    }
}

// The sizes and save type an operation runs with, and the cartridge's names.
struct OperationSizes {
    int32_t romSize = 0;
    int32_t saveSize = 0;
    int32_t saveType = Sram;
    QString title;   // the cartridge's, when the table identified it
    CartridgeNames names;
    RomSizeSource romSizeSource = RomSizeSource::User;
    std::optional<int32_t> tableRomSize;   // the table's size for the identified cartridge
    QString probeLine;                      // the measured size's reason
    SaveTypeSource saveTypeSource = SaveTypeSource::User;
};

// The extension of a file named after the cartridge: a save's follows its form (.sav in the
// cartridge's order, .sra / .fla word-swapped, .srm for RetroArch).
QString defaultExtension(Command command, SaveFileFormat format, const OperationSizes &sizes)
{
    if (command == Command::Dump)
        return QStringLiteral(".z64");
    const std::optional<SaveKind> kind = save_kind(sizes.saveType, sizes.saveSize);
    return kind ? save_file_extension(format, *kind) : QStringLiteral(".sav");
}

// How to dump a cartridge the table does not know: --rom-size auto with the size it measures.
QString romSizeAdvice(const CartridgeReport &report)
{
    if (report.probedRomSize > 0)
        return Text::tr("dump it with --rom-size auto (it measures %1)")
            .arg(rom_size_text(report.probedRomSize));
    return Text::tr("its size could not be measured: dump it with --rom-size SIZE");
}

// A quiet dump prints its results alone: the hashes and the verdict.
bool quietDump(const ToolRequest &request)
{
    return request.quiet && request.command == Command::Dump;
}

// Where a run stands, for the answer to a signal.
struct RunState {
    int signal = 0;            // the first signal that cancelled the run; 0 when none
};

class ReaderTool {
public:
    ReaderTool(const ToolRequest &request, TextOutput &output, QTextStream &jsonOut)
        : request_(request), output_(output), jsonOut_(jsonOut),
          launcher_({[&output, &request](LineKind kind, const QString &text) {
                         if (kind == LineKind::Finding) {
                             if (!quietDump(request))
                                 output.result(text);
                         } else if (kind == LineKind::Step)
                             output.message(text);
                         else
                             output.error(text);
                     },
                     [&output] { output.separator(); }},
                    ReaderFolderHint::Tool)
    {
    }

    int info();
    int operation(const QString &defaultScript);

private:
    bool isSaveCommand() const { return request_.command != Command::Dump; }
    bool needsFileName() const { return request_.file.isEmpty(); }
    bool resolveSizes(OperationSizes &sizes);
    std::optional<NumberedName> defaultName(const OperationSizes &sizes) const;
    int runWorker(const OperationRequest &request);
    void onSignal(FamicomThread &worker, RunState &state, QTimer &grace, int signo);
    [[noreturn]] void endAtOnce(const QString &reason, int signo);
    int finish(const FamicomThread &worker, const RunState &state);
    QString cancelledLine(const QString &file, bool writeBegun) const;
    QString lateInterruptLine(const OperationOutcome &outcome) const;
    void adviseByteOrder(const SaveOrderMismatch &mismatch);

    const ToolRequest &request_;
    TextOutput &output_;
    QTextStream &jsonOut_;   // --json: the report, alone on standard output
    // Refusals, the start line and the lines that close a run.
    const OperationLauncher launcher_;
    QString fileName_;
};

// A cartridge read fine is a success, known to the table or not.
int ReaderTool::info()
{
    const CartridgeReport report = reportCartridge(output_);
    if (report.outcome == CartridgeReport::Outcome::Unknown)
        complain(output_, Text::tr("the cartridge is not in the cartridge table; %1")
                              .arg(romSizeAdvice(report)));
    // --json: Info's facts as one object, alone on standard output.
    if (request_.json) {
        jsonOut_ << QJsonDocument(cartridge_report_json(report)).toJson(QJsonDocument::Compact)
                 << '\n';
        jsonOut_.flush();
    }
    return report.readCartridge() ? kToolSuccess : kToolFailure;
}

int ReaderTool::operation(const QString &defaultScript)
{
    const QString script = request_.scriptPath.isEmpty() ? defaultScript : request_.scriptPath;
    const OperationMode mode = modeOf(request_.command);
    if (QFileInfo(script).isDir()) {
        complain(output_, Text::tr("--script: %1 is a folder, not a script file").arg(visible_name(script)));
        return kToolFailure;
    }
    if (!launcher_.scriptReady(script))
        return kToolFailure;
    // A save type given on the command line is judged before the reader is asked anything.
    if (request_.saveType && !launcher_.saveTypeSupported(mode, *request_.saveType))
        return kToolFailure;
    OperationSizes sizes;
    if (!resolveSizes(sizes))
        return kToolFailure;

    OperationRequest request;
    request.mode = mode;
    request.defaultName = defaultName(sizes);
    request.fileName = request.defaultName
        ? first_free_path(*request.defaultName, mode == DumpRom)
        : QFileInfo(request_.file).absoluteFilePath();
    request.scriptPath = script;
    request.romSize = sizes.romSize;
    request.saveSize = sizes.saveSize;
    request.verifyAfterWrite = request_.verify;
    request.cartridgeTitle = sizes.title;
    request.saveType = sizes.saveType;
    request.saveTypeSource = sizes.saveTypeSource;
    request.saveFormat = request_.saveFormat;
    request.saveFormatConfirmed = request_.formatGiven;
    request.romSizeSource = sizes.romSizeSource;
    request.tableRomSize = sizes.tableRomSize;
    request.romSizeProbe = sizes.probeLine;
    request.singlePass = request_.singlePass;
    fileName_ = request.fileName;
    return runWorker(request);
}

// Without FILE, the output is named after the cartridge, in the current folder, and never
// replaces a file (a dump's report neither).
std::optional<NumberedName> ReaderTool::defaultName(const OperationSizes &sizes) const
{
    if (!needsFileName())
        return std::nullopt;
    return NumberedName{QDir::currentPath(), default_file_base_name(sizes.names),
                        defaultExtension(request_.command, request_.saveFormat, sizes)};
}

// Takes what the command line gives and asks the cartridge table for the rest, and for the
// cartridge's names when FILE was not given. The save memory of a cartridge the table does not
// know is what its save memory bus shows, when the bus tells.
bool ReaderTool::resolveSizes(OperationSizes &sizes)
{
    const bool complete = isSaveCommand() ? request_.saveSize && request_.saveType
                                          : request_.romSize.has_value();
    CartridgeInfo cartridge;
    std::optional<SaveMemoryChoice> fromBus;
    if (!complete || needsFileName()) {
        // A dump that measures its size needs no advice on what to do with an unknown cartridge.
        const CartridgeReport report =
            reportCartridge(output_, !quietDump(request_), !request_.romSizeAuto);
        if (report.readCartridge() && request_.romSizeAuto && report.probedRomSize > 0
            && !isSaveCommand()) {
            sizes.names.headerName = header_internal_name(report.header.data(), report.header.size());
            sizes.romSize = report.probedRomSize;
            sizes.romSizeSource = RomSizeSource::Probe;
            sizes.probeLine = report.probeLine;
            if (report.outcome == CartridgeReport::Outcome::Identified) {
                sizes.tableRomSize = report.cartridge.romSize;
                sizes.names.title = report.cartridge.title;
                sizes.names.noIntroName = report.cartridge.noIntroName;
            }
            return true;
        }
        const bool unknown = report.outcome == CartridgeReport::Outcome::Unknown;
        if (unknown && isSaveCommand())
            fromBus = save_memory_from_look(report.saveLook);
        if (unknown && !complete && fromBus && fromBus->saveSize == 0) {
            complain(output_, Text::tr("the cartridge is not in the cartridge table, and nothing "
                                       "answers on its save memory bus: it has no SRAM or "
                                       "FlashRAM this reader can reach"));
            return false;
        }
        if (unknown && !complete && !fromBus) {
            QStringList missing;
            if (!isSaveCommand())
                missing << QStringLiteral("--rom-size");
            if (isSaveCommand() && !request_.saveType)
                missing << QStringLiteral("--save-type");
            if (isSaveCommand() && !request_.saveSize)
                missing << QStringLiteral("--save-size");
            complain(output_, Text::tr("the cartridge is not in the cartridge table; give %1")
                                  .arg(missing.join(Text::tr(" and "))));
            if (!isSaveCommand())
                complain(output_, romSizeAdvice(report));
            return false;
        }
        if (unknown) {
            // The header's own name names the file.
            sizes.names.headerName = header_internal_name(report.header.data(), report.header.size());
        } else if (report.outcome != CartridgeReport::Outcome::Identified) {
            return false;
        }
        cartridge = report.cartridge;
    }

    sizes.romSize = request_.romSize.value_or(cartridge.romSize);
    sizes.romSizeSource = request_.romSize ? RomSizeSource::User : RomSizeSource::Table;
    const SaveMemoryChoice listed = fromBus.value_or(
        SaveMemoryChoice{cartridge.saveType, cartridge.saveSize});
    sizes.saveSize = request_.saveSize.value_or(listed.saveSize);
    sizes.saveType = request_.saveType.value_or(static_cast<SaveType>(listed.saveType));
    sizes.saveTypeSource = request_.saveSize || request_.saveType ? SaveTypeSource::User
        : fromBus                                                 ? SaveTypeSource::Bus
                                                                  : SaveTypeSource::Table;
    sizes.title = cartridge.title;
    if (cartridge.romSize > 0)
        sizes.tableRomSize = cartridge.romSize;
    sizes.names.title = cartridge.title;
    sizes.names.noIntroName = cartridge.noIntroName;
    if (!isSaveCommand())
        return true;
    if (!launcher_.saveTypeSupported(modeOf(request_.command), sizes.saveType))
        return false;
    if (sizes.saveSize <= 0) {
        complain(output_, Text::tr("the cartridge table lists no save memory for this cartridge; "
                                   "give --save-size to read or write one anyway"));
        return false;
    }
    return true;
}

// Runs the worker to its end, showing its reports as they arrive. Progress reports against
// any other total than the operation's buffer (the 1-of-1 report that closes every run) say
// nothing about the transfer and are not shown.
int ReaderTool::runWorker(const OperationRequest &request)
{
    const int32_t size = request.bufferSize();
    FamicomThread worker;
    QEventLoop loop;
    QElapsedTimer clock;
    TransferFigures figures;
    RunState state;
    // The checks of a dump and "Verify OK." are results, of which a quiet run keeps the hashes
    // and the verdict; a cancel is said once, when the run has ended (finish()).
    FamicomThread::RunObserver observer;
    observer.line = [&](LineKind kind, const QString &text) {
        if (kind == LineKind::Verdict || kind == LineKind::Hashes
            || (kind == LineKind::Finding && !quietDump(request_)))
            output_.result(text);
        else if (kind != LineKind::Cancelled)
            output_.message(text);
    };
    // A second read continues the progress line over the whole job.
    observer.pass = [&](const TransferPass &pass) { figures.setPass(pass); };
    worker.observeRun(&loop, observer);
    QObject::connect(&worker, &FamicomThread::set_progress, &loop, [&](int ile, int max) {
        if (max != size)
            return;
        figures.update(ile, max, clock.elapsed());
        output_.progress(figures);
    });
    QObject::connect(&worker, &FamicomThread::error, &loop, &QEventLoop::quit);
    // Every run ends with a result; should one end without, the loop still ends.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);

    QTimer grace;
    grace.setSingleShot(true);
    grace.setInterval(kCancelGraceMs);
    QObject::connect(&grace, &QTimer::timeout, &loop, [&] {
        if (worker.isFinished())
            return;
        switch (worker.stage()) {
        case OperationStage::Committing:
            complain(output_, Text::tr("the file is being put in place; waiting for it"));
            return;
        case OperationStage::Script:
            endAtOnce(Text::tr("the script does not respond; stopping"), state.signal);
        case OperationStage::Working:
            break;
        }
        endAtOnce(Text::tr("the operation does not respond; stopping"), state.signal);
    });
    const OperationInterrupts interrupts(
        [&](int signo) { onSignal(worker, state, grace, signo); });

    clock.start();
    launcher_.start(worker, request);
    loop.exec();
    worker.wait();
    const int code = finish(worker, state);
    // --json: the dump's report as one object, whatever the result.
    if (request_.json && worker.lastOutcome().report) {
        jsonOut_ << QJsonDocument(dump_report_json(*worker.lastOutcome().report))
                        .toJson(QJsonDocument::Compact)
                 << '\n';
        jsonOut_.flush();
    }
    return code;
}

// Ctrl+C, SIGTERM or SIGHUP stops the operation as the window's Cancel does: after the
// current transfer, with no file written. A second one ends the program at once. A save write
// that has begun writing the cartridge is never cut short: the tool says so and waits.
void ReaderTool::onSignal(FamicomThread &worker, RunState &state, QTimer &grace, int signo)
{
    output_.endProgress();
    // The worker says when the first change went to the cartridge; reading the save for the
    // backup, or asking the chip for its id, is no write.
    if (request_.command == Command::WriteSave && worker.saveWriteBegun()) {
        complain(output_, Text::tr("the save write is not interrupted: it stops after the write"));
        return;
    }
    if (state.signal == 0) {
        state.signal = signo;
        complain(output_, Text::tr("interrupted: the operation stops after the current transfer"));
        worker.canceled();
        // A save write's backup read stops at its next transfer; nothing is written after it.
        if (request_.command != Command::WriteSave)
            grace.start();
        return;
    }
    if (request_.command == Command::WriteSave) {
        complain(output_, Text::tr("waiting for the save write to stop before it writes"));
        return;
    }
    // A file being put in place is never cut short: what it leaves must be said truly.
    if (worker.stage() == OperationStage::Committing) {
        complain(output_, Text::tr("the file is being put in place; waiting for it"));
        return;
    }
    endAtOnce(Text::tr("stopped at once"), signo);
}

// Ends the program without waiting for the worker (a script caught in a loop cannot be
// stopped), after removing the temporary output file: no file is written.
void ReaderTool::endAtOnce(const QString &reason, int signo)
{
    remove_own_temporary_files_for(fileName_);
    complain(output_, reason + Text::tr("; no file was written"));
    std::fflush(nullptr);
    ::_exit(signalExitCode(signo));
}

int ReaderTool::finish(const FamicomThread &worker, const RunState &state)
{
    output_.endProgress();
    const OperationOutcome &outcome = worker.lastOutcome();
    switch (outcome.result) {
    case OperationOutcome::Result::Succeeded:
        output_.dropHeld();
        if (state.signal != 0 && request_.command != Command::WriteSave)
            complain(output_, lateInterruptLine(outcome));
        launcher_.finish(outcome);
        return kToolSuccess;
    case OperationOutcome::Result::Cancelled:
        output_.dropHeld();
        complain(output_, cancelledLine(fileName_, outcome.saveWriteBegun));
        return state.signal != 0 ? signalExitCode(state.signal) : kToolFailure;
    case OperationOutcome::Result::Failed:
        break;
    }
    output_.showHeld();
    if (outcome.orderMismatch)
        adviseByteOrder(*outcome.orderMismatch);
    launcher_.finish(outcome);
    return kToolFailure;
}

// The file matches the save on the cartridge only in the other byte order, and --format did not
// say which it is: the options that write it either way.
void ReaderTool::adviseByteOrder(const SaveOrderMismatch &mismatch)
{
    const QString looks = mismatch.matches == SaveFileFormat::Swapped
        ? Text::tr("the file looks word-swapped (as Project64 and mupen64plus keep saves)")
        : Text::tr("the file looks to be in the cartridge's own order");
    complain(output_, Text::tr("%1: give --format %2 to write it so, or --format %3 to write it "
                               "as it was read")
                          .arg(looks, save_file_format_cli_name(mismatch.matches),
                               save_file_format_cli_name(request_.saveFormat)));
}

// What was cancelled, and that no file was written.
QString ReaderTool::cancelledLine(const QString &file, bool writeBegun) const
{
    switch (request_.command) {
    case Command::WriteSave:
        return writeBegun
            ? Text::tr("save write cancelled after the write: the save was written, the steps "
                       "after it did not run")
            : Text::tr("save write cancelled: nothing was written to the cartridge");
    case Command::Dump:
    case Command::ReadSave: {
        const QString what = request_.command == Command::Dump ? Text::tr("dump cancelled")
                                                               : Text::tr("save read cancelled");
        if (QFileInfo::exists(file))
            return Text::tr("%1: no file was written; the earlier %2 is kept")
                .arg(what, visible_name(file));
        return Text::tr("%1: no file was written").arg(what);
    }
    case Command::Info:
    case Command::DatAdd:
    case Command::DatList:
    case Command::DatRemove:
        break;
    }
    return QString();
}

// A signal that came once the finished file was being put in place: it was written, and
// whether it replaced an earlier file.
QString ReaderTool::lateInterruptLine(const OperationOutcome &outcome) const
{
    const QString file = visible_name(outcome.outputFile);
    return outcome.replacedEarlierFile
        ? Text::tr("interrupted too late: the file was already being put in place; %1 is "
                   "written and the earlier file of that name was replaced")
              .arg(file)
        : Text::tr("interrupted too late: the file was already being put in place; %1 is "
                   "written and no earlier file was replaced")
              .arg(file);
}

// Results that cannot be written are no success: a full disk or a closed pipe on standard
// output fails the run, whatever the operation did.
int checkResultsWritten(QTextStream &out, QTextStream &err, int code)
{
    out.flush();
    if (out.status() == QTextStream::Ok)
        return code;
    const QString reason = out.device() ? out.device()->errorString() : QString();
    err << QStringLiteral("n64-reader: ")
        << Text::tr("the results could not be written to standard output: %1").arg(reason)
        << '\n';
    err.flush();
    return code == kToolSuccess ? kToolFailure : code;
}

int runTool(const QStringList &arguments, QTextStream &out, QTextStream &err,
            const ToolSetup &setup)
{
    if (asks_for_version(arguments)) {
        out << tool_version();
        out.flush();
        return kToolSuccess;
    }
    const ParsedArguments parsed = parse_tool_arguments(arguments);
    // With --json, standard output carries the report alone.
    TextOutput output(parsed.request.json ? err : out, err, setup.progressLine,
                      parsed.request.quiet);
    switch (parsed.kind) {
    case ParsedArguments::Kind::Help:
    case ParsedArguments::Kind::BriefHelp:
        out << (parsed.kind == ParsedArguments::Kind::Help ? tool_usage() : tool_brief_usage());
        out.flush();
        return kToolSuccess;
    case ParsedArguments::Kind::UsageError:
        complain(output, parsed.error);
        output.error(Text::tr("Try 'n64-reader --help' for more information."));
        return kToolUsageError;
    case ParsedArguments::Kind::Run:
        break;
    }

    // Backups kept by earlier versions move to the program's own data folder.
    const QString moved = migrate_old_backups().summary();
    if (!moved.isEmpty())
        output.message(moved);
    if (is_dat_command(parsed.request.command))
        return run_dat_command(parsed.request, output, dat_dir());
    ReaderTool tool(parsed.request, output, out);
    if (parsed.request.command == Command::Info)
        return tool.info();
    return tool.operation(setup.defaultScript);
}

} // namespace

int run_reader_tool(const QStringList &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup)
{
    return checkResultsWritten(out, err, runTool(arguments, out, err, setup));
}

int run_reader_tool(const QList<QByteArray> &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup)
{
    QString error;
    const std::optional<QStringList> decoded = decode_tool_arguments(arguments, error);
    if (!decoded) {
        TextOutput output(out, err, false, false);
        complain(output, error);
        return kToolUsageError;
    }
    return run_reader_tool(*decoded, out, err, setup);
}
