#pragma once

#include <squirrel.h>

// Natives offered to the operation script. Stack: 1 this, 2 the handle d (the transfer), 3 address, 4 length.
SQInteger cpu_read(HSQUIRRELVM vm);
SQInteger cpu_write(HSQUIRRELVM vm);
