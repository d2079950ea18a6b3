#include "core/SessionState.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST (SessionState, Placeholder)
{
    SessionState s;
    EXPECT_TRUE (decodeState (encodeState (s).getData(), encodeState (s).getSize()).has_value());
}
