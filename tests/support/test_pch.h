// Headers nearly every test batch parses: compiled once per build and
// reused by every test program (cmake/TarnModule.cmake). System headers
// only, so an edit to the project's own headers never rebuilds it; a test
// file still includes what it uses, as the builds without it need.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
