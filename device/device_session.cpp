/*
 * One function-local static: the same session for the whole process.
 */
#include "device/device_session.h"

DeviceSession &device_session()
{
    static DeviceSession session;
    return session;
}
