#include "replenishment/run/waits.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using replenishment::Phase;
using replenishment::WaitBoard;
using Clock = std::chrono::steady_clock;

TEST(WaitBoard, NamesTheWaitThatHasLastedLongestOnceItHasLasted) {
  WaitBoard board;
  const auto later = [] { return Clock::now() + std::chrono::seconds(2); };
  EXPECT_EQ(board.Longest(later()), "");
  std::optional<WaitBoard::Entry> first(std::in_place, board);
  WaitBoard::Entry second(board);
  second.Reached(Phase::Connecting, 0);  // nothing waited on yet
  EXPECT_EQ(board.Longest(later()), "");
  first->WaitsOn("a filial 02 – 192.0.2.10");
  second.WaitsOn("a filial 05 – 192.0.2.50");
  // Not yet a wait: only once it has lasted.
  EXPECT_EQ(board.Longest(Clock::now()), "");
  EXPECT_EQ(board.Longest(later()), "Aguardando a filial 02 – 192.0.2.10…");
  // Rows came: the other branch now waits longest.
  first->Reached(Phase::Sales, 500);
  EXPECT_EQ(board.Longest(later()), "Aguardando a filial 05 – 192.0.2.50…");
  // A run that waits on nothing (building its grid), or has ended, is not named.
  second.WaitsOn({});
  first.reset();
  EXPECT_EQ(board.Longest(later()), "");
}

}  // namespace
