/*
 * Runs the Info conversation with the reader and builds a CartridgeReport from it. ReportWriter
 * sends every line to the sink and also records it, and end() sets the outcome, so each early
 * return leaves a report whose last line explains why it stopped. The order is fixed: check for
 * Cancel, open the session, describe the reader, probe the header, read the keys and the save
 * memory, then identify the cartridge. Cancel is checked between these reads. A cartridge that is
 * not identified gets its header, its DAT games, a measured size and advice; an identified one
 * gets the table's facts, and its size is measured only when data lies past the table's size.
 */
#include "frontend/info_report.h"

#include <QByteArray>
#include <QCoreApplication>

#include "cartridge/hex_text.h"
#include "cartridge/boot_checksum.h"
#include "cartridge/cartridge_database.h"
#include "cartridge/rom_header.h"
#include "cartridge/dump_verification.h"
#include "cartridge/known_dumps.h"
#include "cartridge/save_type.h"
#include "engine/cartridge_probe.h"
#include "engine/reader_session.h"
#include "engine/rom_size_probe.h"
#include "engine/rom_header_lines.h"
#include "engine/visible_name.h"
#include "engine/save_memory_check.h"
#include "frontend/app_paths.h"
#include "frontend/dat_store.h"
#include "frontend/operation_launcher.h"
#include "frontend/user_settings.h"

namespace {

// The report's texts keep the translation context of the main page, where Info was first
// written, so that one translation serves the window and the tool.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(MainTab)
};

// Sends each line to the sink and keeps it in the report.
class ReportWriter {
public:
    // Holds references only, so the sink and the report must outlive the writer; report_cartridge
    // keeps both on its own stack.
    ReportWriter(const CartridgeReportSink &sink, CartridgeReport &report)
        : sink_(sink), report_(report)
    {
    }
    void line(LineKind kind, const QString &text) const
    {
        // The line is recorded before it reaches the sink, so the report holds every line the sink
        // was shown.
        report_.lines.append({kind, text});
        sink_.line(kind, text);
    }
    // Separators reach the sink only; report.lines never records them.
    void separator() const { sink_.separator(); }
    // Ends the report with `outcome` and its one line.
    CartridgeReport &end(CartridgeReport::Outcome outcome, LineKind kind, const QString &text) const
    {
        line(kind, text);
        report_.outcome = outcome;
        return report_;
    }

private:
    const CartridgeReportSink &sink_;
    CartridgeReport &report_;
};

void reportUnknown(const ReportWriter &out, bool orderKnown, const QString &firstBytes)
{
    // The byte-order warning appears only when the header's order was not recognised; firstBytes
    // is the hex of the first four raw bytes.
    if (!orderKnown)
        out.line(LineKind::Warning,
                 Text::tr("ROM header byte order not recognised (first bytes: %1).").arg(firstBytes));
    out.line(LineKind::Advice, Text::tr("Can not auto detect cartridge information."));
    out.line(LineKind::Advice, Text::tr("Make sure:"));
    out.line(LineKind::Advice, Text::tr(" 1.Insert a n64 cartridge."));
    out.line(LineKind::Advice, Text::tr(" 2.Turn off anti-virus software."));
    out.line(LineKind::Advice, Text::tr(" 3.Cartrodge damaged or dirty."));
    out.line(LineKind::Advice, Text::tr(" 4.Unknow cartridge(Try to set by yourself)."));
    out.line(LineKind::Advice, Text::tr(" 5.Click <info> again to retry."));
    out.separator();
}

void reportCartridge(const ReportWriter &out, const CartridgeInfo &cartridge)
{
    const auto fact = [&out](const QString &text) { out.line(LineKind::Finding, text); };
    fact(Text::tr("--N64 Cartridge information--"));
    fact(Text::tr("Title: ") + cartridge.title);
    if (!cartridge.year.isEmpty())
        fact(Text::tr("Year: ") + cartridge.year);
    if (!cartridge.publisher.isEmpty())
        fact(Text::tr("Publisher: ") + cartridge.publisher);
    if (!cartridge.altName.isEmpty())
        fact(Text::tr("Alt Name: ") + cartridge.altName);
    if (!cartridge.serial.isEmpty())
        fact(Text::tr("Serial: ") + cartridge.serial);
    // Integer division to KB: 8388608 bytes gives "8192KB".
    fact(Text::tr("ROM Size: ") + QString::number(cartridge.romSize / 1024) + Text::tr("KB"));
    // The type and size lines appear only when the table gives a save size. A type outside the
    // three cases prints no type line, but its size still prints.
    if (cartridge.saveSize != 0) {
        switch (cartridge.saveType) {
        case Sram:
            fact(Text::tr("RAM Type: ") + Text::tr("SRAM"));
            break;
        case Eep:
            fact(Text::tr("RAM Type: ") + Text::tr("EEP"));
            break;
        case FlashRam:
            fact(Text::tr("RAM Type: ") + Text::tr("FRAM"));
            break;
        default:
            break;
        }
        fact(Text::tr("RAM Size: ") + QString::number(cartridge.saveSize) + Text::tr("B"));
        if (cartridge.saveType == Eep)
            fact(eeprom_refusal());
    }
}

// What the bus shows, and where that contradicts the table (`cartridge`, when identified).
void reportSaveLook(const ReportWriter &out, const SaveMemoryLook &look,
                    const CartridgeInfo *cartridge)
{
    out.line(LineKind::Finding,
             Text::tr("Save memory on the bus: %1.").arg(save_memory_look_text(look)));
    // Without an identified cartridge there is no table to compare against, so only the bus
    // reading is shown.
    if (!cartridge)
        return;
    const QString disagreement =
        table_disagreement(look, cartridge->saveType, cartridge->saveSize);
    if (!disagreement.isEmpty())
        out.line(LineKind::Warning, disagreement);
}

void reportHealth(const ReportWriter &out, const HeaderHealth &health)
{
    // A healthy header adds nothing; otherwise each problem line is followed by a single
    // instruction.
    if (health.ok())
        return;
    for (const QString &line : health.lines)
        out.line(LineKind::Warning, line);
    out.line(LineKind::Warning, header_health_instruction());
}

// The header's own lines, then every row that shares its keys and game code.
void reportHeader(const ReportWriter &out, std::vector<uint8_t> header)
{
    // The header comes by value, so fixing the byte order changes only this copy; report.header
    // keeps the bus order.
    fix_swapped_header(header.data(), header.size());   // the whole area, boot code included
    for (const QString &line : rom_header_lines(header.data(), header.size()))
        out.line(LineKind::Finding, line);
    const QStringList rows = rows_sharing_header(header.data(), header.size());
    // A single row adds nothing beyond the identification, so the rows are listed only when there
    // is more than one.
    if (rows.size() > 1)
        out.line(LineKind::Finding,
                 Text::tr("Rows with this header: %1 (the dump's SHA-1 tells them apart).")
                     .arg(rows.join(QStringLiteral("; "))));
}

// The games of the added DATs whose serial names the header's game code, region letter
// included: every one of them, whether the cartridge table knows the cartridge or not.
void reportDatGames(const ReportWriter &out, CartridgeReport &report)
{
    // Without header keys there is no game code to look up, and report.datGames stays empty.
    if (!report.keys)
        return;
    // The DAT folder is read again on every Info; DATs that fail to parse are left out without a
    // line.
    const KnownDumps dats(DatStore(dat_dir()).read().files());
    report.datGames = dats.gamesWithCode(report.keys->gameCode);
    for (const KnownDump &game : report.datGames) {
        QString line = Text::tr("In %1: '%2'").arg(game.source(), game.rom.gameName);
        const QString hashes = expected_hashes_text(game.rom);
        if (!hashes.isEmpty())
            line += QStringLiteral(", ") + hashes;
        if (!game.rom.canVerify())
            line += Text::tr(" (a bad dump or nodump: it proves no dump)");
        out.line(LineKind::Finding, line);
    }
}

// The reader's part of the conversation; false when the report has ended.
bool reportReader(const ReportWriter &out, const ReaderSession &session)
{
    using Outcome = CartridgeReport::Outcome;
    // SessionFailed falls through, so the label and firmware are still shown before the failure
    // line below.
    switch (session.state()) {
    case ReaderSession::State::NoReader:
        out.end(Outcome::NoDevice, LineKind::Failure, Text::tr("Can not found dump device."));
        return false;
    case ReaderSession::State::Busy:
        out.end(Outcome::Busy, LineKind::Failure, session.refusal());
        return false;
    case ReaderSession::State::LockFailed:
        out.end(Outcome::LockFailed, LineKind::Failure, session.refusal());
        return false;
    case ReaderSession::State::SessionFailed:
    case ReaderSession::State::Open:
        break;
    }
    out.line(LineKind::Reader, Text::tr("--Device information--"));
    out.line(LineKind::Reader, Text::tr("Driver label: ") + visible_name(session.label()));
    out.line(LineKind::Reader, Text::tr("Device firmware: ") + session.firmware());
    out.line(LineKind::Reader, Text::tr("\r\n"));
    if (session.isOpen())
        return true;
    out.end(Outcome::SessionFailed, LineKind::Failure, Text::tr("Initialize device error."));
    return false;
}

// Measures the ROM's size, says it and keeps it in the report; false when Info was cancelled
// meanwhile (`cancelled` has ended the report then).
template <typename Cancelled>
bool measureRomSize(const ReportWriter &out, const CartIoRoutines &cart, CartridgeReport &report,
                    const Cancelled &cancelled)
{
    // The probe runs to completion before Cancel is checked; cancelled() has then already written
    // the closing line.
    const RomSizeProbe size = probe_rom_size(cart, report.header.data());
    if (cancelled())
        return false;
    out.line(LineKind::Finding, size.line);
    report.probedRomSize = size.size;
    report.probedSizeCertain = size.certain();
    report.probeLine = size.line;
    return true;
}

} // namespace

CartridgeReport report_cartridge(const CartridgeReportSink &sink)
{
    // The token stays at zero, and cancelled() returns false on zero, so this overload never
    // cancels.
    const CancelToken never{0};
    return report_cartridge(sink, never);
}

CartridgeReport report_cartridge(const CartridgeReportSink &sink, const CancelToken &cancel)
{
    using Outcome = CartridgeReport::Outcome;
    CartridgeReport report;
    const ReportWriter out(sink, report);
    // Between the reads: a Cancel ends the report there.
    const auto cancelled = [&] {
        if (cancel.load() == 0)
            return false;
        out.end(Outcome::Cancelled, LineKind::Cancelled, Text::tr("Info cancelled."));
        return true;
    };
    if (cancelled())
        return report;
    // The reader stays reserved for the whole conversation.
    const ReaderSession session = ReaderSession::open(chosen_reader_folder());
    if (!reportReader(out, session) || cancelled())
        return report;

    const CartIoRoutines &cart = session.routines();
    CartridgeProbe probe = probe_cartridge(cart);
    if (probe.outcome == CartridgeProbe::Outcome::NoMemory)
        return out.end(Outcome::NoMemory, LineKind::Failure, Text::tr("Not enough memory."));
    if (probe.outcome == CartridgeProbe::Outcome::ReadFailed)
        return out.end(Outcome::ReadFailed, LineKind::Failure, Text::tr("Read ROM error."));
    if (cancelled())
        return report;

    // An empty slot is one line: no header, no size.
    if (probe.health.problems.contains(HeaderHealth::Problem::Blank))
        return out.end(Outcome::NoCartridge, LineKind::Failure, Text::tr("No cartridge"));
    reportHealth(out, probe.health);
    report.healthy = probe.health.ok();
    // raw keeps the bus order; the keys and the name are read from it through RomHeader, and
    // headerName is empty when the order is unknown.
    report.header = probe.header;   // as the bus delivered it
    const std::vector<uint8_t> &raw = report.header;
    const std::optional<RomHeader> header = RomHeader::read(raw.data(), raw.size());
    report.keys = header->keys();
    report.headerName = header->orderKnown() ? header->name() : QString();
    report.saveLook = look_at_save_memory(cart);
    if (cancelled())
        return report;
    // A zero result takes the unidentified path: the table has no size there, so the size is
    // always measured.
    if (identify_cartridge(*header, report.cartridge) == 0) {
        reportSaveLook(out, report.saveLook, nullptr);
        reportHeader(out, raw);
        reportDatGames(out, report);
        if (!measureRomSize(out, cart, report, cancelled))
            return report;
        reportUnknown(out, header->orderKnown(), hex_bytes(raw.data(), 4));
        report.outcome = Outcome::Unknown;
        return report;
    }
    reportCartridge(out, report.cartridge);
    reportSaveLook(out, report.saveLook, &report.cartridge);
    reportHeader(out, raw);
    reportDatGames(out, report);
    // Measured only here; otherwise probedRomSize and probeLine keep their defaults, and the
    // table's romSize stands.
    if (data_past_rom_size(cart, report.cartridge.romSize, raw.data())) {
        out.line(LineKind::Warning,
                 Text::tr("Warning: the cartridge holds data past the table's ROM size of %1: "
                          "a reproduction or a bootleg.")
                     .arg(rom_size_text(report.cartridge.romSize)));
        // What a dump of the whole cartridge takes.
        if (!measureRomSize(out, cart, report, cancelled))
            return report;
    }
    out.separator();
    report.outcome = Outcome::Identified;
    return report;
}
