#pragma once
// Letter case of file names over all of Unicode: names that a case-insensitive file system (FAT32,
// exFAT, SMB shares, casefolded ext4) would take for one name.
#include <string>
#include <string_view>

// The text with every character replaced by its simple case folding, one character for one:
// "Петренко" and "ПЕТРЕНКО" fold alike, "Straße" and "STRASSE" do not. Characters outside the Basic
// Multilingual Plane are folded too; an unpaired surrogate stays as it is.
std::u16string foldCase(std::u16string_view text);

// True when the two texts are equal once folded.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b);
