#include "engine/dump_flow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>

#include "cartridge/hex_text.h"
#include "engine/dump_hash_thread.h"
#include "engine/dump_report.h"
#include "engine/header_health.h"
#include "engine/operation_events.h"
#include "engine/operation_context.h"
#include "engine/output_file.h"
#include "engine/output_name.h"
#include "engine/rom_reads.h"
#include "engine/script_host.h"
#include "engine/second_read.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

} // namespace

// The dump is hashed while it arrives, so that checking it neither reads the file back nor
// adds more than the last chunk's hashing to the run.
bool DumpFlow::run(Transfer &transfer)
{
    OutputFile output;
    OutputFile reportFile;
    if (!context_.openOutput(output) || !openReportFile(reportFile) || !checkCartridgeHealth())
        return false;

    // The hash thread also writes the file, so that the reading thread only reads; before its
    // first piece it readies the buffer's pages, so that the reads meet no page faults.
    DumpHashThread hashes(transfer.data(), &output, [&transfer] {
        transfer.preparePages(0, std::size_t(transfer.size()));
    });
    transfer.reportBlocksTo(context_.events().blockEvents());
    if (!context_.readWithScript(transfer, DumpRom, &hashes, nullptr, output))
        return false;
    const DumpHasher &hashed = hashes.finish(std::size_t(transfer.size()));
    if (hashes.outputFailed())
        return context_.failOutputFile(output);
    return finishDump(transfer, output, reportFile, hashed);
}

// The report is never written through a link in its place. A dump's name may take the whole
// limit of its file system: the dump comes first, and goes without its report.
bool DumpFlow::openReportFile(OutputFile &reportFile)
{
    const QString &dumpFile = context_.request().fileName;
    if (reportFile.open(dump_report_path(dumpFile), context_.outputReplace(),
                        OutputFile::Links::Refuse))
        return true;
    const QString name = visible_name(QFileInfo(dumpFile).fileName());
    if (reportFile.errorNumber() == ENAMETOOLONG)
        context_.line(LineKind::Warning,
                      Text::tr("Warning: no dump report is written: the name %1.txt is too long "
                               "for the file system.")
                          .arg(name));
    else if (reportFile.errorNumber() == ELOOP)
        context_.line(LineKind::Warning,
                      Text::tr("Warning: no dump report is written: %1.txt is a link, which is "
                               "left as it is.")
                          .arg(name));
    else
        return context_.failOutputFile(reportFile);
    return true;
}

// The header area read twice before the transfer. A cartridge that fails stops the dump unless
// the user set the ROM size by hand: then it is a warning.
bool DumpFlow::checkCartridgeHealth()
{
    if (context_.cancelPressed())
        return false;
    const HeaderReads reads = read_header_area(context_.routines());
    const bool byHand = context_.request().romSizeSource == RomSizeSource::User;
    if (!reads.read) {
        if (!byHand)
            return context_.fail(OperationFailure::HeaderCheck, Text::tr("Read ROM error."));
        context_.line(LineKind::Warning,
                      Text::tr("Warning: the header area could not be read; dumping anyway, as "
                               "the ROM size was set by hand."));
    } else if (!reads.health.ok()) {
        for (const QString &line : reads.health.lines)
            context_.line(LineKind::Warning, line);
        context_.line(LineKind::Warning, header_health_instruction());
        if (!byHand)
            return context_.fail(OperationFailure::HeaderCheck,
                                 Text::tr("Dump stopped before the transfer: the cartridge "
                                          "failed the health check."));
        context_.line(LineKind::Warning,
                      Text::tr("Warning: dumping anyway, as the ROM size was set by hand."));
    }
    if (!rewind_rom(context_.routines()))
        return context_.fail(OperationFailure::SessionFailed,
                             Text::tr("Initialize device error."));
    return true;
}

// The second read and its repairs; false when the dump must not be written.
bool DumpFlow::readDumpAgain(Transfer &transfer, OutputFile &output)
{
    context_.line(LineKind::Step, Text::tr("Reading the dump a second time to check it..."));
    context_.events().pass(TransferPass{2, 2});
    const SecondRead pass =
        read_dump_again(context_.routines(), transfer.data(), uint32_t(transfer.size()), output,
                        context_.events(), context_.cancelToken(),
                        context_.events().blockEvents());
    DumpReport &report = *context_.outcome().report;
    report.passes = 2;
    report.repairedBlocks = pass.repairedBlocks;
    report.unstableBlocks = pass.unstableBlocks;
    switch (pass.result) {
    case SecondRead::Result::Stable:
        break;
    case SecondRead::Result::Cancelled:
        return false;
    case SecondRead::Result::ReadFailed:
        return context_.fail(OperationFailure::Unstable,
                             Text::tr("Second read failed: a block did not arrive whole. No file "
                                      "was written."));
    case SecondRead::Result::WriteFailed:
        return context_.failOutputFile(output);
    case SecondRead::Result::Unstable: {
        QStringList offsets;
        for (const uint32_t offset : pass.unstableBlocks)
            offsets << hex_address(offset);
        context_.line(LineKind::Warning, header_health_instruction());
        return context_.fail(OperationFailure::Unstable,
                             Text::tr("Unstable dump: no two reads agreed on %n block(s) of %1 "
                                      "bytes at %2. No file was written.",
                                      nullptr, pass.unstableBlocks.size())
                                 .arg(kSecondReadBlock)
                                 .arg(offsets.join(QStringLiteral(", "))));
    }
    }
    if (pass.repairedBlocks.isEmpty())
        context_.line(LineKind::Finding, Text::tr("Stable over two reads."));
    else
        context_.line(LineKind::Finding,
                      Text::tr("Stable over two reads after re-reading %n block(s).", nullptr,
                               pass.repairedBlocks.size()));
    return true;
}

// Checks the dump, reads it again when nothing proves it, and puts the dump and its report in
// place.
bool DumpFlow::finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                          const DumpHasher &hashes)
{
    const std::size_t size = static_cast<std::size_t>(transfer.size());
    const KnownDumps &known = context_.request().knownDumps;
    const auto verify = [&](const DumpHasher &hashed) {
        return known.rows ? verify_dump(hashed, transfer.data(), size, known.rows, known.count)
                          : verify_dump(hashed, transfer.data(), size);
    };
    OperationOutcome &outcome = context_.outcome();
    outcome.verification = verify(hashes);
    const DumpHasher *final = &hashes;
    DumpHasher rehashed;
    if (outcome.verification->database.kind != DatabaseVerdict::Kind::Verified
        && !context_.request().singlePass) {
        if (!readDumpAgain(transfer, output))
            return false;
        if (!outcome.report->repairedBlocks.isEmpty()) {
            rehashed.addData(transfer.data(), size);
            final = &rehashed;
            outcome.verification = verify(rehashed);
        }
    }
    context_.line(LineKind::Step, dump_finish_line());
    // Findings only: the file is kept whatever they say, and the user may dump again.
    for (const VerificationLine &line : outcome.verification->lines)
        context_.line(LineKind::Finding, line.text);
    add_dump_findings(*outcome.report, transfer.data(), size, *final, *outcome.verification);
    outcome.report->seconds = context_.seconds();
    return context_.placeOutput(output, &reportFile);
}
