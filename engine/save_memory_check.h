#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "engine/operation_request.h"
#include "engine/save_memory_look.h"

// What the look at the save memory bus (SaveMemoryLook) means for a save type and size: the
// save memory it shows by itself, and where its evidence contradicts the table or the user.
// Only positive evidence counts: a look that cannot tell contradicts nothing.

// A save type (SaveType code) and size in bytes; size 0: no save memory on the bus.
struct SaveMemoryChoice {
    int32_t saveType = 0;
    int32_t saveSize = 0;
};

// What the look shows by itself: a 128 KiB FlashRAM, a 96 KiB SRAM in banks, or no save
// memory (open bus); nothing when it cannot tell.
std::optional<SaveMemoryChoice> save_memory_from_look(const SaveMemoryLook &look);

// The look's evidence rules out a save memory of this type and size.
bool look_contradicts(const SaveMemoryLook &look, int32_t saveType, int32_t saveSize);

// "The table lists EEPROM; the bus shows SRAM: a reproduction board?" when the look
// contradicts the table's save memory; empty otherwise.
QString table_disagreement(const SaveMemoryLook &look, int32_t tableType, int32_t tableSize);

// Why a save operation on this save memory must not run, naming where its type came from;
// empty when the look does not contradict it.
QString save_memory_refusal(const SaveMemoryLook &look, int32_t saveType, int32_t saveSize,
                            SaveTypeSource source);
