/*
 * Checks the input side of the console at three levels: ParseInteger on single tokens, ReadInteger
 * on scripted reads, and DiscardLine on what it leaves for the next ReadInteger. ReadInteger
 * reports through three channels, and the tests look at them together: its value,
 * ReadIntegerTookToken, which tells a real 0 from no token, and PendingConsoleError, which holds
 * the failure code. Input position, end of input and the pending code persist between calls, so
 * the fixtures that read start with StartFreshRun; the parsing suite needs no reset.
 */
#include "console/input.h"

#include <gtest/gtest.h>

#include <string>

#include "app/console_error.h"
#include "support/test_run.h"

namespace {

// Passed as unsigned bytes with a length, so bytes above 0x7F keep their value and an empty token
// needs no special case.
std::optional<std::int32_t> Parse(const std::string& Token) {
    return ParseInteger({reinterpret_cast<const unsigned char*>(Token.data()), Token.size()});
}

struct NumberCase {
    std::string Token;
    std::optional<std::int32_t> Value;  // empty: not a number
};

void PrintTo(const NumberCase& Case, std::ostream* Out) { *Out << testing::PrintToString(Case.Token); }

// The token as a test name: letters and digits as they stand, every other
// byte by its name, "-$FFFFFFFF" as Minus_Dollar_FFFFFFFF.
std::string TokenName(const testing::TestParamInfo<NumberCase>& Info) {
    const std::string& Token = Info.param.Token;
    // GoogleTest does not accept an empty parameter name.
    if (Token.empty()) {
        return "Empty";
    }
    std::string Name;
    bool InWord = false;
    for (const char Byte : Token) {
        // char may be signed, and a negative value would index outside Hex. As unsigned, 0xC3
        // gives Hex[12] and Hex[3], so the name becomes ByteC3.
        const auto Unsigned = static_cast<unsigned char>(Byte);
        if ((Byte >= '0' && Byte <= '9') || (Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z')) {
            // An underscore goes in only where a new run of letters or digits begins: 5x stays 5x,
            // while 12,34 becomes 12_Comma_34.
            if (!InWord && !Name.empty()) {
                Name += '_';
            }
            Name += Byte;
            InWord = true;
            continue;
        }
        std::string Word;
        switch (Byte) {
            case '-': Word = "Minus"; break;
            case '+': Word = "Plus"; break;
            case '$': Word = "Dollar"; break;
            case '.': Word = "Dot"; break;
            case ',': Word = "Comma"; break;
            default: {
                constexpr std::string_view Hex = "0123456789ABCDEF";
                Word = std::string("Byte") + Hex[Unsigned >> 4] + Hex[Unsigned & 0xF];
            }
        }
        Name += (Name.empty() ? "" : "_") + Word;
        InWord = false;
    }
    return Name;
}

class NumberSyntax : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberSyntax, TokenGivesItsValueOrNone) {
    EXPECT_EQ(Parse(GetParam().Token), GetParam().Value) << "token: " << GetParam().Token;
}

// Hexadecimal digits give a 32-bit pattern that is read as signed, and the minus applies
// afterwards: $FFFFFFFF is -1, so -$FFFFFFFF is 1, and -$80000000 wraps back to -2147483648.
// Leading zeros do not count towards the 32 bits. Decimal tokens must fit the signed range as
// written, sign included.
INSTANTIATE_TEST_SUITE_P(Accepted, NumberSyntax, testing::Values(
    NumberCase{"7", 7}, NumberCase{"+7", 7}, NumberCase{"007", 7}, NumberCase{"-5", -5},
    // Leading zeros in a decimal token that no prefix "0x" or "0X" begins:
    // unlike 007, these would read otherwise in base 16.
    NumberCase{"010", 10}, NumberCase{"0010", 10}, NumberCase{"-010", -10}, NumberCase{"+0099", 99},
    NumberCase{"0", 0}, NumberCase{"-0", 0}, NumberCase{"100", 100},
    NumberCase{"2147483647", 2147483647}, NumberCase{"-2147483648", -2147483647 - 1},
    NumberCase{"00000000000000000000000000000005", 5},
    NumberCase{"$64", 100}, NumberCase{"x64", 100}, NumberCase{"X64", 100},
    NumberCase{"0x64", 100}, NumberCase{"0X64", 100}, NumberCase{"$65", 101},
    NumberCase{"$aBcD", 0xABCD}, NumberCase{"+$64", 100}, NumberCase{"-x64", -100},
    NumberCase{"$FFFFFFFF", -1}, NumberCase{"$7FFFFFFF", 2147483647},
    NumberCase{"$80000000", -2147483647 - 1}, NumberCase{"-$80000000", -2147483647 - 1},
    NumberCase{"-$FFFFFFFF", 1}, NumberCase{"$000000000000FFFFFFFF", -1},
    NumberCase{"0x0", 0}),
    TokenName);

// The order is one optional sign, one optional prefix, then at least one digit. So "-" and "0x"
// lack digits, "$-5" has its sign too late, and "00x5" is decimal with a stray x. 2147483648 is
// one past the decimal range, though $80000000 with the same bits is accepted; $100000000 needs a
// 33rd bit.
INSTANTIATE_TEST_SUITE_P(Rejected, NumberSyntax, testing::Values(
    NumberCase{"abc", {}}, NumberCase{"5x", {}}, NumberCase{"7.0", {}}, NumberCase{"1e2", {}},
    NumberCase{"12,34", {}}, NumberCase{"-", {}}, NumberCase{"+", {}}, NumberCase{"$", {}},
    NumberCase{"x", {}}, NumberCase{"0x", {}}, NumberCase{"-$", {}}, NumberCase{"--5", {}},
    NumberCase{"+-5", {}}, NumberCase{"-+5", {}}, NumberCase{"$-5", {}}, NumberCase{"x+5", {}},
    NumberCase{"0x-5", {}}, NumberCase{"$$5", {}}, NumberCase{"0x0x5", {}}, NumberCase{"00x5", {}},
    NumberCase{"$G", {}}, NumberCase{"12a", {}}, NumberCase{"2147483648", {}},
    NumberCase{"-2147483649", {}}, NumberCase{"4294967296", {}},
    NumberCase{"99999999999999999999999999999999", {}}, NumberCase{"$100000000", {}},
    NumberCase{"-$100000000", {}}, NumberCase{"5\xC3\xA9", {}}, NumberCase{"\xFF", {}},
    NumberCase{"", {}}),
    TokenName);

class ReadIntegerTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_F(ReadIntegerTest, SkipsSeparatorsAcrossLinesAndLeavesTheLineEnd) {
    Fake::SetInput({"\r\n", " \t\x01\x1B\n", "  42 \r\n", "next\n"});
    EXPECT_EQ(ReadInteger(), 42);
    EXPECT_TRUE(ReadIntegerTookToken());
    EXPECT_EQ(PendingConsoleError, 0);
    DiscardLine();  // drops " \r\n" only
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_EQ(TakeConsoleError(), 106);  // "next" is read, not the line above
}

TEST_F(ReadIntegerTest, TokenIsAtMost32BytesAndTheRestStays) {
    Fake::SetInput({std::string(31, '0') + "50\n"});
    EXPECT_EQ(ReadInteger(), 5);
    EXPECT_EQ(ReadInteger(), 0);  // the 33rd byte is the next token
    EXPECT_EQ(PendingConsoleError, 0);
    // The value 0 looks the same for a token "0" and for no token at all; only this flag shows
    // that one was taken.
    EXPECT_TRUE(ReadIntegerTookToken());
}

TEST_F(ReadIntegerTest, FortyDigitsAreOneTokenTooLarge) {
    Fake::SetInput({"1" + std::string(39, '2') + "\n"});
    ReadInteger();
    EXPECT_EQ(TakeConsoleError(), 106);
}

TEST_F(ReadIntegerTest, EndOfInputBeforeATokenGivesZeroAndRecordsNothing) {
    Fake::SetInput({"  \n\t"});
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_FALSE(ReadIntegerTookToken());
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(ReadIntegerTest, EndOfInputEndsATokenWithoutALineEnd) {
    Fake::SetInput({"5"});
    EXPECT_EQ(ReadInteger(), 5);
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(ReadIntegerTest, CtrlZEndsInputForGoodAndIsNeverTaken) {
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // so the 3 and 4 would become part of it.
    Fake::SetInput(
        {"12\x1A"
         "34\n",
         "56\n"});
    EXPECT_EQ(ReadInteger(), 12);
    // The rest of the first piece is already read by now, so a higher count later would mean that
    // the handle was read after end of input.
    const int ReadsSoFar = Fake::ReadCount();
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_FALSE(ReadIntegerTookToken());
    DiscardLine();
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_EQ(Fake::ReadCount(), ReadsSoFar);  // the handle is not read again
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(ReadIntegerTest, TokenSplitAcrossReadsIsOneToken) {
    Fake::SetInput({"1", "2", "3\n"});
    EXPECT_EQ(ReadInteger(), 123);
}

TEST_F(ReadIntegerTest, BrokenPipeIsEndOfInputAndPersists) {
    Fake::FailOperation({2, 109});  // the read after obtaining the handle
    Fake::SetInput({"7\n"});
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_EQ(PendingConsoleError, 0);
    EXPECT_EQ(ReadInteger(), 0);  // the 7 behind it is never read
    EXPECT_EQ(Fake::ReadCount(), 1);
}

TEST_F(ReadIntegerTest, FailedReadIsRecordedAndTheNextRequestReadsAgain) {
    // Operation 1 is the handle query and 2 the read. Unlike code 109, code 5 does not end the
    // input: the 7 is still there for the next request.
    Fake::FailOperation({2, 5});
    Fake::SetInput({"7\n"});
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_FALSE(ReadIntegerTookToken());
    EXPECT_EQ(TakeConsoleError(), 5);
    EXPECT_EQ(ReadInteger(), 7);
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(ReadIntegerTest, FailureInsideATokenConvertsWhatWasCollected) {
    Fake::SetInput({"4", "2\n"});
    Fake::FailOperation({3, 5});  // handle, first read, then the failing one
    // The value looks valid although the entry was 42, so a caller must check the pending code as
    // well; ReadDimension refuses the entry in this case.
    EXPECT_EQ(ReadInteger(), 4);
    EXPECT_TRUE(ReadIntegerTookToken());
    EXPECT_EQ(TakeConsoleError(), 5);
}

TEST_F(ReadIntegerTest, MissingHandleRecords104AndIsTriedAgain) {
    // The handle query fails with 6, but the recorded code is 104. The failure is not remembered,
    // so the second request queries again and succeeds.
    Fake::FailOperation({1, 6});
    Fake::SetInput({"9\n"});
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_EQ(TakeConsoleError(), 104);
    EXPECT_EQ(ReadInteger(), 9);
}

TEST_F(ReadIntegerTest, LaterFailureReplacesAPendingCode) {
    Fake::SetInput({"abc\n"});
    // A code is already waiting when "abc" fails to convert; the 106 overwrites the 5, so the
    // latest failure is the one kept.
    RecordConsoleError(5);
    ReadInteger();
    EXPECT_EQ(PendingConsoleError, 106);
}

// The string is built with an explicit length of 4, since its leading NUL would otherwise leave it
// empty.
TEST_F(ReadIntegerTest, BytesOfEveryValueSeparateOrFormTokens) {
    // NUL and other control bytes separate; bytes above 0x7F are token bytes.
    Fake::SetInput({std::string("\0\x7F\x80\n", 4)});
    ReadInteger();
    EXPECT_EQ(TakeConsoleError(), 106);  // "\x7F\x80" is no number
}

struct DiscardCase {
    std::string Name;
    std::vector<std::string> Input;
    std::string NextToken;  // what ReadInteger finds afterwards; "" for end of input
};

void PrintTo(const DiscardCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DiscardLineTest : public testing::TestWithParam<DiscardCase> {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_P(DiscardLineTest, DropsThroughTheFirstLineFeed) {
    Fake::SetInput(GetParam().Input);
    DiscardLine();
    const std::int32_t Next = ReadInteger();
    // Without a token Next is 0, which could also be a real value, so the flag is checked instead.
    if (GetParam().NextToken.empty()) {
        EXPECT_FALSE(ReadIntegerTookToken());
    } else {
        EXPECT_EQ(Next, std::stoi(GetParam().NextToken));
    }
    // Running into end of input while dropping a line is not an error and leaves no code.
    EXPECT_EQ(PendingConsoleError, 0);
}

// Only a line feed ends a line, so in "x\r7\n" the 7 is dropped and 5 is found next. Ctrl-Z ends
// the input even in the middle of a line, so the 9 after it is not reached.
INSTANTIATE_TEST_SUITE_P(Lines, DiscardLineTest, testing::Values(
    DiscardCase{"EmptyLine", {"\n", "3\n"}, "3"},
    DiscardCase{"LineWithContent", {"abc 12\n", "3\n"}, "3"},
    DiscardCase{"CrLf", {"x\r\n4\n"}, "4"},
    DiscardCase{"LoneCrEndsNothing", {"x\r7\n", "5\n"}, "5"},
    DiscardCase{"LineLongerThanTheBuffer", {std::string(300, 'z') + "\n8\n"}, "8"},
    DiscardCase{"StopsAtEndOfInput", {"no line end"}, ""},
    DiscardCase{"StopsAtCtrlZ", {"ab\x1A" "cd\n9\n"}, ""}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(ReadIntegerTest, DiscardLineRunsWithACodePendingAndKeepsIt) {
    Fake::SetInput({"abc def\n", "6\n"});
    ReadInteger();
    // The 106 from "abc" is still pending here. Were the call skipped for that reason, "def" would
    // be the next token and the 6 would not be found.
    DiscardLine();
    EXPECT_EQ(TakeConsoleError(), 106);
    EXPECT_EQ(ReadInteger(), 6);
}

}  // namespace
