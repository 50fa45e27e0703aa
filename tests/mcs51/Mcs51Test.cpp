#include "tests/mcs51/TestBus.h"

#include <gtest/gtest.h>
