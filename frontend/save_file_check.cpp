/*
 * Decides whether a save file can be written to the cartridge. It first returns the open error, if
 * any. When the save type and size give no known kind, or the file is larger than
 * kLargestSaveFile, it only compares byte counts. Otherwise it tries the conversion with
 * import_save and returns that conversion's error text.
 */
#include "frontend/save_file_check.h"

#include <QCoreApplication>
#include <QFile>
#include <optional>

#include "engine/save_file_input.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(MainTab)
};

QString sizeMismatch(qint64 fileSize, int32_t saveSize)
{
    return Text::tr("The file holds %1 bytes; the save memory (RAM SIZE) is %2 bytes.")
        .arg(fileSize)
        .arg(saveSize);
}

} // namespace

QString save_file_mismatch(const QString &path, int32_t saveType, int32_t saveSize,
                           SaveFileFormat format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Text::tr("Can not open the save file: %1").arg(file.errorString());
    const qint64 fileSize = file.size();
    const std::optional<SaveKind> kind = save_kind(saveType, saveSize);
    // For example, with no known kind and saveSize 32768, a 32768-byte file passes, while a
    // 32769-byte file gets the size sentence.
    if (!kind || fileSize > kLargestSaveFile)
        return fileSize == saveSize ? QString() : sizeMismatch(fileSize, saveSize);
    // The whole file is read here; the bound checked above keeps it to at most kLargestSaveFile
    // bytes.
    const SaveConversion conversion = import_save(*kind, format, file.readAll());
    return conversion.ok ? QString() : conversion.error;
}
