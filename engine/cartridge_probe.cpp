#include "engine/cartridge_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/reader_lock.h"
#include "device/transport.h"
#include "engine/visible_name.h"

#include <utility>

namespace {

constexpr uint32_t kFirstReadSize = 512;
constexpr int kDeviceTextSize = 20;

// The reader's 20-byte text, up to its first NUL.
QString deviceText(void (*get)(char *))
{
    char text[kDeviceTextSize + 1] = {};
    get(text);
    return QString::fromUtf8(text, int(qstrnlen(text, kDeviceTextSize)));
}

} // namespace

QString reader_busy_text()
{
    return QCoreApplication::translate(
        "FamicomThread",
        "The reader is busy: another operation (in this or another window, or n64-reader) is "
        "using it. Nothing was done; try again when it has finished.");
}

QString reader_lock_failure_text(const ReaderLock &lock)
{
    return QCoreApplication::translate(
               "FamicomThread",
               "The reader could not be reserved (%1: %2). Nothing was done: without the "
               "reservation another program could use the reader at the same time.")
        .arg(visible_name(QFile::decodeName(QByteArray::fromStdString(lock.path()))),
             QString::fromLocal8Bit(std::strerror(lock.error())));
}

CartridgeProbe probe_cartridge(const QString &readerFolder)
{
    CartridgeProbe probe;
    AlignedBuffer buffer(kFirstReadSize);
    if (buffer.empty()) {
        probe.outcome = CartridgeProbe::Outcome::NoMemory;
        return probe;
    }
    if (!find_device("c:", QFile::encodeName(readerFolder).toStdString())) {
        probe.outcome = CartridgeProbe::Outcome::NoDevice;
        return probe;
    }
    // Info only tries: it runs on the interface thread and must not wait.
    probe.lock = ReaderLock::try_lock(device_session().drive_root);
    if (!probe.lock.held()) {
        probe.outcome = probe.lock.state() == ReaderLock::State::Busy
            ? CartridgeProbe::Outcome::Busy
            : CartridgeProbe::Outcome::LockFailed;
        return probe;
    }
    probe.label = deviceText(get_device_label);
    probe.firmware = deviceText(get_device_firmware);

    if (session_start() == 0) {
        probe.outcome = CartridgeProbe::Outcome::SessionFailed;
        return probe;
    }
    uint8_t *const data = buffer.data();
    const CartIoRoutines &cart = cart_io_routines();
    cart.read(0, data, kFirstReadSize);
    HeaderReads reads = read_header_area();
    if (!reads.read) {
        probe.outcome = CartridgeProbe::Outcome::ReadFailed;
        return probe;
    }
    probe.header = std::move(reads.first);
    probe.health = reads.health;
    probe.outcome = CartridgeProbe::Outcome::Read;
    return probe;
}
