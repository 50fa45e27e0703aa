/*
 * Holds the request frames the tests send to the monitor, as hex text, one constant per request.
 * Bytes are separated by spaces, and adjacent literals join into one string at compile time. Tests
 * pass a template and a list of offset and value pairs to patched() to get the bytes to send. Each
 * template fixes the offsets of its variable fields, so changing a template's length or layout
 * moves them under its callers. Frames built this way are accepted as they are, so altering any
 * byte afterwards, as the bad-sum test does to the last byte, spoils the sum.
 */
#pragma once

// Request templates of the code-frame service firmware, byte for byte as the PC sends them
// (checksum slot 00h). Patch, then fix the sum with withSum().

namespace frames {

// Offset 3 carries the bit address. The reply is the acceptance byte, then a byte whose bit 0 is
// that bit's value.
inline constexpr const char* kReadBit = "00 01 A2 80 33 C2 99 F5 99 30 99 FD 22 00 00 00";
// Offset 2 chooses set or clear (FlashRun passes D2h or C2h), and offset 3 is the bit address. The
// reply's second byte is P1 afterwards: F7h once P1.3 is cleared from FFh.
inline constexpr const char* kWriteBit = "00 01 C2 80 E5 90 C2 99 F5 99 30 99 FD 22 00 00 "
                                         "00";
inline constexpr const char* kReadPort = "00 01 E5 80 C2 99 F5 99 30 99 FD 22 00 00 00";
// Offset 3 is the port address, 90h for P1, and offset 4 is the value. The written code runs after
// the acceptance byte, so tests advance the clock a few ms before reading the latch.
inline constexpr const char* kWritePort = "00 01 75 80 00 22 00 00 00";
// Offset 4 takes the low byte and offset 7 the high byte of the code address. One data byte
// follows the acceptance byte.
inline constexpr const char* kReadCodeByte = "00 01 75 82 00 75 83 00 75 E0 00 93 C2 99 F5 99 "
                                             "30 99 FD 22 00 00 00";
// Offset 4 selects the page. The reply is the acceptance byte and 256 data bytes, 257 in all.
inline constexpr const char* kReadXdataPage = "00 01 75 83 00 75 05 00 E5 05 F5 82 E0 C2 99 F5 "
                                              "99 30 99 FD 05 05 E5 05 B4 00 ED 22 00 00 00";
// Offset 7 is the high byte of the code address, so page 20h starts at 2000h. The reply is the
// acceptance byte plus the 256 page bytes.
inline constexpr const char* kReadCodePage = "00 01 75 82 00 75 83 00 75 05 00 E5 05 93 C2 99 "
                                             "F5 99 30 99 FD 05 05 E5 05 B4 00 EF 22 00 00 00";
inline constexpr const char* kFillXdataPage = "00 01 75 04 00 75 83 00 75 05 00 E5 05 F5 82 E5 "
                                              "04 F0 05 05 E5 05 B4 00 F2 22 00 00 00";
inline constexpr const char* kFillVerifyXdataPage =
    "00 01 75 04 00 75 83 00 75 05 00 E5 05 F5 82 E5 "
    "04 F0 E0 C2 99 F5 99 30 99 FD 05 05 E5 05 B4 00 "
    "EA 22 00 00 00";
inline constexpr const char* kAddressTestXdataPage =
    "00 01 75 83 00 75 05 00 E5 05 F5 82 F0 05 05 E5 "
    "05 B4 00 F4 E5 05 F5 82 E0 C2 99 F5 99 30 99 FD "
    "05 05 E5 05 B4 00 ED 22 00 00 00";
inline constexpr const char* kBeepPulses = "00 01 75 05 00 C2 97 D2 97 05 05 E5 05 B4 00 F5 "
                                           "22 00 00 00";
inline constexpr const char* kI2cRead64 = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                          "75 E0 A6 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                          "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                          "99 02 22 C2 B5 75 E0 00 75 07 08 33 92 B4 D2 B5 "
                                          "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 75 E0 00 75 07 "
                                          "08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 "
                                          "B5 C2 B4 D2 B5 D2 B4 D2 B4 D2 B5 C2 B4 C2 B5 75 "
                                          "E0 A7 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 "
                                          "B4 D2 B5 C2 B5 C2 99 75 99 11 30 99 FD 75 06 40 "
                                          "D2 B4 75 07 08 D2 B5 A2 B4 33 C2 B5 D5 07 F6 D5 "
                                          "06 14 C2 99 F5 99 D2 B4 D2 B5 C2 B5 C2 B4 D2 B5 "
                                          "D2 B4 30 99 FD 22 C2 99 F5 99 C2 B4 D2 B5 C2 B5 "
                                          "30 99 FD 80 CB 00 00 00";
inline constexpr const char* kReadClock = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                          "75 E0 D0 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                          "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                          "99 02 22 C2 B5 75 E0 00 75 07 08 33 92 B4 D2 B5 "
                                          "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 D2 B4 D2 B5 C2 "
                                          "B4 C2 B5 75 E0 D1 75 07 08 33 92 B4 D2 B5 C2 B5 "
                                          "D5 07 F6 D2 B4 D2 B5 C2 B5 C2 99 75 99 11 30 99 "
                                          "FD 75 06 08 D2 B4 75 07 08 D2 B5 A2 B4 33 C2 B5 "
                                          "D5 07 F6 D5 06 14 C2 99 F5 99 D2 B4 D2 B5 C2 B5 "
                                          "C2 B4 D2 B5 D2 95 30 99 FD 22 C2 99 F5 99 C2 B4 "
                                          "D2 B5 C2 B5 30 99 FD 80 CB 00 00 00";
inline constexpr const char* kWriteClockByte = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                               "75 E0 D0 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                               "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                               "99 02 22 C2 B5 75 E0 00 75 07 08 33 92 B4 D2 B5 "
                                               "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 C2 99 75 99 11 "
                                               "30 99 FD 75 E0 00 75 07 08 33 92 B4 D2 B5 C2 B5 "
                                               "D5 07 F6 D2 B4 D2 B5 C2 B5 C2 B4 D2 B5 D2 B4 01 "
                                               "01 C2 99 F5 99 30 99 FD 22 00 00 00";
inline constexpr const char* kIndicatorCommand = "00 01 75 90 48 75 A0 84 75 80 FF C2 B6 D2 B6 E5 "
                                                 "80 75 A0 80 C2 B6 D2 B6 75 90 08 75 A0 84 75 80 "
                                                 "00 C2 B6 D2 B6 75 A0 80 C2 B6 D2 B6 C2 99 F5 99 "
                                                 "30 99 FD 22 00 00 00";
inline constexpr const char* kStartKeyboardScan = "00 01 D2 D7 C2 98 75 07 FE E5 07 C2 99 75 99 00 "
                                                  "30 99 FD C2 99 F5 99 30 99 FD 75 A0 FF F5 80 C2 "
                                                  "B7 E5 A0 D2 B7 C2 99 F5 99 30 99 FD E5 07 33 F5 "
                                                  "07 30 98 D5 C2 98 22 00 00 00";
inline constexpr const char* kIndicatorCommandXdata =
    "00 01 75 82 02 75 83 C0 E0 C2 99 F5 99 30 99 FD "
    "75 82 00 75 83 C0 75 E0 00 F0 00 00 00";
inline constexpr const char* kStartKeyboardScanXdata =
    "00 01 D2 D7 C2 98 75 07 FE E5 07 C2 99 75 99 00 "
    "30 99 FD C2 99 F5 99 30 99 FD 75 83 90 F5 82 E0 "
    "C2 99 F5 99 30 99 FD E5 07 33 F5 07 30 98 DA C2 "
    "98 22 00 00 00";
inline constexpr const char* kI2cWriteBytes = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                              "75 E0 A6 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                              "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                              "99 02 22 C2 B5 75 E0 00 75 07 08 33 92 B4 D2 B5 "
                                              "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 75 E0 00 75 07 "
                                              "08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 "
                                              "B5 C2 99 75 99 11 30 99 FD 75 E0 00 75 07 08 33 "
                                              "92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 C2 "
                                              "B4 D2 B5 D2 B4 01 05 C2 99 F5 99 30 99 FD 22 00 "
                                              "00 00";
inline constexpr const char* kFiscalRead = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                           "75 E0 A6 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                           "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                           "99 02 22 C2 B5 75 E0 00 75 07 08 33 92 B4 D2 B5 "
                                           "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 75 E0 00 75 07 "
                                           "08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 "
                                           "B5 C2 B4 D2 B5 D2 B4 D2 B4 D2 B5 C2 B4 C2 B5 75 "
                                           "E0 A7 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 "
                                           "B4 D2 B5 C2 B5 C2 99 75 99 11 30 99 FD 75 06 40 "
                                           "D2 B4 75 07 08 D2 B5 A2 B4 33 C2 B5 D5 07 F6 D5 "
                                           "06 14 C2 99 F5 99 D2 B4 D2 B5 C2 B5 C2 B4 D2 B5 "
                                           "D2 B4 30 99 FD 22 C2 99 F5 99 C2 B4 D2 B5 C2 B5 "
                                           "30 99 FD 80 CB 00 00 00";
inline constexpr const char* kFiscalWrite = "00 01 D2 B4 D2 B5 30 B4 22 30 B5 23 C2 B4 C2 B5 "
                                            "75 E0 A6 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 "
                                            "D2 B4 D2 B5 30 B4 0C 75 99 03 22 75 99 01 22 75 "
                                            "99 02 22 C2 B5 75 E0 80 75 07 08 33 92 B4 D2 B5 "
                                            "C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 75 E0 00 75 07 "
                                            "08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 "
                                            "B5 C2 99 75 99 11 30 99 FD 75 E0 00 75 07 08 33 "
                                            "92 B4 D2 B5 C2 B5 D5 07 F6 D2 B4 D2 B5 C2 B5 75 "
                                            "E0 00 75 07 08 33 92 B4 D2 B5 C2 B5 D5 07 F6 D2 "
                                            "B4 D2 B5 C2 B5 C2 B4 D2 B5 D2 B4 01 05 C2 99 F5 "
                                            "99 30 99 FD 22 00 00 00";
inline constexpr const char* kFiscalAddress = "00 01 D2 B4 D2 B5 30 B4 28 30 B5 29 C2 B4 C2 B5 "
                                              "75 E0 A6 75 07 08 33 92 B4 D2 B5 30 B5 FD C2 B5 "
                                              "D5 07 F3 D2 B4 D2 B5 30 B5 FD 30 B4 0C 75 99 03 "
                                              "22 75 99 01 22 75 99 02 22 C2 B5 75 E0 00 75 07 "
                                              "08 33 92 B4 D2 B5 30 B5 FD C2 B5 D5 07 F3 D2 B4 "
                                              "D2 B5 30 B5 FD C2 B5 75 E0 00 75 07 08 33 92 B4 "
                                              "D2 B5 30 B5 FD C2 B5 D5 07 F3 D2 B4 D2 B5 30 B5 "
                                              "FD C2 B5 C2 B4 D2 B5 30 B5 FD D2 B4 D2 B4 D2 B5 "
                                              "30 B5 FD C2 B4 C2 B5 C2 B5 75 E0 A7 75 07 08 33 "
                                              "92 B4 D2 B5 30 B5 FD C2 B5 D5 07 F3 D2 B4 D2 B5 "
                                              "30 B5 FD C2 B5 C2 99 75 99 11 30 99 FD 22 00 00 "
                                              "00";
inline constexpr const char* kFiscalData = "00 01 75 06 40 D2 B4 75 07 08 D2 B5 30 B5 FD A2 "
                                           "B4 33 C2 B5 D5 07 F3 D5 06 1A C2 99 F5 99 D2 B4 "
                                           "D2 B5 30 B5 FD C2 B5 C2 B4 D2 B5 30 B5 FD D2 B4 "
                                           "30 99 FD 22 C2 99 F5 99 C2 B4 D2 B5 30 B5 FD C2 "
                                           "B5 30 99 FD 80 BF 00 00 00";

} // namespace frames
