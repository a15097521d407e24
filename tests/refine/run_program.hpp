// The runner of built programs lives with the other shared test helpers.
#pragma once

#include "../common/run_program.hpp"
