// The dialogue's texts, byte for byte: the tests' and fuzz targets' copy,
// which they check the program's output against (the report's messages are
// written out in the tests of the report). Free of GoogleTest, so that the
// fuzz targets can take it too.
#pragma once

#include <string>

// Inline, so that they are ready before any test file's own constants that
// are made from them.
inline const std::string RowPrompt = "Zadej Pocet radku: ";
inline const std::string ColumnPrompt = "Zadej Pocet sloupcu: ";
inline const std::string BothPrompts = RowPrompt + ColumnPrompt;
inline const std::string WrongEntry = "Chyba - znova\r\n";  // the message and its line end
inline const std::string MatrixHeader = "Matice A\r\n";
inline const std::string VectorHeader = "Vektor Sloupcova minima\r\n";
