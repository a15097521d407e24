// Word splitting of a card and fixed-width reads of one word: the text
// routines the set-up, statistics and companion programs use on lines they
// parse themselves (the section readers use the free-form parser instead).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Splits line into at most max words: blanks and tabs separate words, a comma directly
// after a word only ends that word, a comma where a word would start is a
// word of length 0.  start holds 1-based columns, length the word lengths
// (above 99 given as 99); with more words the count stays max.
void parse(std::string_view line, int& count, std::vector<int>& start, std::vector<int>& length, int max = 20);

// The word of length characters from column start (1-based) into out; length
// 0 gives an empty word; a length of 100 or more or a start outside the line
// sets status 1.
void aformt(std::string_view line, int start, int length, std::string& out, int& status);

// The word read as an integer through the edit descriptor I<length>; length 0
// leaves value 0; a length of 100 or more, or a failed read, sets error 1.
void iformt(std::string_view line, int start, int length, int& value, int& error);

// Letters a-z to upper case, A-Z to lower case, in place (other characters
// unchanged).
void upcase(std::string& text);
void locase(std::string& text);

}  // namespace vq
