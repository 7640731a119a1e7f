#include "engine/famicom_thread.h"

#include <QDateTime>
#include <QFile>
#include <utility>

#include "device/cart_bus.h"
#include "device/transport.h"
#include "cartridge/dump_verification.h"
#include "engine/atomic_file.h"
#include "engine/dump_hash_thread.h"
#include "engine/save_backup.h"
#include "engine/script_host.h"

FamicomThread::FamicomThread(QObject *parent) : QThread(parent) {}

FamicomThread::~FamicomThread()
{
    canceled();
    wait();
}

void FamicomThread::canceled()
{
    cancelRequested = 1;
}

void FamicomThread::run()
{
    transferred = 0;
    buffer = AlignedBuffer();

    const bool ok = runOperation();

    buffer = AlignedBuffer();
    emit set_progress(1, 1);
    emit error(ok ? 1 : 0);
}

bool FamicomThread::runOperation()
{
    if (!find_device("c:")) {
        emit log(tr("Can not found device."));
        return false;
    }
    if (session_start() == 0) {
        emit log(tr("Initialize device error."));
        return false;
    }
    if (!allocateBuffer())
        return false;
    switch (mode) {
    case DumpRom:
        return runDump();
    case WriteSave:
        return runSaveWrite();
    default:   // ReadSave; the script host refuses a mode it does not know
        return run_script(this) && checkWholeBufferMoved() && saveOutputFile();
    }
}

// The buffer always has the size the script is told about: romSize for a dump, saveSize
// (copied into romSize) for the save operations.
bool FamicomThread::allocateBuffer()
{
    if (mode != DumpRom)
        romSize = saveSize;
    if (romSize > 0)
        buffer = AlignedBuffer(static_cast<std::size_t>(romSize));
    if (buffer.empty()) {
        emit log(tr("Can not allocate a buffer of %1 bytes.").arg(romSize));
        return false;
    }
    return true;
}

bool FamicomThread::loadInputFile()
{
    QFile file(fileName);
    const bool opened = file.open(QIODevice::ReadOnly);
    emit log(tr("Read file :") + fileName);
    if (!opened) {
        emit log(tr("Open File error."));
        return false;
    }
    const qint64 n = romSize;
    if (file.read(reinterpret_cast<char *>(buffer.data()), n) != n) {
        emit log(tr("Read File error."));
        return false;
    }
    emit log(tr("Read ") + QString::number(n) + tr(" Bytes"));
    return true;
}

// A script that stopped short, or a device that delivered less, must not pass for a whole
// dump (the missing bytes would reach the file as zeros) or a whole save write.
bool FamicomThread::checkWholeBufferMoved()
{
    if (transferred == romSize)
        return true;
    if (mode == WriteSave)
        emit log(tr("Incomplete write: %1 of %2 bytes sent.").arg(transferred).arg(romSize));
    else
        emit log(tr("Incomplete read: %1 of %2 bytes arrived.").arg(transferred).arg(romSize));
    return false;
}

bool FamicomThread::saveOutputFile()
{
    if (write_file_atomically(fileName, buffer.data(), static_cast<uint32_t>(romSize)))
        return true;
    emit log(tr("Save file error.") + fileName);
    return false;
}

// The dump is hashed while it arrives, so that checking it neither reads the file back nor
// adds more than the last chunk's hashing to the run.
bool FamicomThread::runDump()
{
    DumpHashThread hashes(buffer.data());
    dumpHashes = &hashes;
    const bool moved = run_script(this) && checkWholeBufferMoved();
    dumpHashes = nullptr;
    // The hash thread takes the last bytes while the file is written.
    if (!moved || !saveOutputFile())
        return false;
    logDumpVerification(hashes.finish(static_cast<std::size_t>(romSize)));
    return true;
}

// Findings only: the file is kept whatever they say, and the user may dump again.
void FamicomThread::logDumpVerification(const DumpHasher &hashes)
{
    const std::size_t size = static_cast<std::size_t>(romSize);
    const DumpVerification verification = knownDumps
        ? verify_dump(hashes, buffer.data(), size, knownDumps, knownDumpCount)
        : verify_dump(hashes, buffer.data(), size);
    for (const VerificationLine &line : verification.lines)
        emit log(line.text);
}

bool FamicomThread::runSaveWrite()
{
    if (!loadInputFile() || !backUpSave())
        return false;
    if (!run_script(this) || !checkWholeBufferMoved())
        return false;
    return !verifyAfterWrite || verifyWrittenSave();
}

// Nothing reaches the cartridge unless the save it holds is safe in a file first.
bool FamicomThread::backUpSave()
{
    emit log(tr("Backing up the save on the cartridge..."));
    AlignedBuffer current;
    if (!readSaveInto(current)) {
        emit log(tr("Save backup failed: the save on the cartridge could not be read. "
                    "Nothing was written to the cartridge."));
        return false;
    }
    const QString folder = save_backup_folder();
    const QString path = write_save_backup(folder, QDateTime::currentDateTime(), cartridgeTitle,
                                           current.data(), static_cast<uint32_t>(romSize));
    if (path.isEmpty()) {
        emit log(tr("Save backup failed: can not write the backup file in %1. "
                    "Nothing was written to the cartridge.")
                     .arg(folder));
        return false;
    }
    emit log(tr("Save backup written: ") + path);
    return true;
}

bool FamicomThread::verifyWrittenSave()
{
    emit log(tr("Reading the save back to verify it..."));
    AlignedBuffer written;
    if (!readSaveInto(written)) {
        emit log(tr("Verify failed: the save could not be read back."));
        return false;
    }
    const uint8_t *sent = buffer.data();
    const uint8_t *read = written.data();
    int32_t differing = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < romSize; ++i) {
        if (sent[i] == read[i])
            continue;
        if (differing++ == 0)
            first = i;
    }
    if (differing == 0) {
        emit log(tr("Verify OK."));
        return true;
    }
    emit log(tr("Verify failed: %1 of %2 bytes differ from the file, the first at offset 0x%3.")
                 .arg(differing)
                 .arg(romSize)
                 .arg(QString::number(first, 16).toUpper()));
    return false;
}

// Reads the whole save with the script's save_dump into `target`, leaving the operation
// buffer and its position as they were. No progress is reported for it.
bool FamicomThread::readSaveInto(AlignedBuffer &target)
{
    target = AlignedBuffer(static_cast<std::size_t>(romSize));
    if (target.empty()) {
        emit log(tr("Can not allocate a buffer of %1 bytes.").arg(romSize));
        return false;
    }
    std::swap(buffer, target);
    const int32_t position = transferred;
    transferred = 0;
    reportProgress = false;

    const bool ran = run_script_entry(this, ReadSave);
    const int32_t arrived = transferred;

    reportProgress = true;
    transferred = position;
    std::swap(buffer, target);
    if (ran && arrived != romSize)
        emit log(tr("Incomplete read: %1 of %2 bytes arrived.").arg(arrived).arg(romSize));
    return ran && arrived == romSize;
}
