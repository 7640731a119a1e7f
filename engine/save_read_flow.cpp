#include "engine/save_read_flow.h"

#include <QCoreApplication>

#include "cartridge/save_file_format.h"
#include "engine/operation_context.h"
#include "engine/output_file.h"
#include "engine/save_file_input.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

QByteArray bytes_of(const Transfer &transfer)
{
    return QByteArray(reinterpret_cast<const char *>(transfer.data()), transfer.size());
}

} // namespace

bool SaveReadFlow::run(Transfer &transfer)
{
    OutputFile output;
    if (!context_.openOutput(output))
        return false;
    const SaveFileFormat format = context_.request().saveFormat;
    QByteArray existing;
    if (format == SaveFileFormat::RetroArch && !readExistingSrm(output, existing))
        return false;
    const bool converted = format != SaveFileFormat::Native;
    if (!context_.readWithScript(transfer, ReadSave, nullptr, converted ? nullptr : &output,
                                 output))
        return false;
    if (converted) {
        const SaveConversion file =
            export_save(*context_.saveKind(), format, bytes_of(transfer), existing);
        if (!file.ok)
            return context_.fail(OperationFailure::SaveMemory, file.error);
        if (!output.writeAt(0, reinterpret_cast<const uint8_t *>(file.bytes.constData()),
                            static_cast<std::size_t>(file.bytes.size())))
            return context_.failOutputFile(output);
    }
    return context_.placeOutput(output, nullptr);
}

// A RetroArch .srm holds every save kind of a game: the save read replaces this kind's part of
// an existing file and keeps the rest. A file that is no .srm is refused before the cartridge
// is read.
bool SaveReadFlow::readExistingSrm(const OutputFile &output, QByteArray &existing)
{
    const QString path = output.targetPath();
    const SaveFileInput input = read_save_file(path, kLargestSaveFile);
    if (input.status == SaveFileInput::Status::Missing)
        return true;
    if (input.status != SaveFileInput::Status::Read)
        return context_.fail(OperationFailure::OutputFile,
                             Text::tr("The RetroArch file %1 can not be read: %2")
                                 .arg(visible_name(path), input.reason));
    existing = input.bytes;
    const SaveKind kind = *context_.saveKind();
    const QByteArray blank(save_kind_size(kind), '\0');
    const SaveConversion probe = export_save(kind, SaveFileFormat::RetroArch, blank, existing);
    return probe.ok || context_.fail(OperationFailure::OutputFile, probe.error);
}
