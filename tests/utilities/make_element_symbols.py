#!/usr/bin/python3
# The element symbols of atomic numbers 1 to 103 as gemmi names them, one a
# line, for the check of the scene programs' element table.
#   tests/utilities/make_element_symbols.py > tests/utilities/element_symbols.txt
import gemmi

for z in range(1, 104):
    print(gemmi.Element(z).name)
