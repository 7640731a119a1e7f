#pragma once

// The virtual reader: a model of the reader's firmware behind K-DRIVER.DMP, CMD.CMD and
// DUMP.ROM (ReaderModel), an in-process front end that stands in for the operating system
// behind platform::PlatformIo (VirtualPlatform), and test cartridge images (make_cart).
//
// A test with a reader holding a made cartridge and a 32 KiB save:
//
//     sim::CartSpec cartSpec;
//     cartSpec.size = 256 * 1024;
//     cartSpec.crc1 = 0xDCBC50D1;  // present a database row: force its check values
//     cartSpec.crc2 = 0x09FD1AA3;
//     cartSpec.game_code = "NGEE";
//     const std::vector<uint8_t> rom = sim::make_cart(cartSpec);
//
//     sim::VirtualPlatform platform;
//     platform.add_volume({"/media/stick", "STICK", true, nullptr}); // removable, no reader
//     std::shared_ptr<sim::ReaderModel> reader =
//             platform.add_reader("/media/n64", rom, std::vector<uint8_t>(32768, 0xFF),
//                                 "N64READER", "FW TEXT 1.0");
//     platform::ScopedPlatformIo seam(platform);  // every device call now reaches the model
//
//     QVERIFY(find_device("c:"));                 // skips the stick, finds /media/n64
//     QCOMPARE(session_start(), 512u);
//     ...
//     QCOMPARE(reader->sram(), expectedSave);     // save memory as the commands left it
//     QVERIFY(reader->rejected_blocks().empty()); // every block was well formed
//     reader->accepted_commands();                // what the firmware carried out
//     platform.events();                          // every read and write, with lengths
//
// Another save memory: build the reader with a save chip and add it to the platform.
//
//     auto flashCart = std::make_shared<sim::ReaderModel>(
//             rom, std::make_unique<sim::FlashRamChip>(array, sim::FlashRamOptions{
//                          sim::kFlashMx29l1100}));   // or sim::make_save_chip(
//     platform.add_reader("/media/n64", flashCart);   //   sim::SaveKind::BankedSram, image)
//     flashCart->flash_commands();                 // every FlashRAM command word, in order
//     flashCart->flash();                          // the array (sram() too: the save image)
//
// SaveKind::Sram keeps one flat SRAM of any size (the vector constructor), BankedSram three
// 32 KiB banks at 0x08000000 / 0x08040000 / 0x08080000, FlashRam the 128 KiB FlashRAM of
// flash_ram_chip.h (commands at 0x08010000), None open bus.
//
// The ROM can repeat up to a larger window before open bus: reader->set_rom_mirror(16 << 20).
//
// Faults are switched on at any time:
//
//     sim::ReaderFaults faults;
//     faults.unplug_after_bytes = 4096;           // or marker_missing, short_read_limit,
//     reader->set_faults(faults);                 // fail_command_writes, throttle_mbps,
//                                                 // corrupt_save = {offset, length, xor_mask}
//     faults.flaky_rate = 4096;                   // one flipped ROM bit per 4096 bytes,
//     faults.flaky_seed = 1;                      //   repeatable by seed; kHopelessFlakyRate
//     faults.no_cartridge = true;                 // every read no_cartridge_fill (0xFF)
//     faults.stuck_data_line = 15;                // D15 of every word reads stuck_level
//
// Paths outside the virtual volumes go to the machine's own file system, so output files land
// on disk.

#include "sim/flash_ram_chip.h"
#include "sim/reader_model.h"
#include "sim/save_chip.h"
#include "sim/sram_chip.h"
#include "sim/test_cart.h"
#include "sim/virtual_platform.h"
