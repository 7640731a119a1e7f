/*
 * Names the three operations a request can ask the engine to run.
 */
#pragma once

#include <cstdint>

enum OperationMode : int32_t {
    DumpRom = 0,
    ReadSave = 2,
    WriteSave = 3,
};
