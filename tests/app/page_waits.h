#pragma once

#include <QtTest>

#include "app/main_tab.h"

// Info and the look at the cartridge before an operation run on a thread of their own: waits,
// with a deadline, until the page's conversation with the reader and the steps that follow it
// on the page (the panel's presets, a file dialog, the start of an operation) are over.
inline bool conversationOver(const MainTab &page, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&page] { return !page.conversationRunning(); }, timeoutMs);
}
