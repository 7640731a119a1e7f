// The Info command and the look at the inserted cartridge before an operation: the window's
// conversations with the reader that are no operation. They run on their own thread; the page
// stays responsive, Cancel stops them, and the report's presets reach the settings panel when
// the conversation has ended.

#include "app/main_tab.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/console.h"
#include "cartridge/save_file_format.h"
#include "cartridge/save_type.h"
#include "cartridge/settings.h"
#include "engine/famicom_thread.h"
#include "engine/rom_size_probe.h"
#include "engine/save_memory_check.h"
#include "frontend/info_report.h"
#include "frontend/reader_search_report.h"

MessageSink MainTab::sink()
{
    return {[this](LineKind, const QString &text) { info(text); },
            [this] { console_->output(Console::kSeparator); }};
}

void MainTab::push_info()
{
    if (conversing_)
        return;
    beginConversation(InfoThread::Task::Report,
                      [this] { applyReport(conversation_->report(), false); });
}

bool MainTab::conversationRunning() const
{
    return conversing_;
}

void MainTab::beginConversation(InfoThread::Task task, std::function<void()> then)
{
    // The previous run has sent its result but its thread may still be finishing: it may hold
    // the reader.
    worker_->wait();
    conversing_ = true;
    afterConversation_ = std::move(then);
    setButtonsIdle(false);
    conversation_->begin(task);
}

void MainTab::conversationEnded()
{
    conversation_->wait();
    conversing_ = false;
    setButtonsIdle(true);
    // The next step may start another conversation, which sets its own.
    if (const std::function<void()> then = std::exchange(afterConversation_, {}))
        then();
}

void MainTab::stopConversation()
{
    if (!conversing_)
        return;
    afterConversation_ = {};
    conversation_->cancel();
}

// A reader that stops answering cannot be waited for: once the conversation has had its time
// to see the Cancel, the program ends without it. Nothing is being written.
void MainTab::endConversation()
{
    stopConversation();
    if (conversation_->wait(kReaderAnswerMs))
        return;
    std::fflush(nullptr);
    std::_Exit(0);
}

void MainTab::applyReport(const CartridgeReport &report, bool keepUserChoices)
{
    const auto tellName = qScopeGuard([this, before = cartridgeName()] {
        if (cartridgeName() != before)
            emit cartridgeNameChanged(cartridgeName());
    });
    // Nothing of an earlier Info may apply to the cartridge now in the reader: its title would
    // name the backup of another cartridge's save.
    cartridgeTitle_.clear();
    identifiedKeys_.reset();
    tableRomSize_.reset();
    measuredRomSize_.reset();
    noSaveMemory_.clear();
    saveFromTable_ = false;
    saveFromBus_ = false;
    romSizeFromTable_ = false;
    noIntroName_.clear();
    headerName_.clear();
    if (report.outcome == CartridgeReport::Outcome::NoDevice) {
        for (const QString &line : no_reader_lines())
            info(line);
    }
    // An empty slot leaves no size of an earlier cartridge behind.
    if (report.outcome == CartridgeReport::Outcome::NoCartridge
        && !(keepUserChoices && !cartridgeSeen_ && settings_->romSizeChosen()))
        settings_->presetRomSize(0);
    if (!report.readCartridge())
        return;
    identifiedKeys_ = report.keys;
    headerName_ = report.headerName;
    const bool firstCartridge = !cartridgeSeen_;
    cartridgeSeen_ = true;
    if (report.outcome != CartridgeReport::Outcome::Identified) {
        presetProbedRomSize(report, keepUserChoices && firstCartridge);
        if (!(keepUserChoices && firstCartridge && settings_->saveChosen()))
            presetSaveFromBus(report);
        return;
    }
    cartridgeTitle_ = report.cartridge.title;
    noIntroName_ = report.cartridge.noIntroName;
    if (report.cartridge.romSize > 0)
        tableRomSize_ = report.cartridge.romSize;

    // Before the first cartridge, what the user set in the panel was meant for it.
    const bool keep = keepUserChoices && firstCartridge;
    const CartridgeInfo &cartridge = report.cartridge;
    if (!(keep && settings_->romSizeChosen())) {
        romSizeFromTable_ = settings_->presetRomSize(cartridge.romSize);
        if (!romSizeFromTable_)
            info(tr("The settings panel has no row for this cartridge's ROM size (%1 bytes): "
                    "choose the ROM size before a dump.")
                     .arg(cartridge.romSize));
    }
    if (keep && settings_->saveChosen())
        return;
    saveFromTable_ = true;
    if (cartridge.saveSize == 0) {
        noSaveMemory_ = tr("This cartridge has no save memory.");
        settings_->clearSave();
    } else if (!settings_->presetSave(cartridge.saveType, cartridge.saveSize)
               && cartridge.saveType != Eep) {   // the save buttons say why there is no EEPROM
        const std::optional<SaveKind> kind = save_kind(cartridge.saveType, cartridge.saveSize);
        info(tr("The settings panel has no row for this cartridge's save memory (%1): choose the "
                "RAM type and RAM size before a save operation.")
                 .arg(kind ? save_kind_name(*kind)
                           : tr("%1 bytes").arg(cartridge.saveSize)));
    }
}

// An unknown cartridge: the size the probe measured, or none, so that a dump asks for one. A
// size the user chose stays.
void MainTab::presetProbedRomSize(const CartridgeReport &report, bool keepUserChoice)
{
    if (keepUserChoice && settings_->romSizeChosen())
        return;
    // A cartridge that failed the health check gives no size worth keeping (all fill reads
    // as the smallest size).
    if (report.healthy && report.probedRomSize > 0
        && settings_->presetRomSize(report.probedRomSize))
        return;
    settings_->presetRomSize(0);
    if (report.healthy && report.probedRomSize > 0) {
        measuredRomSize_ = report.probedRomSize;
        info(tr("The settings panel has no row for the measured ROM size (%1): Dump reads %1 "
                "unless you choose another size.")
                 .arg(rom_size_text(report.probedRomSize)));
        return;
    }
    info(tr("The ROM size of this cartridge is not known: choose it in the settings panel "
            "before a dump."));
}

// A cartridge the table does not know: the save memory its bus shows, never the panel's
// defaults; where the bus cannot tell, the user chooses.
void MainTab::presetSaveFromBus(const CartridgeReport &report)
{
    const std::optional<SaveMemoryChoice> shown = save_memory_from_look(report.saveLook);
    if (!shown) {
        settings_->clearSave();
        info(tr("The save memory bus does not tell which save memory this cartridge has: choose "
                "the RAM type and RAM size in the settings panel before a save operation."));
        return;
    }
    if (shown->saveSize == 0) {
        settings_->clearSave();
        noSaveMemory_ = tr("Nothing answers on the save memory bus: this cartridge has no SRAM "
                           "or FlashRAM the reader can reach.");
        return;
    }
    saveFromBus_ = settings_->presetSave(shown->saveType, shown->saveSize);
}

// An operation acts on the cartridge the latest Info saw: a first operation runs Info first,
// a later one looks at which cartridge is in the reader and runs Info again when it is another.
// `next` runs once the cartridge is known, and not when it could not be told or the user
// pressed Cancel.
void MainTab::identifyThen(std::function<void()> next)
{
    if (!identifiedKeys_) {
        identifyAgainThen(std::move(next));
        return;
    }
    beginConversation(InfoThread::Task::InsertedKeys, [this, next = std::move(next)] {
        if (conversation_->cancelled()) {
            info(tr("Cancelled: the cartridge was not identified, and nothing was started."));
            return;
        }
        const std::optional<CartridgeKeys> &inserted = conversation_->insertedKeys();
        if (inserted && identifiedKeys_ && *inserted == *identifiedKeys_)
            next();
        else
            identifyAgainThen(next);
    });
}

void MainTab::identifyAgainThen(std::function<void()> next)
{
    info(tr("Identifying the cartridge first..."));
    beginConversation(InfoThread::Task::Report, [this, next = std::move(next)] {
        applyReport(conversation_->report(), true);
        if (identifiedKeys_)
            next();
    });
}
