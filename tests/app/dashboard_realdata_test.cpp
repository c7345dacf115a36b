#include <gtest/gtest.h>

#include "dashboard_fakes.hpp"
#include "data/race_state_real_session.hpp"
#include "fakes/http_server.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using corvane::main::AppModal;
using corvane::main::ModalMessage;
namespace dashboard = corvane::screen::dashboard;

// A real archived session served by the fake archive, downloaded by the program's own
// download and played through the application's update to its end.
TEST(DashboardRealData, ReplayOfAnArchivedSessionEndsAsTheStraightMerge) {
  fakes::use_test_ca();
  fakes::HttpServer server;
  fakes::serve_static_archive(server, std::filesystem::path(CORVANE_REALDATA_DIR) / "fastf1-test-data/static");
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};

  Fixture f;
  dashboard::Sources sources = *dashboard::real_sources();
  sources.track = [](std::int32_t, std::uint16_t) {
    return dashboard_test::detail::ready(base::expected<data::track::SharedResponse, data::track::Error>(
        base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"})));
  };
  f.world->dashboard = std::make_shared<const dashboard::Sources>(std::move(sources));
  App app = f.on_screen(onboarded(false));
  app.open_modal = AppModal{AppModal::WindowMenu{}};
  Message open;
  open.value.emplace<Message::Modal>().message.value.emplace<ModalMessage::Replay>(
      ModalMessage::Replay{"2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying/"});
  Outcome downloaded = run(app.update(std::move(open)));
  ASSERT_GE(downloaded.messages.size(), 2u) << "percentages and the frames";
  for (auto& m : downloaded.messages) run(app.update(std::move(m)));
  auto& board = *std::get<Screen::Dashboard>(app.screen.value).dashboard;
  ASSERT_EQ(board.status, dashboard::DashboardStatus{dashboard::Running{}});

  const auto& buffer = std::get<dashboard::Replay>(board.mode).buffer;
  const std::size_t limit = 24 * 36000;
  std::size_t ticks = 0;
  for (; !buffer.finished() && ticks < limit; ++ticks)
    run(app.update(Message{Message::Dashboard{dashboard::Message{dashboard::Message::ReplayTick{}}}}));
  ASSERT_TRUE(buffer.finished());

  const auto frames = test::session_frames(test::spanish_qualifying);
  EXPECT_EQ(buffer.frames().size(), frames.size());
  EXPECT_EQ(board.race_state.snapshot(), dashboard_test::straight(frames, frames.size()));
  EXPECT_TRUE(board.race_state.lines()) << "a tower without TimingStats";
}

}  // namespace
