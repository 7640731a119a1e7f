#include "engine/famicom_thread.h"

#include <QFile>

#include "device/cart_bus.h"
#include "device/transport.h"
#include "engine/atomic_file.h"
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
    if (mode == WriteSave && !loadInputFile())
        return false;
    if (!run_script(this) || !checkWholeBufferMoved())
        return false;
    return mode == WriteSave || saveOutputFile();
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
