// The backend's table of system calls as the backend made it, kept by the
// tests so that each test can put it back whole, whatever it replaced and
// however ReplaceSystemCall behaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/system_calls.h"

// The table as it was at the first call, which each test fixture makes
// before it replaces anything.
inline const std::vector<Platform::SystemCallEntry>& SystemsOwnCalls() {
    static const std::vector<Platform::SystemCallEntry> Table(Platform::SystemCalls.begin(),
                                                              Platform::SystemCalls.end());
    return Table;
}

// Every call the system's own again.
inline void PutTheSystemsCallsBack() {
    std::copy(SystemsOwnCalls().begin(), SystemsOwnCalls().end(), Platform::SystemCalls.begin());
}

// Whether each call of the table is replaced by its name, and no other with
// it, and null then puts the system's own back; and whether the table held
// the system's own calls before any test replaced one. Marker is any
// function that is none of the system's.
inline testing::AssertionResult EachCallIsReplacedByItsNameAlone(Platform::SystemCall Marker) {
    const std::vector<Platform::SystemCallEntry>& Own = SystemsOwnCalls();
    for (std::size_t Place = 0; Place < Own.size(); ++Place) {
        const std::string Name(Own[Place].Name);
        if (Own[Place].Current != Own[Place].System) {
            return testing::AssertionFailure() << Name << " was not the system's own at the start";
        }
        if (!Platform::ReplaceSystemCall(Name, Marker)) {
            return testing::AssertionFailure() << Name << " was refused";
        }
        for (std::size_t Other = 0; Other < Own.size(); ++Other) {
            const Platform::SystemCall Expected = Other == Place ? Marker : Own[Other].System;
            if (Platform::SystemCalls[Other].Current != Expected) {
                return testing::AssertionFailure() << "replacing " << Name << " left " << Own[Other].Name
                                                   << (Other == Place ? " as it was" : " replaced");
            }
        }
        if (!Platform::ReplaceSystemCall(Name, nullptr) ||
            Platform::SystemCalls[Place].Current != Own[Place].System) {
            return testing::AssertionFailure()
                   << Name << " is not the system's own again once replaced by null";
        }
    }
    return testing::AssertionSuccess();
}
