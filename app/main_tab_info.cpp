// The Info command: what the reader says about itself, then the cartridge's header looked up in
// the cartridge table, and the settings panel preset from the row found.

#include "app/main_tab.h"

#include <QString>

#include "app/console.h"
#include "cartridge/cartridge_info.h"
#include "cartridge/save_type.h"
#include "cartridge/settings.h"
#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/transport.h"

namespace {

constexpr uint32_t kHeaderReadSize = 8192;
constexpr uint32_t kFirstReadSize = 512;
constexpr int kDeviceTextSize = 20;
const QString kSeparator = QStringLiteral("<hr><br>");

// The reader's 20-byte text, up to its first NUL.
QString deviceText(const uint8_t *buffer)
{
    const char *const text = reinterpret_cast<const char *>(buffer);
    return QString::fromUtf8(text, int(qstrnlen(text, kDeviceTextSize)));
}

// Native order starts 80 37; a header with its 16-bit words swapped starts 37 80.
bool knownByteOrder(const uint8_t *header)
{
    return (header[0] == 0x80 && header[1] == 0x37) || (header[0] == 0x37 && header[1] == 0x80);
}

QString hexBytes(const uint8_t *bytes, int count)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), count).toHex(' ').toUpper());
}

} // namespace

void MainTab::push_info()
{
    AlignedBuffer buffer(kHeaderReadSize);
    if (buffer.empty()) {
        info(tr("Not enough memory."));
        return;
    }
    uint8_t *const data = buffer.data();

    if (!find_device("c:")) {
        info(tr("Can not found dump device."));
        return;
    }
    info(tr("--Device information--"));
    get_device_label(reinterpret_cast<char *>(data));
    info(tr("Driver label: ") + deviceText(data));
    get_device_firmware(reinterpret_cast<char *>(data));
    info(tr("Device firmware: ") + deviceText(data));
    info(tr("\r\n"));

    if (session_start() == 0) {
        info(tr("Initialize device error."));
        return;
    }
    const CartIoRoutines &cart = cart_io_routines();
    cart.read(0, data, kFirstReadSize);
    cart.set_address(kCartRomBase);
    if (cart.read(0, data, kHeaderReadSize) != kHeaderReadSize) {
        info(tr("Read ROM error."));
        return;
    }

    const bool orderKnown = knownByteOrder(data);
    const QString firstBytes = hexBytes(data, 4);
    CartridgeInfo cartridge;
    if (identify_cartridge(data, cartridge) == 0) {
        if (!orderKnown)
            info(tr("ROM header byte order not recognised (first bytes: %1).").arg(firstBytes));
        info(tr("Can not auto detect cartridge information."));
        info(tr("Make sure:"));
        info(tr(" 1.Insert a n64 cartridge."));
        info(tr(" 2.Turn off anti-virus software."));
        info(tr(" 3.Cartrodge damaged or dirty."));
        info(tr(" 4.Unknow cartridge(Try to set by yourself)."));
        info(tr(" 5.Click <info> again to retry."));
        console_->output(kSeparator);
        return;
    }

    info(tr("--N64 Cartridge information--"));
    info(tr("Title: ") + cartridge.title);
    if (!cartridge.year.isEmpty())
        info(tr("Year: ") + cartridge.year);
    if (!cartridge.publisher.isEmpty())
        info(tr("Publisher: ") + cartridge.publisher);
    if (!cartridge.altName.isEmpty())
        info(tr("Alt Name: ") + cartridge.altName);
    if (!cartridge.serial.isEmpty())
        info(tr("Serial: ") + cartridge.serial);
    info(tr("ROM Size: ") + QString::number(cartridge.romSize / 1024) + tr("KB"));
    if (cartridge.saveSize != 0) {
        switch (cartridge.saveType) {
        case Sram:
            info(tr("RAM Type: ") + tr("SRAM"));
            break;
        case Eep:
            info(tr("RAM Type: ") + tr("EEP"));
            break;
        case FlashRam:
            info(tr("RAM Type: ") + tr("FRAM"));
            break;
        default:
            break;
        }
        info(tr("RAM Size: ") + QString::number(cartridge.saveSize) + tr("B"));
        settings_->setEEPType(cartridge.saveType);
        settings_->setRamSize(cartridge.saveSize);
    }
    console_->output(kSeparator);
    settings_->setRomSize(cartridge.romSize);
}
