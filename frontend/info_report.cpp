#include "frontend/info_report.h"

#include <QByteArray>
#include <QCoreApplication>

#include "cartridge/hex_text.h"
#include "cartridge/boot_checksum.h"
#include "cartridge/cartridge_database.h"
#include "cartridge/rom_header.h"
#include "cartridge/save_type.h"
#include "engine/cartridge_probe.h"
#include "engine/reader_session.h"
#include "engine/rom_size_probe.h"
#include "engine/rom_header_lines.h"
#include "engine/visible_name.h"
#include "engine/save_memory_check.h"
#include "frontend/operation_launcher.h"
#include "frontend/user_settings.h"

namespace {

// The report's texts keep the translation context of the main page, where Info was first
// written, so that one translation serves the window and the tool.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(MainTab)
};

// Native order starts 80 37; a header with its 16-bit words swapped starts 37 80.
bool knownByteOrder(const std::vector<uint8_t> &header)
{
    return (header[0] == 0x80 && header[1] == 0x37) || (header[0] == 0x37 && header[1] == 0x80);
}

void reportUnknown(const CartridgeReportSink &sink, bool orderKnown, const QString &firstBytes)
{
    if (!orderKnown)
        sink.line(Text::tr("ROM header byte order not recognised (first bytes: %1).").arg(firstBytes));
    sink.line(Text::tr("Can not auto detect cartridge information."));
    sink.line(Text::tr("Make sure:"));
    sink.line(Text::tr(" 1.Insert a n64 cartridge."));
    sink.line(Text::tr(" 2.Turn off anti-virus software."));
    sink.line(Text::tr(" 3.Cartrodge damaged or dirty."));
    sink.line(Text::tr(" 4.Unknow cartridge(Try to set by yourself)."));
    sink.line(Text::tr(" 5.Click <info> again to retry."));
    sink.separator();
}

void reportCartridge(const CartridgeReportSink &sink, const CartridgeInfo &cartridge)
{
    sink.line(Text::tr("--N64 Cartridge information--"));
    sink.line(Text::tr("Title: ") + cartridge.title);
    if (!cartridge.year.isEmpty())
        sink.line(Text::tr("Year: ") + cartridge.year);
    if (!cartridge.publisher.isEmpty())
        sink.line(Text::tr("Publisher: ") + cartridge.publisher);
    if (!cartridge.altName.isEmpty())
        sink.line(Text::tr("Alt Name: ") + cartridge.altName);
    if (!cartridge.serial.isEmpty())
        sink.line(Text::tr("Serial: ") + cartridge.serial);
    sink.line(Text::tr("ROM Size: ") + QString::number(cartridge.romSize / 1024) + Text::tr("KB"));
    if (cartridge.saveSize != 0) {
        switch (cartridge.saveType) {
        case Sram:
            sink.line(Text::tr("RAM Type: ") + Text::tr("SRAM"));
            break;
        case Eep:
            sink.line(Text::tr("RAM Type: ") + Text::tr("EEP"));
            break;
        case FlashRam:
            sink.line(Text::tr("RAM Type: ") + Text::tr("FRAM"));
            break;
        default:
            break;
        }
        sink.line(Text::tr("RAM Size: ") + QString::number(cartridge.saveSize) + Text::tr("B"));
        if (cartridge.saveType == Eep)
            sink.line(eeprom_refusal());
    }
}

// What the bus shows, and where that contradicts the table (`cartridge`, when identified).
void reportSaveLook(const CartridgeReportSink &sink, const SaveMemoryLook &look,
                    const CartridgeInfo *cartridge)
{
    sink.line(Text::tr("Save memory on the bus: %1.").arg(save_memory_look_text(look)));
    if (!cartridge)
        return;
    const QString disagreement =
        table_disagreement(look, cartridge->saveType, cartridge->saveSize);
    if (!disagreement.isEmpty())
        sink.line(disagreement);
}

void reportHealth(const CartridgeReportSink &sink, const HeaderHealth &health)
{
    if (health.ok())
        return;
    for (const QString &line : health.lines)
        sink.line(line);
    sink.line(header_health_instruction());
}

// The header's own lines, then every row that shares its keys and game code.
void reportHeader(const CartridgeReportSink &sink, std::vector<uint8_t> header)
{
    fix_swapped_header(header.data(), header.size());   // the whole area, boot code included
    for (const QString &line : rom_header_lines(header.data(), header.size()))
        sink.line(line);
    const QStringList rows = rows_sharing_header(header.data(), header.size());
    if (rows.size() > 1)
        sink.line(Text::tr("Rows with this header: %1 (the dump's SHA-1 tells them apart).")
                      .arg(rows.join(QStringLiteral("; "))));
}

} // namespace

CartridgeReport report_cartridge(const CartridgeReportSink &sink)
{
    CartridgeReport report;
    // The reader stays reserved for the whole conversation.
    const ReaderSession session = ReaderSession::open(chosen_reader_folder());
    switch (session.state()) {
    case ReaderSession::State::NoReader:
        sink.line(Text::tr("Can not found dump device."));
        report.outcome = CartridgeReport::Outcome::NoDevice;
        return report;
    case ReaderSession::State::Busy:
        sink.line(session.refusal());
        report.outcome = CartridgeReport::Outcome::Busy;
        return report;
    case ReaderSession::State::LockFailed:
        sink.line(session.refusal());
        report.outcome = CartridgeReport::Outcome::LockFailed;
        return report;
    case ReaderSession::State::SessionFailed:
    case ReaderSession::State::Open:
        break;
    }
    sink.line(Text::tr("--Device information--"));
    sink.line(Text::tr("Driver label: ") + visible_name(session.label()));
    sink.line(Text::tr("Device firmware: ") + session.firmware());
    sink.line(Text::tr("\r\n"));

    if (!session.isOpen()) {
        sink.line(Text::tr("Initialize device error."));
        report.outcome = CartridgeReport::Outcome::SessionFailed;
        return report;
    }
    const CartIoRoutines &cart = session.routines();
    CartridgeProbe probe = probe_cartridge(cart);
    if (probe.outcome == CartridgeProbe::Outcome::NoMemory) {
        sink.line(Text::tr("Not enough memory."));
        report.outcome = CartridgeReport::Outcome::NoMemory;
        return report;
    }
    if (probe.outcome == CartridgeProbe::Outcome::ReadFailed) {
        sink.line(Text::tr("Read ROM error."));
        report.outcome = CartridgeReport::Outcome::ReadFailed;
        return report;
    }

    reportHealth(sink, probe.health);
    report.healthy = probe.health.ok();
    report.header = probe.header;   // as the bus delivered it
    const std::vector<uint8_t> &raw = report.header;
    const bool orderKnown = knownByteOrder(probe.header);
    const QString firstBytes = hex_bytes(probe.header.data(), 4);
    report.saveLook = look_at_save_memory(cart);
    if (identify_cartridge(probe.header.data(), report.cartridge) == 0) {
        reportSaveLook(sink, report.saveLook, nullptr);
        reportHeader(sink, raw);
        const RomSizeProbe size = probe_rom_size(cart, raw.data());
        sink.line(size.line);
        report.probedRomSize = size.size;
        report.probedSizeCertain = size.certain();
        reportUnknown(sink, orderKnown, firstBytes);
        report.outcome = CartridgeReport::Outcome::Unknown;
        return report;
    }
    reportCartridge(sink, report.cartridge);
    reportSaveLook(sink, report.saveLook, &report.cartridge);
    reportHeader(sink, raw);
    if (data_past_rom_size(cart, report.cartridge.romSize, raw.data()))
        sink.line(Text::tr("Warning: the cartridge holds data past the table's ROM size of %1: "
                           "a reproduction or a bootleg.")
                      .arg(rom_size_text(report.cartridge.romSize)));
    sink.separator();
    report.outcome = CartridgeReport::Outcome::Identified;
    return report;
}
