#include "cli/reader_tool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <utility>

#include "cartridge/save_type.h"
#include "cli/operation_interrupts.h"
#include "cli/text_output.h"
#include "cli/tool_arguments.h"
#include "engine/famicom_thread.h"
#include "engine/transfer_figures.h"
#include "frontend/info_report.h"
#include "frontend/operation_launcher.h"

namespace {

// The tool's own messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(ReaderTool)
};

using Command = ToolRequest::Command;

void complain(QTextStream &err, const QString &text)
{
    err << "n64-reader: " << text << '\n';
    err.flush();
}

CartridgeReport reportCartridge(TextOutput &output)
{
    return report_cartridge({[&output](const QString &text) { output.message(text); },
                             [&output] { output.separator(); }});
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

// The sizes and save type an operation runs with.
struct OperationSizes {
    int32_t romSize = 0;
    int32_t saveSize = 0;
    int32_t saveType = Sram;
    QString title;   // the cartridge's, when the table identified it
    RomSizeSource romSizeSource = RomSizeSource::User;
};

class ReaderTool {
public:
    ReaderTool(const ToolRequest &request, QTextStream &out, QTextStream &err, TextOutput &output)
        : request_(request), out_(out), err_(err), output_(output),
          launcher_({[&output](const QString &text) { output.message(text); },
                     [&output] { output.separator(); }})
    {
    }

    int info();
    int operation(const QString &defaultScript);

private:
    bool isSaveCommand() const { return request_.command != Command::Dump; }
    bool resolveSizes(OperationSizes &sizes);
    int runWorker(FamicomThread &worker, int32_t size);

    const ToolRequest &request_;
    QTextStream &out_;
    QTextStream &err_;
    TextOutput &output_;
    const OperationLauncher launcher_;
};

int ReaderTool::info()
{
    const CartridgeReport report = reportCartridge(output_);
    return report.outcome == CartridgeReport::Outcome::Identified ? kToolSuccess : kToolFailure;
}

int ReaderTool::operation(const QString &defaultScript)
{
    const QString script = request_.scriptPath.isEmpty() ? defaultScript : request_.scriptPath;
    const OperationMode mode = modeOf(request_.command);
    if (!launcher_.scriptReady(script))
        return kToolFailure;
    // A save type given on the command line is judged before the reader is asked anything.
    if (request_.saveType && !launcher_.saveTypeSupported(mode, *request_.saveType))
        return kToolFailure;
    OperationSizes sizes;
    if (!resolveSizes(sizes))
        return kToolFailure;

    OperationChoice choice;
    choice.mode = mode;
    choice.fileName = QFileInfo(request_.file).absoluteFilePath();
    choice.scriptPath = script;
    choice.romSize = sizes.romSize;
    choice.saveSize = sizes.saveSize;
    choice.verifyAfterWrite = request_.verify;
    choice.cartridgeTitle = sizes.title;
    choice.romSizeSource = sizes.romSizeSource;
    choice.singlePass = request_.singlePass;
    const OperationRequest request = launcher_.request(choice);

    FamicomThread worker;
    worker.setRequest(request);
    worker.cancelRequested = 0;
    launcher_.announce(request);
    return runWorker(worker, request.bufferSize());
}

// Takes what the command line gives and asks the cartridge table for the rest.
bool ReaderTool::resolveSizes(OperationSizes &sizes)
{
    const bool complete = isSaveCommand() ? request_.saveSize && request_.saveType
                                          : request_.romSize.has_value();
    CartridgeInfo cartridge;
    if (!complete) {
        const CartridgeReport report = reportCartridge(output_);
        if (report.outcome == CartridgeReport::Outcome::Unknown && request_.romSizeAuto
            && report.probedRomSize > 0) {
            sizes.romSize = report.probedRomSize;
            sizes.romSizeSource = RomSizeSource::Probe;
            return true;
        }
        if (report.outcome == CartridgeReport::Outcome::Unknown) {
            QStringList missing;
            if (!isSaveCommand())
                missing << QStringLiteral("--rom-size");
            if (isSaveCommand() && !request_.saveType)
                missing << QStringLiteral("--save-type");
            if (isSaveCommand() && !request_.saveSize)
                missing << QStringLiteral("--save-size");
            complain(err_, Text::tr("the cartridge is not in the cartridge table; give %1")
                               .arg(missing.join(Text::tr(" and "))));
        }
        if (report.outcome != CartridgeReport::Outcome::Identified)
            return false;
        cartridge = report.cartridge;
    }

    sizes.romSize = request_.romSize.value_or(cartridge.romSize);
    sizes.romSizeSource = request_.romSize ? RomSizeSource::User : RomSizeSource::Table;
    sizes.saveSize = request_.saveSize.value_or(cartridge.saveSize);
    sizes.saveType = request_.saveType.value_or(static_cast<SaveType>(cartridge.saveType));
    sizes.title = cartridge.title;
    if (!isSaveCommand())
        return true;
    if (!launcher_.saveTypeSupported(modeOf(request_.command), sizes.saveType))
        return false;
    if (sizes.saveSize <= 0) {
        complain(err_, Text::tr("the cartridge table lists no save memory for this cartridge; "
                                "give --save-size to read or write one anyway"));
        return false;
    }
    return true;
}

// Runs the worker to its end, showing its reports as they arrive. `size` is the operation's
// buffer size: progress reports against any other total (the 1-of-1 report that closes every
// run) say nothing about the transfer and are not shown.
int ReaderTool::runWorker(FamicomThread &worker, int32_t size)
{
    QEventLoop loop;
    QElapsedTimer clock;
    TransferFigures figures;
    int result = -1;
    QObject::connect(&worker, &FamicomThread::log, &loop,
                     [this](const QString &text) { output_.message(text); });
    QObject::connect(&worker, &FamicomThread::set_progress, &loop,
                     [&](int ile, int max) {
                         if (max != size)
                             return;
                         figures.update(ile, max, clock.elapsed());
                         output_.progress(figures);
                     });
    QObject::connect(&worker, &FamicomThread::error, &loop, [&](int err) {
        result = err;
        loop.quit();
    });
    // Every run ends with a result; should one end without, the loop still ends.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);

    // Ctrl+C or a termination request stops the operation as the window's Cancel does:
    // after the current transfer, with no partial file left behind.
    const OperationInterrupts interrupts([this, &worker](int) {
        output_.endProgress();
        complain(err_, Text::tr("interrupted: the operation stops after the current transfer"));
        worker.canceled();
    });

    clock.start();
    worker.start(QThread::NormalPriority);
    loop.exec();
    worker.wait();

    output_.endProgress();
    launcher_.reportResult(result);
    if (request_.json && worker.lastOutcome().report) {
        out_ << QJsonDocument(dump_report_json(*worker.lastOutcome().report)).toJson(QJsonDocument::Compact) << '\n';
        out_.flush();
    }
    return result == 1 ? kToolSuccess : kToolFailure;
}

} // namespace

int run_reader_tool(const QStringList &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup)
{
    if (asks_for_version(arguments)) {
        out << tool_version();
        out.flush();
        return kToolSuccess;
    }
    const ParsedArguments parsed = parse_tool_arguments(arguments);
    switch (parsed.kind) {
    case ParsedArguments::Kind::Help:
        out << tool_usage();
        out.flush();
        return kToolSuccess;
    case ParsedArguments::Kind::UsageError:
        complain(err, parsed.error);
        err << Text::tr("Try 'n64-reader --help' for more information.") << '\n';
        err.flush();
        return kToolUsageError;
    case ParsedArguments::Kind::Run:
        break;
    }

    // With --json, stdout carries the report alone.
    TextOutput output(parsed.request.json ? err : out, err, setup.progressLine);
    ReaderTool tool(parsed.request, out, err, output);
    if (parsed.request.command == Command::Info)
        return tool.info();
    return tool.operation(setup.defaultScript);
}
