#pragma once
// The start of an end-to-end case whose run needs what the machine may lack
// (an X server of its own): the case is skipped then, and fails where its
// programs do not come up.
#include <gtest/gtest.h>

#include <string>

// Ends the case unless started holds: skipped with skip where that is not
// empty (what the machine lacks), failed with failure otherwise (evaluated
// only then). In a test body or SetUp.
#define E2E_START_OR_SKIP(started, skip, failure)                   \
    do {                                                            \
        if (!(started)) {                                           \
            if (!std::string(skip).empty()) GTEST_SKIP() << (skip); \
            FAIL() << (failure);                                    \
        }                                                           \
    } while (false)
