#pragma once

class DumpHasher;
class OperationContext;
class OutputFile;
class Transfer;

// A dump: the report file opened beside the dump file, the health check of the header area, the
// transfer hashed and written as it arrives, the checks of the dump, a second read when no known
// good dump proves it (unless the request asks for one pass), and the dump and its report put
// in place together. The outcome carries the checks and the report.
class DumpFlow {
public:
    explicit DumpFlow(OperationContext &context) : context_(context) {}

    bool run(Transfer &transfer);

private:
    bool openReportFile(OutputFile &reportFile);
    bool checkCartridgeHealth();
    bool readDumpAgain(Transfer &transfer, OutputFile &output);
    bool finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                    const DumpHasher &hashes);

    OperationContext &context_;
};
