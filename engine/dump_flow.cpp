#include "engine/dump_flow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>

#include "cartridge/cartridge_info.h"
#include "cartridge/cartridge_table_dat.h"
#include "cartridge/hex_text.h"
#include "engine/blank_dump.h"
#include "engine/dump_hash_thread.h"
#include "engine/dump_report.h"
#include "engine/header_health.h"
#include "engine/operation_events.h"
#include "engine/operation_context.h"
#include "engine/output_file.h"
#include "engine/output_name.h"
#include "engine/rom_reads.h"
#include "engine/rom_size_probe.h"
#include "engine/save_backup.h"
#include "engine/script_host.h"
#include "engine/second_read.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

// The known good dumps the request names; the cartridge table when it names none.
KnownDumps knownDumpsFor(const OperationRequest &request)
{
    return request.knownDumps.isEmpty() ? KnownDumps({cartridge_table_dat()})
                                        : request.knownDumps;
}

} // namespace

void DumpFlow::MapBlocks::blocks(uint64_t offset, uint64_t length, BlockState state)
{
    context_.outcome().report->blocks.mark(offset, length, state);
    if (BlockEvents *const shown = context_.events().blockEvents())
        shown->blocks(offset, length, state);
}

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
    transfer.reportBlocksTo(&mapBlocks_);
    const bool read = context_.readWithScript(transfer, DumpRom, &hashes, nullptr, output);
    transfer.reportBlocksTo(nullptr);
    if (!read)
        return false;
    const DumpHasher &hashed = hashes.finish(std::size_t(transfer.size()));
    if (hashes.outputFailed())
        return context_.failOutputFile(output);
    if (!checkForData(transfer))
        return false;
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
        context_.outcome().report->health = reads.health;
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

// An empty slot, or a cartridge without contact, delivers 0xFF, 0x00 or open bus: whatever size
// was asked for, that is no dump, and no file is written.
bool DumpFlow::checkForData(const Transfer &transfer)
{
    const std::optional<BlankDump> blank =
        blank_dump(transfer.data(), static_cast<std::size_t>(transfer.size()));
    if (!blank)
        return true;
    return context_.fail(OperationFailure::NoData,
                         Text::tr("No cartridge, or no contact: nothing but %1 was read.")
                             .arg(blank_dump_text(*blank)));
}

// The table's ROM size for the cartridge whose header begins `data`; nothing when the table
// does not know it.
std::optional<int32_t> DumpFlow::tableSizeOfHeader(const uint8_t *data, std::size_t size)
{
    const std::optional<RomHeader> header = RomHeader::read(data, size);
    CartridgeInfo cartridge;
    if (!header || identify_cartridge(*header, cartridge) <= 0)
        return std::nullopt;
    return cartridge.romSize;
}

// The cartridge holds ROM data where a dump of the table's size (or more) ended. A size the
// probe measured already ends where the data does.
bool DumpFlow::dataPastEnd(const Transfer &transfer, std::optional<int32_t> tableSize)
{
    if (!tableSize || context_.request().romSizeSource == RomSizeSource::Probe
        || transfer.size() < *tableSize)
        return false;
    return data_past_rom_size(context_.routines(), int32_t(transfer.size()), transfer.data());
}

// The second read and its repairs; false when the dump must not be written.
bool DumpFlow::readDumpAgain(Transfer &transfer, OutputFile &output)
{
    context_.line(LineKind::Step, Text::tr("Reading the dump a second time to check it..."));
    context_.events().pass(TransferPass{2, 2});
    const SecondRead pass =
        read_dump_again(context_.routines(), transfer.data(), uint32_t(transfer.size()), output,
                        context_.events(), context_.cancelToken(), &mapBlocks_);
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
                      Text::tr("Stable over two reads, %n block(s) read again.", nullptr,
                               pass.repairedBlocks.size()));
    return true;
}

// Checks the dump, reads it again when nothing proves it, and puts the dump and its report in
// place.
bool DumpFlow::finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                          const DumpHasher &hashes)
{
    const std::size_t size = static_cast<std::size_t>(transfer.size());
    const KnownDumps known = knownDumpsFor(context_.request());
    const auto verify = [&](const DumpHasher &hashed) {
        return verify_dump(hashed, transfer.data(), size, known);
    };
    OperationOutcome &outcome = context_.outcome();
    outcome.verification = verify(hashes);
    const DumpHasher *final = &hashes;
    DumpHasher rehashed;
    if (outcome.verification->known.kind != KnownDumpVerdict::Kind::Verified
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
        context_.line(line.kind == VerificationLine::Kind::Hashes ? LineKind::Hashes
                                                                  : LineKind::Finding,
                      line.text);
    const bool verified = outcome.verification->known.kind == KnownDumpVerdict::Kind::Verified;
    DumpReport &report = *outcome.report;
    // A size and a file given by hand skip the look at the cartridge before the dump; the
    // dump's own header still finds the table's row, and its size.
    if (!report.tableSize)
        report.tableSize = tableSizeOfHeader(transfer.data(), size);
    const bool past = !verified && dataPastEnd(transfer, report.tableSize);
    add_dump_findings(report, transfer.data(), size, *final, *outcome.verification, known, past);
    report.seconds = context_.seconds();
    // The default name follows the known good dump that proves the dump.
    if (verified)
        context_.renameDefaultOutput(file_name_title(outcome.verification->known.proof->rom.gameName));
    if (!context_.placeOutput(output, &reportFile))
        return false;
    if (dump_verdict_succeeds(report.verdict))
        return true;
    // Kept, but no success: the summary, the last line, says what is missing.
    outcome.failure = OperationFailure::DumpSize;
    outcome.reason = report.summary;
    return false;
}
