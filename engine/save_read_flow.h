#pragma once

#include <QByteArray>

class OperationContext;
class OutputFile;
class Transfer;

// A save read: the save memory read by the script into the transfer and put in place as a file
// in the form the request names. A save in the cartridge's order streams into the file as it
// arrives; another form is made from the whole save at the end (a save is at most 128 KiB).
class SaveReadFlow {
public:
    explicit SaveReadFlow(OperationContext &context) : context_(context) {}

    bool run(Transfer &transfer);

private:
    bool readExistingSrm(const OutputFile &output, QByteArray &existing);

    OperationContext &context_;
};
