#pragma once

class OperationContext;
class Transfer;

// A save write: the file, in the form the request names, becomes the cartridge bytes to send;
// the save on the cartridge is kept in a backup file first, and nothing is written when it
// cannot be, nor when the file matches that save only in the other byte order (unless the
// request confirms its form). With verifyAfterWrite, and always for FlashRAM, the save is read
// back and compared. Once its first byte has gone to the cartridge the write runs to its end,
// Cancel or not; a write that fails on its own from there names the backup that restores the
// save.
class SaveWriteFlow {
public:
    explicit SaveWriteFlow(OperationContext &context) : context_(context) {}

    bool run(Transfer &transfer);

private:
    bool loadInputFile(Transfer &transfer);
    bool backUpSave(const Transfer &file);
    bool checkFileOrder(const Transfer &file, const Transfer &cartridge);
    bool verifyWrittenSave(const Transfer &written);
    bool readSave(Transfer &target);
    bool failStartedSaveWrite();

    OperationContext &context_;
};
