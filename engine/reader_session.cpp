/*
 * Opens one conversation with the reader in a fixed order: find it under the chosen folder,
 * reserve it with ReaderLock, read its label and firmware, start the cartridge session, then take
 * the bus routines. A step that fails returns the session at once, in that step's state, and the
 * later fields stay empty. refusal() turns the two lock states into the sentence the user sees.
 */
#include "engine/reader_session.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "device/transport.h"
#include "engine/visible_name.h"

namespace {

constexpr int kDeviceTextSize = 20;

// The reader's 20-byte text, up to its first NUL.
QString deviceText(void (*get)(char *))
{
    // Zero-filled and one byte longer than the text, so qstrnlen below stops at the first NUL or
    // after 20 bytes.
    char text[kDeviceTextSize + 1] = {};
    get(text);
    return QString::fromUtf8(text, int(qstrnlen(text, kDeviceTextSize)));
}

// What a conversation says when the reader could not be reserved for another reason than
// another holder: it names the reader's marker file and the system's reason.
QString lockFailureText(const ReaderLock &lock)
{
    return QCoreApplication::translate(
               "FamicomThread",
               "The reader could not be reserved (%1: %2). Nothing was done: without the "
               "reservation another program could use the reader at the same time.")
        .arg(visible_name(QFile::decodeName(QByteArray::fromStdString(lock.path()))),
             QString::fromLocal8Bit(std::strerror(lock.error())));
}

} // namespace

QString reader_busy_text()
{
    return QCoreApplication::translate(
        "FamicomThread",
        "The reader is busy: another operation (in this or another window, or n64-reader) is "
        "using it. Nothing was done; try again when it has finished.");
}

ReaderSession ReaderSession::open(const QString &readerFolder)
{
    ReaderSession session;
    // No reader found: the session is returned in its default NoReader state, with no lock held.
    if (!find_device("c:", QFile::encodeName(readerFolder).toStdString()))
        return session;
    session.lock_ = ReaderLock::try_lock(device_session().drive_root);
    if (!session.lock_.held()) {
        // Only another holder counts as Busy; any other failure to reserve is LockFailed, whose
        // refusal names the marker file and the errno text.
        session.state_ = session.lock_.state() == ReaderLock::State::Busy ? State::Busy
                                                                          : State::LockFailed;
        return session;
    }
    session.label_ = deviceText(get_device_label);
    session.firmware_ = deviceText(get_device_firmware);
    // Label and firmware are read before the session starts, so a SessionFailed session still
    // carries them.
    if (session_start() == 0) {
        session.state_ = State::SessionFailed;
        return session;
    }
    session.routines_ = cart_bus_routines();
    session.state_ = State::Open;
    return session;
}

QString ReaderSession::refusal() const
{
    switch (state_) {
    case State::Busy:
        return reader_busy_text();
    case State::LockFailed:
        return lockFailureText(lock_);
    case State::NoReader:
    case State::SessionFailed:
    case State::Open:
        // States without a refusal fall through to the empty string.
        break;
    }
    return QString();
}
