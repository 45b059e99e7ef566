// The table each backend makes its system calls through, so that a test of
// the backend can put a function of its own in the place of one call, by the
// call's name (ReplaceSystemCall), and see the backend meet that call's
// failure. A backend lists its calls once, in a macro that applies its
// argument to each of them, and makes its table of that list:
//
//     #define COLUMN_MINIMA_SYSTEM_CALLS(Call) Call(read) Call(write)
//     COLUMN_MINIMA_SYSTEM_CALL_TABLE(COLUMN_MINIMA_SYSTEM_CALLS)
//
// The list gives each call its name, its place in the table and its type:
// SYSTEM(read) is the function called in the place of read, with read's own
// type, so that no list is kept in step with another by hand.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace Platform {

struct SystemCallEntry {
    std::string_view Name;
    SystemCall System;   // the system's own function
    SystemCall Current;  // the function called in its place
};

// The backend's table, as COLUMN_MINIMA_SYSTEM_CALL_TABLE makes it.
extern const std::span<SystemCallEntry> SystemCalls;

}  // namespace Platform

#define COLUMN_MINIMA_CALL_PLACE(Function) Function,
#define COLUMN_MINIMA_CALL_ENTRY(Function) \
    {#Function, reinterpret_cast<SystemCall>(&::Function), reinterpret_cast<SystemCall>(&::Function)},
#define COLUMN_MINIMA_SYSTEM_CALL_TABLE(List)                              \
    namespace {                                                            \
    enum class CallPlace : std::size_t { List(COLUMN_MINIMA_CALL_PLACE) }; \
    SystemCallEntry SystemCallTable[] = {List(COLUMN_MINIMA_CALL_ENTRY)};  \
    }                                                                      \
    const std::span<SystemCallEntry> SystemCalls{SystemCallTable};
#define SYSTEM(Function)                      \
    (reinterpret_cast<decltype(&::Function)>( \
        SystemCalls[static_cast<std::size_t>(CallPlace::Function)].Current))
