// testutil.h: fixtures for the data service tests.
//
// DataTest puts the DIST file on an in-memory Env (optionally wrapped in a
// FaultEnv), installs an end handler that turns the run-time error into a
// C++ exception the test can catch, and lets go of DIST after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/dist.h"
#include "platform/end.h"
#include "platform/files/fault_env.h"
#include "platform/files/memory_env.h"
#include "services/data/status.h"

struct Ended {
  int exit_code;
  std::string message;
};

inline void throw_end(int exit_code, const char* message) {
  throw Ended{exit_code, message ? message : ""};
}

// Runs f, which must end the run with a run-time error (throw_end
// installed); returns the message.
template <class F>
std::string run_ends(F f) {
  try {
    f();
  } catch (const Ended& e) {
    EXPECT_EQ(e.exit_code, 255);
    return e.message;
  }
  ADD_FAILURE() << "the run did not end";
  return "";
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::abandon(DIST);
    data::set_env(&faults);
    data::set_durable(true);
    platform::set_end_handler(throw_end);
    data::CLEAR(DIST);
  }
  void TearDown() override {
    data::abandon(DIST);
    data::set_env(nullptr);
    platform::set_end_handler(nullptr);
  }

  // Creates an empty DIST (in place of any before) and leaves it open.
  void create() {
    for (const char* p : {"DIST.DAT", "DIST.K01", "DIST.K02"}) mem.unlink(p);
    data::CREATE(DIST);
    ASSERT_EQ(ERRORCODE(), data::kOk) << ERROR();
  }

  // Fills the buffer with a pair and adds it; returns its record number.
  uint32_t add(const std::string& name1, double dist = 100,
               const std::string& name2 = "TO") {
    data::CLEAR(DIST);
    DIS_NAME1.set(name1);
    DIS_NAME2.set(name2);
    DIS_DIST.set(dist);
    data::ADD(DIST);
    EXPECT_EQ(ERRORCODE(), data::kOk) << ERROR();
    return data::POINTER(DIST);
  }

  std::string name1() {
    std::string s = DIS_NAME1.str();
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  platform::files::MemoryEnv mem;
  platform::files::FaultEnv faults{&mem};
};
