#pragma once

#include <QString>

#include "device/cart_bus.h"
#include "device/reader_lock.h"

// One conversation with the reader, from finding it to the last command: the session alone
// finds the reader (N64_READER_VOLUMES, the folder the user chose, the removable volumes),
// reserves it (ReaderLock, held as long as the session lives), reads its label and firmware
// text, opens the cartridge session and owns the bus routines that every read and write of the
// conversation goes through. Info, the check of the inserted cartridge and each operation run
// in a session of their own.
//
//     ReaderSession session = ReaderSession::open(readerFolder);
//     if (!session.isOpen()) ... session.state(), session.refusal()
//     read_rom_at(session.routines(), 0, buffer, length);
class ReaderSession {
public:
    enum class State {
        NoReader,        // no volume holds the reader's marker file
        Busy,            // another conversation holds the reader
        LockFailed,      // the reader could not be reserved (see refusal())
        SessionFailed,   // the session command could not be written
        Open,
    };

    // Finds, reserves and opens; never waits for another conversation. `readerFolder`: the
    // folder the user chose for the reader, or empty.
    static ReaderSession open(const QString &readerFolder);

    // No conversation (NoReader) until one is opened and moved here.
    ReaderSession() = default;
    ReaderSession(ReaderSession &&) = default;
    ReaderSession &operator=(ReaderSession &&) = default;
    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;

    State state() const { return state_; }
    bool isOpen() const { return state_ == State::Open; }
    // The reader's volume label and firmware text, once it is reserved (SessionFailed, Open).
    const QString &label() const { return label_; }
    const QString &firmware() const { return firmware_; }
    // The cartridge routines of the session; empty unless it is open.
    const CartIoRoutines &routines() const { return routines_; }
    // Busy and LockFailed: the sentence that says why nothing was done. Empty otherwise.
    QString refusal() const;
    // LockFailed: the system's error number.
    int lockError() const { return lock_.error(); }

private:
    State state_ = State::NoReader;
    ReaderLock lock_;
    QString label_;
    QString firmware_;
    CartIoRoutines routines_;
};

// What a conversation that finds the reader busy says.
QString reader_busy_text();
