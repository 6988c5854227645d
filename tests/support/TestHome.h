#pragma once

#include <string>

/** The fresh temporary HOME of this test process. */
std::string tamborixTestHome();
