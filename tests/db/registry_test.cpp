#include "platform/db/registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Owner {
  db::Members<Owner> members;
};

// A member that writes down what it heard from its owner.
struct Member {
  std::string heard;
  db::Link<Owner> link{[this] { heard += "closing "; }, [this] { heard += "gone "; }};
};

TEST(Registry, OwnersReachTheirMembersUntilEitherGoes) {
  Owner a;
  auto b = std::make_unique<Owner>();
  Member on_a, moved;
  on_a.link.Join(a, a.members);
  moved.link.Join(a, a.members);
  moved.link.Join(a, a.members);  // joining again changes nothing
  moved.link.Join(*b, b->members);
  a.members.Closing();
  EXPECT_EQ(on_a.heard, "closing ");
  EXPECT_EQ(moved.heard, "") << "still reached by the owner it left";

  {
    Member short_lived;
    short_lived.link.Join(*b, b->members);
  }  // left b as it went: b's release below must not reach it
  b.reset();
  EXPECT_EQ(moved.heard, "gone ");
  EXPECT_EQ(moved.link.get(), nullptr);

  moved.link.Join(a, a.members);
  a.members.Release();
  EXPECT_EQ(on_a.heard, "closing gone ");
  EXPECT_EQ(moved.heard, "gone gone ");
  EXPECT_FALSE(on_a.link);
  a.members.Closing();  // no member is left
  EXPECT_EQ(on_a.heard, "closing gone ");
}

}  // namespace
