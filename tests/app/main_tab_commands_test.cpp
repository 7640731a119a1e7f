// The Dump, Read RAM, Write RAM and FLASH commands through the page, with the file dialogs
// answered by the test and the in-process virtual reader behind the device calls.
//
// This program lives in a folder of its own and installs the operation script beside itself,
// so that it can take the script away without disturbing the other programs.

#include <QApplication>
#include <QCheckBox>
#include <functional>
#include <QComboBox>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "app/console.h"
#include "app/cartridge_map_widget.h"
#include "app/main_tab.h"
#include "app/window_dialogs.h"
#include "engine/rom_size_probe.h"
#include "cartridge/save_type.h"
#include "cartridge/settings.h"
#include "tests/app/page_waits.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

constexpr uint32_t kRomSize = 262144; // the panel's default ROM size
constexpr int32_t kSaveSize = 32768;
// A row of the cartridge table with 32 KiB of SRAM, presented by its header keys.
constexpr uint32_t kNewTetrisCrc1 = 0x2153143F;
constexpr uint32_t kNewTetrisCrc2 = 0x992D6351;
constexpr int32_t kNewTetrisRomSize = 12582912;

const QStringList kRomFilters{"N64 ROM, big-endian (*.z64)", "All files (*)"};
const QString kNativeFilter = "cartridge order: ares, MiSTer, flash carts (*.sav *.bin *.sra *.fla *.eep)";
const QString kSwappedFilter = "word-swapped: Project64, mupen64plus (*.sra *.fla *.eep)";
const QString kRetroArchFilter = "RetroArch .srm (*.srm)";
const QString kAllFilesFilter = "All files (*)";
const QStringList kSaveFilters{kNativeFilter, kSwappedFilter, kRetroArchFilter, kAllFilesFilter};
const QString kNoReaderHint =
    "If the reader is mounted elsewhere, choose its folder with File > Choose reader folder... "
    "(N64_READER_VOLUMES=/path/to/reader names folders to search before it).";

// A cartridge of the table, presented by its header keys.
std::vector<uint8_t> tableCart(uint32_t crc1, uint32_t crc2, const char *gameCode)
{
    return makeRom(kRomSize, gameCode, crc1, crc2);
}

std::vector<uint8_t> newTetris()
{
    return tableCart(kNewTetrisCrc1, kNewTetrisCrc2, "NRIE");
}

// What the file dialog would have shown when the test answered it.
struct DialogSeen {
    bool shown = false;
    QString title;
    QStringList filters;
    QString directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString name;   // the file name filled in
};

// Answers the page's file dialogs in their place, so that none opens: gives `path` (cancels
// when it is empty) with `filter` as the chosen file type (the first one when empty), and
// records what the dialog would have shown.
class DialogAnswer {
public:
    DialogAnswer(MainTab &page, const QString &path, const QString &filter = QString())
        : state_(std::make_shared<State>())
    {
        state_->path = path;
        state_->filter = filter;
        // The page's other answers (its questions) stay.
        WindowDialogs dialogs = page.dialogs();
        dialogs.saveFile = [state = state_](QWidget *, const QString &caption,
                                            const QString &folder, const QString &name,
                                            const QStringList &filters, const SuffixForFilter &) {
            state->seen = {true, caption, filters, folder, QFileDialog::AcceptSave,
                           QFileDialog::AnyFile, QFileInfo(name).fileName()};
            return state->answer();
        };
        dialogs.openFile = [state = state_](QWidget *, const QString &caption,
                                            const QString &folder, const QStringList &filters) {
            state->seen = {true, caption, filters, folder, QFileDialog::AcceptOpen,
                           QFileDialog::ExistingFile, QString()};
            return state->answer();
        };
        page.setDialogs(dialogs);
    }
    const DialogSeen &seen() const { return state_->seen; }

private:
    struct State {
        QString path;
        QString filter;
        DialogSeen seen;

        FileChoice answer() const
        {
            if (path.isEmpty())
                return {};
            return {path, filter.isEmpty() ? seen.filters.value(0) : filter};
        }
    };
    std::shared_ptr<State> state_;
};

QPushButton *button(MainTab &page, const QString &text)
{
    for (QPushButton *b : page.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    qFatal("no such button");
}

// The page's idle and busy states, as which buttons are enabled.
QStringList enabledButtons(MainTab &page)
{
    QStringList names;
    for (const char *name : {"Cancel", "Info", "Dump", "FLASH", "Read RAM", "Write RAM"})
        if (button(page, name)->isEnabled())
            names << name;
    return names;
}

const QStringList kIdle{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};
const QStringList kBusy{"Cancel"};

QStringList consoleLines(MainTab &page)
{
    return page.console()->toPlainText().split('\n', Qt::SkipEmptyParts);
}

int separators(MainTab &page)
{
    return page.console()->toHtml().count(QLatin1String("<hr"));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missingScript_data();
    void missingScript();
    void saveTypeRefusal_data();
    void saveTypeRefusal();
    void dumpStillOpensItsDialogForAnySaveType();
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void dumpEndToEnd();
    void mapFollowsTheDump();
    void dumpAsksAboutASizeOtherThanTheTables_data();
    void dumpAsksAboutASizeOtherThanTheTables();
    void readSaveEndToEnd();
    void writeSaveEndToEnd();
    void writeRamTakesTheVerifyBoxAndTheTitle_data();
    void writeRamTakesTheVerifyBoxAndTheTitle();
    void unpluggedMidDumpFails();
    void cancelledDumpEndsWithItsOneLine();
    void commandRightAfterTheResultStarts();
    void flashIsNotEnabled();

    void identifiesFirst_data();
    void identifiesFirst();
    void readerConversationsOfAFirstDump();
    void dumpShorterThanTheTableIsTruncated();
    void sameCartridgeIsNotIdentifiedAgain();
    void swappedCartridgeIsIdentified();
    void userChoiceAfterInfoIsKept();
    void noReaderNoDialog();
    void noSaveMemoryRefused_data();
    void noSaveMemoryRefused();
    void blankRomSizeRefused();
    void writeRamRefusesAFileOfAnotherSize_data();
    void writeRamRefusesAFileOfAnotherSize();
    void saveFilterSetsTheFormat_data();
    void saveFilterSetsTheFormat();
    void romNameAndFolder();

    void eepromCartridgeClosesTheSaveButtons();
    void byteOrderIsAskedForNamesOfBothOrders_data();
    void byteOrderIsAskedForNamesOfBothOrders();
    void writeRamCancelledAtTheQuestionWritesNothing();
    void fileInTheOtherByteOrderIsAskedAgain_data();
    void fileInTheOtherByteOrderIsAskedAgain();
    void unknownCartridgeTakesWhatTheBusShows_data();
    void unknownCartridgeTakesWhatTheBusShows();

private:
    // Invokes a command with the dialog answered; returns what the dialog looked like.
    DialogSeen command(const char *slot, const QString &answer, const QString &filter = QString());
    // Puts `rom` into a new reader in place of the present one.
    void insert(const std::vector<uint8_t> &rom, std::unique_ptr<sim::SaveChip> chip = nullptr);
    // Chooses a RAM type and RAM size row in the panel, as the user does.
    void chooseSave(int typeRow, int sizeRow);
    // A page that has not run Info yet.
    void freshPage();
    // Waits for the page to return to its idle state after a started operation.
    void waitIdle();
    QString out(const QString &name) const { return dir_->filePath(name); }

    std::vector<uint8_t> rom_;
    std::vector<uint8_t> sram_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<MainTab> page_;
    int startLines_ = 0;
    std::unique_ptr<TestDataHome> home_;
    std::unique_ptr<UserFolders> folders_;
    // The page's questions, as asked, and how the next ones are answered (by default as Enter
    // does: the preselected verb).
    QList<Question> asked_;
    std::function<int(const Question &)> answer_;
};

void TestCommands::initTestCase()
{
    home_ = std::make_unique<TestDataHome>();
    QVERIFY(home_->isValid());
}

void TestCommands::init()
{
    const QString mapper = QCoreApplication::applicationDirPath() + "/mapper";
    QVERIFY(QDir().mkpath(mapper));
    QFile::remove(mapper + "/n64.nut");
    QVERIFY(QFile::copy(N64_SCRIPT_SOURCE, mapper + "/n64.nut"));

    if (rom_.empty())
        rom_ = makeRom(kRomSize);
    sram_ = pattern(kSaveSize, 0x4D);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    folders_ = std::make_unique<UserFolders>();
    reader_ = std::make_unique<VirtualReader>(rom_, sram_);
    freshPage();
    // The commands act on the cartridge the last Info saw; this one is in no row of the table,
    // and smaller than any size the probe measures: its size is chosen by hand (2 Mbit).
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    auto *romSizes = page_->settings()->findChildren<QComboBox *>().at(1);
    romSizes->setCurrentIndex(0);
    emit romSizes->activated(0);
    QCOMPARE(page_->settings()->getRomSize(), int32_t(kRomSize));
    // The bus cannot tell this cartridge's save memory: the user chooses 32 KiB of SRAM.
    QVERIFY(!page_->settings()->hasSave());
    chooseSave(0, 4);
    startLines_ = consoleLines(*page_).size();
}

void TestCommands::chooseSave(int typeRow, int sizeRow)
{
    const QList<QComboBox *> lists = page_->settings()->findChildren<QComboBox *>();
    for (const auto &[list, row] : {std::make_pair(lists.at(2), typeRow),
                                    std::make_pair(lists.at(3), sizeRow)}) {
        list->setCurrentIndex(row);
        emit list->activated(row);
    }
}

void TestCommands::freshPage()
{
    page_.reset();
    page_ = std::make_unique<MainTab>();
    asked_.clear();
    answer_ = [](const Question &question) { return question.preselected; };
    WindowDialogs questions;
    questions.ask = [this](QWidget *, const Question &question) {
        asked_ << question;
        return answer_(question);
    };
    page_->setDialogs(questions);
    // No real dialog ever opens: one a case does not answer is cancelled.
    const DialogAnswer cancelEveryDialog(*page_, QString());
    page_->show();
    startLines_ = consoleLines(*page_).size();
}

void TestCommands::insert(const std::vector<uint8_t> &rom, std::unique_ptr<sim::SaveChip> chip)
{
    reader_.reset(); // the old seam goes first, so that it restores nothing over the new one
    reader_ = chip ? std::make_unique<VirtualReader>(std::make_shared<sim::ReaderModel>(rom, std::move(chip)))
                   : std::make_unique<VirtualReader>(rom, sram_);
}

void TestCommands::cleanup()
{
    page_.reset();
    reader_.reset();
    dir_.reset();
    folders_.reset();
}

DialogSeen TestCommands::command(const char *slot, const QString &answer, const QString &filter)
{
    const DialogAnswer dialog(*page_, answer, filter);
    QMetaObject::invokeMethod(page_.get(), slot);
    if (!conversationOver(*page_))
        qFatal("the look at the cartridge did not end");
    return dialog.seen();
}

void TestCommands::waitIdle()
{
    QTRY_COMPARE_WITH_TIMEOUT(enabledButtons(*page_), kIdle, 30000);
}

void TestCommands::missingScript_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("saveType");
    QTest::newRow("Dump") << QByteArray("push_read_rom") << int(Sram);
    QTest::newRow("Read RAM") << QByteArray("push_read_ram") << int(Sram);
    QTest::newRow("Write RAM") << QByteArray("push_write_ram") << int(Sram);
    // The script is looked for before the save type is judged.
    QTest::newRow("Read RAM, EEPROM") << QByteArray("push_read_ram") << int(Eep);
}

void TestCommands::missingScript()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, saveType);
    const QString script = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    QVERIFY(QFile::remove(script));
    page_->settings()->setEEPType(saveType);
    const int rulesBefore = separators(*page_);

    const DialogSeen dialog = command(slot.constData(), out("x.n64"));

    QVERIFY(!dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             (QStringList{"Not exists script file :", script}));
    QCOMPARE(separators(*page_), rulesBefore + 1);
    // An EEPROM closes the save buttons whatever else.
    QCOMPARE(enabledButtons(*page_),
             saveType == Eep ? QStringList({"Info", "Dump", "FLASH"}) : kIdle);
    QVERIFY(!page_->worker()->isRunning());
}

void TestCommands::saveTypeRefusal_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("saveType");
    // FlashRAM sits on the cartridge bus and is no longer refused.
    QTest::newRow("Read RAM, EEPROM") << QByteArray("push_read_ram") << int(Eep);
    QTest::newRow("Write RAM, EEPROM") << QByteArray("push_write_ram") << int(Eep);
}

void TestCommands::saveTypeRefusal()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, saveType);
    const QString sentence = "EEPROM saves are on the cartridge's serial line, which this "
                             "reader cannot reach.";
    page_->settings()->setEEPType(saveType);
    const int rulesBefore = separators(*page_);

    // The buttons are closed, with the reason as their tool tip.
    const QStringList idleWithoutSaves{"Info", "Dump", "FLASH"};
    QCOMPARE(enabledButtons(*page_), idleWithoutSaves);
    QCOMPARE(button(*page_, "Read RAM")->toolTip(), sentence);
    QCOMPARE(button(*page_, "Write RAM")->toolTip(), sentence);
    // The command itself says the same, once.
    const DialogSeen dialog = command(slot.constData(), out("x.sav"));

    QVERIFY(!dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_), QStringList{sentence});
    QCOMPARE(separators(*page_), rulesBefore);
    QCOMPARE(enabledButtons(*page_), idleWithoutSaves);

    // An operation and its end keep them closed; SRAM chosen opens them again.
    page_->setEnabledButtons(false);
    page_->setEnabledButtons(true);
    QCOMPARE(enabledButtons(*page_), idleWithoutSaves);
    chooseSave(0, 4);
    QCOMPARE(enabledButtons(*page_), kIdle);
    QCOMPARE(button(*page_, "Read RAM")->toolTip(), "Read SRAM from cartridge!");
}

void TestCommands::dumpStillOpensItsDialogForAnySaveType()
{
    page_->settings()->setEEPType(FlashRam);
    const DialogSeen dialog = command("push_read_rom", QString());
    QVERIFY(dialog.shown);
    QCOMPARE(consoleLines(*page_).size(), startLines_);
}

void TestCommands::cancelledDialogChangesNothing_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::newRow("Dump") << QByteArray("push_read_rom");
    QTest::newRow("Read RAM") << QByteArray("push_read_ram");
    QTest::newRow("Write RAM") << QByteArray("push_write_ram");
}

void TestCommands::cancelledDialogChangesNothing()
{
    QFETCH(QByteArray, slot);
    const QString html = page_->console()->toHtml();
    auto *progress = page_->findChild<QProgressBar *>();
    progress->setRange(0, 10);
    progress->setValue(4);

    const DialogSeen dialog = command(slot.constData(), QString());

    QVERIFY(dialog.shown);
    QCOMPARE(page_->console()->toHtml(), html);
    QCOMPARE(enabledButtons(*page_), kIdle);
    QCOMPARE(progress->maximum(), 10);
    QCOMPARE(progress->value(), 4);
    QVERIFY(!page_->worker()->isRunning());
}

// The map appears with the first dump, is drawn while it runs and stays after it: a flaky
// contact's blocks are read again and repaired.
void TestCommands::mapFollowsTheDump()
{
    insert(makeRom(4 << 20));
    sim::ReaderFaults faults;
    faults.flaky_rate = 1 << 20;
    faults.flaky_seed = 7;
    reader_->model->set_faults(faults);
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    auto *romSizes = page_->settings()->findChildren<QComboBox *>().at(1);
    romSizes->setCurrentIndex(1);
    emit romSizes->activated(1);
    const CartridgeMapWidget *map = page_->cartridgeMap();
    QVERIFY(!map->isVisible());

    command("push_read_rom", out("flaky.z64"));
    QVERIFY(map->isVisible());
    QCOMPARE(map->map().blockCount(), 16);
    QTRY_VERIFY_WITH_TIMEOUT(map->map().count(BlockState::Unread) < 16, 30000);
    waitIdle();

    const BlockMap &after = map->map();
    QVERIFY(map->isVisible());
    QCOMPARE(after.count(BlockState::Unread) + after.count(BlockState::Read), 0);
    QVERIFY2(after.count(BlockState::Repaired) + after.count(BlockState::ReadAgain) > 0,
             qPrintable(after.countsText()));
    QCOMPARE(after.count(BlockState::Compared) + after.count(BlockState::ReadAgain)
                 + after.count(BlockState::Repaired) + after.count(BlockState::Unstable),
             16);
}

void TestCommands::dumpAsksAboutASizeOtherThanTheTables_data()
{
    QTest::addColumn<int>("panelRow");   // -1: the size Info preset from the table
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("dumped");     // the size the dump runs with; 0: none runs
    QTest::newRow("the table's size: no question") << -1 << 0 << false << (12 << 20);
    QTest::newRow("cancelled") << 0 << int(kKeep) << true << 0;
    QTest::newRow("the panel's size") << 0 << 0 << true << int(kRomSize);
    QTest::newRow("the table's size after all") << 0 << 1 << true << (12 << 20);
}

void TestCommands::dumpAsksAboutASizeOtherThanTheTables()
{
    QFETCH(int, panelRow);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(int, dumped);
    insert(newTetris());
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    QCOMPARE(page_->settings()->getRomSize(), 12 << 20);
    if (panelRow >= 0) {
        auto *romSizes = page_->settings()->findChildren<QComboBox *>().at(1);
        romSizes->setCurrentIndex(panelRow);
        emit romSizes->activated(panelRow);
    }
    answer_ = [answer](const Question &) { return answer; };
    asked_.clear();

    const DialogSeen dialog = command("push_read_rom", dumped ? out("tetris.z64") : QString());

    QCOMPARE(asked_.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(asked_[0].verbs, QStringList({"Dump " + rom_size_text(kRomSize), "Dump 12 MiB"}));
        QCOMPARE(asked_[0].preselected, 1);
        QVERIFY2(asked_[0].text.contains("New Tetris, The (USA)"), qPrintable(asked_[0].text));
    }
    QCOMPARE(dialog.shown, dumped != 0);
    if (dumped) {
        QCOMPARE(page_->worker()->romSize, dumped);
        QCOMPARE(page_->settings()->getRomSize(), dumped);
        page_->stopOperation();
    }
    waitIdle();
}

void TestCommands::dumpEndToEnd()
{
    const QString file = out("game.n64");
    QVERIFY(!page_->cartridgeMap()->isVisible());
    const DialogSeen dialog = command("push_read_rom", file);

    QCOMPARE(dialog.title, "Read ROM to...");
    QCOMPARE(dialog.filters, kRomFilters);
    // The table does not know the cartridge: the header's own name is offered.
    QCOMPARE(dialog.name, "N64 TEST CARTRIDGE.z64");
    // Nothing was remembered: the user's documents, or home, never the program's own folder.
    QCOMPARE(dialog.directory, default_dialog_folder());
    QVERIFY(dialog.directory != QDir::currentPath());
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(enabledButtons(*page_), kBusy);
    QCOMPARE(page_->worker()->fileName, file);
    QCOMPARE(page_->worker()->mode, DumpRom);
    QCOMPARE(page_->worker()->romSize, int32_t(kRomSize));

    waitIdle();
    // The second read (no known good dump proves the test cartridge), the dump's checks and
    // the summary come before the result.
    const QStringList lines = consoleLines(*page_).mid(startLines_);
    QCOMPARE(lines.size(), 11);
    QVERIFY(lines[6].startsWith("CRC32: "));
    QCOMPARE(lines.mid(0, 6) + lines.mid(7),
             (QStringList{"Reading data from ROM to file:", file, "Start dump rom...",
                          "Reading the dump a second time to check it...",
                          "Stable over two reads.", "Dump rom finish.",
                          "Header checksum: not checked, the dump is shorter than 0x101000 bytes.",
                          "No known good dump of this cartridge in the cartridge table.",
                          "UNVERIFIED: complete, not verified: no known good dump in the cartridge "
                          "table; header checksum not confirmed; stable over two reads.",
                          ">Success!"}));
    QCOMPARE(fileBytes(file), toBytes(rom_));
    auto *progress = page_->findChild<QProgressBar *>();
    QCOMPARE(progress->maximum(), 1);
    QCOMPARE(progress->value(), 0);
}

void TestCommands::readSaveEndToEnd()
{
    page_->settings()->setRamSize(kSaveSize);
    const QString file = out("game.sav");
    const DialogSeen dialog = command("push_read_ram", file);

    QCOMPARE(dialog.title, "Read save to...");
    QCOMPARE(dialog.filters, kSaveFilters);
    QCOMPARE(dialog.name, "N64 TEST CARTRIDGE.sav");
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    waitIdle();
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             (QStringList{"Reading data from save to file:", file, "Start dump save...",
                          "Dump save finish.", ">Success!"}));
    QCOMPARE(fileBytes(file), toBytes(sram_));
}

void TestCommands::writeSaveEndToEnd()
{
    page_->settings()->setRamSize(kSaveSize);
    const std::vector<uint8_t> save = pattern(kSaveSize, 0x77);
    const QString file = out("mine.sav");
    QVERIFY(writeFile(file, toBytes(save)));

    const DialogSeen dialog = command("push_write_ram", file);

    QCOMPARE(dialog.title, "Get Save File.");
    QCOMPARE(dialog.filters, kSaveFilters);
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(dialog.fileMode, QFileDialog::ExistingFile);
    waitIdle();
    // One question before the write: which file, in which order, and that a backup is kept.
    QCOMPARE(asked_.size(), 1);
    QCOMPARE(asked_[0].title, "Write the save?");
    QCOMPARE(asked_[0].verbs, QStringList{"Write Save"});
    QCOMPARE(asked_[0].text, "Write mine.sav (cartridge order: ares, MiSTer, flash carts) to the "
                             "cartridge?\n\nThe save on the cartridge is replaced. It is read "
                             "and kept as a backup first, in " + home_->backups() + ".");
    // A fresh profile reads the save back after writing it.
    QStringList lines = consoleLines(*page_).mid(startLines_);
    QCOMPARE(lines.size(), 11);
    QVERIFY(lines.takeAt(5).startsWith("Save backup written: " + home_->backups() + "/"));
    QCOMPARE(lines, (QStringList{"Writing save to cartridge from file:", file, "Read file :" + file,
                                 "Read 32768 Bytes", "Backing up the save on the cartridge...",
                                 "Start write save...", "Write save finish.",
                                 "Reading the save back to verify it...", "Verify OK.",
                                 ">Success!"}));
    QCOMPARE(reader_->model->sram(), save);
    QVERIFY(reader_->model->rejected_blocks().empty());
}

// The box of the settings panel and the title of the latest Info reach the save write: the
// read-back runs when the box is checked, and the backup is named after the title.
void TestCommands::writeRamTakesTheVerifyBoxAndTheTitle_data()
{
    QTest::addColumn<bool>("known");         // a cartridge of the table is inserted
    QTest::addColumn<bool>("failedInfo");    // a later Info finds no reader
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("title");
    QTest::newRow("identified, box checked") << true << false << true << "The New Tetris (USA)";
    QTest::newRow("identified, box clear") << true << false << false << "The New Tetris (USA)";
    QTest::newRow("unknown cartridge") << false << false << true << "";
    // The write identifies the cartridge again first.
    QTest::newRow("a later Info failed") << true << true << false << "The New Tetris (USA)";
}

void TestCommands::writeRamTakesTheVerifyBoxAndTheTitle()
{
    QFETCH(bool, known);
    QFETCH(bool, failedInfo);
    QFETCH(bool, verify);
    QFETCH(QString, title);
    if (known)
        insert(newTetris());
    QVERIFY(QDir(home_->backups()).removeRecursively());

    page_->push_info();
    QVERIFY(conversationOver(*page_));
    if (failedInfo) {
        sim::ReaderFaults faults;
        faults.marker_missing = true;
        reader_->model->set_faults(faults);
        page_->push_info();
        QVERIFY(conversationOver(*page_));
        reader_->model->set_faults({});
    }
    QCOMPARE(page_->cartridgeTitle(), failedInfo ? QString() : title);
    if (!known)   // the bus cannot tell: the user chooses
        chooseSave(0, 4);
    page_->settings()->setRamSize(kSaveSize);
    page_->settings()->findChild<QCheckBox *>()->setChecked(verify);
    QCOMPARE(page_->settings()->getCheckType(), verify);
    const std::vector<uint8_t> save = pattern(kSaveSize, 0x77);
    const QString file = out("mine.sav");
    QVERIFY(writeFile(file, toBytes(save)));
    const int before = consoleLines(*page_).size();

    command("push_write_ram", file);
    QCOMPARE(page_->worker()->request().verifyAfterWrite, verify);
    QCOMPARE(page_->worker()->request().cartridgeTitle, title);
    waitIdle();

    const QStringList lines = consoleLines(*page_).mid(before);
    QCOMPARE(lines.last(), ">Success!");
    QCOMPARE(lines.contains("Verify OK."), verify);
    QCOMPARE(reader_->model->sram(), save);
    const QStringList backups = QDir(home_->backups()).entryList(QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(backups.first().endsWith(" - The New Tetris (USA).sav"), !title.isEmpty());
    QCOMPARE(fileBytes(home_->backups() + "/" + backups.first()), toBytes(sram_));
}

void TestCommands::unpluggedMidDumpFails()
{
    sim::ReaderFaults faults;
    faults.unplug_after_bytes = kRomSize / 2;
    reader_->model->set_faults(faults);
    const QString file = out("game.n64");
    command("push_read_rom", file);

    waitIdle();
    QCOMPARE(consoleLines(*page_).last(), ">Operation failure.");
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(dirEntries(dir_->path()), QStringList());
}

// Cancel during a dump: the run's one line says what it left, and no failure line follows it.
void TestCommands::cancelledDumpEndsWithItsOneLine()
{
    sim::ReaderFaults faults;
    faults.throttle_mbps = 0.1;   // the 256 KiB cartridge takes over two seconds
    reader_->model->set_faults(faults);
    const QString file = out("game.n64");
    command("push_read_rom", file);
    QTRY_VERIFY_WITH_TIMEOUT(reader_->model->dump_bytes_delivered() > 8 * 1024, 30000);
    button(*page_, "Cancel")->click();

    waitIdle();
    QCOMPARE(consoleLines(*page_).last(), "Dump cancelled: no file was written.");
    QVERIFY(!consoleLines(*page_).contains(">Operation failure."));
    QCOMPARE(page_->worker()->lastOutcome().result, OperationOutcome::Result::Cancelled);
    QVERIFY(!QFileInfo::exists(file));
}

// A command given as soon as the result arrives must start, not be dropped while the previous
// run's thread is still finishing.
void TestCommands::commandRightAfterTheResultStarts()
{
    std::unique_ptr<DialogAnswer> second;
    connect(page_->worker(), &FamicomThread::error, page_.get(), [&] {
        if (second)
            return;
        second = std::make_unique<DialogAnswer>(*page_, out("second.n64"));
        page_->push_read_rom();
    }, Qt::QueuedConnection);
    command("push_read_rom", out("first.n64"));

    QTRY_VERIFY_WITH_TIMEOUT(second && second->seen().shown, 30000);
    waitIdle();
    QCOMPARE(consoleLines(*page_).filter(">Success!").size(), 2);
    QCOMPARE(fileBytes(out("second.n64")), toBytes(rom_));
}

void TestCommands::flashIsNotEnabled()
{
    for (int i = 0; i < 3; ++i)
        button(*page_, "FLASH")->click();
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             QStringList({"Not enabled in this client", "Not enabled in this client",
                          "Not enabled in this client"}));
    QCOMPARE(enabledButtons(*page_), kIdle);
}

// Without an Info since the start, a command identifies the cartridge before the save-type
// check and the dialog, and works on what the table says instead of the panel's defaults.
void TestCommands::identifiesFirst_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::newRow("Dump") << QByteArray("push_read_rom");
    QTest::newRow("Read RAM") << QByteArray("push_read_ram");
    QTest::newRow("Write RAM") << QByteArray("push_write_ram");
}

void TestCommands::identifiesFirst()
{
    QFETCH(QByteArray, slot);
    insert(newTetris());
    freshPage();

    const DialogSeen dialog = command(slot.constData(), QString());

    QVERIFY(dialog.shown);
    const QStringList lines = consoleLines(*page_).mid(startLines_);
    QCOMPARE(lines.value(0), "Identifying the cartridge first...");
    QVERIFY(lines.contains("Title: The New Tetris (USA)"));
    QCOMPARE(page_->settings()->getRomSize(), kNewTetrisRomSize);
    QCOMPARE(page_->settings()->getEEPType(), int(Sram));
    QCOMPARE(page_->settings()->getRamSize(), kSaveSize);
    QCOMPARE(page_->cartridgeTitle(), "The New Tetris (USA)");
    if (slot != "push_write_ram")
        QCOMPARE(dialog.name, slot == "push_read_rom" ? "New Tetris, The (USA).z64"
                                                      : "New Tetris, The (USA).sav");
}

// A size set by hand below the table's size of the cartridge Info identified: the dump is kept,
// TRUNCATED, and the run ends as a failure.
void TestCommands::dumpShorterThanTheTableIsTruncated()
{
    const std::vector<uint8_t> rom = newTetris();
    insert(rom);
    freshPage();
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    page_->settings()->setRomSize(int32_t(kRomSize));
    // Asked about the size the table disagrees with, the user keeps the panel's.
    answer_ = [](const Question &) { return 0; };
    const QString file = out("tetris.z64");
    command("push_read_rom", file);
    waitIdle();
    const QStringList lines = consoleLines(*page_);
    QCOMPARE(lines.last(), ">Operation failure.");
    QVERIFY2(lines.at(lines.size() - 2)
                 .startsWith("TRUNCATED: 256 KiB read of the table's 12 MiB; the file is kept;"),
             qPrintable(lines.join('\n')));
    QCOMPARE(fileBytes(file), toBytes(rom));
}

// Info hands back what it read: a first Dump with no Info talks to the reader twice (Info,
// then the dump with its health check), Info alone once.
void TestCommands::readerConversationsOfAFirstDump()
{
    insert(newTetris());
    freshPage();
    page_->settings()->setRomSize(int32_t(kRomSize));
    const auto sessions = [this] { return reader_->sessionsOpened(); };

    page_->push_info();
    QVERIFY(conversationOver(*page_));
    QCOMPARE(sessions(), 1);

    freshPage();
    page_->settings()->setRomSize(int32_t(kRomSize));
    const int before = sessions();
    command("push_read_rom", out("first.z64"));
    waitIdle();
    QVERIFY(consoleLines(*page_).contains("Identifying the cartridge first..."));
    QVERIFY(QFileInfo::exists(out("first.z64")));
    QCOMPARE(sessions() - before, 2);
}

void TestCommands::sameCartridgeIsNotIdentifiedAgain()
{
    const DialogSeen dialog = command("push_read_rom", QString());
    QVERIFY(dialog.shown);
    QCOMPARE(consoleLines(*page_).size(), startLines_);
}

// Another cartridge in the reader is identified again; what the user chose for the first one
// does not carry over, and its title does not name the new one's backup.
void TestCommands::swappedCartridgeIsIdentified()
{
    auto *sizes = page_->settings()->findChildren<QComboBox *>().at(3);
    sizes->setCurrentIndex(2);
    emit sizes->activated(2);   // the user picks 8 K for the unknown cartridge
    QCOMPARE(page_->settings()->getRamSize(), 8192);

    insert(newTetris());
    const DialogSeen dialog = command("push_read_ram", QString());

    QVERIFY(dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_).value(0), "Identifying the cartridge first...");
    QCOMPARE(page_->settings()->getRamSize(), kSaveSize);
    QCOMPARE(page_->cartridgeTitle(), "The New Tetris (USA)");
}

void TestCommands::userChoiceAfterInfoIsKept()
{
    insert(newTetris());
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    auto *romSizes = page_->settings()->findChildren<QComboBox *>().at(1);
    romSizes->setCurrentIndex(0);
    emit romSizes->activated(0);   // 2 Mbit, chosen by hand
    const int before = consoleLines(*page_).size();
    // Asked about the size the table does not give, the user keeps theirs.
    answer_ = [](const Question &) { return 0; };

    command("push_read_rom", out("game.z64"));
    QCOMPARE(asked_.size(), 1);

    QCOMPARE(page_->worker()->request().romSize, int32_t(kRomSize));
    QVERIFY(page_->worker()->request().romSizeSource == RomSizeSource::User);
    waitIdle();
    QVERIFY(!consoleLines(*page_).mid(before).contains("Identifying the cartridge first..."));
    QCOMPARE(fileBytes(out("game.z64")), toBytes(newTetris()));

    // Without the choice the size is the table's; for an unknown cartridge it is to be probed.
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    command("push_read_rom", QString());
    QCOMPARE(page_->settings()->getRomSize(), kNewTetrisRomSize);
    insert(rom_);
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    command("push_read_rom", out("unknown.z64"));
    QVERIFY(page_->worker()->request().romSizeSource == RomSizeSource::Probe);
    waitIdle();
}

void TestCommands::noReaderNoDialog()
{
    freshPage();
    reader_->model->unplug();
    const DialogSeen dialog = command("push_read_rom", out("x.z64"));
    QVERIFY(!dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             (QStringList{"Identifying the cartridge first...", "Can not found dump device.",
                          "No removable volume was found to search for the reader.",
                          kNoReaderHint}));
    QCOMPARE(enabledButtons(*page_), kIdle);
}

// The table gives the cartridge no save memory: no save is read or written, whatever the
// panel showed before.
void TestCommands::noSaveMemoryRefused_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::newRow("Read RAM") << QByteArray("push_read_ram");
    QTest::newRow("Write RAM") << QByteArray("push_write_ram");
}

void TestCommands::noSaveMemoryRefused()
{
    QFETCH(QByteArray, slot);
    page_->settings()->setRamSize(kSaveSize);
    insert(tableCart(0x3B941695, 0xF90A5EEB, "NO7P"));
    const QString file = out("x.sav");
    QVERIFY(writeFile(file, toBytes(pattern(kSaveSize, 1))));

    const DialogSeen dialog = command(slot.constData(), file);

    QVERIFY(!dialog.shown);
    QCOMPARE(consoleLines(*page_).last(), "This cartridge has no save memory.");
    QCOMPARE(enabledButtons(*page_), kIdle);
    QCOMPARE(reader_->model->sram(), sram_);
}

void TestCommands::blankRomSizeRefused()
{
    page_->settings()->presetRomSize(9448848);
    const DialogSeen dialog = command("push_read_rom", out("x.z64"));
    QVERIFY(!dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             QStringList{"Choose the ROM size in the settings panel first."});
}

// A save file that does not fit the save memory is never written, in part or padded.
void TestCommands::writeRamRefusesAFileOfAnotherSize_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("ramSize");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("2 KiB file, 32 KiB SRAM")
        << 2048 << kSaveSize << "The file holds 2048 bytes; a 32 KiB SRAM save is 32768 bytes "
                                "(cartridge order or word-swapped) or 296960 bytes (RetroArch .srm).";
    QTest::newRow("32 KiB file, 2 KiB panel")
        << kSaveSize << 2048 << "The file holds 32768 bytes; the save memory (RAM SIZE) is 2048 bytes.";
    QTest::newRow("empty file") << 0 << kSaveSize
                                << "The file holds 0 bytes; a 32 KiB SRAM save is 32768 bytes "
                                   "(cartridge order or word-swapped) or 296960 bytes (RetroArch .srm).";
}

void TestCommands::writeRamRefusesAFileOfAnotherSize()
{
    QFETCH(int, fileSize);
    QFETCH(int, ramSize);
    QFETCH(QString, refusal);
    page_->settings()->setRamSize(ramSize);
    const QString file = out("other.sav");
    QVERIFY(writeFile(file, toBytes(pattern(fileSize, 3))));

    const DialogSeen dialog = command("push_write_ram", file);

    QVERIFY(dialog.shown);
    QCOMPARE(consoleLines(*page_).mid(startLines_),
             (QStringList{refusal, "The save was not written."}));
    QCOMPARE(enabledButtons(*page_), kIdle);
    QVERIFY(!page_->worker()->isRunning());
    QCOMPARE(reader_->model->sram(), sram_);
}

// The chosen file type is the save file's format; a name typed without an extension gets the
// one of that format.
void TestCommands::saveFilterSetsTheFormat_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("cartridge order") << kNativeFilter << int(SaveFileFormat::Native) << ".sav";
    QTest::newRow("word-swapped") << kSwappedFilter << int(SaveFileFormat::Swapped) << ".sra";
    QTest::newRow("RetroArch") << kRetroArchFilter << int(SaveFileFormat::RetroArch) << ".srm";
}

void TestCommands::saveFilterSetsTheFormat()
{
    QFETCH(QString, filter);
    QFETCH(int, format);
    QFETCH(QString, extension);
    page_->settings()->setRamSize(kSaveSize);

    const DialogSeen dialog = command("push_read_ram", out("mysave"), filter);
    QVERIFY(dialog.filters.contains(filter));

    const OperationRequest request = page_->worker()->request();
    QCOMPARE(int(request.saveFormat), format);
    QCOMPARE(request.fileName, out("mysave" + extension));
    QCOMPARE(request.saveType, int32_t(Sram));
    waitIdle();
}

// The first dump dialog starts in the user's documents folder; a later one where the last file
// went, with the .z64 extension added to a bare name.
void TestCommands::romNameAndFolder()
{
    const QString documents = QDir::homePath() + "/Documents";
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(command("push_read_rom", QString()).directory, documents);
    QVERIFY(QDir(documents).removeRecursively());

    const QString sub = out("roms");
    QVERIFY(QDir().mkpath(sub));
    command("push_read_rom", sub + "/first");
    QCOMPARE(page_->worker()->request().fileName, sub + "/first.z64");
    waitIdle();
    QVERIFY(QFileInfo::exists(sub + "/first.z64"));

    freshPage();
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    const DialogSeen dialog = command("push_read_rom", QString());
    QCOMPARE(dialog.directory, sub);
}

// The table lists EEPROM: one sentence, as the tool tip of the closed save buttons; the old
// "Not enabled" lines are gone.
void TestCommands::eepromCartridgeClosesTheSaveButtons()
{
    insert(tableCart(0xDCBC50D1, 0x09FD1AA3, "NGEE"));
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    QCOMPARE(enabledButtons(*page_), QStringList({"Info", "Dump", "FLASH"}));
    const QString sentence = "EEPROM saves are on the cartridge's serial line, which this reader "
                             "cannot reach.";
    QCOMPARE(button(*page_, "Read RAM")->toolTip(), sentence);
    QCOMPARE(button(*page_, "Write RAM")->toolTip(), sentence);
    QVERIFY(!page_->console()->toPlainText().contains("Not enabled (EEP"));
}

void TestCommands::byteOrderIsAskedForNamesOfBothOrders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("format");   // -1: nothing written
    const int native = int(SaveFileFormat::Native), swapped = int(SaveFileFormat::Swapped);
    QTest::newRow(".sra under cartridge order, answered word-swapped")
        << "game.sra" << kNativeFilter << true << 1 << swapped;
    QTest::newRow(".sra under word-swapped, answered cartridge order")
        << "game.sra" << kSwappedFilter << true << 0 << native;
    QTest::newRow("any name under All files") << "game.dat" << kAllFilesFilter << true << 1 << swapped;
    QTest::newRow(".sav under All files: cartridge order") << "game.sav" << kAllFilesFilter << false
                                                             << 0 << native;
    QTest::newRow("question cancelled") << "game.sra" << kNativeFilter << true << -1 << -1;
}

// A name that saves take in both byte orders, or any name chosen under "All files", is written
// only once the user said which order the file is in; .sav is the cartridge's order.
void TestCommands::byteOrderIsAskedForNamesOfBothOrders()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(bool, asked);
    QFETCH(int, answer);
    QFETCH(int, format);
    const QByteArray later = toBytes(pattern(kSaveSize, 0x91));   // unrelated to the save on it
    QVERIFY(writeFile(out(name), later));
    answer_ = [answer](const Question &question) {
        return question.title == "Byte order of the save file" ? answer : 0;
    };

    command("push_write_ram", out(name), filter);
    if (format >= 0)
        waitIdle();

    const QList<Question> orderQuestions = [this] {
        QList<Question> found;
        for (const Question &question : asked_)
            if (question.title == "Byte order of the save file")
                found << question;
        return found;
    }();
    QCOMPARE(orderQuestions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(orderQuestions[0].verbs, QStringList({"Cartridge Order", "Word-Swapped"}));
        QVERIFY(orderQuestions[0].text.startsWith("Which byte order is " + name + " in?"));
    }
    if (format < 0) {
        QCOMPARE(asked_.size(), 1);   // no write question after a cancelled one
        QCOMPARE(consoleLines(*page_).size(), startLines_);
        QCOMPARE(reader_->model->sram(), sram_);
        return;
    }
    QCOMPARE(int(page_->worker()->request().saveFormat), format);
    QCOMPARE(toBytes(reader_->model->sram()),
             import_save(SaveKind::Sram32K, SaveFileFormat(format), later).bytes);
    if (!asked)
        return;
    // The next question starts on the answer given.
    asked_.clear();
    command("push_write_ram", out(name), filter);
    waitIdle();
    QCOMPARE(asked_.value(0).preselected, answer);
}

void TestCommands::writeRamCancelledAtTheQuestionWritesNothing()
{
    QVERIFY(writeFile(out("mine.sav"), toBytes(pattern(kSaveSize, 0x77))));
    answer_ = [](const Question &) { return kKeep; };

    command("push_write_ram", out("mine.sav"));

    QCOMPARE(asked_.size(), 1);
    QCOMPARE(asked_[0].title, "Write the save?");
    QCOMPARE(consoleLines(*page_).size(), startLines_);
    QCOMPARE(enabledButtons(*page_), kIdle);
    QVERIFY(!page_->worker()->isRunning());
    QCOMPARE(reader_->model->sram(), sram_);
}

void TestCommands::fileInTheOtherByteOrderIsAskedAgain_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("written word-swapped") << 0;
    QTest::newRow("written as chosen") << 1;
    QTest::newRow("not written") << -1;
}

// A .sav that is the cartridge's save word-swapped (a Project64 save renamed): the write stops
// before it writes, the window asks, and writes it in the order the user says.
void TestCommands::fileInTheOtherByteOrderIsAskedAgain()
{
    QFETCH(int, answer);
    QByteArray later = toBytes(sram_);
    for (int i = 0; i < 64; ++i)
        later[i * 509] = char(i);
    const QByteArray file = export_save(SaveKind::Sram32K, SaveFileFormat::Swapped, later).bytes;
    QVERIFY(writeFile(out("renamed.sav"), file));
    answer_ = [answer](const Question &question) {
        return question.title == "Byte order of the save file" ? answer : 0;
    };

    command("push_write_ram", out("renamed.sav"));
    waitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(!page_->worker()->isRunning(), 30000);
    waitIdle();

    QCOMPARE(asked_.size(), 2);
    const Question &again = asked_[1];
    QCOMPARE(again.verbs, QStringList({"Write Word-Swapped", "Write As Chosen"}));
    QVERIFY(again.text.startsWith("The file matches the save on the cartridge in the other byte "
                                  "order: 100% of its bytes agree read word-swapped, 0% read in the cartridge's order, as "
                                  "chosen."));
    const QStringList lines = consoleLines(*page_).mid(startLines_);
    QCOMPARE(lines.count(">Operation failure."), answer < 0 ? 1 : 0);
    QCOMPARE(lines.count(">Success!"), answer < 0 ? 0 : 1);
    const QByteArray expected = answer == 0 ? later : answer == 1 ? file : toBytes(sram_);
    QCOMPARE(toBytes(reader_->model->sram()), expected);
}

void TestCommands::unknownCartridgeTakesWhatTheBusShows_data()
{
    QTest::addColumn<int>("chip");   // sim::SaveKind
    QTest::addColumn<QStringList>("panel");
    QTest::addColumn<QString>("readRam");   // the line Read RAM ends with
    QTest::newRow("FlashRAM") << int(sim::SaveKind::FlashRam) << QStringList{"FLASH RAM", "128 K"}
                              << ">Success!";
    QTest::newRow("SRAM in banks") << int(sim::SaveKind::BankedSram) << QStringList{"SRAM", "96 K"}
                                   << ">Success!";
    QTest::newRow("nothing") << int(sim::SaveKind::None) << QStringList{"", ""}
        << "Nothing answers on the save memory bus: this cartridge has no SRAM or FlashRAM the "
           "reader can reach.";
}

// A cartridge the table does not know gets the save memory its bus shows, never the panel's
// defaults; a choice by hand that the bus contradicts is refused before anything is read.
void TestCommands::unknownCartridgeTakesWhatTheBusShows()
{
    QFETCH(int, chip);
    QFETCH(QStringList, panel);
    QFETCH(QString, readRam);
    const sim::SaveKind kind = sim::SaveKind(chip);
    const std::vector<uint8_t> save = pattern(sim::save_kind_size(kind), 0x5E);
    insert(rom_, sim::make_save_chip(kind, save));
    freshPage();
    page_->push_info();
    QVERIFY(conversationOver(*page_));
    const QList<QComboBox *> lists = page_->settings()->findChildren<QComboBox *>();
    QCOMPARE((QStringList{lists.at(2)->currentText(), lists.at(3)->currentText()}), panel);

    const int before = consoleLines(*page_).size();
    command("push_read_ram", out("bus.sav"));
    waitIdle();
    QCOMPARE(consoleLines(*page_).last(), readRam);
    if (kind == sim::SaveKind::None)
        return;
    QCOMPARE(fileBytes(out("bus.sav")), toBytes(save));
    QCOMPARE(page_->worker()->request().saveTypeSource, SaveTypeSource::Bus);

    // 32 KiB of SRAM chosen by hand contradicts the bus.
    chooseSave(0, 4);
    command("push_read_ram", out("forced.sav"));
    waitIdle();
    QVERIFY(consoleLines(*page_).mid(before).contains(
        QString("The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
                "shows %1. Nothing was read or written.")
            .arg(kind == sim::SaveKind::FlashRam ? "FlashRAM" : "96 KiB SRAM in banks")));
    QVERIFY(!QFileInfo::exists(out("forced.sav")));
}

QTEST_MAIN(TestCommands)
#include "main_tab_commands_test.moc"
