// What the program says (support/dialogue_texts.h) and checks of its
// output, for unit and end-to-end tests alike.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>

#include "support/dialogue_texts.h"

// Text as a regular expression that matches it literally.
std::string RegexEscaped(const std::string& Text);

// The whole failure report, with any eight digits of code offset.
std::regex ReportPattern(const std::string& Message, const std::string& FileName);

// The bytes of a complete listing with its values left open: '#' stands for
// the tens place of a value from 1 to 50 (a space or 1 to 5), '0' for its
// units place.
std::string ListingShape(std::size_t Rows, std::size_t Columns);

// Text agrees with Shape byte for byte as far as Text goes.
testing::AssertionResult FollowsShape(const std::string& Text, const std::string& Shape);

// Text is the complete listing of a Rows x Columns matrix with values from
// 1 to 50, and its vector holds the minimum of every listed column.
testing::AssertionResult IsExercise(const std::string& Text, std::size_t Rows, std::size_t Columns);
