#pragma once

#include "engine/block_events.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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
    // Marks the report's map as the reads report their blocks, and passes them on to whoever
    // shows them (the window's map).
    class MapBlocks : public BlockEvents {
    public:
        explicit MapBlocks(OperationContext &context) : context_(context) {}
        void blocks(uint64_t offset, uint64_t length, BlockState state) override;

    private:
        OperationContext &context_;
    };

    bool openReportFile(OutputFile &reportFile);
    bool checkCartridgeHealth();
    bool checkForData(const Transfer &transfer);
    bool dataPastEnd(const Transfer &transfer, std::optional<int32_t> tableSize);
    static std::optional<int32_t> tableSizeOfHeader(const uint8_t *data, std::size_t size);
    bool readDumpAgain(Transfer &transfer, OutputFile &output);
    bool finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                    const DumpHasher &hashes);

    OperationContext &context_;
    MapBlocks mapBlocks_{context_};
};
