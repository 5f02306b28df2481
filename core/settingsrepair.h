#pragma once

// Makes the settings store readable before anything reads it. Qt's reader of
// the settings file decodes a binary value ("@Variant(...)") as it reads the
// file, and a damaged one can declare a container of gigabytes that it fails to
// allocate: it throws, from the first read of any key, at every start, and ends
// a program that does not catch it. Such a line is left out of the file, which
// is kept first as it was beside itself ("<file>.damaged-<UTC time>"), with a
// LOG line naming the key; every other line stays. A file too large to look
// through line by line (beyond 16 MB, or more than 4096 binary values) is set
// aside whole, the program then starting with the defaults.
//
// Call once at start, on the main thread, after the application's names are set
// and before anything reads the store (the log reads it when it is first used).
// False when the store had to be repaired.
namespace SettingsRepair {

bool repairStore();

} // namespace SettingsRepair
