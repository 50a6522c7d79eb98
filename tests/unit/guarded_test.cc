/*
 * Checks that Guarded<T>::with hands the callback the held value under a named lock and returns
 * the callback's result or void, and that a throw turns every later call into an error carrying
 * the lock name.
 */
#include "core/util/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qor {
namespace {

TEST(GuardedTest, AThrowingHolderPoisonsTheMemberForEveryLaterCaller) {
  Guarded<int> guarded("audio_lock", 1);
  auto failed = guarded.with([](int& v) {
    v = 2;
    throw std::runtime_error("half-way");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "audio_lock");

  auto later = guarded.with([](int& v) { return v; });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "audio_lock");
}

TEST(GuardedTest, ReturnsTheCallbacksValueOrVoid) {
  Guarded<std::string> guarded("session_lock", "a");
  EXPECT_TRUE(guarded.with([](std::string& v) { v += "b"; }));
  EXPECT_EQ(guarded.with([](const std::string& v) { return v; }).value(), "ab");
}

}  // namespace
}  // namespace qor
