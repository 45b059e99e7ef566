#include "platform/system_calls.h"

namespace Platform {

bool ReplaceSystemCall(std::string_view Name, SystemCall Replacement) {
    for (SystemCallEntry& Entry : SystemCalls) {
        // cppcheck-suppress useStlAlgorithm ; the search also changes the entry it finds
        if (Entry.Name == Name) {
            Entry.Current = Replacement != nullptr ? Replacement : Entry.System;
            return true;
        }
    }
    return false;
}

}  // namespace Platform
