/*
 * Small queries on a read DAT: whether an entry has any hash, whether it can prove a dump, and a
 * problem's message.
 */
#include "cartridge/dat_file.h"

#include <QCoreApplication>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(DatFile)
};

} // namespace

bool DatRom::hasHash() const
{
    return crc32.has_value() || !md5.isEmpty() || !sha1.isEmpty() || !sha256.isEmpty();
}

bool DatRom::canVerify() const
{
    return status == Status::Good && hasHash();
}

QString DatProblem::text() const
{
    if (line <= 0)
        return reason;
    return Text::tr("line %1: %2").arg(line).arg(reason);
}
