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
// Faults are switched on at any time:
//
//     sim::ReaderFaults faults;
//     faults.unplug_after_bytes = 4096;           // or marker_missing, short_read_limit,
//     reader->set_faults(faults);                 // fail_command_writes, throttle_mbps,
//                                                 // corrupt_save = {offset, length, xor_mask}
//
// Paths outside the virtual volumes go to the real file system, so output files land on disk.

#include "sim/reader_model.h"
#include "sim/test_cart.h"
#include "sim/virtual_platform.h"
