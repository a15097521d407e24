// Choice and opening of the scattering-factor databank.
//
// The bank key of a BANK card names one of the databanks of the data
// directory (VQ_DATADIR); a blank key takes VQ_BANKFILE, or the RHF bank of
// Clementi and Roetti when that is blank too; anything else is a file name.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// The databank file a bank key or name stands for, before the directory is
// put in front: the key must match the whole (trimmed) argument, in upper case.
std::string bank_file(std::string_view bank);

// Chooses the file for bank (a key, a file name or blank), puts the data
// directory (VQ_DATADIR whole, blanks and all) in front of a name without
// '/', returns the full name in bank and opens it (status OLD) on unit (0: a
// free channel, returned).  ierr: the file layer's open code.  A blank
// VQ_DATADIR for a name without '/' stops the program.
void obank(int& unit, std::string& bank, int& ierr);

}  // namespace vq
